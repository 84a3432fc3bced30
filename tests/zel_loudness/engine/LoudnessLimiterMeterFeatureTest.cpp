#include "engine/LoudnessLimiterMeterFeature.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Leaves the reading of index at value through the public operations only.
void seedReading (LoudnessLimiterMeterFeature& meter, int index, float value)
{
    if (value >= 0.001f)
    {
        meter.begin (index, value);
        meter.setLimiterActive (true);
        ASSERT_FLOAT_EQ (meter.update (index, 0.0f, 0.0f, 0.0f), value);
        return;
    }

    seedReading (meter, index, 1.0f);
    meter.begin (index, value);
    meter.setLimiterActive (true);
    ASSERT_FLOAT_EQ (meter.update (index, 0.0f, value, 0.0f), value);
}

struct UpdateCase
{
    const char* name;
    bool limiterActive;
    float planned, limited, reached, worstMargin;
    float oldReading;
    float expected;
};

// clang-format off
const UpdateCase updateCases[] = {
    { "inactive limiter reads 0 whatever the gains",  false, 6.0f, 0.0f, 0.0f, -5.0f, 3.0f, 0.0f },
    { "limiter reduction deeper than the shortfall",  true,  6.0f, 4.0f, 5.0f,  0.0f, 0.0f, 2.0f },
    { "shortfall deeper than the limiter reduction",  true,  6.0f, 5.0f, 2.0f,  0.0f, 0.0f, 4.0f },
    { "released limiter falls to the shortfall",      true,  6.0f, 6.0f, 4.0f,  0.0f, 3.0f, 2.0f },
    { "released limiter never rises to the shortfall", true, 6.0f, 6.0f, 1.0f,  0.0f, 3.0f, 3.0f },
    { "released limiter snaps a tiny reading to 0",   true,  6.0f, 6.0f, 4.0f,  0.0f, 0.0005f, 0.0f },
    { "released limiter keeps 0 at 0",                true,  6.0f, 6.0f, 4.0f,  0.0f, 0.0f, 0.0f },
    { "negative worst margin is a reduction",         true,  0.0f, 0.0f, 0.0f, -1.5f, 0.0f, 1.5f },
    { "positive worst margin counts as nothing",      true,  0.0f, 0.0f, 0.0f,  1.5f, 0.0f, 0.0f },
    { "limited above planned counts as nothing",      true,  0.0f, 2.0f, 0.0f,  0.0f, 0.0f, 0.0f },
    { "infinite reached gain has no shortfall",       true,  0.5f, 0.0f, infinity, 0.0f, 0.0f, 0.5f },
    { "minus infinite reached gain has no shortfall", true,  6.0f, 4.0f, -infinity, 0.0f, 0.0f, 2.0f },
    { "NaN reached gain has no shortfall",            true,  6.0f, 4.0f, notANumber, 0.0f, 0.0f, 2.0f },
    { "NaN planned gain releases to 0",               true,  notANumber, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f },
    { "NaN limited gain leaves the margin",           true,  0.0f, notANumber, 0.0f, -2.0f, 0.0f, 2.0f },
    { "NaN worst margin leaves the limiter",          true,  1.0f, 0.0f, 1.0f, notANumber, 0.0f, 1.0f },
    { "a reduction of exactly 0.001 counts",          true,  0.0f, 0.0f, 0.0f, -0.001f, 0.0f, 0.001f },
    { "a reduction below 0.001 does not",             true,  0.0f, 0.0f, 0.0f, -0.0009f, 0.0f, 0.0f },
};
// clang-format on
} // namespace

TEST (LoudnessLimiterMeterFeatureTest, NewRecordIsEmpty)
{
    LoudnessLimiterMeterFeature meter;

    EXPECT_EQ (meter.getNumReadings(), 0);
    EXPECT_EQ (meter.getCurrentChannel(), -1);
    EXPECT_EQ (meter.getPlannedGain(), 0.0f);
    EXPECT_FALSE (meter.isLimiterActive());
    EXPECT_EQ (meter.getBlockMaximum(), 0.0f);
    EXPECT_EQ (meter.getPublishedMaximum(), 0.0f);
}

TEST (LoudnessLimiterMeterFeatureTest, ReadingsGrowOnDemandAndNeverShrink)
{
    LoudnessLimiterMeterFeature meter;

    meter.ensureIndex (3);
    ASSERT_EQ (meter.getNumReadings(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (meter.getReading (i), 0.0f);

    seedReading (meter, 1, 2.5f);
    meter.ensureIndex (1);
    meter.ensureIndex (-1);
    EXPECT_EQ (meter.getNumReadings(), 4);
    EXPECT_FLOAT_EQ (meter.getReading (1), 2.5f);

    meter.begin (5, -3.0f);
    EXPECT_EQ (meter.getNumReadings(), 6);
    EXPECT_EQ (meter.getCurrentChannel(), 5);
    EXPECT_EQ (meter.getPlannedGain(), -3.0f);
    EXPECT_FALSE (meter.isLimiterActive());

    meter.clearIndex (7);
    EXPECT_EQ (meter.getNumReadings(), 8);
}

TEST (LoudnessLimiterMeterFeatureTest, BeginDeactivatesTheLimiter)
{
    LoudnessLimiterMeterFeature meter;
    meter.begin (0, 6.0f);
    meter.setLimiterActive (true);

    meter.begin (0, 6.0f);

    EXPECT_EQ (meter.update (0, -2.0f, 0.0f, 0.0f), 0.0f);
}

TEST (LoudnessLimiterMeterFeatureTest, UpdateCases)
{
    for (const auto& c : updateCases)
    {
        SCOPED_TRACE (c.name);
        LoudnessLimiterMeterFeature meter;
        seedReading (meter, 2, c.oldReading);

        meter.begin (2, c.planned);
        meter.setLimiterActive (c.limiterActive);
        const auto reading = meter.update (2, c.worstMargin, c.limited, c.reached);

        EXPECT_FLOAT_EQ (reading, c.expected);
        EXPECT_FLOAT_EQ (meter.getReading (2), c.expected);
        EXPECT_EQ (meter.getNumReadings(), 3);
    }
}

TEST (LoudnessLimiterMeterFeatureTest, NegativeIndexStoresNothing)
{
    LoudnessLimiterMeterFeature meter;
    meter.begin (-1, 6.0f);
    meter.setLimiterActive (true);

    EXPECT_FLOAT_EQ (meter.update (-1, 0.0f, 4.0f, 6.0f), 2.0f);
    meter.clearIndex (-1);

    EXPECT_EQ (meter.getNumReadings(), 0);
    EXPECT_EQ (meter.getReading (-1), 0.0f);
}

//==============================================================================
namespace
{
struct ChannelBlock
{
    float planned, limited, reached, worstMargin;
};

// One block as the block processing runs it, with the limiter stage active on every channel.
void runBlock (LoudnessLimiterMeterFeature& meter, std::initializer_list<ChannelBlock> channels)
{
    meter.startBlock();

    int index = 0;
    for (const auto& c : channels)
    {
        meter.begin (index, c.planned);
        meter.setLimiterActive (true);
        meter.endChannel (index, meter.update (index, c.worstMargin, c.limited, c.reached), c.reached);
        ++index;
    }

    meter.publishBlock();
}
} // namespace

TEST (LoudnessLimiterMeterFeatureTest, BlockPublishesTheLargestFiniteChannel)
{
    LoudnessLimiterMeterFeature meter;
    runBlock (meter, { { 6.0f, 6.0f, 6.0f, -5.0f } });
    ASSERT_FLOAT_EQ (meter.getPublishedMaximum(), 5.0f);

    // Channel 2 reduces most, but its reached gain is not finite: it is cleared and left out.
    runBlock (meter, { { 6.0f, 4.0f, 6.0f, 0.0f }, { 0.0f, 0.0f, 0.0f, -1.5f }, { 6.0f, 2.0f, infinity, 0.0f } });

    EXPECT_FLOAT_EQ (meter.getPublishedMaximum(), 2.0f);
    EXPECT_FLOAT_EQ (meter.getBlockMaximum(), 2.0f);
    EXPECT_FLOAT_EQ (meter.getReading (0), 2.0f);
    EXPECT_FLOAT_EQ (meter.getReading (1), 1.5f);
    EXPECT_EQ (meter.getReading (2), 0.0f);
}

TEST (LoudnessLimiterMeterFeatureTest, PublishedMaximumChangesOnlyAtTheEndOfABlock)
{
    LoudnessLimiterMeterFeature meter;
    runBlock (meter, { { 6.0f, 2.0f, 6.0f, 0.0f } });

    meter.startBlock();
    meter.begin (0, 6.0f);
    meter.setLimiterActive (true);
    meter.endChannel (0, meter.update (0, 0.0f, 5.0f, 6.0f), 6.0f);

    EXPECT_FLOAT_EQ (meter.getPublishedMaximum(), 4.0f);
    meter.publishBlock();
    EXPECT_FLOAT_EQ (meter.getPublishedMaximum(), 1.0f);
}

TEST (LoudnessLimiterMeterFeatureTest, BlockWithoutChannelsPublishesZeroAndKeepsReadings)
{
    LoudnessLimiterMeterFeature meter;
    runBlock (meter, { { 6.0f, 4.0f, 6.0f, 0.0f }, { 6.0f, 3.0f, 6.0f, 0.0f } });
    ASSERT_FLOAT_EQ (meter.getPublishedMaximum(), 3.0f);

    runBlock (meter, {});

    EXPECT_EQ (meter.getPublishedMaximum(), 0.0f);
    EXPECT_FLOAT_EQ (meter.getReading (0), 2.0f);
    EXPECT_FLOAT_EQ (meter.getReading (1), 3.0f);
}

TEST (LoudnessLimiterMeterFeatureTest, ResetKeepsTheChannelCount)
{
    LoudnessLimiterMeterFeature meter;
    runBlock (meter, { { 6.0f, 4.0f, 6.0f, 0.0f }, { 6.0f, 3.0f, 6.0f, 0.0f }, { 6.0f, 5.0f, 6.0f, 0.0f } });
    meter.setLimiterActive (true);

    meter.reset();

    ASSERT_EQ (meter.getNumReadings(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (meter.getReading (i), 0.0f);
    EXPECT_EQ (meter.getCurrentChannel(), -1);
    EXPECT_EQ (meter.getPlannedGain(), 0.0f);
    EXPECT_FALSE (meter.isLimiterActive());
    EXPECT_EQ (meter.getBlockMaximum(), 0.0f);
    EXPECT_EQ (meter.getPublishedMaximum(), 0.0f);
}
