#include "dsp/LoudnessPeakHold.h"

#include "ThreadPageFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr float minusInf = -std::numeric_limits<float>::infinity();
constexpr float nanValue = std::numeric_limits<float>::quiet_NaN();

// One push and what the hold shows right after it.
struct PushCase
{
    std::int64_t duration;
    float value;
    float returned;
    float windowed; // statistic 1 over the hold window
    float held;
};

void expectSameFloat (float actual, float expected, const std::string& where)
{
    if (std::isnan (expected))
    {
        EXPECT_TRUE (std::isnan (actual)) << where << ": " << actual;
    }
    else
    {
        EXPECT_EQ (actual, expected) << where;
    }
}

std::vector<float> values (const LoudnessPeakHold& hold)
{
    std::vector<float> result;
    for (const auto& entry : hold.getEntries())
        result.push_back (entry.value);
    return result;
}
} // namespace

TEST (LoudnessPeakHold, BlocksExpireWhenTheirEndLeavesTheWindow)
{
    LoudnessPeakHold hold;
    hold.setWindow (1000);

    const PushCase cases[] = {
        { 100, 5.0f, 5.0f, 5.0f, 5.0f },
        { 100, 3.0f, 5.0f, 5.0f, 5.0f },
        { 100, 4.0f, 5.0f, 5.0f, 5.0f },
        // Eight silent blocks: the 5 (ended at 100) leaves with the eighth (time 1100).
        { 100, minusInf, minusInf, 5.0f, 5.0f },
        { 100, minusInf, minusInf, 5.0f, 5.0f },
        { 100, minusInf, minusInf, 5.0f, 5.0f },
        { 100, minusInf, minusInf, 5.0f, 5.0f },
        { 100, minusInf, minusInf, 5.0f, 5.0f },
        { 100, minusInf, minusInf, 5.0f, 5.0f },
        { 100, minusInf, minusInf, 5.0f, 5.0f },
        { 100, minusInf, minusInf, 4.0f, 5.0f },
        { 100, minusInf, minusInf, 4.0f, 5.0f },
        { 100, minusInf, minusInf, minusInf, 5.0f },
    };

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto where = "push " + std::to_string (i);
        expectSameFloat (hold.push (c.duration, c.value), c.returned, where + " returned");
        expectSameFloat (hold.statistic (LoudnessPeakHold::statisticShortTerm, 1000), c.windowed, where + " windowed");
        expectSameFloat (hold.statistic (LoudnessPeakHold::statisticHeld, 1000), c.held, where + " held");

        if (i == 2)
        {
            EXPECT_EQ (values (hold), (std::vector<float> { 5.0f, 4.0f }));
        }
    }

    EXPECT_TRUE (hold.getEntries().empty());
}

TEST (LoudnessPeakHold, NonFiniteAndEmptyPushes)
{
    LoudnessPeakHold hold;
    hold.setWindow (512);

    const PushCase cases[] = {
        { 0, 7.0f, 7.0f, minusInf, minusInf },       // no duration: nothing changes
        { -5, 7.0f, 7.0f, minusInf, minusInf },
        { 256, nanValue, nanValue, minusInf, minusInf }, // NaN is the last value but never held
        { 256, -3.0f, -3.0f, -3.0f, -3.0f },
        { 256, nanValue, nanValue, -3.0f, -3.0f },
        { 256, -6.0f, -3.0f, -6.0f, -3.0f },         // -3 ended at 512 and leaves at 1024
        { 256, -6.0f, -3.0f, -6.0f, -3.0f },         // equal values replace the older entry
    };

    for (std::size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto where = "push " + std::to_string (i);
        expectSameFloat (hold.push (c.duration, c.value), c.returned, where + " returned");
        expectSameFloat (hold.statistic (LoudnessPeakHold::statisticRms, 512), c.windowed, where + " windowed");
        expectSameFloat (hold.getHeld(), c.held, where + " held");
    }

    EXPECT_EQ (hold.getTime(), 256 * 5);
    EXPECT_EQ (values (hold), (std::vector<float> { -6.0f }));
    EXPECT_EQ (hold.getEntries().front().time, 256 * 5);
}

TEST (LoudnessPeakHold, StatisticKinds)
{
    LoudnessPeakHold hold;
    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticLast, 1), minusInf);
    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticHeld, 1), minusInf);

    hold.setWindow (4000);

    for (float v : { 2.0f, 9.0f, 1.0f, 4.0f })
        hold.push (1000, v);

    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticLast, 0), 4.0f);
    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticHeld, 0), 9.0f);
    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticShortTerm, 4000), 9.0f);
    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticShortTerm, 2001), 9.0f); // 9 ended at 2000
    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticRms, 2000), 4.0f);
    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticRms, 0), 4.0f); // at least one sample
    EXPECT_EQ (hold.statistic (7, 4000), minusInf);
    EXPECT_EQ (hold.statistic (-1, 4000), minusInf);

    const auto front = hold.frontWithin (1000);
    ASSERT_TRUE (front.has_value());
    EXPECT_EQ (front->value, 4.0f);
    EXPECT_EQ (front->time, 4000);

    hold.resetHeld();
    EXPECT_EQ (hold.getHeld(), minusInf);
    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticShortTerm, 4000), 9.0f); // the window stays
    EXPECT_EQ (hold.push (1000, 3.0f), 3.0f);

    hold.reset();
    EXPECT_EQ (hold.getTime(), 0);
    EXPECT_EQ (hold.getWindow(), 1);
    EXPECT_TRUE (hold.getEntries().empty());
    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticLast, 1), minusInf);
    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticHeld, 1), minusInf);
    EXPECT_FALSE (hold.frontWithin (1000).has_value());
}

TEST (LoudnessPeakHold, CapacityFollowsTheShortestBlockAndTheWindow)
{
    LoudnessPeakHold hold;
    EXPECT_EQ (hold.getEntries().capacity(), 0u); // nothing known before the first block

    hold.setWindow (1000);
    EXPECT_EQ (hold.getEntries().capacity(), 0u);

    struct Case
    {
        const char* what;
        int window; // 0: push a block of `duration` instead of changing the window
        std::int64_t duration;
        std::size_t capacity;
    };

    const Case cases[] = {
        { "first block", 0, 300, 5 },           // ceil (1000 / 300) + 1
        { "longer block", 0, 500, 5 },          // granularity stays 300
        { "shorter block", 0, 100, 11 },
        { "longer window", 2050, 0, 22 },
        { "shorter window", 99, 0, 2 },
        { "window below one", -4, 0, 2 },       // the window becomes 1
    };

    for (const auto& c : cases)
    {
        if (c.window == 0)
            hold.push (c.duration, 1.0f);
        else
            hold.setWindow (c.window);

        EXPECT_EQ (hold.getEntries().capacity(), c.capacity) << c.what;
    }

    EXPECT_EQ (hold.getWindow(), 1);
}

TEST (LoudnessPeakHold, AfterAResetTheFirstBlockSetsTheCapacityAgain)
{
    // Blocks that are not shorter leave the capacity alone; a reset forgets the shortest block,
    // so the next block, longer or not, sizes the queue anew for the current window.
    struct Case
    {
        std::int64_t before, after;
        std::size_t capacity;
    };

    const Case cases[] = { { 100, 500, 3 }, { 500, 100, 11 }, { 250, 250, 5 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.before << " then " << c.after);
        LoudnessPeakHold hold;
        hold.setWindow (1000);
        hold.push (c.before, 1.0f);
        hold.reset();
        hold.setWindow (1000);
        hold.push (c.after, 2.0f);
        EXPECT_EQ (hold.getEntries().capacity(), c.capacity);

        // Falling values keep one entry per block of the last window, none lost to the ring.
        for (int i = 0; i < 40; ++i)
            hold.push (c.after, 2.0f - 0.01f * static_cast<float> (i));

        EXPECT_EQ (hold.getEntries().size(), c.capacity - 1);
        EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticShortTerm, 1000), hold.getEntries().front().value);
    }
}

TEST (LoudnessPeakHold, SetWindowDropsWhatTheShorterWindowNoLongerHolds)
{
    LoudnessPeakHold hold;
    hold.setWindow (1000);

    for (float v : { 8.0f, 6.0f, 4.0f, 2.0f })
        hold.push (100, v);

    EXPECT_EQ (values (hold), (std::vector<float> { 8.0f, 6.0f, 4.0f, 2.0f }));

    hold.setWindow (250); // time 400: only blocks ending after 150 stay
    EXPECT_EQ (values (hold), (std::vector<float> { 6.0f, 4.0f, 2.0f }));
    EXPECT_EQ (hold.statistic (LoudnessPeakHold::statisticShortTerm, 250), 6.0f);
    EXPECT_EQ (hold.getHeld(), 8.0f);
}

TEST (LoudnessPeakHold, WindowedMaximumMatchesADirectScan)
{
    // Blocks of varying length and value against a direct maximum over the blocks that ended
    // within the window; a ring that ran out of room would lose the front-most maximum.
    struct Block
    {
        std::int64_t end;
        float value;
    };

    for (const int window : { 1, 700, 4096 })
    {
        LoudnessPeakHold hold;
        hold.setWindow (window);
        std::vector<Block> blocks;
        std::int64_t time = 0;
        std::uint32_t state = 12345;

        for (int i = 0; i < 3000; ++i)
        {
            state = state * 1664525u + 1013904223u;
            const auto duration = static_cast<std::int64_t> (64 + (state >> 8) % 449);
            const auto value = (state >> 20) % 17 == 0 ? minusInf : static_cast<float> ((state >> 12) % 97) - 50.0f;
            time += duration;
            blocks.push_back ({ time, value });
            hold.push (duration, value);

            for (const int statisticWindow : { window, window / 2 })
            {
                float expected = minusInf;
                for (const auto& block : blocks)
                    if (block.end > time - std::max (1, statisticWindow) && std::isfinite (block.value))
                        expected = std::max (expected, block.value);

                ASSERT_EQ (hold.statistic (LoudnessPeakHold::statisticShortTerm, statisticWindow), expected)
                    << "window " << window << ", block " << i << ", statistic window " << statisticWindow;
            }

            if (blocks.size() > 64)
                blocks.erase (blocks.begin());
        }
    }
}

// The queue's room, sized off the audio thread, is in memory before the blocks that move through
// it: a window of three seconds at blocks of 32 samples keeps 4,501 entries, 70 KB, and rising
// and falling levels carry the queue round its whole room, on the thread that pushes, without a
// first-write fault. Unmended, that play took 17 of them, one a page.
TEST (LoudnessPeakHold, BlocksMovingThroughTheWholeRoomWriteOnlyPagesAlreadyMapped)
{
    constexpr int window = 3 * 48000;
    constexpr std::int64_t block = 32;
    LoudnessPeakHold hold;
    hold.setWindow (window);
    hold.expectBlocksOf (block);
    ASSERT_EQ (hold.getEntries().capacity(), static_cast<std::size_t> (window / block + 1));

    long faults = -1;
    std::size_t longest = 0;
    std::thread audio ([&]
                       {
                           // Falling levels fill the queue, a rise empties it: twice round the room.
                           hold.push (block, -80.0f);
                           const auto before = threadMinorFaults();
                           for (int i = 0; i < 4 * (window / static_cast<int> (block)); ++i)
                           {
                               hold.push (block, i % (window / static_cast<int> (block)) == 0 ? 0.0f : -0.001f * static_cast<float> (i));
                               longest = std::max (longest, hold.getEntries().size());
                           }
                           faults = threadMinorFaults() - before;
                       });
    audio.join();

    EXPECT_GT (longest, hold.getEntries().capacity() / 2);
    EXPECT_EQ (faults, 0);
}
