#pragma once

// Whether this process is a capture run, and the time base that goes with it. A capture renders
// audio offline, so whatever normally follows the wall clock (ballistics on screen, histories,
// notices, animations) must follow the processed audio instead.
//
// The process is a capture run when its command line holds "--capture" or "--captureName", with
// or without "=" and a value. isCaptureMode decides that at its first call and then answers the
// same for the life of the process. The plug-in has no command line, so it never captures.
//
// The steady clock starts at the first reading of any clock of the process (steadyMs, elapsedMs),
// so all of them share one origin. Every function may be called from any thread.

#include <cstdint>

class PluginCaptureMode
{
public:
    static bool isCaptureMode();

    // Reads the command line on every call.
    static bool commandLineAsksForCapture();

    // Milliseconds of the steady clock since the process's origin.
    static double steadyMs();

    // Milliseconds of audio in processedSamples at sampleRate (at least 1, as the parameter
    // store keeps it).
    static double processedMs (std::uint64_t processedSamples, double sampleRate) noexcept;

    // processedMs in a capture run, steadyMs otherwise.
    static double elapsedMs (bool captureMode, std::uint64_t processedSamples, double sampleRate);
};
