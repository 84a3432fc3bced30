/*
 * Exercises the engine's life cycle, its listener calls, its reset and the reset that precedes a
 * preset load. Most cases attach a recorder that turns engine callbacks into short strings such as
 * "opt 3>0", then compare the whole log, so both the set of events and their order are checked.
 * The reset cases share a fixture that starts analysed, with one timeline block and one parameter
 * off its default. Engine and listener lifetimes matter throughout: an engine still calls its
 * listeners while it is destroyed, so a recorder has to outlive the engine or be removed first.
 */
#include "LoudnessTestEngine.h"

#include "engine/LoudnessGlobals.h"
#include "params/PluginParameterIndex.h"
#include "settings/LoudnessProgramLoader.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <thread>

namespace
{
// A value of the float that differs from its current one and lies in its range.
float otherValue (const PluginParams& store, int index)
{
    const float current = store.getFloat (index);
    // The step up is tried first. With a range of 0 to 1 and a current value of 1.0 it clamps back
    // to 1.0, so the step down is returned instead. A range holding a single value would give the
    // current value back.
    const float up = store.clampFloat (index, current + 1.0f);
    return up != current ? up : store.clampFloat (index, current - 1.0f);
}

// The user settings are process-wide; each case starts from its own and leaves the defaults.
class LoudnessEngineSettings : public testing::Test
{
protected:
    // GoogleTest runs this even after a fatal assertion in the body, so a failing case cannot pass
    // its settings on to the next one.
    void TearDown() override
    {
        LoudnessGlobals::setResetOnPresetLoad (false);
        LoudnessGlobals::setLoadPresetVisuals (true);
        LoudnessGlobals::setLoadPresetRanges (false);
    }
};

// An analysed engine with a timeline block and a changed parameter, so that a reset has
// something to discard and something to give back.
class LoudnessEngineReset : public LoudnessEngineSettings
{
protected:
    LoudnessEngineReset()
    {
        defaults.resetToDefaults (true, true, true);
        engine.prepareStereo (48000.0);
        {
            // The exclusive lock lives in its own scope so that it is released before the calls
            // that follow.
            const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
            engine.getTimeline().blockAt (0, LOUDNESS_TYPE_MOMENTARY, 0).values[0] = -20.0f;
        }
        // The qualified call bypasses virtual dispatch and sets the state in the base directly. It
        // becomes state 3, the starting point of the "opt 3>0" entries below.
        engine.LoudnessOptimizationState::setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
        engine.setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, otherValue (engine, PLUGIN_PARAM_FLOAT_DITHER_STRENGTH));
    }

    // Takes the timeline mutex itself, so it must not be called by a thread that already holds it:
    // std::shared_mutex is not recursive.
    int timelineBlocks()
    {
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        return engine.getTimeline().getBlockCount();
    }

    // Members are destroyed in reverse order, so the log goes before the engine. A recorder
    // writing to it must be detached before the case ends, or the engine's destructor would call
    // into dead objects.
    SettledTestEngine engine;
    PluginParams defaults;
    EngineLog log;
};
} // namespace

//==================================================================================================
// Construction and teardown

TEST (LoudnessEngineLifecycle, StartsWithDefaultsAndAnEmptyUnpreparedFormat)
{
    Loudness engine;
    PluginParams reference;
    reference.resetToDefaults (true, true, true);

    // Comparing bytes covers whole arrays at once and is stricter than ==, as 0.0 and -0.0 would
    // differ.
    EXPECT_EQ (0, std::memcmp (engine.floats, reference.floats, sizeof (reference.floats)));
    EXPECT_EQ (0, std::memcmp (engine.ints, reference.ints, sizeof (reference.ints)));
    EXPECT_EQ (0, std::memcmp (engine.bools, reference.bools, sizeof (reference.bools)));

    EXPECT_EQ (1.0f, engine.getSampleRate());
    EXPECT_EQ (0, engine.getSrcChannelCount());
    EXPECT_EQ (0, engine.getDstChannelCount());
    EXPECT_EQ (nullptr, engine.getSourceMeterSet());
    EXPECT_EQ (1, engine.getDefaultStream().blockState.settings.generation);
    EXPECT_EQ (0, engine.getOptimizationState());
    EXPECT_EQ (0, engine.getResetDepth());
    EXPECT_EQ (0, engine.getMaximumBlockSize());
    EXPECT_EQ (&engine, engine.getDistribution().getInterfaces().engine);
    EXPECT_EQ (&engine.getLookAndFeelManager(), engine.getDistribution().getInterfaces().lookAndFeelManager);
    EXPECT_EQ (&engine, engine.LoudnessGlobals::getInterfaces().engine);
    EXPECT_STREQ ("LoudnessGlobals", engine.LoudnessGlobals::getName());
}

TEST (LoudnessEngineLifecycle, DestructionEndsAnalysedAndTellsTheListeners)
{
    // States 5 and 0 both move to 3 on destruction, while an engine already in state 3 has no
    // change to report.
    struct Case
    {
        int state;
        EngineLog events;
    };

    // clang-format off
    const Case cases[] = {
        { 5, { "opt 5>3" } },
        { 0, { "opt 0>3" } },
        { 3, {} },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        EngineLog log;
        EngineEventRecorder recorder (log);
        {
            // The inner scope ends the engine while recorder and log are still alive to receive
            // its last event.
            Loudness engine;
            engine.LoudnessOptimizationState::setOptimizationState (c.state);
            // Added after the state is set, so the log holds what destruction does and nothing
            // from the setup.
            engine.addListener (&recorder);
        }
        EXPECT_EQ (c.events, log) << "state " << c.state;
    }
}

TEST (LoudnessEngineLifecycle, DestructionJoinsARunningOptimisation)
{
    EngineLog log;
    EngineEventRecorder recorder (log);
    {
        SettledTestEngine engine;
        engine.startDeferredJob();
        engine.addListener (&recorder);
    }
    // The job is brought to its end first, 4 to 5, and then the result is dropped, 5 to 3. The
    // next case, with no job to join, goes from 4 to 3 in one step.
    EXPECT_EQ ((EngineLog { "opt 4>5", "opt 5>3" }), log);
}

TEST (LoudnessEngineLifecycle, DestructionInStateFourWithoutAJobDoesNotThrow)
{
    EngineLog log;
    EngineEventRecorder recorder (log);
    {
        Loudness engine;
        engine.LoudnessOptimizationState::setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING);
        engine.addListener (&recorder);
    }
    EXPECT_EQ ((EngineLog { "opt 4>3" }), log);
}

//==================================================================================================
// Listener glue and state setters

TEST (LoudnessEngineListeners, StateSettersTellOnlyRealChanges)
{
    Loudness engine;
    Loudness other;
    EngineLog log;
    ScopedEngineRecorder recorder (engine, log);

    engine.setOptimizationState (3);
    engine.setOptimizationState (3);
    engine.setPlaybackState (2);
    engine.setPlaybackState (2);

    // The second engine holds the values beforehand, since the two calls below name it as the
    // source of the change.
    other.LoudnessOptimizationState::setOptimizationState (5);
    other.PluginPlaybackState::setPlaybackState (1);
    engine.setOptimizationState (5, &other); // copied from its source: nobody is told
    engine.setPlaybackState (1, &other);

    // Six setter calls leave two entries: the repeated values change nothing, and the sourced
    // calls are silent although they move the states from 3 to 5 and from 2 to 1.
    EXPECT_EQ ((EngineLog { "opt 0>3", "play 0>2" }), log);
    EXPECT_EQ (5, engine.getOptimizationState());
    EXPECT_EQ (1, engine.getPlaybackState());

    // Every transition of the base goes through the notifying setter.
    engine.discardOptimization();
    EXPECT_EQ ("opt 5>3", log.back());
}

TEST (LoudnessEngineListeners, AddedTwiceHearsTwiceAndOneRemovalTakesBoth)
{
    Loudness engine;
    EngineLog log;
    EngineEventRecorder recorder (log);

    engine.addListener (&recorder);
    engine.addListener (&recorder);
    engine.notifyStateChanged();
    EXPECT_EQ (2u, log.size());

    engine.removeListener (&recorder);
    engine.notifyAnalysisChanged();
    // The count stays at 2, so the single removal took out both registrations; one left over would
    // have made it 3.
    EXPECT_EQ (2u, log.size());
    EXPECT_EQ (0u, engine.getListeners().size());
}

//==================================================================================================
// Reset

TEST_F (LoudnessEngineReset, TellsListenersAroundDiscardAndDefaults)
{
    ScopedEngineRecorder recorder (engine, log, true);

    engine.reset (true, true, false);

    // The order is the contract: the announcement comes before the analysis is discarded, the
    // changed parameter follows, and the closing event is last. The three digits are the reset's
    // flags in argument order.
    EXPECT_EQ ((EngineLog { "aboutToReset 110", "opt 3>0", "float 8", "resetDone 110" }), log);
    EXPECT_EQ (0, timelineBlocks());
    EXPECT_EQ (0, engine.getResetDepth());
}

TEST_F (LoudnessEngineReset, TheStoresResetOnAnEngineIsTheEngineReset)
{
    ScopedEngineRecorder recorder (engine, log);

    PluginParams& store = engine;
    // Called through the base reference, the reset must still dispatch to the engine. The analysis
    // is discarded here even though the first flag is false.
    store.reset (false, true, true);

    EXPECT_EQ ((EngineLog { "aboutToReset 011", "opt 3>0", "resetDone 011" }), log);
    EXPECT_EQ (0, timelineBlocks());
}

TEST_F (LoudnessEngineReset, OnlyAFullResetClearsTheMarkers)
{
    struct Case
    {
        bool all;
        PluginParams::ResetInterceptor interceptor;
        bool activityKept;
        bool manualRangeKept;
    };

    // Returning true makes the reset leave that bool alone. The manual range marker then survives
    // a full reset, while the activity is still cleared.
    const auto keepsRangeAuto = [] (int kind, int index) { return kind == 2 && index == PLUGIN_PARAM_BOOL_RANGE_AUTO; };

    // clang-format off
    const Case cases[] = {
        { false, nullptr,        true,  true  },
        { true,  nullptr,        false, false },
        { true,  keepsRangeAuto, false, true  },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // Set again on each pass because an earlier case may have cleared both markers.
        engine.markActivity (1, 5);
        engine.setManualVisualRange (true);
        ASSERT_EQ (5, engine.getActivity().getValue());

        engine.reset (c.all, true, false, c.interceptor);

        EXPECT_EQ (c.activityKept, engine.getActivity().getValue() == 5) << "all " << c.all;
        EXPECT_EQ (c.manualRangeKept, engine.isManualVisualRange()) << "all " << c.all;
    }
}

TEST_F (LoudnessEngineReset, EndResetNeverGoesBelowZero)
{
    engine.endReset();
    EXPECT_EQ (0, engine.getResetDepth());

    // Each wait raises the depth by one and each end lowers it, so two waits and three ends run 1,
    // 2, 1, 0, 0.
    engine.waitForPendingUse();
    engine.waitForPendingUse();
    EXPECT_EQ (2, engine.getResetDepth());
    engine.endReset();
    engine.endReset();
    engine.endReset();
    EXPECT_EQ (0, engine.getResetDepth());
}

TEST_F (LoudnessEngineReset, DepthIsRestoredWhenAListenerThrows)
{
    EngineEventRecorder thrower (log);
    // Throws at the first event it hears, which leaves the reset by exception with its depth
    // already raised.
    thrower.onEvent = [] (const std::string&) { throw std::runtime_error ("listener failed"); };
    engine.addListener (&thrower);

    EXPECT_THROW (engine.reset (true, true, false), std::runtime_error);
    EXPECT_EQ (0, engine.getResetDepth());
    // The engine outlives this local listener and notifies on destruction, so leaving it
    // registered would leave a dangling pointer.
    engine.removeListener (&thrower);
}

TEST_F (LoudnessEngineReset, NestedResetPassesTheStreamBarrierOnce)
{
    // While the nested reset runs, another thread holds the stream mutex as a block in progress
    // would: a nested barrier would wait for it for ever.
    std::mutex m;
    std::condition_variable cv;
    bool blockStarted = false;
    bool nestedDone = false;

    std::thread block;
    std::vector<int> depths;
    EngineEventRecorder nester (log);
    nester.onEvent = [&] (const std::string& event)
    {
        // Other events, such as the closing ones, pass by, so the nested reset starts from the
        // announcement alone.
        if (event != "aboutToReset 110")
            return;

        depths.push_back (engine.getResetDepth());
        // The nested reset announces itself too and comes back here at depth 2. Returning now
        // stops the recursion.
        if (depths.size() > 1)
            return;

        block = std::thread ([&]
                             {
                                 const std::lock_guard<std::shared_mutex> streamLock (engine.getDefaultStream().mutex);
                                 std::unique_lock<std::mutex> lock (m);
                                 blockStarted = true;
                                 cv.notify_all();
                                 // Waiting releases m but keeps the stream mutex, which is what
                                 // holds the simulated block in progress.
                                 cv.wait (lock, [&] { return nestedDone; });
                             });
        {
            // Without this wait the nested reset could run before the thread owns the stream
            // mutex, and the case would prove nothing.
            std::unique_lock<std::mutex> lock (m);
            cv.wait (lock, [&] { return blockStarted; });
        }

        engine.reset (true, true, false);

        // The flag changes under m, so the thread cannot miss the wake-up between testing it and
        // going to sleep.
        const std::lock_guard<std::mutex> lock (m);
        nestedDone = true;
        cv.notify_all();
    };
    engine.addListener (&nester);

    engine.reset (true, true, false);
    // Joined before the mutex, condition variable and flags it refers to go out of scope.
    block.join();
    engine.removeListener (&nester);

    EXPECT_EQ ((std::vector<int> { 1, 2 }), depths);
    EXPECT_EQ (0, engine.getResetDepth());
}

//==================================================================================================
// Reset before a preset load

TEST_F (LoudnessEngineReset, PresetLoadResetsOnlyOrdinaryPresetsWhenAsked)
{
    // With the setting on, a preset named "Full Reset" and a null document are still left alone,
    // while an object without a name counts as an ordinary preset.
    struct Case
    {
        const char* json;
        bool resetOnPresetLoad;
        bool resets;
    };

    // clang-format off
    const Case cases[] = {
        { R"({ "name": "Full Reset" })",  true,  false },
        { R"({ "name": "Podcast" })",     false, false },
        { "null",                         true,  false },
        { R"({ "name": "Podcast" })",     true,  true  },
        { R"({ "parametersInt": {} })",   true,  true  },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        log.clear();
        // Derived from the defaults and not from the engine, so the value is off its default
        // whatever the previous case left behind.
        engine.setFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH, false, otherValue (defaults, PLUGIN_PARAM_FLOAT_DITHER_STRENGTH));
        const float changed = engine.getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH);
        LoudnessGlobals::setResetOnPresetLoad (c.resetOnPresetLoad);

        {
            // Attached after the parameter change, so an empty log means that the load itself did
            // nothing.
            ScopedEngineRecorder recorder (engine, log, true);
            LoudnessProgramLoader::resetForPresetLoad (engine, juce::JSON::parse (c.json));
        }

        if (c.resets)
        {
            EXPECT_NE (changed, engine.getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH)) << c.json;
            EXPECT_EQ ("resetDone 110", log.back()) << c.json;
        }
        else
        {
            EXPECT_EQ (changed, engine.getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH)) << c.json;
            EXPECT_TRUE (log.empty()) << c.json;
        }
    }
}

TEST_F (LoudnessEngineReset, PresetLoadResetSparesWhatTheLoadRulesKeep)
{
    const float visual = otherValue (engine, PLUGIN_PARAM_FLOAT_SOURCE_G);
    const float range = otherValue (engine, PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_G, false, visual);
    engine.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, range);
    LoudnessGlobals::setResetOnPresetLoad (true);
    LoudnessGlobals::setLoadPresetVisuals (false);
    LoudnessGlobals::setLoadPresetRanges (true);

    // Forcing its ranges, the preset keeps them even though ranges load.
    LoudnessProgramLoader::resetForPresetLoad (
        engine, juce::JSON::parse (R"({ "name": "EBU", "options": { "forceLoadPresetRanges": true } })"));

    EXPECT_EQ (visual, engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_G));
    EXPECT_EQ (range, engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE));
    // This parameter, changed by the fixture, is back at its default, so the reset did run and the
    // two values above were spared on purpose.
    EXPECT_EQ (defaults.getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH), engine.getFloat (PLUGIN_PARAM_FLOAT_DITHER_STRENGTH));

    // The range value survived the first load, so this one, without the option, has something to
    // reset. The visual value stays because its setting is still off.
    LoudnessProgramLoader::resetForPresetLoad (engine, juce::JSON::parse (R"({ "name": "EBU" })"));
    EXPECT_EQ (visual, engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_G));
    EXPECT_EQ (defaults.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE), engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE));
}
