#pragma once

// What a weighted-level analysis measures: the weighting curve, the window and hop of the level
// measurement, the two percentiles reported from the level distribution and the absolute gate
// below which window levels are not collected. The defaults are the momentary-loudness window
// and step and the loudness-range percentiles and gate of the broadcast standards.

#include "dsp/LoudnessStandards.h"
#include "dsp/WeightingCurve.h"

struct WeightedLevelSettings
{
    int contour = WEIGHTING_CURVE_K; // a WeightingCurve value
    double windowSeconds = LoudnessStandards::momentaryWindowMs / 1000.0;
    double hopSeconds = LoudnessStandards::gatingStepMs / 1000.0;
    double lowerPercentile = LoudnessStandards::rangeLowPercentile; // fraction 0 to 1
    double upperPercentile = LoudnessStandards::rangeHighPercentile;
    double absoluteGateDb = LoudnessStandards::absoluteGateLufs;
};
