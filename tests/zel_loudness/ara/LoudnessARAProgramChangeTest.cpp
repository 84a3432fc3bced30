// A host's program change while the processor is bound to a clip: the reset of the preset load
// lets go of the clip's result, the host hears that non-parameter state changed, its next model
// update brings a content change of the clip's modification, and the next archive carries the
// program's values. A program change from the audio thread keeps the clip until its load ends, and
// a load during which the host's thread binds another clip ends on the clip it started on, whose
// result its reset lets go of however the host's thread rebound first.
#include "AraTaskHost.h"
#include "MessageDispatch.h"

#include "ara/ARAParameterStatesMatch.h"
#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "audiofile/LoudnessAudioFile.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessHeldARATarget.h"
#include "settings/LoudnessProgramLoader.h"

#include "QuietProgress.h"
#include "ScopedPresetRules.h"
#include "ScopedTempFolder.h"
#include "SwellingTonesFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace
{
struct StateChanges : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.nonParameterStateChanged)
            ++nonParameter;
    }
    int nonParameter = 0;
};

// Where the document controller queued a modification's content notice: the framework tells
// the modification's listeners from the same call.
struct ContentNotices : juce::ARAAudioModification::Listener
{
    void didUpdateAudioModificationContent (juce::ARAAudioModification*, juce::ARAContentUpdateScopes) override
    {
        threads.push_back (std::this_thread::get_id());
    }
    std::vector<std::thread::id> threads;
};

// The host selects the clip, which the processor binds, prepares, analyses, optimises and
// freezes.
void bindAndFreezeTheClip (AraTaskHost& h)
{
    h.select ({ h.clipRef });
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    ASSERT_TRUE (h.prepare (*h.clip));
    for (const auto task : { ARA_TARGET_TASK_ANALYZE, ARA_TARGET_TASK_OPTIMIZE, ARA_TARGET_TASK_COMMIT })
        ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, task));
    ASSERT_EQ (h.clip->getARATargetStage(), ARA_TARGET_STAGE_COMMITTED);
}

// Steps through the programs until one moves the clip's parameters; false when none does.
bool loadAProgramThatMovesTheClip (AraTaskHost& h)
{
    const auto before = h.clip->makeParameterTree();
    for (int program = 1; program < h.processor.getNumPrograms(); ++program)
    {
        h.processor.setCurrentProgram (program);
        if (! parameterStatesMatch (before, h.clip->makeParameterTree()))
            return true;
    }
    return false;
}
} // namespace

TEST (LoudnessARAProgramChange, ABoundClipsProgramChangeReachesTheHostAndTheArchive)
{
    AraTaskHost h;
    h.select ({ h.clipRef });
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    ASSERT_TRUE (h.prepare (*h.clip));
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_ANALYZE));
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_OPTIMIZE));
    ASSERT_TRUE (h.clip->getLoudness().isOptimized());

    StateChanges changes;
    h.processor.addListener (&changes);
    const bool moved = loadAProgramThatMovesTheClip (h);
    h.processor.removeListener (&changes);
    ASSERT_TRUE (moved);

    EXPECT_GE (changes.nonParameter, 1) << "the host hears that the document's state changed";
    EXPECT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED)
        << "the reset of a preset load (on by default) let go of the clip's result";
    EXPECT_FALSE (h.clip->getLoudness().isOptimized());

    const int contentChanges = h.host.getModificationContentChanges();
    h.host.notifyModelUpdates();
    EXPECT_GT (h.host.getModificationContentChanges(), contentChanges);

    EXPECT_TRUE (parameterStatesMatch (h.modification->getArchiveEntry().states.current, h.clip->makeParameterTree()))
        << "the archive stores the program's values";
}

// The notice of the changed state is queued with the document controller only inside the host's
// next model update, on the thread the host calls it on: the controller's queue takes no lock,
// and the state check that raises the notice runs on the message thread, which on Linux is not
// the host's model thread.
TEST (LoudnessARAProgramChange, TheContentNoticeIsQueuedInTheHostsModelUpdateOnItsThread)
{
    AraTaskHost h;
    h.select ({ h.clipRef });
    ASSERT_TRUE (h.prepare (*h.clip));
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_ANALYZE));
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.clip, ARA_TARGET_TASK_OPTIMIZE));
    h.host.notifyModelUpdates();

    ContentNotices notices;
    h.modification->addListener (&notices);
    ASSERT_TRUE (loadAProgramThatMovesTheClip (h));
    EXPECT_TRUE (notices.threads.empty()) << "queued before the host's model update, on the thread that changed the state";

    const int contentChanges = h.host.getModificationContentChanges();
    std::thread::id modelThread;
    std::thread host ([&]
    {
        modelThread = std::this_thread::get_id();
        h.host.notifyModelUpdates();
    });
    host.join();
    h.modification->removeListener (&notices);

    EXPECT_GT (h.host.getModificationContentChanges(), contentChanges);
    ASSERT_EQ (notices.threads.size(), 1u);
    EXPECT_EQ (notices.threads.front(), modelThread);
}

// The host's selection thread binds a clip of another modification while a preset loads on the
// bound one: the load goes on on the engine it started on, and the archive of that clip's
// modification stores what moved there; the other one keeps what it had.
TEST (LoudnessARAProgramChange, APresetLoadEndsOnTheClipItStartedOnWhenTheHostsThreadBindsAnother)
{
    AraTaskHost h;
    const auto otherModificationRef = h.host.createModification (h.sourceRef);
    const auto secondRef = h.host.createClip (otherModificationRef, h.trackRef, "second", 0.5, 0.25);
    auto* second = AraTestHost::target<LoudnessARAPlaybackRegion> (secondRef);
    auto* otherModification = AraTestHost::target<LoudnessARAAudioModification> (otherModificationRef);
    const auto otherStored = otherModification->getArchiveEntry().states.current;
    h.select ({ h.clipRef });
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);

    StateChanges changes;
    h.processor.addListener (&changes);
    Loudness* loaded = nullptr;
    {
        const LoudnessHeldARATarget held (h.processor);
        h.processor.runPresetLoad (held,
                                   [&] (Loudness& loading)
                                   {
                                       loaded = &loading;
                                       const float low = loading.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS);
                                       loading.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, low - 3.0f);
                                       std::thread host ([&]
                                                         {
                                                             h.processor.setARATargetSelection (h.processor.getARATargetMode(), second);
                                                             h.processor.getARASelection().bindChosenTarget (nullptr);
                                                         });
                                       host.join();
                                   });
    }
    h.processor.removeListener (&changes);

    EXPECT_EQ (loaded, &h.clip->getLoudness());
    ASSERT_EQ (h.processor.getARATargetAttached(), second) << "the host's thread bound the second clip";
    EXPECT_TRUE (parameterStatesMatch (h.modification->getArchiveEntry().states.current, h.clip->makeParameterTree()))
        << "the loaded clip's archive missed its preset";
    EXPECT_TRUE (parameterStatesMatch (otherModification->getArchiveEntry().states.current, otherStored))
        << "the archive of the clip bound meanwhile took a state it did not load";
    EXPECT_GE (changes.nonParameter, 1) << "the host stores it anew";
}

// The host's thread rebinds the processor, to another clip or to its own engine, before the
// reset of a preset load on the bound clip: the reset still lets go of the clip it started on,
// Freeze and all, and of nothing the processor drives now.
TEST (LoudnessARAProgramChange, APresetLoadsResetLetsGoOfTheClipItStartedOnWhenTheHostsThreadRebindsFirst)
{
    struct Case
    {
        const char* rebinding;
        bool toSecond;
    };
    for (const auto& c : { Case { "to another clip", true }, Case { "to the processor's own engine", false } })
    {
        SCOPED_TRACE (c.rebinding);
        AraTaskHost h;
        const auto secondRef = h.host.createClip (h.modificationRef, h.trackRef, "second", 0.5, 0.25);
        auto* second = AraTestHost::target<LoudnessARAPlaybackRegion> (secondRef);
        ASSERT_NO_FATAL_FAILURE (bindAndFreezeTheClip (h));
        const bool ownFileOpen = h.processor.getAudioFileDefault().isOpen();

        {
            const LoudnessHeldARATarget held (h.processor);
            h.processor.runPresetLoad (held,
                                       [&] (Loudness& loading)
                                       {
                                           std::thread host ([&]
                                                             {
                                                                 h.processor.setARATargetSelection (h.processor.getARATargetMode(),
                                                                                                    c.toSecond ? second : nullptr);
                                                                 h.processor.getARASelection().bindChosenTarget (nullptr);
                                                             });
                                           host.join();
                                           loading.reset (true, true, false);
                                       });
        }

        EXPECT_EQ (h.processor.getARATargetAttached(), c.toSecond ? second : nullptr) << "the host's thread rebound";
        EXPECT_EQ (h.clip->getARATargetStage(), ARA_TARGET_STAGE_NONE) << "the reset kept the Freeze of the clip it reset";
        EXPECT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED) << "the reset kept the clip's result";
        EXPECT_EQ (h.processor.getAudioFileDefault().isOpen(), ownFileOpen) << "the reset closed the processor's own file";
    }
}

// A processor given an engine with a file of its own, outside any document: the host's thread
// binds the processor's own engine and file back after a preset load took its hold. The load's
// reset lets go of the file bound with the engine it loads, never of the open file the processor
// now drives.
TEST (LoudnessARAProgramChange, APresetLoadsResetLetsGoOfTheFileBoundWithItsEngineWhenTheHostsThreadRebindsFirst)
{
    ScopedTempFolder folder ("preset-load-file");
    auto receiver = quietProgressReceiver();
    LoudnessAudioProcessor processor;
    processor.getAudioFile()->progressReceiver = &receiver;
    processor.prepareToPlay (48000.0, 512);
    processor.optimizeAudioFile (writeSwellingTones (folder.file ("programme.wav"), 48000.0).getFullPathName());
    ASSERT_TRUE (processor.getAudioFileDefault().isOpen());

    Loudness given;
    LoudnessAudioFile givenFile (given, false);
    const auto own = processor.getInterfaces();
    auto pointers = own;
    pointers.engine = &given;
    pointers.lookAndFeelManager = &given.getLookAndFeelManager();
    pointers.audioFile = &givenFile;
    processor.setInterfaces (pointers);

    Loudness* loaded = nullptr;
    {
        const LoudnessHeldARATarget held (processor);
        std::thread host ([&] { processor.setInterfaces (own); });
        host.join();
        processor.runPresetLoad (held,
                                 [&] (Loudness& loading)
                                 {
                                     loaded = &loading;
                                     loading.reset (true, true, false);
                                 });
    }

    EXPECT_EQ (loaded, &given);
    EXPECT_EQ (processor.getLoudness(), &processor.getLoudnessDefault()) << "the host's thread rebound";
    EXPECT_TRUE (processor.getAudioFileDefault().isOpen()) << "the reset of another engine closed the processor's own file";
    processor.releaseResources();
    processor.getAudioFile()->progressReceiver = nullptr;
}

// A program's settings replace those a Freeze holds: the frozen clip plays them live, at stage 0,
// and its archive stores it so.
TEST (LoudnessARAProgramChange, AProgramChangeOfABoundFrozenClipLeavesTheFreeze)
{
    AraTaskHost h;
    ASSERT_NO_FATAL_FAILURE (bindAndFreezeTheClip (h));

    ASSERT_TRUE (loadAProgramThatMovesTheClip (h));
    EXPECT_EQ (h.clip->getARATargetStage(), ARA_TARGET_STAGE_NONE);
    EXPECT_EQ (h.modification->getArchiveEntry().states.stage, ARA_TARGET_STAGE_NONE);
}

// The clips of a document keep the raster they are drawn with: while the processor is bound to a
// document, the reset before a preset keeps the raster type and a rule-respecting load neither
// writes it nor compares it. An unbound processor's engine returns to the default raster in the
// reset and takes the preset's.
TEST (LoudnessARAProgramChange, OnlyABoundProcessorsPresetLoadKeepsTheRasterType)
{
    const bool resetOnLoad = LoudnessGlobals::getResetOnPresetLoad();
    LoudnessGlobals::setResetOnPresetLoad (true);

    for (const bool bound : { true, false })
    {
        SCOPED_TRACE (bound ? "bound" : "unbound");
        AraTaskHost h;
        LoudnessAudioProcessor unbound;
        Loudness* engine = unbound.getLoudness();

        if (bound)
        {
            h.select ({ h.clipRef });
            ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
            engine = &h.clip->getLoudness();
        }

        const int defaultRaster = engine->getInt (PLUGIN_PARAM_INT_RASTER_TYPE);
        const int kept = defaultRaster == 1 ? 2 : 1;
        int preset = 1;
        while (preset == defaultRaster || preset == kept)
            ++preset;

        const auto entry = juce::JSON::parse ("{\"name\": \"Raster\", \"parametersInt\": {\"rasterType\": "
                                              + juce::String (preset) + "}}");
        engine->setInt (PLUGIN_PARAM_INT_RASTER_TYPE, kept, false);

        LoudnessProgramLoader::resetForPresetLoad (*engine, entry);
        EXPECT_EQ (engine->getInt (PLUGIN_PARAM_INT_RASTER_TYPE), bound ? kept : defaultRaster);

        engine->setInt (PLUGIN_PARAM_INT_RASTER_TYPE, kept, false);
        engine->LoudnessPresets<PRESET_TYPE_PRESET>::applyPreset (entry, true);
        EXPECT_EQ (engine->getInt (PLUGIN_PARAM_INT_RASTER_TYPE), bound ? kept : preset);

        // Nor does the match compare it: a preset of another raster type is what a bound engine
        // holds, never an unbound one.
        auto& store = LoudnessPresetStore::instance();
        const auto factory = store.getList (PRESET_TYPE_PRESET);
        juce::Array<juce::var> extended (*factory.getArray());
        extended.add (entry);
        store.setList (PRESET_TYPE_PRESET, juce::var (extended));
        engine->setInt (PLUGIN_PARAM_INT_RASTER_TYPE, kept, false);
        EXPECT_EQ (engine->LoudnessPresets<PRESET_TYPE_PRESET>::findMatchingEntry() == extended.size(), bound);
        store.setList (PRESET_TYPE_PRESET, factory);
    }

    LoudnessGlobals::setResetOnPresetLoad (resetOnLoad);
}

TEST (LoudnessARAProgramChange, AProgramChangeFromTheAudioThreadKeepsTheBoundClipUntilItsLoadEnds)
{
    // The host's audio thread delivers a program change, which the message thread's check loads,
    // while the host's model thread destroys the bound clip: the load has the clip in hand until
    // it returns, so the destruction waits for it, and the load's notice of the new analysis goes
    // to the clip's engine it loaded, not to the processor's own one the unbinding made current.
    struct AnalysisNotices : LoudnessListener
    {
        void analysisChanged() override { afterUnbinding += unbound.load() ? 1 : 0; }
        std::atomic<bool> unbound { false };
        std::atomic<int> afterUnbinding { 0 };
    } notices;
    const ScopedPresetRules rules;
    LoudnessGlobals::setResetOnPresetLoad (false);
    AraTaskHost h;
    h.processor.prepareToPlay (AraTaskHost::rate, 512);
    h.select ({ h.clipRef });
    ASSERT_EQ (h.processor.getARATargetAttached(), h.clip);
    // The clip's engine goes with the clip, its listener list with it.
    h.clip->getLoudness().addListener (&notices);

    // Parks the program change where it tells the host that the clip's stored state moved, with
    // the clip still in hand.
    struct Parking : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                if (auto parked = std::exchange (park, nullptr))
                    parked();
        }
        std::function<void()> park;
    } parking;

    std::atomic<bool> destroyed { false };
    bool destroyedWhileHeld = true;
    std::thread host;
    parking.park = [&]
    {
        host = std::thread ([&]
                            {
                                h.host.edit ([&] { h.host.destroyClip (h.clipRef); });
                                destroyed = true;
                            });
        EXPECT_TRUE (ProgressWait::polling ([&] { return h.processor.getARATargets (ARA_TARGET_MODE_PLAYBACK_REGION).size() == 0; }));
        notices.unbound = true;
        // A destruction that does not wait for the change ends meanwhile.
        for (int i = 0; i < 200 && ! destroyed.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        destroyedWhileHeld = destroyed.load();
    };
    h.processor.addListener (&parking);

    std::thread audio ([&] { h.processor.setCurrentProgram (1); });
    audio.join();
    dispatchUntil ([&] { return host.joinable(); }, 600000);
    const bool parked = host.joinable();
    if (parked)
        host.join();
    h.processor.removeListener (&parking);
    ASSERT_TRUE (parked) << "the program change never told the host of the clip's state";
    EXPECT_FALSE (destroyedWhileHeld) << "the clip went while the program change still had it";
    EXPECT_EQ (notices.afterUnbinding.load(), 1) << "the clip's engine was not told of its loaded program";
    EXPECT_EQ (h.processor.getARATargetAttached(), nullptr);
    EXPECT_EQ (h.processor.getLoudness(), &h.processor.getLoudnessDefault());
    EXPECT_EQ (h.processor.getHostChangesPassedByRebinding(), 0u);
}
