// The host push thread is woken by the marks themselves: each mark, also one from a guarded audio
// thread (which only posts), is run after one wake, the thread does not wake while nothing is
// marked, and a mark left while it was stopped is run by its next start. Marks made while the
// host delivers a block's changes wait for the block's start, and the parameters the host
// delivered keep the host's values for the blocks its lane spans.
#include "AudioThreadGuard.h"
#include "ProgressWait.h"

#include "processor/LoudnessHostPushLanes.h"
#include "processor/LoudnessHostPushThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

using Kind = LoudnessDeferredReactions::Kind;

// A push thread over pushes that count what they apply, started and past its first look, for
// what was marked before the start (nothing here).
class LoudnessHostPushThreadStarted : public ::testing::Test
{
protected:
    void SetUp() override
    {
        thread.start();
        ASSERT_TRUE (ProgressWait::polling ([&] { return thread.getWakeCount() == 1; }));
    }

    std::atomic<int> applied { 0 };
    LoudnessDeferredReactions pushes { 4, 4, 4, [this] (Kind, int, int) { applied.fetch_add (1); } };
    LoudnessHostPushThread thread { pushes };
};

TEST_F (LoudnessHostPushThreadStarted, WakesOncePerMarkAndNeverWithoutOne)
{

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

TEST_F (LoudnessHostPushThreadStarted, MarksMadeWhileWakesAreHeldRunOnceTheyAreReleased)
{
    AudioThreadGuard guard;
    {
        const AudioThreadGuard::Scope scope (guard);
        thread.holdWakes();
        pushes.mark (Kind::floatParameter, 1);
        pushes.mark (Kind::intParameter, 2, 7);
    }
    // A thread the marks woke would have run them in this while.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    EXPECT_EQ (applied.load(), 0);
    EXPECT_EQ (thread.getWakeCount(), 1u);

    {
        const AudioThreadGuard::Scope scope (guard);
        thread.releaseWakes();
    }
    EXPECT_TRUE (ProgressWait::polling ([&] { return applied.load() == 2; }));
    EXPECT_EQ (guard.offenceCount(), 0u) << guard.takeOffence();

    // A stop lets go of a hold: the next start's marks wake it.
    thread.holdWakes();
    thread.stop();
    thread.start();
    pushes.mark (Kind::boolParameter, 3);
    EXPECT_TRUE (ProgressWait::polling ([&] { return applied.load() == 3; }));
    thread.stop();
}

TEST (LoudnessHostPushLanes, AParameterCountsAsAutomatedForTheBlocksAfterTheHostDeliveredIt)
{
    constexpr auto lane = LoudnessHostPushLanes::laneBlocks;

    struct Case
    {
        const char* what;
        std::uint32_t blocksBefore, blocksAfter;
        bool automated;
    };

    for (const auto& c : { Case { "delivered, its block not yet started", 0, 0, true },
                           Case { "in the block it was delivered for", 3, 1, true },
                           Case { "in the last block of its lane", 3, lane, true },
                           Case { "in the block after its lane", 3, lane + 1, false } })
    {
        SCOPED_TRACE (c.what);
        for (const auto kind : { Kind::floatParameter, Kind::intParameter, Kind::boolParameter })
        {
            LoudnessHostPushLanes lanes (3, 3, 3);
            for (std::uint32_t b = 0; b < c.blocksBefore; ++b)
                lanes.noteBlock();
            lanes.noteDelivery (kind, 2);
            for (std::uint32_t b = 0; b < c.blocksAfter; ++b)
                lanes.noteBlock();

            EXPECT_EQ (lanes.isAutomated (kind, 2), c.automated);
            EXPECT_FALSE (lanes.isAutomated (kind, 1)) << "a parameter the host never delivered";
            EXPECT_FALSE (lanes.isAutomated (kind, 3)) << "an index outside the table";
        }
    }
}
