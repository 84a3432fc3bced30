// Input changes on the in-process host: what a change of a level's input invalidates and
// reloads, the modification's range after an edit cycle, the host's content updates and samples
// access, and a clip's throttled restart, measured on an injected millisecond clock.
#include "AraCommittedModification.h"
#include "AraTaskHost.h"
#include "AraTestNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// A clock the test moves by hand.
struct ManualClock
{
    // Atomic, so a load thread may read the time while the test moves it.
    std::atomic<juce::uint32> now { 0 };
    std::function<juce::uint32()> function()
    {
        // Captures the clock by pointer: a later write to now is seen without installing the
        // function again.
        return [this] { return now.load(); };
    }
};
} // namespace

TEST (LoudnessARAInputChange, OnlyAModificationWithAPersistentResultReloadsAfresh)
{
    AraTaskHost h;
    // The first half runs before anything is committed, so it covers the case where the change
    // must be ignored completely.
    h.modification->inputChanged();
    EXPECT_FALSE (h.modification->isAnalysisStale()) << "without a persistent result nothing happens";
    EXPECT_FALSE (h.modification->isLoading());

    ASSERT_TRUE (loadCommittedModification (h));
    // The generation counts results: the first load gives 1, and the reload after the input change
    // must give 2. That tells a fresh result from the old one kept.
    ASSERT_EQ (h.modification->getResultGeneration(), 1);

    h.modification->inputChanged();
    EXPECT_FALSE (h.modification->isReady());
    // The reload runs in the background, so the result is gone right after the change and back
    // only after this wait.
    ASSERT_TRUE (waitWhileLoading (*h.modification));
    EXPECT_TRUE (h.modification->isReady());
    EXPECT_FALSE (h.modification->isAnalysisStale()) << "the reload analysed afresh";
    EXPECT_EQ (h.modification->getResultGeneration(), 2);
}

TEST (LoudnessARAInputChange, ATrackWithoutAPersistentResultOnlyUnloads)
{
    AraTaskHost h;
    ASSERT_TRUE (h.processor.beginARATargetTaskNow (h.track, true));
    ASSERT_EQ (h.track->getAudioFile().getState(), AUDIO_FILE_STATE_LOADED);

    h.track->inputChanged();

    // Checked without a wait: the close happens inside inputChanged(), and no load may follow it.
    EXPECT_EQ (h.track->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);
    EXPECT_FALSE (h.track->isLoading());
    EXPECT_FALSE (h.track->isAnalysisStale());
}

TEST (LoudnessARAInputChange, AnEditCycleGivesTheStoredRangeTheSpanTheClipsCover)
{
    AraTaskHost h;
    ASSERT_TRUE (loadCommittedModification (h, 0, 24000));
    // The range is in samples and the clip times are in seconds: 0.5 s matches 24000, so one
    // second is 48000 samples.
    ASSERT_EQ (h.modification->getPersistentSourceRange(), LoudnessARATarget::SourceRange (0, 24000));

    // The clip still covers exactly the stored range.
    h.host.updateClip (h.clipRef, h.trackRef, "renamed", 0.0, 0.5);
    // 0.0 to 0.5 s is again 0 to 24000, so only the name differs and the first result has to
    // survive the edit.
    EXPECT_TRUE (h.modification->isReady());
    EXPECT_FALSE (h.modification->isLoading());
    EXPECT_EQ (h.modification->getResultGeneration(), 1);

    h.host.updateClip (h.clipRef, h.trackRef, "renamed", 0.0, 0.75);
    // The range is compared before the wait because the edit cycle itself sets it; the audio and
    // the generation follow only with the reload. 0.75 s gives 36000.
    EXPECT_EQ (h.modification->getPersistentSourceRange(), LoudnessARATarget::SourceRange (0, 36000));
    ASSERT_TRUE (waitWhileLoading (*h.modification));
    EXPECT_TRUE (h.modification->isReady());
    EXPECT_EQ (h.modification->getResultGeneration(), 2);
    EXPECT_EQ (h.modification->getAudioFile().lengthInSamples, 36000);
    EXPECT_EQ (h.clip->getLoadedRange(), LoudnessARATarget::SourceRange (0, 36000));

    // A trim narrows the range: the result leaves out what no clip plays any more.
    h.host.updateClip (h.clipRef, h.trackRef, "renamed", 0.25, 0.25);
    // Start 0.25 s is sample 12000, and another 0.25 s ends at 24000. The second number of a range
    // is its end, not its length, which is why the audio below holds 12000 samples.
    EXPECT_EQ (h.modification->getPersistentSourceRange(), LoudnessARATarget::SourceRange (12000, 24000));
    ASSERT_TRUE (waitWhileLoading (*h.modification));
    EXPECT_TRUE (h.modification->isReady());
    EXPECT_TRUE (h.modification->hasPersistentResult());
    EXPECT_EQ (h.modification->getResultGeneration(), 3);
    EXPECT_EQ (h.modification->getAudioFile().lengthInSamples, 12000);
    EXPECT_EQ (h.clip->getLoadedRange(), LoudnessARATarget::SourceRange (12000, 24000));
}

TEST (LoudnessARAInputChange, OnlyTheFirstContentUpdateAfterARestoreKeepsTheArchivedAnalysis)
{
    // Filled by a first host that is gone before the second one starts, so the payload is all that
    // passes between them.
    juce::MemoryBlock archived;
    {
        AraTaskHost made;
        made.source->commitParameters();
        ASSERT_TRUE (made.prepare (*made.source));
        ASSERT_TRUE (made.source->getAnalysisCache().findPayload (made.source->getAudioShape(), archived));
    }

    AraTaskHost h;
    // Restored with stage none, so the archive brings an analysis but no result to rebuild.
    h.source->restoreArchivedState ({ h.source->makeParameterTree(), {}, ARA_TARGET_STAGE_NONE }, archived);
    h.host.updateSourceContent (h.sourceRef);
    EXPECT_TRUE (h.source->getAnalysisCache().holdsArchived());

    h.host.updateSourceContent (h.sourceRef);
    EXPECT_FALSE (h.source->getAnalysisCache().holdsArchived()) << "new content, the archived analysis is stale";

    ASSERT_TRUE (h.prepare (*h.source));
    EXPECT_TRUE (h.source->isReady());
    // Ready and analysed are separate states: the load succeeds on the samples alone, and since
    // the archive was dropped there is no analysis to take over.
    EXPECT_FALSE (h.source->getLoudness().isAnalyzed()) << "nothing restored, nothing analysed";
}

TEST (LoudnessARAInputChange, NewSourceContentReloadsTheSourceAndWhatBuildsOnIt)
{
    AraTaskHost h;
    ASSERT_TRUE (loadCommittedModification (h));
    ASSERT_TRUE (h.prepare (*h.source));
    ASSERT_TRUE (h.prepare (*h.clip));
    const auto readsBefore = h.host.getReads().size();

    h.host.updateSourceContent (h.sourceRef);

    // Must hold as soon as the update returns, before any wait for the reloads.
    EXPECT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED) << "the clip let go of what it read";
    ASSERT_TRUE (waitWhileLoading (*h.source));
    ASSERT_TRUE (waitWhileLoading (*h.modification));
    EXPECT_TRUE (h.source->isReady());
    EXPECT_TRUE (h.modification->isReady());
    EXPECT_EQ (h.modification->getResultGeneration(), 2);
    EXPECT_GT (h.host.getReads().size(), readsBefore) << "the source's audio was read again";
}

TEST (LoudnessARAInputChange, SamplesAccessOffStopsTheModificationsLoadAndOnRestartsIt)
{
    AraTaskHost h;
    LoudnessARAAudioModification::PersistentState record;
    record.currentParameters = h.modification->makeParameterTree();
    // The committed stage gives the modification a persistent result to load without a first load
    // having run.
    record.stage = ARA_TARGET_STAGE_COMMITTED;
    h.modification->setPersistentState (record);
    h.modification->applyStoredState();

    // Slows each read so that the load is still running when access is switched off; a quick load
    // could be over before the checks.
    h.host.setReadHook ([] { std::this_thread::sleep_for (std::chrono::milliseconds (3)); });
    h.modification->prepareRenderer (&h.processor, nullptr, AraTaskHost::rate);
    ASSERT_TRUE (h.modification->isLoading());

    h.host.enableAccess (h.sourceRef, false);
    // No wait here: the load must have ended by the time the switch returns.
    EXPECT_FALSE (h.modification->isLoading());
    EXPECT_FALSE (h.modification->isReady());
    const auto readsAfterOff = h.host.getReads().size();
    // Ten times the delay of one read, enough for a load that survived the switch to show up as
    // further reads.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    EXPECT_EQ (h.host.getReads().size(), readsAfterOff) << "no read after the switch";

    h.host.setReadHook ({});
    h.host.enableAccess (h.sourceRef, true);
    ASSERT_TRUE (waitWhileLoading (*h.modification));
    EXPECT_TRUE (h.modification->isReady());
}

//==================================================================================================
// A clip's throttled restart

struct ThrottleCase
{
    const char* what;
    bool afterFailure;
    // Milliseconds between the release or failure and the refresh.
    juce::uint32 elapsed;
    // Has an effect only together with afterFailure.
    bool newGeneration;
    bool loads;
};

class LoudnessARAClipThrottle : public testing::TestWithParam<ThrottleCase>
{
};

TEST_P (LoudnessARAClipThrottle, RestartsOnlyOnceTheHoldHasPassed)
{
    const auto& c = GetParam();
    AraTaskHost h;
    ManualClock clock;
    // The clock stands still during the loads, so the failure is stamped exactly 100000 however
    // long the load takes.
    clock.now = 100000;
    h.clip->setMillisecondClock (clock.function());
    ASSERT_TRUE (loadCommittedModification (h));

    if (c.afterFailure)
    {
        h.host.setReadsFail (true);
        h.clip->startLoading (&h.processor);
        ASSERT_TRUE (waitWhileLoading (*h.clip));
        h.host.setReadsFail (false);
        ASSERT_EQ (h.clip->getLastFailedLoadTime(), 100000u);
        ASSERT_EQ (h.clip->getFailedLoadGeneration(), h.modification->getResultGeneration());

        // The clip remembers the generation its load failed on. A reload of the modification
        // raises it from 1 to 2, and the longer hold no longer applies.
        if (c.newGeneration)
        {
            h.modification->inputChanged();
            ASSERT_TRUE (waitWhileLoading (*h.modification));
            ASSERT_NE (h.clip->getFailedLoadGeneration(), h.modification->getResultGeneration());
        }
    }
    else
    {
        h.clip->unloadTarget();
    }

    ASSERT_EQ (h.clip->getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);
    clock.now = 100000 + c.elapsed;
    h.clip->updatePlayback (&h.processor, true);
    // Read before the wait, since afterwards isLoading() is false whether or not a load began.
    const bool started = h.clip->isLoading();
    ASSERT_TRUE (waitWhileLoading (*h.clip));

    EXPECT_EQ (started, c.loads);
    EXPECT_EQ (h.clip->getLoudness().isOptimized(), c.loads);
}

// The pairs sit on both sides of each limit: a refresh at 100499 is held and one at 100500 loads;
// after a failure the same goes for 104999 and 105000. The last case loads after 1 ms because the
// generation is new.
INSTANTIATE_TEST_SUITE_P (Holds, LoudnessARAClipThrottle,
                          testing::Values (ThrottleCase { "499 ms after a release", false, 499, false, false },
                                           ThrottleCase { "500 ms after a release", false, 500, false, true },
                                           ThrottleCase { "4999 ms after a failure", true, 4999, false, false },
                                           ThrottleCase { "5000 ms after a failure", true, 5000, false, true },
                                           ThrottleCase { "a new generation after a failure", true, 1, true, true }),
                          NameFromDescription());

TEST (LoudnessARAInputChange, AnUnthrottledRefreshIgnoresTheHolds)
{
    AraTaskHost h;
    ManualClock clock;
    clock.now = 100000;
    h.clip->setMillisecondClock (clock.function());
    ASSERT_TRUE (loadCommittedModification (h));

    h.clip->unloadTarget();
    // The clock has not moved since the release, so a throttled refresh would be held here; false
    // skips the hold.
    h.clip->updatePlayback (&h.processor, false);
    EXPECT_TRUE (h.clip->isLoading());
    ASSERT_TRUE (waitWhileLoading (*h.clip));
}

TEST (LoudnessARAInputChange, AChangeOffTheMessageThreadIsMarkedAndRefreshedByTheAsyncUpdate)
{
    AraTaskHost h;
    // Joined at once, so the call has finished before the state is checked.
    std::thread ([&] { h.clip->inputChangedDeferred(); }).join();
    EXPECT_FALSE (h.clip->isLoadInProgress()) << "a clip with nothing started and no persistent result below ignores it";

    ASSERT_TRUE (loadCommittedModification (h));
    std::thread ([&] { h.clip->inputChangedDeferred(); }).join();
    EXPECT_TRUE (h.clip->isLoadInProgress()) << "marked until a refresh ran";

    // Runs the pending async update on the test's own thread, with no message loop needed.
    h.clip->handleUpdateNowIfNeeded();
    EXPECT_FALSE (h.clip->isLoadInProgress());
    EXPECT_FALSE (h.clip->isLoading()) << "its settings are its modification's: nothing of its own to load";
}
