// A target's playback states per processor and renderer, and what happens to its binding, its
// engine's processor and a running load when a renderer or a processor lets go of it; which of
// the states a finished analysis lays out a stream for.
#include "AraTaskHost.h"
#include "ProgressWait.h"

#include "ara/LoudnessARATarget.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Its load runs until cancelled; every (re)start records the processor it loads for.
class LoadingTarget : public LoudnessARATarget
{
public:
    ~LoadingTarget() override
    {
        prepareForDestruction();
        cancelLoading();
    }

    void restartLoading() override
    {
        auto lock = tryLockLoadingResources();
        if (! lock.owns())
            return;

        loadsFor.push_back (getBoundProcessor());
        startLoadingThread (lock, getBoundProcessor(), {},
                            [this]
                            {
                                jobsStarted.fetch_add (1);
                                while (! isLoadCancelled())
                                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                return false;
                            });
    }

    using LoudnessARATarget::getBoundProcessor;
    std::vector<LoudnessARATargetProcessor*> loadsFor;
    std::atomic<int> jobsStarted { 0 };
};

// The source's state a playback renderer plays the clip through, marked as the renderer's
// preparation marks it.
LoudnessAudioFilePlaybackState* markClipStream (AraTaskHost& h)
{
    const void* clipKey = static_cast<juce::ARAPlaybackRegion*> (h.clip);
    h.source->markForEngineSync (&h.processor, clipKey);
    return h.source->getRendererPlaybackState (&h.processor, clipKey);
}

void waitUntilLoading (LoudnessARATarget& target)
{
    ProgressWait::polling ([&target] { return target.isLoading(); });
}
} // namespace

TEST (LoudnessARAPlaybackBinding, RenderersHoldTheProcessorsStateUntilTheLastOneGoes)
{
    LoudnessAudioProcessor processor ("ZELTest");
    LoadingTarget target;
    int first = 0, second = 0;

    auto* state = target.createPlaybackState (&processor, &first);
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (target.createPlaybackState (&processor, &second), state) << "one state per processor";
    EXPECT_FALSE (target.isLastPlaybackOwner (&processor, &first));

    target.releaseRenderer (&processor, &first);
    EXPECT_EQ (target.findPlaybackState (&processor), state) << "the second renderer still plays it";
    target.releaseRenderer (&processor, &first);
    EXPECT_EQ (target.findPlaybackState (&processor), state) << "a renderer released twice does nothing";

    EXPECT_TRUE (target.isLastPlaybackOwner (&processor, &second));
    target.releaseRenderer (&processor, &second);
    EXPECT_EQ (target.findPlaybackState (&processor), nullptr);

    // Without registered renderers the processor itself owns its state.
    target.createPlaybackState (&processor, nullptr);
    EXPECT_TRUE (target.isLastPlaybackOwner (&processor, nullptr));
    target.releaseRenderer (&processor, nullptr);
    EXPECT_EQ (target.findPlaybackState (&processor), nullptr);

    // Per-renderer states are the processor's too and go with its release.
    auto* clipState = target.getRendererPlaybackState (&processor, &first);
    EXPECT_NE (clipState, nullptr);
    EXPECT_EQ (target.getRendererPlaybackState (&processor, &first), clipState);
    target.releaseProcessor (&processor);
    EXPECT_EQ (target.findPlaybackState (&processor), nullptr);
}

TEST (LoudnessARAPlaybackBinding, AProcessorThatGoesAwayHandsTheTargetToTheNext)
{
    LoudnessAudioProcessor first ("ZELTest");
    LoudnessAudioProcessor second ("ZELTest");
    LoudnessAudioProcessor unrelated ("ZELTest");
    LoadingTarget target;

    target.prepareRenderer (&second, nullptr, 48000.0);
    target.cancelLoading();
    target.prepareRenderer (&first, nullptr, 44100.0);
    waitUntilLoading (target);
    ASSERT_TRUE (target.isLoading());
    ASSERT_EQ (target.getBoundProcessor(), &first);
    EXPECT_EQ (target.getLoudness().getProcessor(), &first);
    EXPECT_EQ (target.getARATargetSampleRate(), 44100.0);

    // A processor that never used the target changes nothing, not even the running load.
    const auto loads = target.loadsFor.size();
    target.releaseProcessor (&unrelated);
    EXPECT_TRUE (target.isLoading());
    EXPECT_EQ (target.loadsFor.size(), loads);
    EXPECT_EQ (target.getBoundProcessor(), &first);
    EXPECT_NE (target.findPlaybackState (&first), nullptr);

    // The loading processor goes: its load stops and starts again for the next processor.
    auto* kept = target.findPlaybackState (&second);
    target.releaseProcessor (&first);
    EXPECT_EQ (target.findPlaybackState (&first), nullptr);
    EXPECT_EQ (target.findPlaybackState (&second), kept);
    EXPECT_EQ (target.getBoundProcessor(), &second);
    EXPECT_EQ (target.getLoudness().getProcessor(), &second);
    ASSERT_EQ (target.loadsFor.size(), loads + 1);
    EXPECT_EQ (target.loadsFor.back(), &second);
    waitUntilLoading (target);
    EXPECT_TRUE (target.isLoading());

    // The last one goes: nothing is bound and the load is not restarted for anyone.
    target.releaseRenderer (&second, nullptr);
    EXPECT_EQ (target.getBoundProcessor(), nullptr);
    EXPECT_EQ (target.getLoudness().getProcessor(), nullptr);
    EXPECT_EQ (target.findPlaybackState (&second), nullptr);
}

TEST (LoudnessARAPlaybackBinding, OnlyTheFirstBindingSeedsTheEngineASecondProcessorLeavesTheParametersAlone)
{
    constexpr int gain = PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2;
    LoudnessAudioProcessor first ("ZELTest");
    LoudnessAudioProcessor second ("ZELTest");
    first.getLoudnessDefault().setFloat (gain, false, -4.0f);
    first.getLoudnessDefault().setChannelSet (juce::AudioChannelSet::stereo());
    second.getLoudnessDefault().setFloat (gain, false, -11.0f);

    struct Case
    {
        const char* what;
        bool attach; // attached to the processor, else a renderer prepared through it
    };

    for (const auto& c : { Case { "renderers prepared", false }, Case { "processors attached", true } })
    {
        LoadingTarget target;
        EXPECT_FALSE (target.isEngineSeeded());
        const auto bind = [&] (LoudnessAudioProcessor& processor)
        {
            if (c.attach)
            {
                processor.bindARATarget (&target);
                return;
            }
            target.prepareRenderer (&processor, nullptr, 48000.0);
            // A load asked for before the last one's thread runs its job would wait for it.
            ProgressWait::polling ([&target] { return target.jobsStarted.load() != 0; });
        };

        bind (first);
        EXPECT_TRUE (target.isEngineSeeded()) << c.what;
        EXPECT_FLOAT_EQ (target.getLoudness().getFloat (gain), -4.0f) << c.what;
        EXPECT_EQ (target.getLoudness().getChannelSet(), std::optional (juce::AudioChannelSet::stereo())) << c.what;

        bind (second);
        EXPECT_FLOAT_EQ (target.getLoudness().getFloat (gain), -4.0f) << c.what;
        EXPECT_FLOAT_EQ (second.getLoudnessDefault().getFloat (gain), -11.0f) << c.what;
        if (c.attach)
        {
            EXPECT_FLOAT_EQ (second.getHostFloatParameter (gain)->get(), -4.0f) << "the host shows the target's value";
            second.bindARATarget (nullptr);
            first.bindARATarget (nullptr);
            EXPECT_FLOAT_EQ (second.getHostFloatParameter (gain)->get(), -11.0f) << "and the own one once back";
        }

        target.cancelLoading();
        target.releaseProcessor (&first);
        target.releaseProcessor (&second);
    }
}

TEST (LoudnessARAPlaybackBinding, StatesAppliedToATargetReachTheHostOnlyThroughTheProcessorThatDrivesIt)
{
    constexpr int gain = PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2;
    const juce::Identifier id (floatParameterInfo (gain).id);

    struct Case
    {
        const char* what;
        bool live; // the live state alone, else stored states with their stage
        bool bound;
    };

    const Case cases[] = {
        { "stored states, bound", false, true },
        { "live state, bound", true, true },
        { "stored states, the processor on its own engine", false, false },
        { "live state, the processor on its own engine", true, false },
    };

    for (const auto& c : cases)
    {
        LoudnessAudioProcessor processor ("ZELTest");
        LoadingTarget target;
        processor.bindARATarget (&target);
        if (! c.bound)
            processor.bindARATarget (nullptr);
        const float before = processor.getHostFloatParameter (gain)->get();

        ARATargetParameterStates states;
        states.current = target.makeParameterTree();
        states.current.setProperty (id, -7.0f, nullptr);
        states.stage = ARA_TARGET_STAGE_STARTED;
        if (c.live)
            EXPECT_TRUE (target.applyLiveParameterState (states)) << c.what;
        else
            target.applyParameterStates (states);

        EXPECT_FLOAT_EQ (target.getLoudness().getFloat (gain), -7.0f) << c.what;
        EXPECT_FLOAT_EQ (processor.getHostFloatParameter (gain)->get(), c.bound ? -7.0f : before) << c.what;
        processor.bindARATarget (nullptr);
    }
}

// A stream is laid out for the engine's channels ahead of its first block only when a renderer
// plays it; an instance that prepared the source without ever playing it holds nothing.
TEST (LoudnessARAPlaybackBinding, AnAnalysisLaysOutTheStreamsRenderersPlayAndNoOther)
{
    AraTaskHost h;
    LoudnessAudioProcessor idle ("ZELTest");
    idle.setRateAndBufferSizeDetails (AraTaskHost::rate, 512);
    int idleKey = 0;
    h.source->prepareRenderer (&idle, &idleKey, AraTaskHost::rate);
    ASSERT_TRUE (h.prepare (*h.source));

    auto* played = markClipStream (h);
    ASSERT_EQ (played->streamContext.getChannels(), 0) << "a source that only read its samples has no channels yet";

    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.source, ARA_TARGET_TASK_ANALYZE));
    EXPECT_EQ (played->streamContext.getChannels(), 2);
    EXPECT_EQ (h.source->createPlaybackState (&idle, nullptr)->streamContext.getChannels(), 0);

    h.source->releaseProcessor (&idle);
}

// Closing the bound source's file releases its engine's analysis layout; the state a renderer
// plays the clip through follows at once rather than keep the released layout's storage.
TEST (LoudnessARAPlaybackBinding, ReleasingTheEngineBringsEveryPlaybackStateAlong)
{
    AraTaskHost h;
    ASSERT_TRUE (h.prepare (*h.source));
    auto* played = markClipStream (h);
    auto* own = h.source->findPlaybackState (&h.processor);
    ASSERT_NE (own, nullptr);
    ASSERT_TRUE (h.processor.dispatchARATargetTask (h.source, ARA_TARGET_TASK_ANALYZE));
    ASSERT_EQ (played->streamContext.getChannels(), 2);

    h.processor.bindARATarget (h.source);
    ASSERT_EQ (h.processor.getLoudness(), &h.source->getLoudness());
    h.processor.closeCurrentAudioFile();
    ASSERT_FALSE (h.source->getAudioFile().isOpen());

    const auto& engine = h.source->getLoudness().getDefaultStream().blockState.settings;
    ASSERT_EQ (engine.channels, 0);
    for (auto* state : { played, own })
    {
        EXPECT_EQ (state->streamContext.getChannels(), 0);
        EXPECT_EQ (state->streamContext.blockState.settings.generation, engine.generation);
    }
}

// The host prepares the processor at a new rate as a load ends: the load has bound the states at
// the old rate and, while it runs, leaves their binding to no one else; its end binds them at the
// rate the preparation recorded, or the clip would play silence.
TEST (LoudnessARAPlaybackBinding, ARatePreparedAsALoadEndsIsTheOneTheStatesPlayAt)
{
    AraTaskHost h;
    ASSERT_TRUE (h.prepare (*h.source));
    auto* state = h.source->findPlaybackState (&h.processor);
    ASSERT_NE (state, nullptr);
    ASSERT_EQ (state->preparedSampleRate, AraTaskHost::rate);

    std::mutex mutex;
    std::condition_variable changed;
    bool parked = false;
    bool released = false;
    {
        auto lock = h.source->tryHoldLoadingResources();
        ASSERT_TRUE (lock.owns());
        h.source->startLoadingThread (lock, &h.processor, {},
                                      [&]
                                      {
                                          h.source->prepareLoadedTargetPlaybackStates();
                                          std::unique_lock<std::mutex> hold (mutex);
                                          parked = true;
                                          changed.notify_all();
                                          changed.wait (hold, [&] { return released; });
                                          return true;
                                      });
    }
    {
        std::unique_lock<std::mutex> hold (mutex);
        changed.wait (hold, [&] { return parked; });
    }

    constexpr double newRate = 96000.0;
    h.processor.setRateAndBufferSizeDetails (newRate, 512);
    h.source->prepareRenderer (&h.processor, nullptr, newRate);
    {
        const std::lock_guard<std::mutex> hold (mutex);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE (ProgressWait::polling ([&] { return ! h.source->isLoading(); }));

    EXPECT_EQ (h.source->findPlaybackState (&h.processor), state);
    EXPECT_EQ (state->preparedSampleRate, newRate) << "the state stays at the rate of the load's start";
    h.source->cancelLoading();
}

// The message thread's check of the renderers' scratch (after a setting changed) while a load
// runs: the load binds its processor's state on its own thread, outside the target's mutex, so
// the check reads none of the states and leaves their sizing to the load, which sizes every
// stream a renderer plays as it ends.
TEST (LoudnessARAPlaybackBinding, TheScratchCheckLeavesTheStatesToARunningLoad)
{
    AraTaskHost h;
    ASSERT_TRUE (h.prepare (*h.source));
    auto* played = markClipStream (h);
    // A longer engine block than the stream's scratch was sized for.
    auto& engine = h.source->getLoudness();
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, false, 3.0f);
    ASSERT_FALSE (played->isReservedForEngine());

    std::promise<void> parked, released;
    const auto release = released.get_future().share();
    {
        auto lock = h.source->tryHoldLoadingResources();
        ASSERT_TRUE (lock.owns());
        h.source->startLoadingThread (lock, &h.processor, {},
                                      [&]
                                      {
                                          parked.set_value();
                                          release.wait();
                                          return false;
                                      });
    }
    parked.get_future().wait();

    EXPECT_FALSE (h.source->reserveRendererScratch (false)) << "the check read the states of a running load";
    released.set_value();
    // Waits for the load's thread to end.
    h.source->cancelLoading();

    EXPECT_TRUE (played->isReservedForEngine()) << "the load's end sized the stream";
    EXPECT_FALSE (h.source->reserveRendererScratch (false));
}
