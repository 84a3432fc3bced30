// The host push thread is woken by the marks themselves: each mark, also one from a guarded audio
// thread (which only posts), is run after one wake, the thread does not wake while nothing is
// marked, and a mark left while it was stopped is run by its next start.
#include "AudioThreadGuard.h"
#include "ProgressWait.h"

#include "processor/LoudnessHostPushThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST (LoudnessHostPushThread, WakesOncePerMarkAndNeverWithoutOne)
{
    using Kind = LoudnessDeferredReactions::Kind;
    std::atomic<int> applied { 0 };
    LoudnessDeferredReactions pushes (4, 4, 4, [&] (Kind, int, int) { applied.fetch_add (1); });
    LoudnessHostPushThread thread (pushes);

    thread.start();
    // The first look, for what was marked before the start (nothing here).
    ASSERT_TRUE (ProgressWait::polling ([&] { return thread.getWakeCount() == 1; }));

    AudioThreadGuard guard;
    for (const auto kind : { Kind::floatParameter, Kind::intParameter, Kind::boolParameter })
    {
        const auto before = applied.load();
        {
            const AudioThreadGuard::Scope scope (guard);
            pushes.mark (kind, 1, 7);
        }
        ASSERT_TRUE (ProgressWait::polling ([&] { return applied.load() == before + 1; }));

        // A thread that looked by itself would have looked several times in this while.
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_EQ (thread.getWakeCount(), static_cast<std::uint64_t> (before + 2));
    }
    EXPECT_EQ (guard.offenceCount(), 0u) << guard.takeOffence();

    // Stopped, the pushes are the message thread's check's again (it does not run here: nothing
    // dispatches); the next start takes what is marked meanwhile.
    thread.stop();
    const auto wakesBefore = thread.getWakeCount();
    pushes.mark (Kind::boolParameter, 2);
    EXPECT_EQ (applied.load(), 3);
    EXPECT_EQ (thread.getWakeCount(), wakesBefore);

    thread.start();
    EXPECT_TRUE (ProgressWait::polling ([&] { return applied.load() == 4; }));
    thread.stop();
    EXPECT_FALSE (thread.isRunning());
}
