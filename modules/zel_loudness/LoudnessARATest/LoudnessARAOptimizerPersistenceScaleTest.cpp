// "Optimizer persistence 5/30/120 minute scale": the analysis an audio source keeps in the document
// archive stays within two floats per timeline entry plus 1 MiB and restores to its number of
// blocks, up to a two-hour stereo recording. How long encoding and restoring take is measured by
// bench/AnalysisPersistenceBench.cpp: a bound on time here fails the run on a loaded machine.
#include "LoudnessARATest/ARAPersistenceSupport.h"

#include "LoudnessTest/LoudnessTestTimelines.h"
#include "engine/LoudnessARAAnalysisPersistenceFeature.h"

#include <cstdint>
#include <mutex>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int channelCount = 2;
constexpr int blockSize = 1024;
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
            const std::lock_guard<std::shared_mutex> lock (loudness.getTimelineMutex());
            auto& timeline = loudness.getTimeline();
            ARA_TEST_EXPECT (timeline.initialize (channelCount, blockCount), "timeline.initialize(channelCount, blockCount)");
            LoudnessTestTimelines::fillMeasured (timeline, blockCount);
            rawTimelineBytes = static_cast<std::int64_t> (timeline.getStride()) * blockCount * 8;
        }
        loudness.setOptimizationState (Loudness::OPTIMIZATION_STATE_OPTIMIZED);

        juce::MemoryBlock stateData;
        ARA_TEST_EXPECT (loudness.withARAAnalysisPersistenceFeature().createState (stateData, sampleRate, sampleCount, channelCount),
                         "loudness.withARAAnalysisPersistenceFeature().createState(stateData, sampleRate, sampleCount, channelCount)");

        ARA_TEST_EXPECT (loudness.withARAAnalysisPersistenceFeature().restoreState (stateData, sampleRate, sampleCount, channelCount),
                         "loudness.withARAAnalysisPersistenceFeature().restoreState(stateData, sampleRate, sampleCount, channelCount)");

        ARA_TEST_EXPECT (stateData.getSize() <= static_cast<size_t> (rawTimelineBytes + 1024 * 1024),
                         "stateData.getSize() <= static_cast<size_t>(rawTimelineBytes + 1024 * 1024)");
        ARA_TEST_EXPECT (loudness.isOptimized(), "loudness.isOptimized()");

        const std::lock_guard<std::shared_mutex> lock (loudness.getTimelineMutex());
        ARA_TEST_EXPECT (loudness.getTimeline().getBlockCount() == blockCount,
                         "lockedTimeline->timelineMeasurements.getBlockCount() == blockCount");
    }
}
