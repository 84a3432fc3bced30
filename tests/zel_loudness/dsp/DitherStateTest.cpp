/*
 * Checks the random offset that shifts the rounding point of quantiseTowards. drawDitherOffset
 * draws two generator outputs when the block id changes and scales their difference by half the
 * step; the DitherState keeps block, generator state and offset for later calls. The seed counts
 * only while the generator state is 0.
 */
#include "dsp/DitherState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// Seed 1 gives the xorshift outputs 270369 and 67634689; seed 0xa5a5a5a5 gives 858826893 and
// 3791808573.
TEST (DitherState, DrawsATriangularOffsetOncePerBlock)
{
    DitherState state;
    drawDitherOffset (state, 10, 1u, 1.0f);
    EXPECT_EQ (state.blockId, 10);
    EXPECT_EQ (state.rngState, 67634689u);
    // The difference of two outputs over 2^32 lies between -1 and 1, and half of it is the offset
    // for step 1: here about -0.0078.
    EXPECT_FLOAT_EQ (state.offset, static_cast<float> ((270369.0 - 67634689.0) / 4294967296.0 / 2.0));

    // The same block keeps its offset; the seed no longer matters once the generator runs.
    const auto first = state.offset;
    drawDitherOffset (state, 10, 5u, 1.0f);
    EXPECT_EQ (state.offset, first);
    EXPECT_EQ (state.rngState, 67634689u);

    // A new block draws two more outputs.
    drawDitherOffset (state, 11, 1u, 1.0f);
    EXPECT_EQ (state.blockId, 11);
    EXPECT_NE (state.offset, first);
    EXPECT_NE (state.rngState, 67634689u);
}

TEST (DitherState, OffsetsStayWithinHalfAStep)
{
    DitherState state;
    double sum = 0.0;
    float lowest = 1.0f, highest = -1.0f;

    for (std::intptr_t block = 0; block < 20000; ++block)
    {
        drawDitherOffset (state, block, 12345u, 2.0f);
        ASSERT_LE (std::abs (state.offset), 1.0f);
        sum += state.offset;
        lowest = std::min (lowest, state.offset);
        highest = std::max (highest, state.offset);
    }

    // In a triangular spread over ±1, about 2 percent lies beyond 0.8 on each side, so some 400 of
    // the 20000 draws should pass each limit.
    EXPECT_NEAR (sum / 20000.0, 0.0, 0.02);
    EXPECT_LT (lowest, -0.8f);
    EXPECT_GT (highest, 0.8f);
}

TEST (DitherState, NoStepDrawsNothing)
{
    // A step that is not above zero, NaN included, leaves the state as it started, so block 3 is
    // not recorded as drawn.
    for (const float step : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        DitherState state;
        drawDitherOffset (state, 3, 1u, step);
        EXPECT_EQ (state.blockId, -1);
        EXPECT_EQ (state.rngState, 0u);
        EXPECT_EQ (state.offset, 0.0f);
    }
}

TEST (DitherState, SeedsFallBackToTheDefault)
{
    EXPECT_EQ (channelDitherSeed (0), 0x3b92dc1cu);
    EXPECT_EQ (channelDitherSeed (1), (2u * 0x9e3779b9u) ^ 0xa5a5a5a5u);
    // The seed is (channel + 1) · 0x9e3779b9, wrapped to 32 bits, XOR 0xa5a5a5a5. For this channel
    // the product is 0xa5a5a5a5 itself, which leaves 0, a state that an xorshift generator can
    // never leave.
    EXPECT_EQ (channelDitherSeed (0x5c46d14c), 0u);

    // A zero seed, given or derived, starts the generator at 0xa5a5a5a5.
    for (const auto seed : { 0u, channelDitherSeed (0x5c46d14c) })
    {
        DitherState state;
        drawDitherOffset (state, 1, seed, 1.0f);
        EXPECT_EQ (state.rngState, 3791808573u);
        EXPECT_FLOAT_EQ (state.offset, static_cast<float> ((858826893.0 - 3791808573.0) / 4294967296.0 / 2.0));
    }
}

TEST (DitherState, QuantiseTowardsRoundsOnTheCurrentGrid)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    struct Case
    {
        float current, target, step, offset, expected;
    };

    // Steps are counted from current, not from zero: from 0.25 with step 0.5, 1.3 is 2.1 steps
    // away and becomes 0.25 + 2 · 0.5 = 1.25. When current or target is not finite, or the step is
    // 0, the target comes back unchanged.
    const Case cases[] = {
        { 0.0f, 1.3f, 1.0f, 0.0f, 1.0f },
        { 0.0f, 1.6f, 1.0f, 0.0f, 2.0f },
        { 0.0f, 1.3f, 1.0f, 0.3f, 2.0f },   // the offset shifts the rounding point
        { 0.0f, 1.5f, 1.0f, 0.0f, 2.0f },   // halves away from zero
        { 0.0f, -1.5f, 1.0f, 0.0f, -2.0f },
        { 0.25f, 1.3f, 0.5f, 0.0f, 1.25f }, // the grid runs through current
        { inf, 1.3f, 1.0f, 0.0f, 1.3f },
        { nan, 1.3f, 1.0f, 0.0f, 1.3f },
        { 0.0f, -inf, 1.0f, 0.0f, -inf },
        { 0.0f, 1.3f, 0.0f, 0.0f, 1.3f },   // no grid
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (quantiseTowards (c.current, c.target, c.step, c.offset), c.expected)
            << c.current << " " << c.target << " " << c.step << " " << c.offset;
}
