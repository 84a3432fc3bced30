#pragma once

// Conversions between linear gains and levels. The flag selects the scale: false for plain
// amplitude decibels (20·log10), true for the loudness scale, on which a signal of mean square E
// reads 10·log10(E) - 0.691 and a gain g stands for the mean square g². The float versions compute
// in single precision throughout, the double versions in double.

#include "dsp/LoudnessStandards.h"

#include <cmath>
#include <limits>

inline float dbToGainF (bool loudness, float x)
{
    if (loudness)
        return std::sqrt (std::pow (10.0f, (x - static_cast<float> (LoudnessStandards::loudnessOffset)) / 10.0f));

    // Written so that NaN, like minus infinity, gives no gain at all.
    if (! (x >= std::numeric_limits<float>::lowest()))
        return 0.0f;

    return std::pow (10.0f, x * 0.05f);
}

inline double dbToGain (bool loudness, double x)
{
    if (loudness)
        return std::sqrt (std::pow (10.0, (x - LoudnessStandards::loudnessOffset) / 10.0));

    if (! (x >= std::numeric_limits<double>::lowest()))
        return 0.0;

    return std::pow (10.0, x * 0.05);
}

inline float gainToDb (bool loudness, float x)
{
    if (loudness)
        return 10.0f * std::log10 (x * x) + static_cast<float> (LoudnessStandards::loudnessOffset);

    if (! (x > 0.0f))
        return -std::numeric_limits<float>::infinity();

    return 20.0f * std::log10 (x);
}

inline double gainToDb (bool loudness, double x)
{
    if (loudness)
        return 10.0 * std::log10 (x * x) + LoudnessStandards::loudnessOffset;

    if (! (x > 0.0))
        return -std::numeric_limits<double>::infinity();

    return 20.0 * std::log10 (x);
}

inline float lufsToDb (bool loudness, float x)
{
    return loudness ? x - static_cast<float> (LoudnessStandards::loudnessOffset) : x;
}

inline double lufsToDb (bool loudness, double x)
{
    return loudness ? x - LoudnessStandards::loudnessOffset : x;
}

inline float dbToLufs (bool loudness, float x)
{
    return loudness ? x + static_cast<float> (LoudnessStandards::loudnessOffset) : x;
}

inline double dbToLufs (bool loudness, double x)
{
    return loudness ? x + LoudnessStandards::loudnessOffset : x;
}
