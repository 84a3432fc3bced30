// Times how long block processing sits out an optimisation's copy and write-back: an hour (or
// the given number of minutes) of 1 ms blocks of stereo momentary levels is written into an
// engine's timeline and optimised, once with the job's mutex slices as the engine sets them and
// once with one slice longer than the whole job, while another thread processes 1 ms blocks on
// the engine at a callback's pace. Prints one JSON object:
//
//   zel_optimization_slice_bench [minutes]
//
// Per run: "slices" the job held the mutexes for, "longestHoldMicroseconds" the most processor
// time the job spent in one of them, "longestCallMicroseconds" the longest process call as the
// processing thread's clock saw it (scheduling included), "mostSlicesWaited" and
// "waitingBlocksPassedOver" as the engine counted them, "calls" made during the optimisation and
// "seconds" the optimisation took. The levels are seeded noise between -50 and -10 LUFS on
// channel 0 and silence on channel 1. The settings folder is a temporary one, so that the user's
// settings neither change nor shape the result.

#include "BenchSupport.h"
#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{
using bench::number;
constexpr int defaultMinutes = 60;
constexpr int maxMinutes = 180;
constexpr int blocksPerMinute = 60 * 1000;

struct Run
{
    std::int64_t slices = 0;
    std::int64_t mostSlicesWaited = 0;
    std::int64_t passedOver = 0;
    std::int64_t calls = 0;
    std::chrono::nanoseconds longestHold {};
    std::chrono::nanoseconds longestCall {};
    double seconds = 0.0;
    bool ok = false;
};

// Engine settings the optimisation reads: a plain distribution of the momentary type, one type.
std::unique_ptr<Loudness> analysedEngine (int blocks)
{
    auto engine = std::make_unique<Loudness>();
    engine->prepareStereo (bench::sampleRate);
    engine->setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, 0, true);
    engine->setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, true);
    engine->setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, false, true);

    const std::lock_guard<std::shared_mutex> timelineLock (engine->getTimelineMutex());
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (engine->getHistogramMutex());
    auto& table = engine->getTimeline();

    if (! table.initialize (2, blocks))
        return {};

    constexpr float inf = std::numeric_limits<float>::infinity();
    juce::Random random (2024);

    for (int block = 0; block < blocks; ++block)
    {
        const float measured[] = { -50.0f + 40.0f * random.nextFloat(), -inf, -inf, -inf };
        const float silent[] = { -inf, -inf, -inf, -inf };
        table.storeAllValues (engine->getHistory().getAnalysisSet(), block, LOUDNESS_TYPE_MOMENTARY, 0, measured);
        table.storeAllValues (engine->getHistory().getAnalysisSet(), block, LOUDNESS_TYPE_MOMENTARY, 1, silent);
    }

    return engine;
}

Run optimise (int blocks, bool undivided)
{
    Run run;
    const auto engine = analysedEngine (blocks);

    if (engine == nullptr)
        return run;

    if (undivided)
        engine->setAnalysisLockSlice (std::chrono::hours (1));

    std::atomic<bool> stop { false };
    std::atomic<bool> measuring { false };
    std::atomic<std::int64_t> calls { 0 };
    std::chrono::nanoseconds longestCall {};

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 48);
        std::int64_t position = 0;

        // A callback's pace: 1 ms of audio, then the rest of the period elsewhere.
        while (! stop.load())
        {
            buffer.clear();
            const auto start = std::chrono::steady_clock::now();
            engine->process (2, 2, buffer, position);
            const auto took = std::chrono::steady_clock::now() - start;

            if (measuring.load())
                longestCall = std::max (longestCall, std::chrono::duration_cast<std::chrono::nanoseconds> (took));

            position += buffer.getNumSamples();
            ++calls;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    while (calls.load() < 100)
        std::this_thread::yield();

    const auto callsBefore = calls.load();
    const auto passedOverBefore = engine->getWaitingBlocksPassedOver();
    engine->resetLongestAnalysisLockHold();
    engine->resetMostAnalysisSlicesWaited();
    measuring.store (true);
    const auto start = std::chrono::steady_clock::now();
    run.ok = engine->startOptimizing (true, false);
    run.seconds = bench::secondsSince (start);
    measuring.store (false);
    run.calls = calls.load() - callsBefore;
    stop.store (true);
    audio.join();

    run.slices = engine->getAnalysisLockSlices();
    run.longestHold = engine->getLongestAnalysisLockHold();
    run.mostSlicesWaited = engine->getMostAnalysisSlicesWaited();
    run.passedOver = engine->getWaitingBlocksPassedOver() - passedOverBefore;
    run.longestCall = longestCall;
    return run;
}

double microseconds (std::chrono::nanoseconds time)
{
    return std::chrono::duration<double, std::micro> (time).count();
}

std::string report (const Run& run)
{
    return "{\"slices\": " + std::to_string (run.slices) + ", \"longestHoldMicroseconds\": "
           + number (microseconds (run.longestHold)) + ", \"longestCallMicroseconds\": "
           + number (microseconds (run.longestCall)) + ", \"mostSlicesWaited\": " + std::to_string (run.mostSlicesWaited)
           + ", \"waitingBlocksPassedOver\": " + std::to_string (run.passedOver) + ", \"calls\": "
           + std::to_string (run.calls) + ", \"seconds\": " + number (run.seconds) + "}";
}

} // namespace

int main (int argc, char** argv)
{
    auto minutes = defaultMinutes;

    if (argc > 2 || (argc == 2 && ! bench::parseSeconds (argv[1], maxMinutes, minutes)))
    {
        std::cerr << "usage: zel_optimization_slice_bench [minutes, 1 to " << maxMinutes << "]\n";
        return 1;
    }

    return bench::runInTemporaryHome ("zel_optimization_slice_bench", [&]
    {
        auto result = 1;
        const auto blocks = minutes * blocksPerMinute;
        const auto sliced = optimise (blocks, false);
        const auto undivided = optimise (blocks, true);

        if (! sliced.ok || ! undivided.ok)
        {
            std::cerr << "zel_optimization_slice_bench: the optimisation failed\n";
        }
        else
        {
            std::cout << "{\"minutes\": " << minutes << ", \"blocks\": " << blocks << ", \"sliced\": " << report (sliced)
                      << ", \"undivided\": " << report (undivided) << "}\n";
            result = 0;
        }

        return result;
    });
}
