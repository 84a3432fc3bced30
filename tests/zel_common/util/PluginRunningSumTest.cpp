#include "util/PluginRunningSum.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

enum class Op
{
    push,
    pushUnchecked,
    restart,
    resize,
};

// One operation on channel 0 and the readings expected right after it.
struct Step
{
    Op op;
    double value; // pushed sample, or the length of restart and resize
    double sum;
    double totalMean;
};

struct Sequence
{
    const char* name;
    std::uint64_t window;
    std::vector<Step> steps;
};

void apply (PluginRunningSum& sum, const Step& step)
{
    switch (step.op)
    {
        case Op::push: sum.push (0, step.value); break;
        case Op::pushUnchecked: sum.pushUnchecked (0, step.value); break;
        case Op::restart: sum.restartWindow (static_cast<std::uint64_t> (step.value)); break;
        case Op::resize: sum.resize (static_cast<std::uint64_t> (step.value)); break;
    }
}

void expectSame (double actual, double expected, const std::string& where)
{
    if (std::isnan (expected))
    {
        EXPECT_TRUE (std::isnan (actual)) << where << ": " << actual;
    }
    else
    {
        EXPECT_DOUBLE_EQ (actual, expected) << where;
    }
}

PluginRunningSum fullWindowOfFour()
{
    PluginRunningSum sum;
    sum.reset (4, 1);

    for (double x : { 1.0, 2.0, 3.0, 4.0 })
        sum.push (0, x);

    return sum;
}
} // namespace

TEST (PluginRunningSum, SequencesKeepTheWindowSumAndTheTotals)
{
    const Sequence sequences[] = {
        { "sliding window",
          4,
          { { Op::push, 1, 1, 1 }, { Op::push, 2, 3, 1.5 }, { Op::push, 3, 6, 2 }, { Op::push, 4, 10, 2.5 }, { Op::push, 5, 14, 3 } } },
        { "NaN is stored and counted but never summed or subtracted",
          4,
          { { Op::push, 1, 1, 1 }, { Op::push, 2, 3, 1.5 }, { Op::push, 3, 6, 2 }, { Op::push, 4, 10, 2.5 }, { Op::push, 5, 14, 3 },
            { Op::push, notANumber, 12, 2.5 },                     // 2 leaves, nothing comes in
            { Op::push, 6, 15, 3 }, { Op::push, 7, 18, 28.0 / 8 }, { Op::push, 8, 21, 36.0 / 9 },
            { Op::push, 9, 30, 4.5 } } },                   // the NaN leaves: 6 + 7 + 8 + 9
        { "infinities are skipped like NaN",
          2,
          { { Op::push, inf, 0, 0 }, { Op::push, -inf, 0, 0 }, { Op::push, 1, 1, 1.0 / 3 }, { Op::push, 2, 3, 0.75 } } },
        { "restart keeps the older samples out of the window",
          4,
          { { Op::push, 1, 1, 1 }, { Op::push, 2, 3, 1.5 }, { Op::push, 3, 6, 2 }, { Op::push, 4, 10, 2.5 },
            { Op::restart, 2, 7, 3.5 },
            { Op::push, 10, 17, 17.0 / 3 },  // 1 ages out unsubtracted
            { Op::push, 20, 37, 37.0 / 4 },  // so does 2
            { Op::push, 30, 64, 67.0 / 5 } } }, // 3 was inside: 4 + 10 + 20 + 30
        { "restart longer than the stored samples counts them as n",
          4,
          { { Op::push, 1, 1, 1 }, { Op::push, 2, 3, 1.5 }, { Op::restart, 10, 3, 0.3 },
            { Op::push, 3, 6, 6.0 / 11 }, { Op::push, 4, 10, 10.0 / 12 }, { Op::push, 5, 14, 15.0 / 13 } } },
        { "restart over no samples empties the window",
          3,
          { { Op::push, 1, 1, 1 }, { Op::push, 2, 3, 1.5 }, { Op::restart, 0, 0, notANumber }, { Op::push, 5, 5, 5 } } },
        { "shrinking drops the oldest samples",
          4,
          { { Op::push, 1, 1, 1 }, { Op::push, 2, 3, 1.5 }, { Op::push, 3, 6, 2 }, { Op::push, 4, 10, 2.5 },
            { Op::resize, 2, 7, 2.5 }, { Op::push, 5, 9, 3 } } },
        { "growing keeps every sample and waits for the window to fill",
          2,
          { { Op::push, 1, 1, 1 }, { Op::push, 2, 3, 1.5 }, { Op::push, 3, 5, 2 },
            { Op::resize, 4, 5, 2 }, { Op::push, 4, 9, 2.5 }, { Op::push, 5, 14, 3 }, { Op::push, 6, 18, 3.5 } } },
        { "shrinking after a restart subtracts only what was inside",
          4,
          { { Op::push, 1, 1, 1 }, { Op::push, 2, 3, 1.5 }, { Op::push, 3, 6, 2 }, { Op::push, 4, 10, 2.5 },
            { Op::restart, 2, 7, 3.5 }, { Op::resize, 3, 7, 3.5 },
            { Op::push, 10, 17, 17.0 / 3 },     // 2 ages out unsubtracted
            { Op::push, 20, 34, 37.0 / 4 } } }, // 3 was inside: 4 + 10 + 20
        { "unchecked pushes let a NaN poison the sums",
          2,
          { { Op::pushUnchecked, 1, 1, 1 }, { Op::pushUnchecked, notANumber, notANumber, notANumber }, { Op::pushUnchecked, 2, notANumber, notANumber } } },
    };

    for (const auto& sequence : sequences)
    {
        PluginRunningSum sum;
        sum.reset (sequence.window, 1);

        for (std::size_t i = 0; i < sequence.steps.size(); ++i)
        {
            const auto& step = sequence.steps[i];
            apply (sum, step);
            const auto where = std::string (sequence.name) + ", step " + std::to_string (i);
            expectSame (sum.getSum (0), step.sum, where + " sum");
            expectSame (sum.getTotalMean (0), step.totalMean, where + " total mean");
        }
    }
}

TEST (PluginRunningSum, MeanDividesByTheWindowLengthEvenWhileFilling)
{
    auto sum = fullWindowOfFour();
    sum.push (0, 5.0);
    EXPECT_DOUBLE_EQ (sum.getMean (0), 3.5);

    sum.reset (4, 1);
    sum.push (0, 2.0);
    EXPECT_DOUBLE_EQ (sum.getMean (0), 0.5);
}

// A shrinking window keeps its storage rather than reallocate it (a resize may come on the audio
// thread, which must not allocate); it reads as the shorter window all the same: the newest
// samples in its sum, the totals untouched. Growing takes new storage.
TEST (PluginRunningSum, AShrinkingWindowKeepsItsStorageWithoutAllocatingAndReadsAsTheShorterWindow)
{
    auto sum = fullWindowOfFour();
    {
        const ScopedAllocationCounter allocations;
        sum.resize (2);
        EXPECT_EQ (allocations.count(), 0u);
    }

    EXPECT_EQ (sum.getWindowLength(), 2u);
    EXPECT_GE (sum.getCapacity (0), 2u);
    EXPECT_EQ (sum.getStoredCount (0), 2u);
    EXPECT_DOUBLE_EQ (sum.getStored (0, 0), 3.0);
    EXPECT_DOUBLE_EQ (sum.getSum (0), 7.0);
    EXPECT_DOUBLE_EQ (sum.getTotalMean (0), 2.5);

    sum.resize (6);
    EXPECT_EQ (sum.getCapacity (0), 6u);
    EXPECT_EQ (sum.getStoredCount (0), 2u);

    for (int i = 0; i < 4; ++i)
        sum.push (0, 1.0);

    EXPECT_DOUBLE_EQ (sum.getSum (0), 11.0); // 3 + 4 + four ones: nothing subtracted yet
    sum.push (0, 1.0);
    EXPECT_DOUBLE_EQ (sum.getSum (0), 9.0);
}

// A window shrunk inside a longer storage (from the start, while the ring still has room, and after
// it is full) reads what a sum of that window's own length reads, fed the same samples, through
// pushes that go round the storage; so does the window grown back.
TEST (PluginRunningSum, AWindowShorterThanItsStorageReadsAsASumOfItsOwnLength)
{
    std::vector<double> values;

    for (int i = 0; i < 3000; ++i)
        values.push_back (i % 9 == 0 ? 0.0 : 0.01 * ((i * 53) % 97) + 0.25);

    struct Change
    {
        std::size_t at;
        std::uint64_t window;
    };

    const Change changes[] = { { 0, 50 }, { 450, 70 }, { 1300, 200 }, { 1900, 300 }, { 2400, 1 } };
    const std::size_t pieces[] = { 1, 17, 64, 69, 70, 71, 150, 256, 301 };

    PluginRunningSum stored;
    stored.reset (300, 1);
    PluginRunningSum own;
    std::size_t first = 0;
    std::size_t change = 0;

    for (std::size_t p = 0; first < values.size(); ++p)
    {
        if (change < std::size (changes) && first >= changes[change].at)
        {
            const auto window = changes[change].window;
            stored.resize (window);

            // The sum of the window's own length, fed what a ring of that length would hold.
            own.reset (window, 1);
            own.pushUnchecked (0, values.data() + first - stored.getStoredCount (0), stored.getStoredCount (0));
            own.restartWindow (stored.getCoveredCount (0));
            ++change;
        }

        const auto piece = std::min (pieces[p % std::size (pieces)], values.size() - first);
        stored.pushUnchecked (0, values.data() + first, piece);
        own.pushUnchecked (0, values.data() + first, piece);
        first += piece;

        SCOPED_TRACE (first);
        EXPECT_EQ (stored.getCapacity (0), 300u);
        EXPECT_EQ (stored.getCoveredCount (0), own.getCoveredCount (0));
        ASSERT_EQ (stored.getStoredCount (0), own.getStoredCount (0));
        EXPECT_NEAR (stored.getSum (0), own.getSum (0), 1.0e-9);
        EXPECT_EQ (stored.getStored (0, 0), own.getStored (0, 0));
        EXPECT_EQ (stored.sumStored (0, 0, stored.getStoredCount (0), 0.0), own.sumStored (0, 0, own.getStoredCount (0), 0.0));
    }

    // The longest window's samples were kept, yet a restart covers only what the window holds.
    stored.resize (300);
    stored.restartWindow (300);
    EXPECT_EQ (stored.getCoveredCount (0), 1u);
    EXPECT_EQ (stored.getSum (0), values.back());
}

TEST (PluginRunningSum, ChannelsAreIndependentAndClearKeepsCapacity)
{
    PluginRunningSum sum;
    sum.reset (3, 2);
    EXPECT_EQ (sum.getNumChannels(), 2);

    for (int i = 1; i <= 5; ++i)
    {
        sum.push (0, i);
        sum.push (1, 10.0 * i);
    }

    EXPECT_DOUBLE_EQ (sum.getSum (0), 12.0);
    EXPECT_DOUBLE_EQ (sum.getSum (1), 120.0);

    sum.clear();

    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (sum.getCapacity (channel), 3u);
        EXPECT_EQ (sum.getStoredCount (channel), 0u);
        EXPECT_DOUBLE_EQ (sum.getSum (channel), 0.0);
        EXPECT_TRUE (std::isnan (sum.getTotalMean (channel)));
    }

    // After clearing, the window fills again before anything is subtracted.
    for (double x : { 1.0, 2.0, 3.0 })
        sum.push (0, x);
    EXPECT_DOUBLE_EQ (sum.getSum (0), 6.0);

    sum.reset (5, 1);
    EXPECT_EQ (sum.getNumChannels(), 1);
    EXPECT_EQ (sum.getCapacity (0), 5u);
    EXPECT_EQ (sum.getStoredCount (0), 0u);
}

TEST (PluginRunningSum, AnEmptyWindowStaysEmptyWhileTheTotalsGrow)
{
    PluginRunningSum sum;
    sum.reset (0, 1);

    for (double x : { 1.0, 2.0, notANumber, 6.0 })
        sum.push (0, x);

    EXPECT_EQ (sum.getStoredCount (0), 0u);
    EXPECT_DOUBLE_EQ (sum.getSum (0), 0.0);
    EXPECT_DOUBLE_EQ (sum.getTotalMean (0), 9.0 / 4);

    auto resized = fullWindowOfFour();
    resized.resize (0);
    EXPECT_EQ (resized.getStoredCount (0), 0u);
    EXPECT_DOUBLE_EQ (resized.getSum (0), 0.0);
    resized.push (0, 5.0);
    EXPECT_DOUBLE_EQ (resized.getSum (0), 0.0);

    // Grown again, the window starts empty.
    resized.resize (2);
    resized.restartWindow (2);
    EXPECT_DOUBLE_EQ (resized.getSum (0), 0.0);
    resized.push (0, 3.0);
    EXPECT_DOUBLE_EQ (resized.getSum (0), 3.0);
}

TEST (PluginRunningSum, ALongWindowKeepsTheSumExactForIntegers)
{
    // Integer samples keep every partial sum exact, so incremental drift would show as a mismatch.
    PluginRunningSum sum;
    sum.reset (1000, 1);
    std::vector<double> pushed;

    for (int i = 0; i < 5000; ++i)
    {
        const double x = (i * 7919) % 1013;
        pushed.push_back (x);
        sum.push (0, x);
    }

    double expected = 0.0;
    for (std::size_t i = pushed.size() - 1000; i < pushed.size(); ++i)
        expected += pushed[i];

    EXPECT_EQ (sum.getSum (0), expected);
}

TEST (PluginRunningSum, AnImpossibleCapacityThrowsALengthError)
{
    PluginRunningSum sum;
    EXPECT_THROW (sum.reset (std::numeric_limits<std::uint64_t>::max(), 1), std::length_error);
}

TEST (PluginRunningSum, ABlockPushEqualsSampleBySamplePushesAndSilenceSumsToZero)
{
    // Fractions leave rounding in a running sum; once only zeros are in the window it reads 0.
    std::vector<double> values;

    for (int i = 0; i < 700; ++i)
        values.push_back (i < 500 ? 0.1 * ((i * 37) % 101) + 0.003 : 0.0);

    PluginRunningSum single;
    PluginRunningSum block;
    single.reset (64, 1);
    block.reset (64, 1);

    // Pieces shorter and longer than the window, across the filling and the full ring.
    const std::size_t pieces[] = { 1, 30, 63, 64, 65, 200, 277 };
    std::size_t first = 0;

    for (const auto piece : pieces)
    {
        for (std::size_t i = first; i < first + piece; ++i)
            single.pushUnchecked (0, values[i]);

        block.pushUnchecked (0, values.data() + first, piece);
        first += piece;

        SCOPED_TRACE (first);
        EXPECT_NEAR (block.getSum (0), single.getSum (0), 1.0e-9);
        EXPECT_NEAR (block.getTotalMean (0), single.getTotalMean (0), 1.0e-12);
        EXPECT_EQ (block.getStoredCount (0), single.getStoredCount (0));
        EXPECT_EQ (block.getCoveredCount (0), std::min<std::uint64_t> (first, 64));
    }

    ASSERT_EQ (first, values.size());
    EXPECT_EQ (single.getSum (0), 0.0);
    EXPECT_EQ (block.getSum (0), 0.0);

    // A restart covers just the newest samples, and the window grows back from there.
    block.restartWindow (10);
    EXPECT_EQ (block.getCoveredCount (0), 10u);
    block.pushUnchecked (0, values.data(), 5);
    EXPECT_EQ (block.getCoveredCount (0), 15u);
    EXPECT_NEAR (block.getSum (0), values[0] + values[1] + values[2] + values[3] + values[4], 1.0e-12);
}

// Touching a window ahead of play, whole or only its next places, at every point of its ring's
// fill and wrap, changes nothing a reading or a later push sees.
TEST (PluginRunningSum, TouchingTheWindowKeepsItsSamplesAndSums)
{
    constexpr std::uint64_t window = 4096;
    for (const std::size_t pushed : { std::size_t { 0 }, std::size_t { 1000 }, std::size_t { 4096 }, std::size_t { 4096 + 3000 } })
        for (const std::size_t places : { std::size_t { 0 }, std::size_t { 100 }, std::size_t { 2000 }, std::numeric_limits<std::size_t>::max() })
        {
            SCOPED_TRACE (std::to_string (pushed) + " pushed, " + std::to_string (places) + " places");
            PluginRunningSum touched, plain;
            touched.reset (window, 2);
            plain.reset (window, 2);
            for (std::size_t i = 0; i < pushed; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    const auto x = static_cast<double> ((i * 7 + static_cast<std::size_t> (c)) % 13);
                    touched.pushUnchecked (c, x);
                    plain.pushUnchecked (c, x);
                }

            touched.touchWindow (places);

            for (std::size_t i = 0; i < window + 50; ++i)
                for (int c = 0; c < 2; ++c)
                {
                    ASSERT_EQ (touched.getSum (c), plain.getSum (c)) << "push " << i;
                    ASSERT_EQ (touched.getStoredCount (c), plain.getStoredCount (c));
                    const auto x = static_cast<double> (i % 5);
                    touched.pushUnchecked (c, x);
                    plain.pushUnchecked (c, x);
                }

            for (std::size_t i = 0; i < touched.getStoredCount (0); ++i)
                ASSERT_EQ (touched.getStored (1, i), plain.getStored (1, i)) << "sample " << i;
        }
}
