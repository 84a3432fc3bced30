/*
 * Checks how a whole set of equalizer settings moves from its current values towards a target, one
 * call per block. The first call after the defaults adopts the target as it is; later calls glide
 * the continuous fields, limit them, and copy the discrete ones. Gains and the reference level may
 * also be quantised with a dither offset that is drawn once per block. The glide object carries
 * the current values, increments and dither state from call to call, so most tests first bring it
 * past that special first call.
 */
#include "dsp/EqualizerGlide.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The fields are steps per call, fall steps, rise steps and mode. With no fall or rise steps a
// value jumps straight to its target, and mode 1 does not quantise.
constexpr GlideSettings immediate { 1, 0, 0, 1 };

// Uses up the first call, which takes start unclamped, so that the next call on the returned
// object really glides from start. No dither is drawn here, which leaves the dither state as the
// defaults set it.
EqualizerGlide startedAt (const EqualizerSettings& start)
{
    EqualizerGlide glide;
    initEqualizerDefaults (glide);
    EqualizerSettings out;
    glideEqualizerSettings (out, glide, start, immediate, 1, 0, 44100.0, 0.0f);
    return glide;
}
} // namespace

TEST (EqualizerGlide, DefaultsRestBeforeTheFirstGlide)
{
    // Every part of the state is soiled first: flag, increments, dither and a current value.
    // Otherwise a reset that skipped one of them could still pass on a freshly built object.
    EqualizerGlide glide;
    glide.initialised = true;
    glide.scalarIncrements[3] = 1.0f;
    glide.bandQIncrements[7] = 1.0f;
    glide.dither = { 4, 5u, 0.5f };
    glide.current.referenceSpl = 60.0f;

    initEqualizerDefaults (glide);
    const auto& s = glide.current;
    EXPECT_FALSE (glide.initialised);
    EXPECT_EQ (s.contourType, 3);
    EXPECT_EQ (s.lowPassSlope, 0);
    EXPECT_EQ (s.highPassSlope, 0);
    EXPECT_EQ (s.lowPassFrequency, 20000.0f);
    EXPECT_EQ (s.highPassFrequency, 20.0f);
    EXPECT_EQ (s.lowPassQ, 0.70710677f);
    EXPECT_EQ (s.highPassQ, 0.70710677f);
    EXPECT_EQ (s.outputGainDb, 0.0f);
    EXPECT_EQ (s.referenceSpl, 83.0f);
    EXPECT_EQ (s.weight, 1.0f);
    EXPECT_EQ (s.contourWeight, 0.0f);

    for (const auto& band : s.bands)
    {
        EXPECT_TRUE (band.enabled);
        EXPECT_EQ (band.type, 0);
        EXPECT_EQ (band.frequency, 1000.0f);
        EXPECT_EQ (band.gainDb, 0.0f);
        EXPECT_EQ (band.q, 0.70710677f);
    }

    EXPECT_EQ (glide.scalarIncrements[3], 0.0f);
    EXPECT_EQ (glide.bandQIncrements[7], 0.0f);
    EXPECT_EQ (glide.dither.blockId, -1);
    EXPECT_EQ (glide.dither.rngState, 0u);
    EXPECT_EQ (glide.dither.offset, 0.0f);
}

TEST (EqualizerGlide, FirstCallTakesTheTargetWhole)
{
    EqualizerGlide glide;
    initEqualizerDefaults (glide);
    EqualizerSettings target;
    target.bands[2].frequency = 30000.0f; // not clamped on the first call
    target.bands[2].gainDb = 20.0f;
    target.outputGainDb = 1.3f;

    EqualizerSettings out;
    // On a later call these settings would move each value only 10 of 100 steps, and mode 0 with a
    // positive step would quantise. The first call does neither, and the untouched rngState shows
    // that no dither was drawn.
    glideEqualizerSettings (out, glide, target, { 10, 100, 100, 0 }, 1, 0, 44100.0, 4.0f);
    EXPECT_TRUE (glide.initialised);
    EXPECT_EQ (out.bands[2].frequency, 30000.0f);
    EXPECT_EQ (out.bands[2].gainDb, 20.0f);
    EXPECT_EQ (out.outputGainDb, 1.3f);
    EXPECT_EQ (glide.dither.rngState, 0u);
}

TEST (EqualizerGlide, GlidesAndClampsToDesignableRanges)
{
    auto glide = startedAt (EqualizerSettings {});
    EqualizerSettings target;
    target.bands[0].frequency = 30000.0f;
    target.bands[0].gainDb = 20.0f;
    target.bands[1].gainDb = -40.0f;
    target.bands[1].q = 50.0f;
    target.bands[2].q = 0.01f;
    target.bands[3].frequency = 5.0f;
    target.lowPassFrequency = 30000.0f;
    target.highPassFrequency = 1.0f;
    target.lowPassQ = 30.0f;
    target.highPassQ = 0.0f;
    target.referenceSpl = 200.0f;
    target.outputGainDb = 30.0f;
    target.weight = 7.0f;
    target.contourWeight = -3.0f;

    EqualizerSettings out;
    glideEqualizerSettings (out, glide, target, immediate, 2, 0, 44100.0, 0.0f);
    // The upper frequency limit follows the rate: 0.49 * 44100 = 21609. The other limits seen here
    // are fixed: 20 Hz at the bottom, 15 dB either way for band gain, 0.2 to 20 for Q, and 120 at
    // the top for the reference level.
    EXPECT_FLOAT_EQ (out.bands[0].frequency, 21609.0f);
    EXPECT_FLOAT_EQ (out.bands[0].gainDb, 15.0f);
    EXPECT_FLOAT_EQ (out.bands[1].gainDb, -15.0f);
    EXPECT_FLOAT_EQ (out.bands[1].q, 20.0f);
    EXPECT_FLOAT_EQ (out.bands[2].q, 0.2f);
    EXPECT_FLOAT_EQ (out.bands[3].frequency, 20.0f);
    EXPECT_FLOAT_EQ (out.lowPassFrequency, 21609.0f);
    EXPECT_FLOAT_EQ (out.highPassFrequency, 20.0f);
    EXPECT_FLOAT_EQ (out.lowPassQ, 20.0f);
    EXPECT_FLOAT_EQ (out.highPassQ, 0.2f);
    EXPECT_FLOAT_EQ (out.referenceSpl, 120.0f);
    EXPECT_FLOAT_EQ (out.outputGainDb, 30.0f); // gain and weights are not limited
    EXPECT_FLOAT_EQ (out.weight, 7.0f);
    EXPECT_FLOAT_EQ (out.contourWeight, -3.0f);
    EXPECT_EQ (glide.current.bands[0].frequency, out.bands[0].frequency); // the clamped value glides on

    // Without a rate the frequencies are left alone.
    auto unclamped = startedAt (EqualizerSettings {});
    // A rate of 0 gives no usable upper limit, and the lower limit is skipped with it, so 1 Hz
    // passes as well. Limits that do not depend on the rate still hold.
    glideEqualizerSettings (out, unclamped, target, immediate, 2, 0, 0.0, 0.0f);
    EXPECT_EQ (out.bands[0].frequency, 30000.0f);
    EXPECT_EQ (out.highPassFrequency, 1.0f);
    EXPECT_FLOAT_EQ (out.bands[0].gainDb, 15.0f);

    // A gradual glide moves every field with its own increment.
    auto gradual = startedAt (EqualizerSettings {});
    EqualizerSettings moved;
    moved.bands[5].frequency = 2000.0f;
    moved.bands[6].gainDb = -10.0f;
    moved.bands[7].q = 1.707f;
    moved.weight = 2.0f;
    // Each call covers 10 of 100 steps, a tenth of the distance. The frequency goes from 1000
    // towards 2000 with an increment of 10, so it reaches 1100; the weight goes from 1 towards 2
    // with 0.01 and reaches 1.1.
    glideEqualizerSettings (out, gradual, moved, { 10, 100, 100, 1 }, 2, 0, 44100.0, 0.0f);
    EXPECT_FLOAT_EQ (out.bands[5].frequency, 1100.0f);
    EXPECT_FLOAT_EQ (out.bands[6].gainDb, -1.0f);
    EXPECT_FLOAT_EQ (out.bands[7].q, 0.807f);
    EXPECT_FLOAT_EQ (out.weight, 1.1f);
    EXPECT_FLOAT_EQ (gradual.bandFrequencyIncrements[5], 10.0f);
    // Index 6 is the slot of the weight, so the order of the scalar increments matters to this
    // line.
    EXPECT_FLOAT_EQ (gradual.scalarIncrements[6], 0.01f);
}

TEST (EqualizerGlide, CopiesChoicesFromTheTarget)
{
    auto glide = startedAt (EqualizerSettings {});
    EqualizerSettings target;
    target.contourType = 6;
    target.lowPassEnabled = false;
    target.highPassEnabled = true;
    target.adaptiveQ = true;
    target.lowPassSlope = 4;
    target.highPassSlope = 2;
    target.bands[4].enabled = false;
    target.bands[4].type = 3;

    EqualizerSettings out;
    // One step of 1000 would leave a glided field almost where it was. The choices have no values
    // in between, so they must arrive whole in this single call.
    glideEqualizerSettings (out, glide, target, { 1, 1000, 1000, 1 }, 2, 0, 44100.0, 0.0f);
    EXPECT_EQ (out.contourType, 6);
    EXPECT_FALSE (out.lowPassEnabled);
    EXPECT_TRUE (out.highPassEnabled);
    EXPECT_TRUE (out.adaptiveQ);
    EXPECT_EQ (out.lowPassSlope, 4);
    EXPECT_EQ (out.highPassSlope, 2);
    EXPECT_FALSE (out.bands[4].enabled);
    EXPECT_EQ (out.bands[4].type, 3);
}

TEST (EqualizerGlide, QuantisesGainsAndLevelOnly)
{
    EqualizerSettings start;
    auto glide = startedAt (start);
    EqualizerSettings target;
    target.outputGainDb = 1.3f;
    target.referenceSpl = 85.3f;
    target.weight = 1.3f;
    target.lowPassQ = 1.3f;

    for (auto& band : target.bands)
        band.gainDb = 2.3f;

    EqualizerSettings out;
    // Without fall or rise steps the glide itself reaches the target at once, so any difference
    // from the target comes from the quantising of mode 2.
    glideEqualizerSettings (out, glide, target, { 1, 0, 0, 2 }, 3, 1, 44100.0, 4.0f);

    DitherState reference;
    // Repeats the draw for block 3 and channel 1 from a fresh dither state. It matches only
    // because startedAt drew nothing. The argument of 4 in the call above corresponds to a step of
    // 1 here.
    drawDitherOffset (reference, 3, channelDitherSeed (1), 1.0f);
    EXPECT_EQ (glide.dither.offset, reference.offset);
    EXPECT_EQ (out.outputGainDb, quantiseTowards (0.0f, 1.3f, 1.0f, reference.offset));
    EXPECT_EQ (out.referenceSpl, quantiseTowards (83.0f, 85.3f, 1.0f, reference.offset));

    for (const auto& band : out.bands)
        EXPECT_EQ (band.gainDb, quantiseTowards (0.0f, 2.3f, 1.0f, reference.offset));

    // With a step of 1 the quantised gain is a whole number of dB, while weight and Q below keep
    // their fraction.
    EXPECT_TRUE (std::floor (out.outputGainDb) == out.outputGainDb);
    EXPECT_EQ (out.weight, 1.3f);
    EXPECT_EQ (out.lowPassQ, 1.3f);

    // The next call of the same block reuses the offset; a non-quantising mode leaves the gains.
    glideEqualizerSettings (out, glide, target, { 1, 0, 0, 2 }, 3, 1, 44100.0, 4.0f);
    EXPECT_EQ (glide.dither.rngState, reference.rngState);
    glideEqualizerSettings (out, glide, target, { 1, 0, 0, 3 }, 4, 1, 44100.0, 4.0f);
    EXPECT_EQ (out.outputGainDb, 1.3f);
    // Block 4 ran in a mode that does not quantise, so it drew nothing and the id still names
    // block 3.
    EXPECT_EQ (glide.dither.blockId, 3);
}
