#pragma once

// The result of a weighted-level analysis: its settings, the lower and upper percentile levels
// of the collected window levels and their midpoint, the number of levels, and the integrated
// loudness of the material (K-weighted, gated, channel-linked, whatever the curve). Its JSON form
// is the persistent record "zel-weighted-level-analysis", version 1; the reader validates it and
// reports what is wrong in words.

#include "dsp/WeightedLevelSettings.h"

#include <juce_core/juce_core.h>

#include <limits>
#include <vector>

struct WeightedLevelAnalysis : WeightedLevelSettings
{
    static constexpr const char* algorithmId = "zel-weighted-level-analysis";
    static constexpr int formatVersion = 1;

    double distributionLevelDb = -std::numeric_limits<double>::infinity();
    double lowerPercentileLevelDb = -std::numeric_limits<double>::infinity();
    double upperPercentileLevelDb = -std::numeric_limits<double>::infinity();
    float integratedLufs = -std::numeric_limits<float>::infinity();
    int momentaryMeasurementCount = 0;

    // One object with the properties in their fixed order; a non-finite integratedLufs is left
    // out.
    juce::var toJson() const;

    // Reads a record written by toJson. On failure error receives the reason, out stays as it
    // was and the result is false.
    static bool fromJson (const juce::var& json, WeightedLevelAnalysis& out, juce::String& error);

    // A known curve, positive window and hop, ordered percentiles within 0 to 1, finite gate and
    // levels with lower <= distribution <= upper, and at least one level. integratedLufs is not
    // tested.
    bool isValid() const noexcept;
};

// The curve of a text identifier ("k-weighting" ... "c-weighting", exact); false for any other
// text, leaving out unchanged. weightingCurveId gives the identifier of a curve.
bool parseWeightingContour (const juce::String& name, int& out) noexcept;

// Linear interpolation between the neighbouring entries at p × (count - 1), p held within 0 to 1;
// minus infinity for no levels, NaN for a NaN p.
double percentileOfSortedLevels (const std::vector<double>& sorted, double p) noexcept;

// upper - lower when both are finite, else 0.
double levelSpread (double lower, double upper) noexcept;

// The loudness of a weighted mean square: 10·log10(e) - 0.691.
double energyToLufs (double e) noexcept;
