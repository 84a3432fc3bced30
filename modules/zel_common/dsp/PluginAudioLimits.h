#pragma once

// The sample rates and channel counts the product measures and plays: every reader of an audio file (the file
// check, the loader, capture input) refuses a file outside this range, whatever its header
// claims, before the rate sizes a filter or divides a length.

#include <cmath>

namespace PluginAudioLimits
{
constexpr double minimumSampleRate = 8000.0;
constexpr double maximumSampleRate = 384000.0;

// The most channels the engine measures (WavHeader's limit too).
constexpr int maxChannels = 64;

// A whole number of hertz within the range (false for NaN).
inline bool isSupportedSampleRate (double rate)
{
    return rate >= minimumSampleRate && rate <= maximumSampleRate && rate == std::floor (rate);
}
} // namespace PluginAudioLimits
