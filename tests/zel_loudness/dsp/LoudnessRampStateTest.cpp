/*
 * Steps a record of five gliding values and checks where they land, which increments are stored
 * and whether the dither was drawn from. Step changes the passed current values in place, while
 * the increments and dither stay in the ramp for the test to read afterwards. A block id of -1 and
 * a generator state of 0 belong to a dither not yet used, so finding them after a step shows that
 * no offset was drawn.
 */
#include "dsp/LoudnessRampState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Jumps straight to the (quantised) targets, so that each step shows the quantisation alone.
constexpr GlideSettings immediate { 1, 0, 0, 0 };

bool isWhole (float x)
{
    return std::floor (x) == x;
}
} // namespace

TEST (LoudnessRampState, NonFiniteStartTakesTheTargets)
{
    LoudnessRampState ramp;
    const LoudnessRampState::Values target { 80.0f, 0.5f, -3.0f, 1.0f, 0.0f };
    // A glide of 1000 would move the finite 9.0 entries only a fraction of the way, so reaching
    // the targets in one step shows that the glide was skipped.
    const GlideSettings slow { 1, 1000, 1000, 1 };

    for (const auto start : { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN() })
    {
        LoudnessRampState::Values current { start, 9.0f, 9.0f, 9.0f, 9.0f };
        EXPECT_EQ (ramp.step (current, target, slow, 1, 0, 0.0f, nullptr), target[4]);
        EXPECT_EQ (current, target);
    }
}

TEST (LoudnessRampState, GlidesEveryValueWithItsOwnIncrement)
{
    LoudnessRampState ramp;
    LoudnessRampState::Values current { 0.0f, 0.0f, 0.0f, 10.0f, 0.0f };
    const LoudnessRampState::Values target { 1.0f, 2.0f, 0.0f, 0.0f, -4.0f };

    // A step of 10 in a glide of 100 covers a tenth of the distance: the fourth value goes from 10
    // by 10 * -0.1 to 9, the last from 0 to -0.4, which is also returned.
    EXPECT_FLOAT_EQ (ramp.step (current, target, { 10, 100, 100, 1 }, 1, 0, 1.0f, nullptr), -0.4f);
    const LoudnessRampState::Values expected { 0.1f, 0.2f, 0.0f, 9.0f, -0.4f };

    for (std::size_t i = 0; i < 5; ++i)
    {
        EXPECT_FLOAT_EQ (current[i], expected[i]) << i;
        EXPECT_FLOAT_EQ (ramp.increments[i], (target[i] - (i == 3 ? 10.0f : 0.0f)) / 100.0f) << i;
    }

    // No quantisation in mode 1: the dither was never touched.
    EXPECT_EQ (ramp.dither.blockId, -1);
}

TEST (LoudnessRampState, QuantisesEveryValueButTheWeight)
{
    LoudnessRampState ramp;
    LoudnessRampState::Values current { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const LoudnessRampState::Values target { 1.3f, 1.3f, 2.3f, -1.3f, 0.7f };

    // Dither step 4 quantises at 1 around the current values.
    ramp.step (current, target, immediate, 7, 0, 4.0f, nullptr);

    // Index 1 is left out: it is the weight, which must arrive at 1.3 unrounded.
    for (const std::size_t i : { 0u, 2u, 3u, 4u })
    {
        EXPECT_TRUE (isWhole (current[i])) << i << ": " << current[i];
        EXPECT_LE (std::abs (current[i] - target[i]), 1.0f) << i;
    }

    EXPECT_EQ (current[1], 1.3f);
    EXPECT_EQ (ramp.dither.blockId, 7);

    // One offset for all four: they sit at the same distance from their targets' grid.
    DitherState reference;
    // Same block id, channel seed and quantising step as the ramp used, so the offsets must match
    // exactly.
    drawDitherOffset (reference, 7, channelDitherSeed (0), 1.0f);
    EXPECT_EQ (ramp.dither.offset, reference.offset);
    EXPECT_EQ (current[0], quantiseTowards (0.0f, 1.3f, 1.0f, reference.offset));
}

TEST (LoudnessRampState, SeedsFromTheChannelOrUsesTheSharedState)
{
    LoudnessRampState a, b;
    LoudnessRampState::Values current { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const LoudnessRampState::Values target { 1.3f, 0.0f, 0.0f, 0.0f, 0.0f };

    a.step (current, target, immediate, 1, 0, 4.0f, nullptr);
    // The first step wrote its result into current; b has to start from the same zeros so that the
    // channel is the only difference.
    current = {};
    b.step (current, target, immediate, 1, 3, 4.0f, nullptr);
    EXPECT_NE (a.dither.rngState, b.dither.rngState);

    DitherState expected;
    drawDitherOffset (expected, 1, channelDitherSeed (3), 1.0f);
    EXPECT_EQ (b.dither.rngState, expected.rngState);

    // With a shared state the record's own dither stays untouched.
    DitherState shared;
    LoudnessRampState c;
    current = {};
    c.step (current, target, immediate, 5, 2, 4.0f, &shared);
    EXPECT_EQ (shared.blockId, 5);
    EXPECT_EQ (c.dither.blockId, -1);
    EXPECT_EQ (c.dither.rngState, 0u);
}

TEST (LoudnessRampState, NoDitherStepLeavesTargetsExact)
{
    for (const int mode : { 0, 2 })
    {
        LoudnessRampState ramp;
        LoudnessRampState::Values current {};
        const LoudnessRampState::Values target { 1.3f, 1.3f, 2.3f, -1.3f, 0.7f };
        ramp.step (current, target, { 1, 0, 0, mode }, 1, 0, 0.0f, nullptr);
        EXPECT_EQ (current, target) << "mode " << mode;
        EXPECT_EQ (ramp.dither.rngState, 0u);
    }
}

TEST (LoudnessRampState, ResetClearsIncrementsAndDither)
{
    LoudnessRampState ramp;
    LoudnessRampState::Values current {};
    // Mode 0 with a glide length of 100 fills both the increments and the dither, so the reset has
    // something to clear.
    ramp.step (current, { 5.0f, 5.0f, 5.0f, 5.0f, 5.0f }, { 1, 100, 100, 0 }, 9, 0, 4.0f, nullptr);
    ASSERT_NE (ramp.dither.blockId, -1);

    ramp.reset();
    EXPECT_EQ (ramp.increments, LoudnessRampState::Values {});
    EXPECT_EQ (ramp.dither.blockId, -1);
    EXPECT_EQ (ramp.dither.rngState, 0u);
    EXPECT_EQ (ramp.dither.offset, 0.0f);
}
