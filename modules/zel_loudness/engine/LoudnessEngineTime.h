#pragma once

// The engine's time base in milliseconds, which its notices, the deferred history and the
// elapsed-time readings follow. In a capture run (PluginCaptureMode::isCaptureMode) it is the
// audio processed so far, processed samples ÷ sample rate × 1000, so that a captured run comes
// out the same however long the rendering took; otherwise it is the process's steady clock from
// the origin that every clock of the process shares (PluginCaptureMode::steadyMs).
//
// The integer clock is the time truncated to whole milliseconds, in 64 bits: the steady clock of
// a plug-in that stays loaded for 25 days passes 2^31 ms.

#include <cstdint>

class LoudnessEngineTime
{
public:
    // processedSamples and sampleRate are the engine's counter and rate (at least 1).
    static double nowMs (std::uint64_t processedSamples, double sampleRate);
    static std::int64_t clockMs (std::uint64_t processedSamples, double sampleRate);

    // ms truncated toward zero; 0 for NaN, saturated beyond the 64-bit range.
    static std::int64_t toClockMs (double ms) noexcept;
};
