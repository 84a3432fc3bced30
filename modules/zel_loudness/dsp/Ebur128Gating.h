#pragma once

// What the files of Ebur128State share: the 100 ms steps that blocks are made of, the gates, the
// histogram's bins and the conversions between energy and loudness.

#include "dsp/Ebur128State.h"
#include "dsp/LoudnessStandards.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace Ebur128Gating
{
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
constexpr uint64_t allFrames = ~uint64_t (0);

// Gating blocks form every 100 ms; a gating block spans 4 of these steps, a short-term block 30.
constexpr uint64_t gatingSteps = LoudnessStandards::gatingBlockMs / LoudnessStandards::gatingStepMs;
constexpr uint64_t shortTermSteps = LoudnessStandards::shortTermWindowMs / LoudnessStandards::gatingStepMs;
constexpr uint64_t stepsPerSecond = 1000 / LoudnessStandards::gatingStepMs;

// The filtered samples of one call go to the ring and the histories in pieces of this many frames.
constexpr std::size_t pieceFrames = 256;

// The histogram holds 1000 bins of 0.1 LU from the absolute gate (-70 LUFS) up to +30 LUFS.
constexpr std::size_t binCount = 1000;
constexpr double binWidthLu = 0.1;

struct GateTables
{
    double absoluteGateEnergy = 0.0;
    double relativeGateFactor = 0.0;
    double rangeGateFactor = 0.0;
    std::array<double, binCount> binCentres {};
    std::array<double, binCount + 1> binBoundaries {};
};

inline double lufsToEnergy (double lufs) noexcept
{
    return std::pow (10.0, (lufs - LoudnessStandards::loudnessOffset) / 10.0);
}

// Written once, on first use, by whichever thread gets there first (a function-local static).
inline const GateTables& gateTables()
{
    static const GateTables tables = []
    {
        GateTables t;
        t.absoluteGateEnergy = lufsToEnergy (LoudnessStandards::absoluteGateLufs);
        t.relativeGateFactor = std::pow (10.0, LoudnessStandards::relativeGateLu / 10.0);
        t.rangeGateFactor = std::pow (10.0, LoudnessStandards::rangeRelativeGateLu / 10.0);

        for (std::size_t i = 0; i < binCount; ++i)
            t.binCentres[i] = lufsToEnergy ((static_cast<double> (i) + 0.5) * binWidthLu + LoudnessStandards::absoluteGateLufs);

        for (std::size_t i = 0; i <= binCount; ++i)
            t.binBoundaries[i] = lufsToEnergy (static_cast<double> (i) * binWidthLu + LoudnessStandards::absoluteGateLufs);

        return t;
    }();

    return tables;
}

// The bin whose lower boundary is the largest one not above energy (0 below the first boundary,
// the last bin above the top).
inline std::size_t findBin (double energy) noexcept
{
    const auto& boundaries = gateTables().binBoundaries;
    std::size_t lo = 0;
    std::size_t hi = binCount;

    while (hi - lo > 1)
    {
        const auto mid = (lo + hi) / 2;

        if (energy >= boundaries[mid])
            lo = mid;
        else
            hi = mid;
    }

    return lo;
}

// The first bin whose centre is not below the threshold energy.
inline std::size_t firstBinAtOrAbove (double threshold) noexcept
{
    const auto& tables = gateTables();

    if (threshold < tables.binBoundaries[0])
        return 0;

    const auto bin = findBin (threshold);
    return threshold > tables.binCentres[bin] ? bin + 1 : bin;
}

inline double energyToLoudness (double energy) noexcept
{
    // 10 log10 (e) times the natural logarithm: the library's log10 wraps the same logarithm in
    // extra steps, and every block of every measured type passes through here.
    constexpr double tenLog10E = 4.342944819032518277;
    return tenLog10E * std::log (energy) + LoudnessStandards::loudnessOffset;
}

inline double channelWeight (int kind) noexcept
{
    switch (kind)
    {
        case Ebur128State::EBUR128_LEFT_SURROUND:
        case Ebur128State::EBUR128_RIGHT_SURROUND:
        case Ebur128State::EBUR128_Mp060:
        case Ebur128State::EBUR128_Mm060:
        case Ebur128State::EBUR128_Mp090:
        case Ebur128State::EBUR128_Mm090:
            return LoudnessStandards::surroundChannelWeight;
        case Ebur128State::EBUR128_DUAL_MONO:
            return LoudnessStandards::dualMonoChannelWeight;
        default:
            return LoudnessStandards::frontChannelWeight;
    }
}
} // namespace Ebur128Gating
