// "Optimizer persistence 5/30/120 minute scale": the analysis an audio source keeps in the document
// archive stays within two floats per timeline entry plus 1 MiB, and encodes and restores in time
// linear in the recording's length, up to a two-hour stereo recording.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "LoudnessTest/LoudnessTestTimelines.h"
#include "PluginTests/PluginTestInstrumentation.h"
#include "engine/LoudnessARAAnalysisPersistenceFeature.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int channelCount = 2;
constexpr int blockSize = 1024;

std::int64_t millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

void LoudnessARATest::runARAOptimizerPersistencePerformanceTest()
{
    Loudness loudness;
    loudness.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    loudness.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, static_cast<float> (blockSize));
    prepareARATestEngine (loudness, juce::AudioChannelSet::stereo(), blockSize, sampleRate);

    for (const int minutes : { 5, 30, 120 })
    {
        const std::int64_t sampleCount = static_cast<std::int64_t> (minutes) * 2880000;
        const auto blockCount = static_cast<int> ((sampleCount + blockSize - 1) / blockSize);

        loudness.resetMeters();
        std::int64_t rawTimelineBytes = 0;
        {
            const std::lock_guard<std::mutex> lock (loudness.getTimelineMutex());
            auto& timeline = loudness.getTimeline();
            ARA_TEST_EXPECT (timeline.initialize (channelCount, blockCount), "timeline.initialize(channelCount, blockCount)");
            LoudnessTestTimelines::fillMeasured (timeline, blockCount);
            rawTimelineBytes = static_cast<std::int64_t> (timeline.getStride()) * blockCount * 8;
        }
        loudness.setOptimizationState (Loudness::OPTIMIZATION_STATE_OPTIMIZED);

        juce::MemoryBlock stateData;
        const auto encodeStart = std::chrono::steady_clock::now();
        ARA_TEST_EXPECT (loudness.withARAAnalysisPersistenceFeature().createState (stateData, sampleRate, sampleCount, channelCount),
                         "loudness.withARAAnalysisPersistenceFeature().createState(stateData, sampleRate, sampleCount, channelCount)");
        const auto encodeMs = millisecondsSince (encodeStart);

        const auto restoreStart = std::chrono::steady_clock::now();
        ARA_TEST_EXPECT (loudness.withARAAnalysisPersistenceFeature().restoreState (stateData, sampleRate, sampleCount, channelCount),
                         "loudness.withARAAnalysisPersistenceFeature().restoreState(stateData, sampleRate, sampleCount, channelCount)");
        const auto restoreMs = millisecondsSince (restoreStart);

        ARA_TEST_EXPECT (stateData.getSize() <= static_cast<size_t> (rawTimelineBytes + 1024 * 1024),
                         "stateData.getSize() <= static_cast<size_t>(rawTimelineBytes + 1024 * 1024)");
        ARA_TEST_EXPECT (loudness.isOptimized(), "loudness.isOptimized()");

        const std::int64_t encodeBoundMs = (25 * minutes + 250) * instrumentedSlowdown;
        const std::int64_t restoreBoundMs = (30 * minutes + 250) * instrumentedSlowdown;
        ARA_TEST_EXPECT (encodeMs <= encodeBoundMs && restoreMs <= restoreBoundMs,
                         std::to_string (minutes) + " min: raw=" + std::to_string (rawTimelineBytes) + " bytes, archive="
                             + std::to_string (stateData.getSize()) + " bytes, encode=" + std::to_string (encodeMs) + "/"
                             + std::to_string (encodeBoundMs) + " ms, restore=" + std::to_string (restoreMs) + "/"
                             + std::to_string (restoreBoundMs) + " ms");

        const std::lock_guard<std::mutex> lock (loudness.getTimelineMutex());
        ARA_TEST_EXPECT (loudness.getTimeline().getBlockCount() == blockCount,
                         "lockedTimeline->timelineMeasurements.getBlockCount() == blockCount");
    }
}
