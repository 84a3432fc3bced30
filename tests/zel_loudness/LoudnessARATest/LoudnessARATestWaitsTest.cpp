// The ARA fixture's waits: one polling wait with a bound, and the helpers built on it that must
// end a test with a text naming the bound instead of hanging it: a message thread that never
// takes a step, a loader that keeps its lock, a body that outlasts the hold of a loading lock.
// The bounds are shortened here; the suites run with the full 60 s.
#include "LoudnessARATest/LoudnessARATest.h"
#include "MessageDispatch.h"

#include "../LoudnessTest/SuiteFailure.h"
#include "../LoudnessTest/SuiteRecordings.h"
#include "ara/LoudnessARAAudioSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Measures on the steady clock, so a change to the system time during a wait cannot distort the
// result.
long long millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

TEST (LoudnessARATestWaits, AConditionIsPolledUntilItHoldsOrTheBoundRunsOutAndAskedOnceMore)
{
    struct Case
    {
        const char* what;
        int trueFromCall;
        std::uint32_t limitMs;
        bool expected;
    };
    // A condition true from its nth call on (0: never).
    for (const auto& c : { Case { "already true", 1, 60000, true }, Case { "true on the third poll", 3, 60000, true },
                           Case { "never true", 0, 80, false } })
    {
        int calls = 0;
        const auto start = Clock::now();
        // The increment comes first, so calls are counted in the "never true" case as well. There
        // the threshold is 0, which any count reaches, and the second half of the condition is
        // what keeps the answer false.
        const bool result = waitForARACondition ([&] { return ++calls >= c.trueFromCall && c.trueFromCall > 0; }, c.limitMs);
        const auto elapsed = millisecondsSince (start);
        EXPECT_EQ (result, c.expected) << c.what;
        if (c.trueFromCall == 1)
        {
            // One call ends the loop and one is the final ask.
            EXPECT_EQ (calls, 2) << "a true condition is asked once more, without a poll between";
        }
        if (c.trueFromCall == 0)
        {
            // For the 80 ms case the calls must lie between 3 and 80 / 10 + 2 = 10.
            EXPECT_GE (elapsed, static_cast<long long> (c.limitMs)) << "the wait gives up only at its bound";
            // Polls 10 ms apart within the bound, then the last ask.
            EXPECT_LE (calls, static_cast<int> (c.limitMs / 10) + 2);
            // A wait that slept through its whole bound in one go would ask only at the start and
            // at the end, so a third call shows that it polls.
            EXPECT_GE (calls, 3);
        }
    }
    EXPECT_THROW (waitForARACondition ({}, 10), std::bad_function_call);
}

// Covers both ends of a step: one that is not taken in time and must be dropped, and one that runs
// and throws, whose exception must come out on the thread that asked for it.
TEST (LoudnessARATestWaits, AMessageThreadStepIsAwaitedWithinTheBoundAndHandsBackWhatItThrew)
{
    // Here the test's own thread is the message thread: steps off it are posted and wait for it.
    std::string failure;
    std::atomic<bool> ran { false };
    std::thread blocked ([&] { failure = failureOf ([&] { runOnMessageThreadWithin ([&] { ran = true; }, "step", 100); }); });
    // While this thread sits in the join it dispatches nothing, which is what makes the step run
    // into its 100 ms.
    blocked.join();
    EXPECT_NE (failure.find ("step: the message thread did not take the step after 100 ms"), std::string::npos) << failure;
    // The abandoned step never runs, since it may reach into a frame that is gone.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    // The dispatch loop has just run for 50 ms, so a step still waiting in the queue would have
    // had its chance to set the flag.
    EXPECT_FALSE (ran.load());

    std::atomic<bool> finished { false };
    std::string thrown;
    // The exception is caught inside the thread, because one that leaves a std::thread's function
    // ends the program. The finished flag is set after the catch, so the dispatching below also
    // stops when the step threw.
    std::thread served ([&]
                        {
                            try
                            {
                                runOnMessageThreadWithin ([] { throw std::runtime_error ("from the message thread"); }, "step", 60000);
                            }
                            catch (const std::runtime_error& error)
                            {
                                thrown = error.what();
                            }
                            finished = true;
                        });
    dispatchUntil ([&] { return finished.load(); }, 60000);
    served.join();
    EXPECT_EQ (thrown, "from the message thread");
}

// Opens a clip document for each test and keeps its audio source at hand as the target whose
// loading lock and tasks are waited for. The members depend on their order: the folder outlives
// the fixture, and the fixture outlives the clip.
class LoudnessARATestTargetWaits : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (failureOf ([&] { fixture.openARAClipDocument (clip, 4, 1024, false, false); }), "");
        source = clip.audioSourceTarget;
    }

    const InRecordingsFolder inRecordings;
    LoudnessARATest fixture;
    LoudnessARATest::ARAClipDocument clip { "Waits", "waits" };
    LoudnessARATarget* source = nullptr;
};

using LoudnessARATestTargetWaitsInSelfTestRun = InSelfTestRun<LoudnessARATestTargetWaits>;

TEST_F (LoudnessARATestTargetWaitsInSelfTestRun, ABodyRunsWhileTheLoadingLockIsHeldAndTheLockGoesOnEveryWayOut)
{
    bool heldDuringBody = false;
    ASSERT_EQ (failureOf ([&]
                          {
                              // The body probes the lock itself: failing to get it shows that it
                              // is held at that moment.
                              LoudnessARATest::runWhileARATargetLoadingLocked (
                                  source, [&] { heldDuringBody = ! source->tryHoldLoadingResources().owns(); }, 1000);
                          }),
               "");
    EXPECT_TRUE (heldDuringBody);
    // The probe's hold is a temporary and ends with the statement, so the lock is free again for
    // the next call.
    EXPECT_TRUE (source->tryHoldLoadingResources().owns());

    // The exception must arrive with its own type, not as a failed check, and the lock must be let
    // go while it passes through.
    EXPECT_THROW (LoudnessARATest::runWhileARATargetLoadingLocked (source, [] { throw std::runtime_error ("body"); }, 1000),
                  std::runtime_error);
    EXPECT_TRUE (source->tryHoldLoadingResources().owns()) << "a body that threw let the lock go";
}

TEST_F (LoudnessARATestTargetWaitsInSelfTestRun, ABodyThatWaitsForTheHeldLockGetsItAtTheBoundAndTheTestFailsNamingIt)
{
    bool gotLock = false;
    const auto failure = failureOf ([&]
                                    {
                                        // The body polls for up to 60 s for the very lock that is
                                        // held around it. The hold gives up after 100 ms with the
                                        // body still running, so the poll succeeds and the body
                                        // can end; the failure text then reports the overrun.
                                        LoudnessARATest::runWhileARATargetLoadingLocked (
                                            source,
                                            [&]
                                            {
                                                // As a body that waits for the loader it holds off.
                                                gotLock = waitForARACondition ([&] { return source->tryHoldLoadingResources().owns(); }, 60000);
                                            },
                                            100);
                                    });
    EXPECT_TRUE (gotLock) << "the hold ends at its bound";
    EXPECT_NE (failure.find ("the body was still running after 100 ms"), std::string::npos) << failure;
}

TEST_F (LoudnessARATestTargetWaitsInSelfTestRun, ALoaderThatKeepsItsLockFailsTheWaitsWithinTheirBound)
{
    // The outer hold lasts up to 60 s and each wait inside it is bound to 100 ms. The 30 s limit
    // leaves room for a slow machine, yet is far below the time needed if either wait sat out the
    // outer hold.
    LoudnessARATest::runWhileARATargetLoadingLocked (
        source,
        [&]
        {
            const auto start = Clock::now();
            const auto ready = failureOf ([&] { LoudnessARATest::waitUntilARATargetsReady ({ source }, 100); });
            EXPECT_NE (ready.find ("a loader still held its lock after 100 ms"), std::string::npos) << ready;

            const auto nested = failureOf ([&] { LoudnessARATest::runWhileARATargetLoadingLocked (source, [] {}, 100); });
            EXPECT_NE (nested.find ("the loading lock was not free after 100 ms"), std::string::npos) << nested;
            EXPECT_LT (millisecondsSince (start), 30000) << "neither blocked on the held lock";
        },
        60000);
}

TEST_F (LoudnessARATestTargetWaitsInSelfTestRun, ATargetThatNeverTurnsReadyTimesOutWithoutBlockingOnItsLoader)
{
    // Unloaded, and with its loading lock held elsewhere, the source cannot turn ready again.
    source->unloadTarget();
    // Checks the starting point: with a source that was still ready, the wait below would not be
    // testing a timeout.
    ASSERT_FALSE (source->isReady());
    LoudnessARATest::runWhileARATargetLoadingLocked (
        source,
        [&]
        {
            const auto start = Clock::now();
            // Starts as true, so the false expected below can only come from the wait.
            bool ready = true;
            // A target that is not ready is reported by the return value without a failed check,
            // unlike the loader's held lock in the test above, which gives a failure text.
            EXPECT_EQ (failureOf ([&] { ready = LoudnessARATest::waitUntilARATargetsReady ({ source }, 100); }), "")
                << "the caller judges the wait's result";
            EXPECT_FALSE (ready);
            EXPECT_LT (millisecondsSince (start), 30000) << "the held lock was not waited for";
        },
        60000);
}

TEST_F (LoudnessARATestTargetWaitsInSelfTestRun, ATargetThatRanNoTaskHasNoTaskToWaitFor)
{
    const auto start = Clock::now();
    // No task counts as a finished one. The elapsed time is checked too, since the result alone
    // would not show a wait that lasted far too long.
    EXPECT_TRUE (LoudnessARATest::waitForARATargetTask (source, 60000));
    EXPECT_LT (millisecondsSince (start), 30000);
    // An empty list of targets is allowed and must pass without a failed check.
    EXPECT_EQ (failureOf ([&] { LoudnessARATest::stopARATargets (clip.processor, {}); }), "");
}
} // namespace

namespace
{
TEST (LoudnessARATestThreads, AFailedCheckOnATestsThreadIsHandedToTheTestAndEveryThreadIsJoined)
{
    // The check fails on the other thread, where the test cannot see it. The failure is kept until
    // finish() raises it on the test's thread, and a second finish() has nothing left to raise.
    ARATestThread failing ([] { PluginTest::expect (false, "1 == 2", "file", 7, "operator()"); });
    const auto failure = failureOf ([&] { failing.finish(); });
    EXPECT_NE (failure.find ("Test failure: 1 == 2"), std::string::npos) << failure;
    EXPECT_EQ (failureOf ([&] { failing.finish(); }), "") << "handed over once";

    std::atomic<bool> bodyEnded { false };
    EXPECT_THROW (
        {
            ARATestThread running ([&]
                                   {
                                       // The pause lets the test's exception come first. The flag
                                       // can then be true after the block only if the destructor
                                       // waited for the body, which also writes to a variable of
                                       // this frame.
                                       std::this_thread::sleep_for (std::chrono::milliseconds (50));
                                       bodyEnded = true;
                                   });
            throw std::runtime_error ("the test ends early");
        },
        std::runtime_error);
    EXPECT_TRUE (bodyEnded.load()) << "the thread was joined on the way out";
}

TEST (LoudnessARATestThreads, AMessageThreadHoldKeepsItBusyUntilReleasedOrItsBound)
{
    std::atomic<bool> done { false };
    bool released = false;
    std::string stepWhileHeld;
    ARATestThread test ([&]
                        {
                            // The hold may last 5 s and the step inside it waits only 100 ms, so
                            // the step times out while the hold is still in force. release()
                            // returns true because the bound was not reached.
                            ARAMessageThreadHold hold (5000);
                            stepWhileHeld = failureOf ([] { runOnMessageThreadWithin ([] {}, "step", 100); });
                            released = hold.release();
                            done = true;
                        });
    // The test's thread is the message thread, so it has to dispatch here for the hold to have
    // something to occupy.
    dispatchUntil ([&] { return done.load(); });
    test.finish();
    EXPECT_NE (stepWhileHeld.find ("after 100 ms"), std::string::npos) << "the held message thread took no step: " << stepWhileHeld;
    EXPECT_TRUE (released);

    done = false;
    bool releasedLate = true;
    ARATestThread forgotten ([&]
                             {
                                 // Here the bound is 100 ms and the release comes after 300 ms, so
                                 // the hold has already ended by itself and release() says so with
                                 // false.
                                 ARAMessageThreadHold hold (100);
                                 std::this_thread::sleep_for (std::chrono::milliseconds (300));
                                 releasedLate = hold.release();
                                 done = true;
                             });
    dispatchUntil ([&] { return done.load(); });
    forgotten.finish();
    EXPECT_FALSE (releasedLate) << "the hold gave up at its bound";
}

TEST_F (LoudnessARATestTargetWaitsInSelfTestRun, APrepareLoopRePreparesTheProcessorUntilItsFlagIsCleared)
{
    std::atomic<bool> running { true };
    ARATestThread loop ([&] { LoudnessARATest::runARAPrepareLoop (clip, running); });
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    // The flag has to go down before finish(), because the loop runs until it is cleared and
    // finish() waits for it.
    running = false;
    EXPECT_EQ (failureOf ([&] { loop.finish(); }), "");
    EXPECT_EQ (clip.processor.getSampleRate(), clip.sampleRate);
    // Preparing over and over must leave the processor with the clip's own sample rate and the
    // 1024 that SetUp opened the document with.
    EXPECT_EQ (clip.processor.getBlockSize(), 1024);
}
} // namespace

namespace
{
TEST_F (LoudnessARATestTargetWaitsInSelfTestRun, AnOptimisedSourceIsUndoneToAnalysedFromTheStartAndTheHostHearsOfIt)
{
    LoudnessARATest::ARAStateChangeCounter stateChanges;
    clip.processor.addListener (&stateChanges);

    ASSERT_EQ (failureOf ([&] { LoudnessARATest::startARATargetWhenReady (clip.processor, source); }), "");
    EXPECT_TRUE (source->getLoudness().isOptimized());

    auto* playback = source->findPlaybackState (&clip.processor);
    // The state is dereferenced below, so the test ends here if the processor has none for this
    // source.
    ASSERT_NE (playback, nullptr);
    // Taken after the optimisation, whose own notifications would otherwise satisfy the check that
    // undoing it notifies the host.
    const auto before = stateChanges.count.load();
    // Plants a seek away from the start, so the 0 found afterwards must have been written by the
    // undo.
    playback->pendingSeek.store (44100);
    ASSERT_EQ (failureOf ([&] { LoudnessARATest::undoARAOptimization (clip.processor, source); }), "");
    EXPECT_EQ (source->getLoudness().getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    EXPECT_EQ (playback->pendingSeek.load(), 0) << "the undone target plays from its start";
    EXPECT_GT (stateChanges.count.load(), before) << "the processor told the host that the target's state changed";
    clip.processor.removeListener (&stateChanges);
}
} // namespace

// The target waits above, started in one child run in the self-test mode.
TEST (LoudnessARATestWaits, TheTargetWaitsRunInTheSelfTestMode)
{
    // Matches each test built on the alias in this file, including the prepare loop and the undo,
    // and expects the child run to report "ok" for them together.
    EXPECT_EQ (runInSelfTestRun ("LoudnessARATestTargetWaitsInSelfTestRun.*"), "ok");
}
