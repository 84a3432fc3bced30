#include "engine/LoudnessDistribution.h"
#include "engine/LoudnessLookaheadStatistics.h"
#include "engine/LoudnessTargetLevel.h"
#include "engine/LoudnessTimeline.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
using Mode = LoudnessLookaheadStatistics::Mode;

// A one-channel timeline whose momentary levels (value 0) are the given ones.
LoudnessTimeline timelineOf (const std::vector<float>& levels)
{
    LoudnessTimeline timeline;
    timeline.allocate (1, static_cast<int> (levels.size()));

    for (int b = 0; b < static_cast<int> (levels.size()); ++b)
        timeline.entryAt (b, LOUDNESS_TYPE_MOMENTARY, 0).values[0] = levels[static_cast<std::size_t> (b)];

    return timeline;
}

LoudnessLookaheadWindow windowOn (const LoudnessTimeline& timeline, int first)
{
    LoudnessLookaheadWindow window;
    window.timeline = &timeline;
    window.first = first;
    return window;
}

// 21 finite levels -40 to -20 in shuffled order, with two blocks without a level among them.
std::vector<float> percentileLevels()
{
    std::vector<float> levels;

    for (int i = 0; i < 21; ++i)
        levels.push_back (-40.0f + static_cast<float> ((i * 8) % 21));

    levels.insert (levels.begin() + 5, -inf);
    levels.insert (levels.begin() + 12, -inf);
    return levels;
}

struct StatisticCase
{
    const char* name;
    std::vector<float> levels;
    int first;
    int count;
    int mode;
    float expectedFirst;
    float expectedSecond;
};

TEST (LoudnessLookaheadStatistics, EveryModeOverItsWindow)
{
    const std::vector<float> five { -20.0f, -10.0f, -30.0f, -inf, -15.0f };
    const std::vector<float> rising { -30.0f, -28.0f, -26.0f, -24.0f, -22.0f };

    const StatisticCase cases[] = {
        { "off: the first block", five, 0, 4, Mode::off, -20.0f, -20.0f },
        { "off: a first block without level", five, 3, 1, Mode::off, -inf, -inf },
        { "any mode above 8 is off", five, 1, 3, 9, -10.0f, -10.0f },
        { "offset: the block count ahead", five, 0, 2, Mode::offset, -30.0f, -30.0f },
        { "offset backwards", five, 4, -3, Mode::offset, -10.0f, -10.0f },
        { "avg skips blocks without level", five, 0, 4, Mode::average, -18.75f, -18.75f },
        { "peak", five, 0, 4, Mode::peak, -10.0f, -10.0f },
        { "floor", five, 0, 4, Mode::floor, -30.0f, -30.0f },
        { "pctile of 21 values: ranks 16-19 and 1-4", percentileLevels(), 0, 22, Mode::percentile, -22.5f, -37.5f },
        { "pctile of one value", five, 1, 0, Mode::percentile, -10.0f, -10.0f },
        { "trmean trims one at each end of ten", { -50, -12, -13, -14, -1, -15, -16, -17, -18, -19 }, 0, 9,
          Mode::trimmedMean, -15.5f, -15.5f },
        { "trmean of two trims nothing", { -10, -20 }, 0, 1, Mode::trimmedMean, -15.0f, -15.0f },
        { "wtdavg weighs the far blocks more", { -10, -20, -30, -60 }, 0, 3, Mode::weightedAverage, -38.0f, -38.0f },
        { "wtdavg backwards weighs the first block most", { -10, -20, -30, -60 }, 2, -2, Mode::weightedAverage,
          -70.0f / 3.0f, -70.0f / 3.0f },
        { "wtdavg skips blocks without level", { -10, -inf, -30 }, 0, 2, Mode::weightedAverage, -25.0f, -25.0f },
        { "trend of an even rise is the last block", rising, 0, 4, Mode::trend, -22.0f, -22.0f },
        { "trend backwards ends at the oldest block", rising, 4, -4, Mode::trend, -30.0f, -30.0f },
        { "trend stays within the window's values", { 0, -20, -20, -20, -20 }, 0, 4, Mode::trend, -20.0f, -20.0f },
        { "trend of one value is that value", { -inf, -17, -inf, -inf }, 0, 3, Mode::trend, -17.0f, -17.0f },
    };

    std::vector<float> scratch;

    for (const auto& c : cases)
    {
        const auto timeline = timelineOf (c.levels);
        const auto r = LoudnessLookaheadStatistics::lookaheadStatistic (c.mode, c.count, windowOn (timeline, c.first), scratch);
        EXPECT_FLOAT_EQ (c.expectedFirst, r.first) << c.name;
        EXPECT_FLOAT_EQ (c.expectedSecond, r.second) << c.name;
    }
}

TEST (LoudnessLookaheadStatistics, AWindowWithoutAFiniteValueGivesNoLevelInEveryMode)
{
    const auto timeline = timelineOf ({ -inf, std::numeric_limits<float>::quiet_NaN(), inf, -inf });
    const LoudnessTimeline empty;
    std::vector<float> scratch;

    for (int mode = -1; mode <= 9; ++mode)
        for (const auto* t : { &timeline, &empty })
        {
            const auto r = LoudnessLookaheadStatistics::evaluateLookahead (mode, 3, windowOn (*t, 0), scratch);
            EXPECT_EQ (-inf, r.level.first) << "mode " << mode;
            EXPECT_EQ (-inf, r.level.second) << "mode " << mode;
            EXPECT_EQ (-inf, r.target.first) << "mode " << mode;
            EXPECT_EQ (-inf, r.target.second) << "mode " << mode;
        }
}

TEST (LoudnessLookaheadStatistics, EveryModeRunsWithoutAllocatingOnReservedScratch)
{
    const auto timeline = timelineOf (percentileLevels());
    std::vector<float> scratch;
    scratch.reserve (23);
    float sum = 0.0f;

    ScopedAllocationCounter counter;

    for (int mode = 0; mode <= 8; ++mode)
    {
        const auto r = LoudnessLookaheadStatistics::evaluateLookahead (mode, 22, windowOn (timeline, 0), scratch);
        sum += r.level.first + r.level.second;
    }

    EXPECT_EQ (0u, counter.count());
    EXPECT_TRUE (std::isfinite (sum));
}

//==================================================================================================
// Levels -10 x (block + 1), so that a value names its block.
class LoudnessLookaheadWindowReads : public testing::Test
{
protected:
    LoudnessLookaheadWindowReads() : timeline (timelineOf ({ -10, -20, -30, -40, -50 })) {}

    LoudnessTimeline timeline;
};

TEST_F (LoudnessLookaheadWindowReads, BlocksAreClampedOrWrappedThenRaisedToTheLowerBound)
{
    struct Case
    {
        int first;
        bool wrap;
        std::optional<int> lowerBound;
        std::int64_t offset;
        float expected;
    };

    const Case cases[] = {
        { 1, false, {}, 2, -40.0f },  { 3, false, {}, 4, -50.0f },  { 1, false, {}, -3, -10.0f },
        { 3, true, {}, 4, -30.0f },   { 0, true, {}, -1, -50.0f },  { 0, true, {}, -12, -40.0f },
        { 0, false, 2, 0, -30.0f },   { 0, false, 2, 3, -40.0f },   { 0, false, 5, 0, -inf },
        { 0, true, 9, 1, -inf },
    };

    for (const auto& c : cases)
    {
        auto window = windowOn (timeline, c.first);
        window.wrap = c.wrap;
        window.lowerBound = c.lowerBound;
        EXPECT_EQ (c.expected, window.valueAt (c.offset)) << "first " << c.first << " offset " << c.offset;
    }
}

TEST_F (LoudnessLookaheadWindowReads, WhatTheTimelineDoesNotHoldReadsAsNoLevel)
{
    auto window = windowOn (timeline, 0);

    window.channel = 1;
    EXPECT_EQ (-inf, window.valueAt (0)) << "a channel the timeline does not hold";

    window.channel = -1;
    EXPECT_EQ (-inf, window.valueAt (0));

    window.channel = 0;
    window.type = static_cast<MeasurementType> (LOUDNESS_TYPE_AUTO);
    EXPECT_EQ (-inf, window.valueAt (0)) << "not a measurement type";

    window.type = LOUDNESS_TYPE_MOMENTARY;
    window.valueIndex = 4;
    EXPECT_EQ (-inf, window.valueAt (0));

    // A linked type has one entry per block, whatever the channel.
    timeline.entryAt (2, LOUDNESS_TYPE_PEAK_LINKED, 0).values[0] = -3.0f;
    window.type = LOUDNESS_TYPE_PEAK_LINKED;
    window.valueIndex = 0;
    window.channel = 5;
    EXPECT_EQ (-3.0f, window.valueAt (2));
}

TEST_F (LoudnessLookaheadWindowReads, TargetsAreStoredBeforeOptimisationAndMappedAfterIt)
{
    auto& entry = timeline.entryAt (1, LOUDNESS_TYPE_MOMENTARY, 0);
    entry.values[1] = 0.25f;
    entry.values[2] = -7.0f;
    timeline.entryAt (2, LOUDNESS_TYPE_MOMENTARY, 0).values[2] = -8.0f;

    // The reference type without a reference spreads positions evenly: -30 + 20 x position.
    LoudnessDistribution model (nullptr, nullptr);
    LoudnessTargetLevel::Settings settings;
    settings.distributionType = LOUDNESS_DISTRIBUTION_REFERENCE;
    settings.targetMin = -30.0f;
    settings.targetMax = -10.0f;
    const LoudnessTargetLevel targets (model, settings);

    auto window = windowOn (timeline, 1);
    window.valueIndex = 2;
    EXPECT_EQ (-7.0f, window.targetAt (0));
    EXPECT_EQ (-7.0f, window.valueAt (0));

    window.targets = &targets;
    EXPECT_FLOAT_EQ (-25.0f, window.targetAt (0));
    EXPECT_FLOAT_EQ (-25.0f, window.valueAt (0));
    EXPECT_EQ (-inf, window.targetAt (1)) << "a block without a position has no target";

    window.valueIndex = 0;
    EXPECT_EQ (-20.0f, window.valueAt (0));

    std::vector<float> sorted;
    EXPECT_TRUE (window.collectSorted (2, true, sorted));
    EXPECT_EQ (std::vector<float> { -25.0f }, sorted);
    EXPECT_TRUE (window.collectSorted (-1, false, sorted));
    EXPECT_EQ ((std::vector<float> { -20.0f, -10.0f }), sorted);
}
} // namespace
