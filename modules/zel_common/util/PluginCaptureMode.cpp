/*
 * Chooses between two time bases, processed audio and the steady clock. elapsedMs takes the mode
 * as an argument instead of asking isCaptureMode, so the caller decides which one applies.
 */
#include "util/PluginCaptureMode.h"

#include "util/PluginCommandLine.h"

#include <chrono>

namespace
{
std::chrono::steady_clock::time_point processOrigin()
{
    static const auto origin = std::chrono::steady_clock::now();
    return origin;
}
} // namespace

bool PluginCaptureMode::isCaptureMode()
{
    // Evaluated once, at the first call; arguments handed to the plug-in module later no longer
    // change the answer.
    static const bool captureMode = commandLineAsksForCapture();
    return captureMode;
}

bool PluginCaptureMode::commandLineAsksForCapture()
{
    return PluginCommandLine::hasOption ("--capture") || PluginCommandLine::hasOption ("--captureName");
}

double PluginCaptureMode::steadyMs()
{
    // The origin is fixed before the clock is read, so the first reading is never negative.
    const auto origin = processOrigin();
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - origin).count();
}

double PluginCaptureMode::processedMs (std::uint64_t processedSamples, double sampleRate) noexcept
{
    // 24000 samples at 48000 Hz are 500 ms.
    return static_cast<double> (processedSamples) / sampleRate * 1000.0;
}

double PluginCaptureMode::elapsedMs (bool captureMode, std::uint64_t processedSamples, double sampleRate)
{
    return captureMode ? processedMs (processedSamples, sampleRate) : steadyMs();
}
