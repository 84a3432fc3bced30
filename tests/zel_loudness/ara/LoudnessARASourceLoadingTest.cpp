// The audio source's load on the in-process host whose readers serve a ramp: a source without a
// stage only reads; an archived analysis is restored without an analysis pass unless it was made
// for other audio; a committed source renders its committed state, on a scratch engine when its
// live parameters left the committed ones; and every way a load ends, cancel, read failure and a
// failed allocation included, leaves the host told that the analysis completed.
#include "AraTestHost.h"
#include "AraTestLoading.h"
#include "AraTestNames.h"
#include "ProgressWait.h"

#include "ara/LoudnessARAAudioSource.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace
{
// The optimisation states an engine passes through, and the most source channels it was
// prepared for.
struct StateRecorder : LoudnessListener
{
    void optimizationStateChanged (int, int newState) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        states.push_back (newState);
    }

    void formatChanged (int sourceChannels, int, bool, double) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        mostChannels = std::max (mostChannels, sourceChannels);
    }

    int mostPreparedChannels() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return mostChannels;
    }

    bool passedThrough (int state) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::find (states.begin(), states.end(), state) != states.end();
    }

    mutable std::mutex mutex;
    std::vector<int> states;
    int mostChannels = 0;
};

struct SourceLoad
{
    explicit SourceLoad (ARA::ARASampleCount samples = 48000, bool access = true)
    {
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        ref = host.createSource ("ramp", samples, 48000.0, 2);
        source = AraTestHost::target<LoudnessARAAudioSource> (ref);
        if (access)
            host.enableAccess (ref, true);
        host.setReadHook ([] { std::this_thread::sleep_for (std::chrono::milliseconds (1)); });
        source->getLoudness().addListener (&recorder);
    }

    ~SourceLoad()
    {
        source->getLoudness().removeListener (&recorder);
        host.destroyController();
    }

    // What the host does between two of its model updates unless a test says otherwise.
    static void pauseAMoment() { std::this_thread::sleep_for (std::chrono::milliseconds (1)); }

    // A renderer of the processor prepares to play the source, which binds and loads it.
    bool load (const std::function<void()>& betweenUpdates = pauseAMoment)
    {
        source->prepareRenderer (&processor, nullptr, 48000.0);
        return waitPumping (betweenUpdates);
    }

    // The host calls for model updates between its blocks while the load runs; a read takes a
    // moment, so that the host hears the load start. False once the load has not ended after the
    // hang guard's long while.
    bool waitPumping (const std::function<void()>& betweenUpdates = pauseAMoment)
    {
        const auto ended = ProgressWait::until ([this] { return hasLoadEnded (*source); }, ProgressWait::noProgress,
                                                [this, &betweenUpdates]
                                                {
                                                    host.notifyModelUpdates();
                                                    betweenUpdates();
                                                });
        host.notifyModelUpdates();
        return ended;
    }

    // Started, then non-decreasing values in [0, 1], then completed.
    bool hostHeardCompleted() const
    {
        const auto reports = host.getProgress (ref);
        if (reports.size() < 2 || reports.front().state != ARA::kARAAnalysisProgressStarted
            || reports.back().state != ARA::kARAAnalysisProgressCompleted)
            return false;

        for (std::size_t i = 1; i + 1 < reports.size(); ++i)
            if (reports[i].state != ARA::kARAAnalysisProgressUpdated || reports[i].value < reports[i - 1].value
                || reports[i].value > 1.0f)
                return false;
        return true;
    }

    juce::MemoryBlock cachedPayload() const
    {
        juce::MemoryBlock payload;
        source->getAnalysisCache().findPayload (source->getAudioShape(), payload);
        return payload;
    }

    LoudnessAudioProcessor processor { "ZELTest" };
    AraTestHost host;
    ARA::ARAAudioSourceRef ref {};
    LoudnessARAAudioSource* source = nullptr;
    StateRecorder recorder;
};

// The analysis a committed source of that length leaves in its cache.
juce::MemoryBlock analysisOfRamp (ARA::ARASampleCount samples)
{
    SourceLoad made (samples);
    made.source->commitParameters();
    if (! made.load() || ! made.source->isReady())
        return {};
    return made.cachedPayload();
}
} // namespace

TEST (LoudnessARASourceLoading, ASourceWithoutAStageOnlyReadsItsSamples)
{
    SourceLoad fixture;
    ASSERT_TRUE (fixture.load());

    ASSERT_TRUE (fixture.source->isReady());
    auto& file = fixture.source->getAudioFile();
    EXPECT_EQ (file.getState(), AUDIO_FILE_STATE_LOADED);
    ASSERT_EQ (file.lengthInSamples, 48000);
    for (const int at : { 0, 4097, 47999 })
        EXPECT_EQ (file.samples.getSample (1, at), AraTestHost::rampSample (1, at));

    EXPECT_FALSE (fixture.recorder.passedThrough (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING));
    EXPECT_EQ (fixture.source->getLoudness().getSrcChannelCount(), 0) << "the engine's storage was given back";
    EXPECT_EQ (fixture.recorder.mostPreparedChannels(), 0)
        << "nothing analyses the samples: the engine never held an analysis's storage for them";
    EXPECT_TRUE (fixture.hostHeardCompleted());
    EXPECT_EQ (fixture.host.getMisplacedReaderCalls(), 0);
}

// Counts the analysis progress the source hands its own listeners.
struct ProgressListener : juce::ARAAudioSource::Listener
{
    void didUpdateAudioSourceAnalysisProgress (juce::ARAAudioSource*, ARA::ARAAnalysisProgressState, float) override
    {
        heard.fetch_add (1);
    }

    std::atomic<int> heard { 0 };
};

// The load's progress reaches the host through its model updates only. Handed to the source's own
// listeners as well, it would be delivered by a message-thread timer whose walk over the source's
// listener list meets the host's model calls when the host keeps its model on another thread.
TEST (LoudnessARASourceLoading, TheLoadsProgressReachesTheHostAloneAndNoMessageThreadWalk)
{
    SourceLoad fixture;
    ProgressListener listener;
    fixture.source->addListener (&listener);
    // The end of an edit with a source in the document starts that timer; the message loop then
    // runs between the host's model updates while the source loads.
    fixture.host.edit ([] {});
    ASSERT_TRUE (fixture.load ([] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (fixture.hostHeardCompleted());
    EXPECT_EQ (listener.heard.load(), 0);
    fixture.source->removeListener (&listener);
}

TEST (LoudnessARASourceLoading, WithoutSamplesAccessNothingLoadsUntilTheHostGrantsIt)
{
    SourceLoad fixture (48000, false);
    ASSERT_TRUE (fixture.load());
    EXPECT_FALSE (fixture.source->isReady());
    EXPECT_TRUE (fixture.host.getReads().empty());

    fixture.host.enableAccess (fixture.ref, true);
    ASSERT_TRUE (fixture.waitPumping());
    EXPECT_TRUE (fixture.source->isReady());
}

struct ArchivedCase
{
    const char* what;
    ARA::ARASampleCount madeFor;
    bool restored;
};

class LoudnessARASourceArchivedAnalysis : public testing::TestWithParam<ArchivedCase>
{
};

TEST_P (LoudnessARASourceArchivedAnalysis, IsRestoredWithoutAnAnalysisPassOnlyForItsAudio)
{
    const auto& c = GetParam();
    const auto archived = analysisOfRamp (c.madeFor);
    ASSERT_FALSE (archived.isEmpty());

    SourceLoad fixture;
    fixture.source->restoreArchivedState ({ fixture.source->makeParameterTree(), {}, ARA_TARGET_STAGE_NONE }, archived);
    ASSERT_TRUE (fixture.load());

    ASSERT_TRUE (fixture.source->isReady());
    EXPECT_TRUE (fixture.source->getLoudness().isOptimized()) << "an archived analysis keeps the engine";
    EXPECT_EQ (fixture.recorder.mostPreparedChannels(), 2);
    EXPECT_EQ (fixture.recorder.passedThrough (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING), ! c.restored);
    EXPECT_FALSE (fixture.source->getAnalysisCache().holdsArchived()) << "applied or replaced, it waits no more";

    const auto cached = fixture.cachedPayload();
    ASSERT_FALSE (cached.isEmpty()) << "the cache holds a payload for the source's audio";
    if (c.restored)
        EXPECT_EQ (cached, archived);
    EXPECT_TRUE (fixture.hostHeardCompleted());
}

INSTANTIATE_TEST_SUITE_P (Payloads, LoudnessARASourceArchivedAnalysis,
                          testing::Values (ArchivedCase { "made for this audio", 48000, true },
                                           ArchivedCase { "made for audio of another length", 24000, false }),
                          NameFromDescription());

struct CommittedCase
{
    const char* what;
    bool changedAfterCommit;
};

class LoudnessARASourceCommitted : public testing::TestWithParam<CommittedCase>
{
};

TEST_P (LoudnessARASourceCommitted, RendersItsCommittedState)
{
    const auto& c = GetParam();
    SourceLoad fixture;
    auto& engine = fixture.source->getLoudness();
    fixture.source->commitParameters();
    const float committedTarget = engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS);
    if (c.changedAfterCommit)
    {
        // The first binding seeds the target's engine from the processor's, so the processor
        // holds the live value too.
        engine.setFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, committedTarget - 6.0f);
        fixture.processor.getLoudness()->setFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, committedTarget - 6.0f);
    }
    ASSERT_EQ (fixture.source->hasUncommittedChanges(), c.changedAfterCommit);

    ASSERT_TRUE (fixture.load());

    ASSERT_TRUE (fixture.source->isReady());
    auto& file = fixture.source->getAudioFile();
    EXPECT_GE (file.renderedSamples.getNumSamples(), 48000) << "the committed render is held";
    EXPECT_TRUE (fixture.source->isCommitted());
    EXPECT_EQ (fixture.source->isCommitPending(), c.changedAfterCommit);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS),
               c.changedAfterCommit ? committedTarget - 6.0f : committedTarget)
        << "the target's engine keeps its live parameters";
    EXPECT_TRUE (engine.isOptimized());
    EXPECT_EQ (fixture.recorder.mostPreparedChannels(), 2);
    EXPECT_TRUE (fixture.hostHeardCompleted());
}

INSTANTIATE_TEST_SUITE_P (Stages, LoudnessARASourceCommitted,
                          testing::Values (CommittedCase { "unchanged since the commit", false },
                                           CommittedCase { "changed since the commit", true }),
                          NameFromDescription());

TEST (LoudnessARASourceLoading, ACancelDuringTheReadTellsTheHostCompleted)
{
    SourceLoad fixture (48000 * 30);
    std::atomic<bool> reading { false };
    fixture.host.setReadHook ([&reading]
                              {
                                  reading = true;
                                  std::this_thread::sleep_for (std::chrono::milliseconds (2));
                              });

    fixture.source->prepareRenderer (&fixture.processor, nullptr, 48000.0);
    while (! reading)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    fixture.host.notifyModelUpdates();
    fixture.source->cancelLoading();
    fixture.host.notifyModelUpdates();

    EXPECT_FALSE (fixture.source->isReady());
    EXPECT_FALSE (fixture.source->isLoading());
    EXPECT_TRUE (fixture.hostHeardCompleted());
    EXPECT_LT (fixture.host.getReads().size(), 48000u * 30 / 512) << "the read stopped early";
}

TEST (LoudnessARASourceLoading, AFailingReadTellsTheHostCompletedAndLeavesTheSourceNotReady)
{
    SourceLoad fixture;
    fixture.host.setReadsFail (true);
    // A load that starts and ends between two of the host's model updates reaches the host as
    // nothing at all (the SDK drops the pair): the failing read waits until the host has heard the
    // start, however late a busy machine runs its next update.
    fixture.host.setReadHook ([&fixture]
                              { ProgressWait::polling ([&fixture] { return ! fixture.host.getProgress (fixture.ref).empty(); }); });

    ASSERT_TRUE (fixture.load());

    EXPECT_FALSE (fixture.source->isReady());
    EXPECT_TRUE (fixture.hostHeardCompleted());
}

namespace
{
// Throws a failed allocation once, from the first format change heard off the test's thread.
struct FailingAllocation : LoudnessListener
{
    void formatChanged (int, int, bool, double) override
    {
        if (std::this_thread::get_id() != testThread && ! thrown.exchange (true))
            throw std::bad_alloc();
    }

    const std::thread::id testThread = std::this_thread::get_id();
    std::atomic<bool> thrown { false };
};
} // namespace

TEST (LoudnessARASourceLoading, AFailedAllocationUnloadsTheSourceAndALaterLoadSucceeds)
{
    SourceLoad fixture;
    FailingAllocation failing;
    fixture.source->getLoudness().addListener (&failing);

    ASSERT_TRUE (fixture.load());

    EXPECT_TRUE (failing.thrown);
    // The allocation fails at the load's first step: on a busy machine the load may start and
    // fail between two model updates, which reach the host as nothing at all. What it must never
    // hear is a start without its end.
    EXPECT_TRUE (fixture.hostHeardCompleted() || fixture.host.getProgress (fixture.ref).empty())
        << "the host hears the failed load complete";
    EXPECT_FALSE (fixture.source->isReady());
    EXPECT_EQ (fixture.source->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);
    EXPECT_EQ (fixture.source->getLoudness().getSrcChannelCount(), 0);

    fixture.source->restartLoading();
    ASSERT_TRUE (fixture.waitPumping());
    EXPECT_TRUE (fixture.source->isReady());
    fixture.source->getLoudness().removeListener (&failing);
}

// A restart that comes before the previous load's thread has taken the loading lock must not
// wait for that thread while holding the lock it waits for.
TEST (LoudnessARASourceLoading, BackToBackRestartsNeverWaitForEachOther)
{
    SourceLoad fixture;
    ASSERT_TRUE (fixture.load());

    std::atomic<std::int64_t> restarts { 0 };
    {
        const ProgressWait::StallWatchdog watchdog ("back-to-back restarts", [&restarts] { return restarts.load(); });
        for (int i = 0; i < 300; ++i)
        {
            fixture.source->restartLoading();
            ++restarts;
        }
    }

    ASSERT_TRUE (fixture.waitPumping());
    EXPECT_TRUE (fixture.source->isReady());
}

TEST (LoudnessARASourceLoading, ASourceLongerThanTheAudioFileCanHoldIsRefusedWithoutReading)
{
    SourceLoad fixture (ARA::ARASampleCount (1) << 32);

    ASSERT_TRUE (fixture.load());

    EXPECT_FALSE (fixture.source->isReady());
    EXPECT_TRUE (fixture.host.getReads().empty()) << "not read cut short";
    EXPECT_EQ (fixture.source->getAudioFile().samples.getNumSamples(), 0);
    // Started and completed between two model updates reach the host as nothing at all.
    const auto reports = fixture.host.getProgress (fixture.ref);
    EXPECT_TRUE (reports.empty() || reports.back().state == ARA::kARAAnalysisProgressCompleted);
}
