/*
 * Checks how glideCutAndBandSettings moves settings towards a target and writes each step to out.
 * The CutAndBandGlide carries the current values, last target, increments and dither between
 * calls, so it goes through initGlide once and is then reused for the later steps. The first call
 * adopts the target; later ones move the continuous values, frequencies by octaves, and copy
 * switches and choices at once.
 */
#include "dsp/CutAndBandGlide.h"

#include "dsp/CutAndBandFilter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
CutAndBandGlide startedAt (const CutAndBandSettings& start)
{
    CutAndBandGlide glide;
    CutAndBandFilter::initGlide (glide);
    CutAndBandSettings out;
    // The first call after initGlide takes start as it is, so the glide now rests there. It uses
    // up block 1, and callers go on from block 2 or later.
    glideCutAndBandSettings (out, glide, start, { 1, 0, 0, 1 }, 1, 0.0f);
    return glide;
}
} // namespace

TEST (CutAndBandGlide, FirstCallTakesTheTargetWhole)
{
    CutAndBandGlide glide;
    CutAndBandFilter::initGlide (glide);
    CutAndBandSettings target;
    target.cutFrequencyA = 5000.0f;
    target.bandGainDb = 1.3f;
    target.highPassOn = true;

    CutAndBandSettings out;
    // Neither the gliding nor the quantisation of 4 applies yet: 1.3 dB arrives unrounded, and the
    // generator state stays 0 because no dither is drawn.
    glideCutAndBandSettings (out, glide, target, { 10, 100, 100, 0 }, 1, 4.0f);
    EXPECT_TRUE (glide.initialised);
    EXPECT_EQ (out.cutFrequencyA, 5000.0f);
    EXPECT_EQ (out.bandGainDb, 1.3f);
    EXPECT_TRUE (out.highPassOn);
    EXPECT_EQ (glide.lastTarget.cutFrequencyA, 5000.0f);
    EXPECT_EQ (glide.dither.rngState, 0u);
}

TEST (CutAndBandGlide, FrequenciesGlideByOctavesOtherValuesLinearly)
{
    CutAndBandSettings start;
    start.cutFrequencyA = 100.0f;
    start.bandFrequency = 1000.0f;
    start.cutFrequencyB = 8000.0f;
    start.mix = 0.0f;
    auto glide = startedAt (start);

    CutAndBandSettings target = start;
    target.cutFrequencyA = 400.0f;   // two octaves up
    target.bandFrequency = 250.0f;   // two octaves down
    target.cutFrequencyB = 8000.0f;
    target.bandQ = 2.707f;
    target.bandGainDb = 4.0f;
    target.outputGainDb = -2.0f;
    target.mix = 1.0f;

    CutAndBandSettings out;
    // Constant rate, no quantisation: each step covers half of the first distance.
    glideCutAndBandSettings (out, glide, target, { 1, 2, 2, 3 }, 2, 0.0f);
    // Halfway in octaves is the geometric mean: sqrt (100 · 400) = 200 and sqrt (1000 · 250) =
    // 500. Q takes the plain middle, from 0.707 to 2.707 by way of 1.707.
    EXPECT_NEAR (out.cutFrequencyA, 200.0f, 1e-3f);
    EXPECT_NEAR (out.bandFrequency, 500.0f, 1e-3f);
    EXPECT_NEAR (out.cutFrequencyB, 8000.0f, 1e-2f);
    EXPECT_FLOAT_EQ (out.bandQ, 1.707f);
    EXPECT_FLOAT_EQ (out.bandGainDb, 2.0f);
    EXPECT_FLOAT_EQ (out.outputGainDb, -1.0f);
    EXPECT_FLOAT_EQ (out.mix, 0.5f);
    EXPECT_NEAR (glide.increments[0], 1.0f, 1e-5f); // one octave per step

    glideCutAndBandSettings (out, glide, target, { 1, 2, 2, 3 }, 3, 0.0f);
    EXPECT_NEAR (out.cutFrequencyA, 400.0f, 1e-3f);
    EXPECT_FLOAT_EQ (out.mix, 1.0f);
}

TEST (CutAndBandGlide, QuantisesBandAndOutputGainsWithItsOwnSeed)
{
    auto glide = startedAt (CutAndBandSettings {});
    CutAndBandSettings target;
    target.bandGainDb = 1.3f;
    target.outputGainDb = -2.3f;
    target.bandQ = 1.3f;
    target.mix = 0.3f;

    CutAndBandSettings out;
    glideCutAndBandSettings (out, glide, target, { 1, 0, 0, 0 }, 8, 4.0f);

    DitherState reference;
    // A quantisation of 4 corresponds to a grid of 1 dB here. A fresh state with the same block
    // and seed must draw the offset that the glide used, and both gains share that one offset.
    drawDitherOffset (reference, 8, CutAndBandGlide::ditherSeed, 1.0f);
    EXPECT_EQ (CutAndBandGlide::ditherSeed, 0x3b92dc1cu);
    EXPECT_EQ (glide.dither.offset, reference.offset);
    EXPECT_EQ (out.bandGainDb, quantiseTowards (0.0f, 1.3f, 1.0f, reference.offset));
    EXPECT_EQ (out.outputGainDb, quantiseTowards (0.0f, -2.3f, 1.0f, reference.offset));
    EXPECT_EQ (out.bandQ, 1.3f);
    EXPECT_EQ (out.mix, 0.3f);

    // The record keeps the unquantised target.
    EXPECT_EQ (glide.lastTarget.bandGainDb, 1.3f);
}

TEST (CutAndBandGlide, CopiesChoicesFromTheTarget)
{
    auto glide = startedAt (CutAndBandSettings {});
    CutAndBandSettings target;
    target.lowPassOn = target.bandOn = target.highPassOn = true;
    target.lowPassSlope = 5;
    target.highPassSlope = 3;
    target.bandType = 2;

    CutAndBandSettings out;
    // The long glide of 1000 does not delay the switches, slopes and type: they arrive whole in
    // this one step.
    glideCutAndBandSettings (out, glide, target, { 1, 1000, 1000, 1 }, 2, 0.0f);
    EXPECT_TRUE (out.lowPassOn);
    EXPECT_TRUE (out.bandOn);
    EXPECT_TRUE (out.highPassOn);
    EXPECT_EQ (out.lowPassSlope, 5);
    EXPECT_EQ (out.highPassSlope, 3);
    EXPECT_EQ (out.bandType, 2);
    EXPECT_EQ (glide.lastTarget.bandType, 2);
}
