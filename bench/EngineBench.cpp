// Times the engine's block processing on one core: ten minutes of stereo audio at 48 kHz,
// generated in memory, processed in place host block by host block through Loudness::process
// with the true-peak limiter on, and prints one JSON object:
//
//   zel_engine_bench [seconds]
//
// A length in whole seconds (1 to 3600) replaces the ten minutes, for profiling a shorter run.
//
// The audio is seeded white noise whose level steps every two seconds, with a second of silence
// every minute. Two runs, each on a fresh engine with its default parameters apart from the
// limiter (true peak, 6 dB of make-up, 5 ms look-ahead): "playback" processes the recording as a
// player does before it was analysed; "optimised" first analyses it (not timed) and then
// processes the optimised recording, with the limiter planning every block from the analysed
// peaks ahead. Only the process calls are timed; "realtime" is the audio's length divided by
// that time. The output's largest sample of each run is given as a check that audio came out.
// "libebur128" measures the same recording on the same core (integrated loudness, loudness range
// and true peak) in the same host blocks, interleaved outside the timing, and "ratio" is the
// optimised run's real-time factor divided by libebur128's.
// (libebur128's "largestSample" is the largest true peak it read.)
// The settings folder is a temporary one, so that the user's settings neither change nor shape
// the result.

#include "BenchSupport.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <ebur128.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using bench::channels;
using bench::number;
using bench::sampleRate;
using bench::secondsSince;
constexpr int hostBlock = 512;
constexpr int defaultSeconds = 600;
constexpr int maxSeconds = 3600;

struct Run
{
    double elapsed = 0.0;
    float largest = 0.0f;
    int blockSize = 0;
    bool ok = false;
};

Run process (const juce::AudioBuffer<float>& recording, bool optimised)
{
    Run run;
    auto engine = std::make_unique<Loudness>();
    engine->setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 1, false);
    engine->setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, false, false);
    engine->setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, -7.0f);
    engine->setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, -1.0f);
    engine->setFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, false, 5.0f);
    engine->setSampleRate (hostBlock, channels, channels, sampleRate);
    run.blockSize = engine->getBlockSizeSamples();

    if (optimised)
    {
        auto analysed = recording;

        if (! engine->fastAnalyze (analysed))
            return run;

        engine->setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    }

    engine->setPlaybackState (2);
    juce::AudioBuffer<float> block (channels, hostBlock);
    const auto samples = recording.getNumSamples();

    for (int position = 0; position < samples; position += hostBlock)
    {
        const auto count = std::min (hostBlock, samples - position);
        block.setSize (channels, count, false, false, true);

        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom (ch, 0, recording, ch, position, count);

        const auto start = std::chrono::steady_clock::now();
        engine->process (channels, channels, block, position);
        run.elapsed += secondsSince (start);

        run.largest = std::max (run.largest, block.getMagnitude (0, count));
    }

    run.ok = true;
    return run;
}

Run measureWithLibebur128 (const juce::AudioBuffer<float>& recording)
{
    Run run;
    auto* state = ebur128_init (channels, static_cast<unsigned long> (sampleRate),
                                EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);

    if (state == nullptr)
        return run;

    std::vector<float> interleaved (static_cast<std::size_t> (hostBlock * channels));
    const auto samples = recording.getNumSamples();
    run.ok = true;

    for (int position = 0; position < samples && run.ok; position += hostBlock)
    {
        const auto count = std::min (hostBlock, samples - position);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* in = recording.getReadPointer (ch, position);

            for (int i = 0; i < count; ++i)
                interleaved[static_cast<std::size_t> (i * channels + ch)] = in[i];
        }

        const auto start = std::chrono::steady_clock::now();
        run.ok = ebur128_add_frames_float (state, interleaved.data(), static_cast<std::size_t> (count)) == EBUR128_SUCCESS;
        run.elapsed += secondsSince (start);
    }

    // The readings count too: libebur128 gates and sorts when they are asked for.
    const auto start = std::chrono::steady_clock::now();
    double integrated = 0.0;
    double range = 0.0;
    run.ok = run.ok && ebur128_loudness_global (state, &integrated) == EBUR128_SUCCESS
             && ebur128_loudness_range (state, &range) == EBUR128_SUCCESS;

    for (int ch = 0; ch < channels && run.ok; ++ch)
    {
        double peak = 0.0;
        run.ok = ebur128_true_peak (state, static_cast<unsigned int> (ch), &peak) == EBUR128_SUCCESS;
        run.largest = std::max (run.largest, static_cast<float> (peak));
    }

    run.elapsed += secondsSince (start);
    ebur128_destroy (&state);
    return run;
}

std::string timing (const Run& run, int seconds)
{
    return "{\"elapsed\": " + number (run.elapsed) + ", \"realtime\": " + number (seconds / run.elapsed)
           + ", \"largestSample\": " + number (run.largest) + "}";
}

} // namespace

int main (int argc, char** argv)
{
    auto seconds = defaultSeconds;

    if (argc > 2 || (argc == 2 && ! bench::parseSeconds (argv[1], maxSeconds, seconds)))
    {
        std::cerr << "usage: zel_engine_bench [seconds, 1 to " << maxSeconds << "]\n";
        return 1;
    }

    return bench::runInTemporaryHome ("zel_engine_bench", [&]
    {
        auto result = 1;
        const auto recording = bench::generateProgramme (seconds);
        const auto playback = process (recording, false);
        const auto optimised = process (recording, true);
        const auto reference = measureWithLibebur128 (recording);

        if (! playback.ok || ! optimised.ok)
        {
            std::cerr << "zel_engine_bench: the analysis failed\n";
        }
        else if (! reference.ok)
        {
            std::cerr << "zel_engine_bench: libebur128 failed\n";
        }
        else
        {
            std::cout << "{\"seconds\": " << seconds << ", \"channels\": " << channels << ", \"sampleRate\": " << number (sampleRate)
                      << ", \"blockSize\": " << playback.blockSize << ", \"hostBlock\": " << hostBlock
                      << ", \"playback\": " << timing (playback, seconds) << ", \"optimised\": " << timing (optimised, seconds)
                      << ", \"libebur128\": " << timing (reference, seconds)
                      << ", \"ratio\": " << number (reference.elapsed / optimised.elapsed) << "}\n";
            result = 0;
        }

        return result;
    });
}
