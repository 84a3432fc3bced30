/*
 * Checks the engine's millisecond clock outside a capture run, where it follows the process's
 * steady clock, and the conversion of fractional milliseconds to a 64-bit count, including values
 * that do not fit.
 */
#include "engine/LoudnessEngineTime.h"

#include "util/PluginCaptureMode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

// The capture half of the clock runs in a child process (capture/LoudnessCaptureTest.cpp); this
// test program is no capture run.

TEST (LoudnessEngineTime, OutsideCaptureFollowsTheSharedSteadyClock)
{
    // The two readings bracket the calls, so no exact time is needed. Truncation can put the
    // whole-millisecond clock just under the first one: 100.7 becomes 100, hence the allowance of
    // 1.0.
    const auto before = PluginCaptureMode::steadyMs();
    const auto now = LoudnessEngineTime::nowMs (96000, 48000.0);
    const auto clock = LoudnessEngineTime::clockMs (96000, 48000.0);
    const auto after = PluginCaptureMode::steadyMs();

    EXPECT_LE (before, now);
    EXPECT_LE (now, after);
    EXPECT_LE (static_cast<double> (clock), after);
    EXPECT_GE (static_cast<double> (clock), before - 1.0);
}

TEST (LoudnessEngineTime, ClockTruncatesToWholeMillisecondsIn64Bits)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    constexpr auto smallest = std::numeric_limits<std::int64_t>::min();

    struct Case
    {
        double ms;
        std::int64_t expected;
    };

    // Truncation goes towards zero, so -0.5 gives 0 and not -1. 9.3e18 exceeds the 64-bit maximum
    // of about 9.22e18 and saturates, since a plain cast would be undefined.
    const Case cases[] = {
        { 0.0, 0 },
        { 4999.9, 4999 },
        { 5000.0, 5000 },
        { 2147483648.5, 2147483648 }, // 24.9 days of steady clock, past 32 bits
        { -0.5, 0 },
        { 9.3e18, largest },
        { std::numeric_limits<double>::infinity(), largest },
        { -std::numeric_limits<double>::infinity(), smallest },
        { std::numeric_limits<double>::quiet_NaN(), 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ms);
        EXPECT_EQ (LoudnessEngineTime::toClockMs (c.ms), c.expected);
    }
}
