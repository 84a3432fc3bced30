/*
 * Asks for the capture mode anew on each reading, so both clocks follow the same source, and
 * clockMs is nowMs narrowed by toClockMs.
 */
#include "engine/LoudnessEngineTime.h"

#include "util/PluginCaptureMode.h"

#include <cmath>
#include <limits>

double LoudnessEngineTime::nowMs (std::uint64_t processedSamples, double sampleRate)
{
    return PluginCaptureMode::elapsedMs (PluginCaptureMode::isCaptureMode(), processedSamples, sampleRate);
}

std::int64_t LoudnessEngineTime::clockMs (std::uint64_t processedSamples, double sampleRate)
{
    return toClockMs (nowMs (processedSamples, sampleRate));
}

std::int64_t LoudnessEngineTime::toClockMs (double ms) noexcept
{
    // 2^63 is exact as a double; every double below it converts without overflow.
    constexpr double limit = 9223372036854775808.0;

    // NaN fails both comparisons below and would reach the cast, which is undefined for it.
    if (std::isnan (ms))
        return 0;

    if (ms >= limit)
        return std::numeric_limits<std::int64_t>::max();

    if (ms <= -limit)
        return std::numeric_limits<std::int64_t>::min();

    // In range by now; 1999.9 gives 1999 and -0.5 gives 0.
    return static_cast<std::int64_t> (ms);
}
