// The engine's means over a timeline for the self-tests, and its text dump of the loudness
// type's timeline.
#include "LoudnessTestEngine.h"
#include "ScopedTempFolder.h"

#include "engine/LoudnessDistributionType.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One channel; Momentary's source range -40 to -10 carried onto the target range -36 to -34.
void placeMomentary (Loudness& engine)
{
    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_SOURCE, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
    engine.prepareToPlay (1, 1, true, 44100.0);
    ASSERT_TRUE (engine.hasRangeCaches());
    engine.getSourceRanges().setMin (LOUDNESS_TYPE_MOMENTARY, -40.0f);
    engine.getSourceRanges().setMax (LOUDNESS_TYPE_MOMENTARY, -10.0f);
    engine.getDistributionRanges().setMin (LOUDNESS_TYPE_MOMENTARY, -36.0f);
    engine.getDistributionRanges().setMax (LOUDNESS_TYPE_MOMENTARY, -34.0f);
}

void setEntry (LoudnessTimeline& timeline, int block, MeasurementType type, int channel, float source, float normal,
               float target, float output)
{
    auto& values = timeline.entryAt (block, type, channel).values;
    values[LoudnessTimelineEntry::source] = source;
    values[LoudnessTimelineEntry::normal] = normal;
    values[LoudnessTimelineEntry::target] = target;
    values[LoudnessTimelineEntry::output] = output;
}
} // namespace

// The pass a file read runs counts only finite values; the one over another engine's timeline
// counts NaN too. Both leave out the infinities and give minus infinity for nothing counted.
TEST (LoudnessTimelineStatistics, TheSinglePassCountsOnlyFiniteValues)
{
    SettledTestEngine engine;
    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.allocate (2, 3));
    setEntry (timeline, 0, LOUDNESS_TYPE_RMS, 1, -20.0f, 0.0f, -21.0f, NAN);
    setEntry (timeline, 1, LOUDNESS_TYPE_RMS, 1, NAN, 0.0f, -INFINITY, -30.0f);
    setEntry (timeline, 2, LOUDNESS_TYPE_RMS, 1, -30.0f, 0.0f, -23.0f, -10.0f);

    Loudness::TypeMeans source, target, output;
    engine.collectTypeStatisticsSingle (timeline, source, target, output);
    EXPECT_FLOAT_EQ (source[LOUDNESS_TYPE_RMS][1], -25.0f);
    EXPECT_FLOAT_EQ (target[LOUDNESS_TYPE_RMS][1], -22.0f);
    EXPECT_FLOAT_EQ (output[LOUDNESS_TYPE_RMS][1], -20.0f);
    EXPECT_TRUE (std::isinf (source[LOUDNESS_TYPE_RMS][0]));
    EXPECT_EQ (source.size(), 12u);
    EXPECT_EQ (source[LOUDNESS_TYPE_RMS_LINKED].size(), 1u);

    engine.collectTypeStatistics (timeline, source, target, output);
    EXPECT_TRUE (std::isnan (source[LOUDNESS_TYPE_RMS][1]));
    EXPECT_FLOAT_EQ (target[LOUDNESS_TYPE_RMS][1], -22.0f);
    EXPECT_TRUE (std::isnan (output[LOUDNESS_TYPE_RMS][1]));
}

// One line per block of the loudness type, with the target the engine places the block at (none
// for a block without a place in the distribution); without an engine the stored target.
TEST (LoudnessTimelineStatistics, TheDumpWritesTheLoudnessTypesBlocksWithTheEnginesTargets)
{
    SettledTestEngine engine;
    placeMomentary (engine);
    {
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        auto& timeline = engine.getTimeline();
        ASSERT_TRUE (timeline.allocate (1, 2));
        setEntry (timeline, 0, LOUDNESS_TYPE_MOMENTARY, 0, -25.0f, 0.5f, -1.0f, -20.5f);
        setEntry (timeline, 1, LOUDNESS_TYPE_MOMENTARY, 0, -12.0f, -INFINITY, -2.0f, -11.0f);
        setEntry (timeline, 0, LOUDNESS_TYPE_SHORT_TERM, 0, -50.0f, 0.5f, -50.0f, -50.0f);
    }

    const ScopedTempFolder folder ("timeline-dump");
    const auto stem = folder.file ("momentary");
    stem.withFileExtension ("csv").replaceWithText ("an older dump, longer than the new one\n\n\n\n\n\n\n\n\n");
    ASSERT_TRUE (engine.dumpTimelineCsv (stem.getFullPathName()));
    EXPECT_EQ (folder.file ("momentary.csv").loadFileAsString(),
               "0,-25.000000,-35.000000,-20.500000,0.000000,0.000000\n"
               "1,-12.000000,-inf,-11.000000,0.000000,0.000000\n");

    const auto plain = folder.file ("plain.csv");
    ASSERT_TRUE (engine.getTimeline().writeCsv (plain, LOUDNESS_TYPE_MOMENTARY, nullptr));
    EXPECT_EQ (plain.loadFileAsString(),
               "0,-25.000000,-1.000000,-20.500000,0.000000,0.000000\n"
               "1,-12.000000,-2.000000,-11.000000,0.000000,0.000000\n");

    EXPECT_FALSE (engine.dumpTimelineCsv (folder.file ("missing").getChildFile ("momentary").getFullPathName()));
}
