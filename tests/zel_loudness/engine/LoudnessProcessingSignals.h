#pragma once

// What the engine's block-processing tests share: seeded programme signals, an engine prepared
// with samples as its block unit, a run of a whole signal through the default stream, and the
// reference meter's true peak.

#include "LoudnessTestEngine.h"

#include "params/PluginParameterIndex.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr float noLevel = -std::numeric_limits<float>::infinity();

template <typename Sample>
using Signal = std::vector<std::vector<Sample>>;

// An engine whose format preparation can be watched while it runs: the hook is called at the
// moment the preparation waits for a running optimisation, with the pass-through flag set.
class ProcessingTestEngine : public SettledTestEngine
{
public:
    int waitForOptimization() override
    {
        if (duringPreparation)
            duringPreparation();

        return SettledTestEngine::waitForOptimization();
    }

    std::function<void()> duringPreparation;
};

// Seeded noise over a tone, different on every channel, so that every sample and channel counts.
template <typename Sample>
inline Signal<Sample> programme (int channels, int samples)
{
    Signal<Sample> signal (static_cast<std::size_t> (channels), std::vector<Sample> (static_cast<std::size_t> (samples)));
    juce::Random random (4711);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            signal[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)] =
                static_cast<Sample> (0.3 * std::sin (0.01 * (c + 1) * i) + 0.2 * (random.nextDouble() * 2.0 - 1.0));

    return signal;
}

// A prepared engine with samples as the block unit, the limiter off and every gain at unity.
inline void prepare (Loudness& engine, int channels, int blockSize, int hostMaximum, double sampleRate = rate)
{
    engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, static_cast<float> (blockSize));
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0, false);
    engine.setInt (PLUGIN_PARAM_INT_OUTPUT_TYPE, 0, false);
    engine.setBool (PLUGIN_PARAM_BOOL_BYPASS, false, false);
    engine.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, false, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_DRY_WET, false, 100.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2, false, 0.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, 0.0f);
    engine.setSampleRate (hostMaximum, channels, channels, sampleRate);
}

// Copies part of a signal into a buffer of exactly that many samples.
template <typename Sample>
inline void fill (juce::AudioBuffer<Sample>& buffer, const Signal<Sample>& signal, int start, int count)
{
    buffer.setSize (static_cast<int> (signal.size()), count, false, false, true);

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, signal[static_cast<std::size_t> (c)].data() + start, count);
}

// Processes the whole signal in place on the default stream, hostBlock samples per call (the
// last call takes the rest), and returns what came out. The signal starts at firstPosition of
// the stream; -1 gives every call no position at all.
template <typename Sample>
inline Signal<Sample> run (Loudness& engine, const Signal<Sample>& signal, int hostBlock, bool forceBypass = false,
                    const std::function<void (int start)>& beforeCall = {}, std::int64_t firstPosition = 0)
{
    const auto channels = static_cast<int> (signal.size());
    const auto length = static_cast<int> (signal[0].size());
    Signal<Sample> out (signal.size(), std::vector<Sample> (static_cast<std::size_t> (length)));
    juce::AudioBuffer<Sample> buffer;

    for (int start = 0; start < length; start += hostBlock)
    {
        const auto count = std::min (hostBlock, length - start);

        if (beforeCall)
            beforeCall (start);

        fill (buffer, signal, start, count);
        engine.process (channels, channels, buffer, firstPosition < 0 ? firstPosition : firstPosition + start, forceBypass);

        for (int c = 0; c < channels; ++c)
            std::copy_n (buffer.getReadPointer (c), count, out[static_cast<std::size_t> (c)].begin() + start);
    }

    return out;
}

inline juce::AudioBuffer<float> asBufferOf (const Signal<float>& signal)
{
    juce::AudioBuffer<float> buffer;
    fill (buffer, signal, 0, static_cast<int> (signal[0].size()));
    return buffer;
}

// Samples from to to of every channel.
inline Signal<float> slice (const Signal<float>& signal, std::size_t from, std::size_t to)
{
    Signal<float> part;

    for (const auto& channel : signal)
        part.emplace_back (channel.begin() + static_cast<std::ptrdiff_t> (from), channel.begin() + static_cast<std::ptrdiff_t> (to));

    return part;
}

// The largest true peak of a signal in dBTP, measured by the reference meter.
inline float truePeakDb (const Signal<float>& signal, double sampleRate = rate)
{
    const auto channels = static_cast<unsigned> (signal.size());
    auto* state = ebur128_init (channels, static_cast<unsigned long> (sampleRate), EBUR128_MODE_TRUE_PEAK);
    std::vector<float> interleaved (signal[0].size() * channels);

    for (std::size_t i = 0; i < signal[0].size(); ++i)
        for (unsigned c = 0; c < channels; ++c)
            interleaved[i * channels + c] = signal[c][i];

    ebur128_add_frames_float (state, interleaved.data(), signal[0].size());
    auto peak = 0.0;

    for (unsigned c = 0; c < channels; ++c)
    {
        double channelPeak = 0.0;
        ebur128_true_peak (state, c, &channelPeak);
        peak = std::max (peak, channelPeak);
    }

    ebur128_destroy (&state);
    return static_cast<float> (20.0 * std::log10 (peak));
}
} // namespace
