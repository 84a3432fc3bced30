#pragma once

// A displayed or wanted level range in dB. A pair whose ends are not finite means no range yet;
// only a range with finite ends and a positive span maps levels to positions, so that a lane
// that includes nothing (or one clamped to a single level) maps nothing rather than dividing by
// its empty span.

#include <cmath>
#include <limits>

struct LoudnessLevelRange
{
    float min = -std::numeric_limits<float>::infinity();
    float max = std::numeric_limits<float>::infinity();

    // The pair a stream or lane without data wants: every union with it is the other range.
    static constexpr LoudnessLevelRange empty() noexcept
    {
        return { std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };
    }

    bool isFinite() const noexcept { return std::isfinite (min) && std::isfinite (max); }
    float span() const noexcept { return max - min; }
    bool maps() const noexcept { return isFinite() && max - min > 0.0f; }

    // The level's position, 0 at min and 1 at max; NaN when the range maps nothing.
    float fraction (float level) const noexcept
    {
        return maps() ? (level - min) / (max - min) : std::numeric_limits<float>::quiet_NaN();
    }

    void include (const LoudnessLevelRange& other) noexcept
    {
        if (other.min < min)
            min = other.min;
        if (other.max > max)
            max = other.max;
    }

    bool operator== (const LoudnessLevelRange& other) const noexcept { return min == other.min && max == other.max; }
};
