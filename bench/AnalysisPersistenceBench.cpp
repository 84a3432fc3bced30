// Times the stored analysis of an ARA audio source: for full timelines of 48 kHz stereo audio of
// the given lengths in minutes (5, 30 and 120 without arguments), filled with realistic,
// non-constant values, it encodes the engine's analysis into a payload and restores it into the
// same engine, and prints one JSON object:
//
//   zel_analysis_persistence_bench [minutes...]
//
// Per length: the raw size of the stored values (two floats per timeline entry), the payload's
// size, the encode and restore times in milliseconds (each the best of three runs, and the worst),
// and the process's peak resident memory once that length was done (lengths run in the order
// given, so with ascending lengths each figure is that length's peak). Lengths are whole minutes
// from 1 to 240. The settings folder is a temporary one.

#include "BenchSupport.h"
#include "LoudnessTest/LoudnessTestTimelines.h"
#include "engine/Loudness.h"
#include "engine/LoudnessARAAnalysisPersistenceFeature.h"
#include "params/PluginParameterIndex.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace
{
using bench::channels;
using bench::number;
using bench::sampleRate;
using bench::secondsSince;
constexpr int blockSize = 1024;
constexpr int maxMinutes = 240;
constexpr int runs = 3;

struct Result
{
    int minutes = 0;
    std::int64_t rawBytes = 0;
    std::size_t payloadBytes = 0;
    double encodeBest = 0.0, encodeWorst = 0.0, restoreBest = 0.0, restoreWorst = 0.0;
    long peakResidentKiB = 0;
    bool ok = false;
};

Result measure (Loudness& engine, int minutes)
{
    Result result;
    result.minutes = minutes;
    const std::int64_t sampleCount = static_cast<std::int64_t> (minutes) * 60 * static_cast<std::int64_t> (sampleRate);
    const auto blockCount = static_cast<int> ((sampleCount + blockSize - 1) / blockSize);

    engine.resetMeters();
    {
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        auto& timeline = engine.getTimeline();
        if (! timeline.initialize (channels, blockCount))
            return result;
        LoudnessTestTimelines::fillMeasured (timeline, blockCount);
        result.rawBytes = static_cast<std::int64_t> (timeline.getStride()) * blockCount * 8;
    }
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);

    auto& persistence = engine.withARAAnalysisPersistenceFeature();

    for (int run = 0; run < runs; ++run)
    {
        juce::MemoryBlock payload;
        auto start = std::chrono::steady_clock::now();
        if (! persistence.createState (payload, sampleRate, sampleCount, channels))
            return result;
        const auto encode = secondsSince (start) * 1000.0;

        start = std::chrono::steady_clock::now();
        if (! persistence.restoreState (payload, sampleRate, sampleCount, channels))
            return result;
        const auto restore = secondsSince (start) * 1000.0;

        result.payloadBytes = payload.getSize();
        result.encodeBest = run == 0 ? encode : std::min (result.encodeBest, encode);
        result.encodeWorst = std::max (result.encodeWorst, encode);
        result.restoreBest = run == 0 ? restore : std::min (result.restoreBest, restore);
        result.restoreWorst = std::max (result.restoreWorst, restore);
    }

    result.peakResidentKiB = bench::peakResidentKiB();
    result.ok = true;
    return result;
}

std::string json (const Result& r)
{
    return "{\"minutes\": " + std::to_string (r.minutes) + ", \"rawBytes\": " + std::to_string (r.rawBytes)
           + ", \"payloadBytes\": " + std::to_string (r.payloadBytes) + ", \"encodeMs\": {\"best\": " + number (r.encodeBest)
           + ", \"worst\": " + number (r.encodeWorst) + "}, \"restoreMs\": {\"best\": " + number (r.restoreBest)
           + ", \"worst\": " + number (r.restoreWorst) + "}, \"peakResidentMiB\": " + number (r.peakResidentKiB / 1024.0) + "}";
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<int> lengths;

    for (int i = 1; i < argc; ++i)
    {
        int minutes = 0;
        if (! bench::parseSeconds (argv[i], maxMinutes, minutes))
        {
            std::cerr << "usage: zel_analysis_persistence_bench [minutes, 1 to " << maxMinutes << "]...\n";
            return 1;
        }
        lengths.push_back (minutes);
    }

    if (lengths.empty())
        lengths = { 5, 30, 120 };

    return bench::runInTemporaryHome ("zel_analysis_persistence_bench", [&]
    {
        auto result = 0;
        Loudness engine;
        engine.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        engine.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, static_cast<float> (blockSize));
        engine.setChannelSet (juce::AudioChannelSet::stereo());
        engine.setSampleRate (blockSize, channels, channels, sampleRate);
        engine.prepareToPlay (channels, channels, false, sampleRate);
        engine.notifyStateChanged();

        std::string lines;

        for (const auto minutes : lengths)
        {
            const auto measured = measure (engine, minutes);
            if (! measured.ok)
            {
                std::cerr << "zel_analysis_persistence_bench: the " << minutes << "-minute analysis did not encode and restore\n";
                result = 1;
                break;
            }
            lines += (lines.empty() ? "" : ", ") + json (measured);
        }

        if (result == 0)
            std::cout << "{\"sampleRate\": " << number (sampleRate) << ", \"channels\": " << channels << ", \"blockSize\": " << blockSize
                      << ", \"lengths\": [" << lines << "]}\n";

        return result;
    });
}
