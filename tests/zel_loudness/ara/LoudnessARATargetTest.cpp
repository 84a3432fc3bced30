// The ARA target base on its own: the loading thread and its lock, the deferred work of the async
// update and the teardown guard, through a target whose level operations record what ran.
#include "AraTestLoading.h"
#include "AraTestNames.h"
#include "MessageDispatch.h"
#include "ProgressWait.h"

#include "ara/LoudnessARATarget.h"
#include "engine/Loudness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
// Each overridden level operation appends its own DEFERRED_ flag to order, so a test can compare
// which work ran and in what sequence. Readiness has two sources: ready is set by a test from
// outside, to pose as a loaded dependency, while m_ready comes from the base and is what a job
// sets through markReady. A test that wants to see m_ready withdrawn must leave ready false,
// because isReady accepts either.
class ProbeTarget : public LoudnessARATarget
{
public:
    ~ProbeTarget() override
    {
        // The teardown has to happen in this body: once it ends, order is gone and virtual calls
        // no longer reach the overrides above. The destruction is announced first, because a
        // running update may be waiting for that sign before it leaves; only then are the threads
        // joined and the load cancelled.
        prepareForDestruction();
        joinEditorTaskThread();
        cancelLoading();
    }

    using LoudnessARATarget::handleAsyncUpdate;
    using LoudnessARATarget::prepareForDestruction;

    bool isReady() const override { return ready.load() || m_ready.load(); }
    // What a job does once its result is in place.
    void markReady() { m_ready.store (true); }
    void loadFailed() override { ++failures; }
    void reapplyModificationState() override { order.push_back (DEFERRED_REAPPLY_MODIFICATION_STATE); }
    void adoptNewestClipSettings() override { order.push_back (DEFERRED_ADOPT_NEWEST_CLIP_SETTINGS); }
    void inputChanged() override { order.push_back (DEFERRED_INPUT_CHANGED); }
    void restartLoading() override { order.push_back (DEFERRED_RESTART_LOADING); }
    void checkStateChange() override { order.push_back (DEFERRED_STATE_CHECK); }

    std::atomic<bool> ready { false };
    std::atomic<int> failures { 0 };
    std::vector<int> order;
};

// Its deferred state check parks until the target's destruction has begun, then gives the
// destruction a while to return (one that waits for it never does) and leaves, telling left.
class ParkingTarget : public ProbeTarget
{
public:
    ParkingTarget (std::atomic<bool>& leftFlag, std::atomic<bool>& destroyedFlag) : left (leftFlag), destroyed (destroyedFlag) {}

    void checkStateChange() override
    {
        // The references are copied to locals because the destruction runs while this function is
        // still active. By the time m_destroying is set, the ParkingTarget part has been torn
        // down, and left and destroyed may no longer be read through this. m_destroying belongs to
        // the base and is still alive then.
        auto& leaving = left;
        auto& gone = destroyed;
        parked = true;
        while (! m_destroying.load())
            std::this_thread::yield();
        // The bound is 300 sleeps of 1 ms, so at least 0.3 s. If the destruction waits, gone stays
        // false, the loop runs out and leaving is set before the destructor can return. If it does
        // not wait, gone turns true, but the host thread has by then read left as false.
        for (int i = 0; i < 300 && ! gone.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        leaving = true;
    }

    std::atomic<bool> parked { false };

private:
    std::atomic<bool>& left;
    std::atomic<bool>& destroyed;
};

struct AnalysisCounter : LoudnessListener
{
    void analysisChanged() override { ++count; }
    std::atomic<int> count { 0 };
};

// Starts a load. Waits for the lock: a finished load's thread still holds it for a moment after it
// stops counting as loading.
void startLoad (LoudnessARATarget& target, std::vector<LoudnessARATarget*> dependencies, std::function<bool()> job)
{
    // The ASSERT needs a function that returns void, and it leaves only this helper, not the
    // calling test. The lock is passed on to startLoadingThread and stays held by the running load
    // after this function has returned.
    auto lock = target.lockLoadingResources();
    ASSERT_TRUE (lock.owns());
    target.startLoadingThread (lock, nullptr, std::move (dependencies), std::move (job));
}
} // namespace

// One row of the loading table. The job decides the end: true is success, false or an exception is
// a failed load. Both kinds of failure call loadFailed once, but they differ in analysisChanged
// notifications: 1 for a false return, 2 for an exception.
struct LoadCase
{
    const char* what;
    // The dependency's stage and readiness; no dependency at all when hasDependency is false.
    bool hasDependency;
    // Without a dependency this value and the next have no effect, because the object that carries
    // them is not passed to the load.
    ARATargetStage dependencyStage;
    bool dependencyReady;
    std::function<bool()> job;
    bool jobRuns;
    int failures;
    int analysisChanges;
};

class LoadingThreadTable : public testing::TestWithParam<LoadCase>
{
};

TEST_P (LoadingThreadTable, EndsAsTheJobDecides)
{
    const auto& c = GetParam();
    ProbeTarget target;
    ProbeTarget dependency;
    dependency.setARATargetStage (c.dependencyStage);
    dependency.ready = c.dependencyReady;

    AnalysisCounter counter;
    target.getLoudness().addListener (&counter);

    std::atomic<bool> ran { false };
    std::vector<LoudnessARATarget*> dependencies;
    if (c.hasDependency)
        dependencies.push_back (&dependency);

    startLoad (target, dependencies, [&]
               {
                   ran = true;
                   return c.job();
               });
    ASSERT_TRUE (waitWhileLoading (target)) << c.what;

    EXPECT_EQ (ran.load(), c.jobRuns) << c.what;
    EXPECT_EQ (target.failures.load(), c.failures) << c.what;
    EXPECT_EQ (counter.count.load(), c.analysisChanges) << c.what;
    EXPECT_FALSE (target.LoudnessARATarget::isLoadInProgress()) << c.what;
    // Closed holds for the successful rows too, because no job in the table puts anything into the
    // audio file.
    EXPECT_EQ (target.getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED) << c.what;

    target.getLoudness().removeListener (&counter);
}

// No row has a committed dependency that is not ready: such a load waits until it is cancelled,
// while this table expects each load to end by itself. That case has its own test below.
INSTANTIATE_TEST_SUITE_P (
    Loads, LoadingThreadTable,
    testing::Values (
        LoadCase { "no dependencies", false, ARA_TARGET_STAGE_NONE, false, [] { return true; }, true, 0, 1 },
        // Uncommitted results are never waited for, ready or not.
        LoadCase { "dependency in stage none", true, ARA_TARGET_STAGE_NONE, false, [] { return true; }, true, 0, 1 },
        LoadCase { "dependency started", true, ARA_TARGET_STAGE_STARTED, false, [] { return true; }, true, 0, 1 },
        LoadCase { "committed and ready", true, ARA_TARGET_STAGE_COMMITTED, true, [] { return true; }, true, 0, 1 },
        LoadCase { "job fails", false, ARA_TARGET_STAGE_NONE, false, [] { return false; }, true, 1, 1 },
        // A throwing job unloads the target (one analysisChanged) and then ends (another).
        LoadCase { "job out of memory", false, ARA_TARGET_STAGE_NONE, false,
                   []() -> bool { throw std::bad_alloc(); }, true, 1, 2 },
        LoadCase { "job throws something else", false, ARA_TARGET_STAGE_NONE, false,
                   []() -> bool { throw std::runtime_error ("reader gone"); }, true, 1, 2 },
        LoadCase { "job throws a non-exception", false, ARA_TARGET_STAGE_NONE, false,
                   []() -> bool { throw 42; }, true, 1, 2 }),
    NameFromDescription());

TEST (LoudnessARATargetLoading, AThrowingJobLeavesTheTargetNotReadyAndLoadableAgain)
{
    ProbeTarget target;
    AnalysisCounter counter;
    target.getLoudness().addListener (&counter);

    // The job gets as far as holding samples and its result before it throws.
    startLoad (target, {}, [&target]() -> bool
               {
                   juce::AudioBuffer<float> samples (2, 4800);
                   samples.clear();
                   target.getAudioFile().swapSampleBuffer (samples);
                   target.getAudioFile().markLoaded();
                   target.markReady();
                   throw std::runtime_error ("reader gone");
               });
    ASSERT_TRUE (waitWhileLoading (target));
    // ready was never set here, so this reads m_ready alone: true when the job threw, false once
    // the unload has taken it back. The loaded mark is taken back as well, as the closed state
    // shows.
    EXPECT_FALSE (target.isReady());
    EXPECT_EQ (target.getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);
    EXPECT_EQ (target.failures.load(), 1);
    EXPECT_EQ (counter.count.load(), 2);
    target.getLoudness().removeListener (&counter);

    // The lock went with the failed load: the next load starts and runs.
    std::atomic<bool> ran { false };
    startLoad (target, {}, [&] { return ran = true; });
    ASSERT_TRUE (waitWhileLoading (target));
    EXPECT_TRUE (ran.load());
}

TEST (LoudnessARATargetLoading, ACommittedDependencyThatNeverGetsReadyWaitsUntilCancelled)
{
    ProbeTarget target;
    ProbeTarget dependency;
    dependency.setARATargetStage (ARA_TARGET_STAGE_COMMITTED);

    AnalysisCounter counter;
    target.getLoudness().addListener (&counter);

    std::atomic<bool> ran { false };
    startLoad (target, { &dependency }, [&] { return ran = true; });

    // 50 ms spans about five polls of the wait, time enough for a load that ignored its dependency
    // to have run the job.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_TRUE (target.isLoading());
    EXPECT_FALSE (ran.load());

    // The wait polls every 10 ms; the guard only keeps a wait that never ends from hanging.
    {
        const ProgressWait::StallWatchdog guard ("cancelling a load that waits for its dependency");
        target.cancelLoading();
    }

    EXPECT_FALSE (target.isLoading());
    EXPECT_FALSE (ran.load());
    // A cancelled wait is neither a failure nor a change: loadFailed is not called and no listener
    // is notified.
    EXPECT_EQ (target.failures.load(), 0);
    EXPECT_EQ (counter.count.load(), 0);
    target.getLoudness().removeListener (&counter);
}

TEST (LoudnessARATargetLoading, ALoadAfterAFinishedOneJoinsTheOldThreadFirst)
{
    ProbeTarget target;
    std::atomic<int> runs { 0 };

    for (int i = 0; i < 3; ++i)
    {
        // The expression is true from the first run on, so each load succeeds. The total reaches 3
        // only if no start is dropped because the thread of the previous load is still there.
        startLoad (target, {}, [&] { return ++runs > 0; });
        ASSERT_TRUE (waitWhileLoading (target));
    }

    EXPECT_EQ (runs.load(), 3);
}

TEST (LoudnessARATargetLoading, ALoadAskedForWhileTheLockIsHeldIsPendingAndRetried)
{
    ProbeTarget target;
    {
        auto held = target.lockLoadingResources();
        ASSERT_TRUE (held.owns());

        auto refused = target.tryLockLoadingResources();
        EXPECT_FALSE (refused.owns());
        EXPECT_THROW (refused.get(), std::system_error);
        EXPECT_TRUE (target.isLoadPending());
        // No loading thread was started here; the pending request alone counts as a load in
        // progress.
        EXPECT_TRUE (target.LoudnessARATarget::isLoadInProgress());
    }

    // The async update retries the load once the lock is free.
    target.handleUpdateNowIfNeeded();
    // handleUpdateNowIfNeeded acts only on a triggered update, so the refused try must have
    // triggered one itself. The override merely records and starts no load, yet the pending mark
    // is gone afterwards: taking up the request clears it, not a successful start.
    EXPECT_EQ (target.order, (std::vector<int> { LoudnessARATarget::DEFERRED_RESTART_LOADING }));
    EXPECT_FALSE (target.isLoadPending());
}

TEST (LoudnessARATargetLoading, ABusyLockDuringALoadRecordsNothing)
{
    ProbeTarget target;
    std::atomic<bool> started { false };
    std::atomic<bool> release { false };
    startLoad (target, {}, [&]
               {
                   started = true;
                   while (! release)
                       std::this_thread::sleep_for (std::chrono::milliseconds (1));
                   return true;
               });

    // Once the job has signalled, and as long as release is false, the load is certain to be
    // running, so the refusal below cannot stem from a load not yet begun or already over.
    while (! started)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // The running load holds the lock: the refusal is no request to retry.
    EXPECT_FALSE (target.tryLockLoadingResources().owns());
    EXPECT_FALSE (target.isLoadPending());

    release = true;
    ASSERT_TRUE (waitWhileLoading (target));
}

//==================================================================================================
TEST (LoudnessARATargetDeferredWork, WorkSetWhileATaskRunsRunsAfterItInBitOrder)
{
    ProbeTarget target;
    {
        const LoudnessARATarget::ScopedTask task (target);
        // The flags add up to 31. They are stored as bits, so the order in which they are written
        // here is lost, and the update works from the lowest bit up.
        EXPECT_TRUE (target.deferIfTaskRunning (16 | 8 | 4 | 2 | 1));

        // The update that comes while the task runs keeps the work.
        target.triggerAsyncUpdate();
        target.handleUpdateNowIfNeeded();
        EXPECT_TRUE (target.order.empty());
    }

    target.triggerAsyncUpdate();
    target.handleUpdateNowIfNeeded();
    EXPECT_EQ (target.order, (std::vector<int> { 1, 2, 4, 8, 16 }));

    // Taken once: a further update finds nothing.
    target.order.clear();
    target.triggerAsyncUpdate();
    target.handleUpdateNowIfNeeded();
    EXPECT_TRUE (target.order.empty());
}

TEST (LoudnessARATargetDeferredWork, NothingIsDeferredWithoutARunningTask)
{
    ProbeTarget target;
    // The false return means that the flag was not stored. handleAsyncUpdate is then called
    // directly, past the check for a pending update, so the empty order shows that nothing was
    // kept.
    EXPECT_FALSE (target.deferIfTaskRunning (4));
    target.handleAsyncUpdate();
    EXPECT_TRUE (target.order.empty());
}

TEST (LoudnessARATargetDeferredWork, AnEngineParameterChangeOfAClosedTargetDefersItsStateCheck)
{
    ProbeTarget target;
    target.getLoudness().setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, true, nullptr, -3.0f);
    target.handleUpdateNowIfNeeded();
    EXPECT_EQ (target.order, (std::vector<int> { LoudnessARATarget::DEFERRED_STATE_CHECK }));

    // The engine's own readings are no parameter edits.
    target.order.clear();
    target.getLoudness().setFloatCompared (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, true, nullptr, -6.0f);
    target.handleUpdateNowIfNeeded();
    EXPECT_TRUE (target.order.empty());
}

TEST (LoudnessARATargetDeferredWork, AQueuedUpdateOfATargetBeingDestroyedDoesNothing)
{
    auto target = std::make_unique<ProbeTarget>();
    target->scheduleReload();
    target->prepareForDestruction();

    // Both ways into the update are tried: through the pending flag, and directly, as if the
    // message had already left the queue. The destructor calls prepareForDestruction a second
    // time, so that function has to bear repeating.
    target->handleUpdateNowIfNeeded();
    target->handleAsyncUpdate();
    EXPECT_TRUE (target->order.empty());
}

TEST (LoudnessARATargetDeferredWork, ADestructionOnTheHostsThreadWaitsForTheUpdateRunningOnTheMessageThread)
{
    std::atomic<bool> left { false };
    std::atomic<bool> destroyed { false };
    auto target = std::make_unique<ParkingTarget> (left, destroyed);
    target->scheduleStateCheck();

    bool leftBeforeDestroyReturned = false;
    std::atomic<bool> givenUp { false };
    std::thread host ([&]
                      {
                          // givenUp frees this loop when the update never parks, so that the join
                          // below cannot hang on it.
                          while (! target->parked && ! givenUp)
                              std::this_thread::yield();
                          target.reset();
                          // left is read before destroyed is set. In the other order the parked
                          // update could be released early and set left just in time to hide a
                          // destruction that did not wait.
                          leftBeforeDestroyReturned = left.load();
                          destroyed = true;
                      });

    // The message loop delivers the posted update, which parks in it.
    EXPECT_TRUE (dispatchUntil ([&] { return destroyed.load(); }, 60000));
    givenUp = true;
    host.join();
    EXPECT_TRUE (leftBeforeDestroyReturned);
}

TEST (LoudnessARATargetUnload, UnloadingANeverOpenedTargetStillReleasesAndNotifies)
{
    ProbeTarget target;
    AnalysisCounter counter;
    target.getLoudness().addListener (&counter);

    target.unloadTarget();

    EXPECT_EQ (target.getAudioFile().getState(), AUDIO_FILE_STATE_CLOSED);
    EXPECT_EQ (target.getLoudness().getSrcChannelCount(), 0);
    EXPECT_EQ (counter.count.load(), 1);
    target.getLoudness().removeListener (&counter);
}

TEST (LoudnessARATargetDeferredWork, AnInputChangeOrAModificationStateIsADeferredInputChange)
{
    for (const int bits : { 1, 4 })
    {
        // Each round needs a fresh target, because stored flags add up while the task runs. 2 | 8
        // | 16 is 26 and shares no bit with 1 | 4; adding 1 gives 27, adding 4 gives 30, and
        // either bit alone turns the answer true.
        ProbeTarget target;
        const LoudnessARATarget::ScopedTask task (target);
        EXPECT_FALSE (target.hasDeferredInputChange());
        target.deferIfTaskRunning (2 | 8 | 16);
        EXPECT_FALSE (target.hasDeferredInputChange()) << bits;
        target.deferIfTaskRunning (bits);
        EXPECT_TRUE (target.hasDeferredInputChange()) << bits;
    }
}
