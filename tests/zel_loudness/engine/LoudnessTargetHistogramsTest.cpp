/*
 * Tests the building of target histograms from measured ones. The fixture holds the histograms,
 * the range caches and the settings; a test writes ranges and measured counts, gets a builder for
 * one distribution type, runs it and reads the target counts back from the same histograms. The
 * rules checked are how entries inside the source range are spread over the target range, what
 * becomes of those below and above it, and which types and channels a call rebuilds.
 */
#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessDistribution.h"
#include "engine/LoudnessDistributionType.h"
#include "engine/LoudnessHistograms.h"
#include "engine/LoudnessOptimizationState.h"
#include "engine/LoudnessResults.h"
#include "engine/LoudnessTargetHistograms.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// Indices of the measured and the target histogram within one channel and type; the recording and
// enable flags use the same numbering.
constexpr int measured = 0;
constexpr int target = 2;
constexpr auto type = LOUDNESS_TYPE_MOMENTARY;

// Histograms of 1 dB bins from -70 (bin 0) for two channels, and the range caches they are
// built against; the target range comes from the distribution range cache ("Min/Max").
class LoudnessTargetHistogramBuild : public testing::Test
{
protected:
    LoudnessTargetHistogramBuild()
    {
        histograms.configure (2, LoudnessHistogramFlags::all(), -70.0f, 20.0f, 1.0f);
        // The rows must exist before setRanges writes to rows 0 and 1.
        ranges.resizeRangeRows (2);
        settings.ranges.distributionRangeType = 0;
        settings.ranges.loudnessType = type;
    }

    // With 1 dB bins from -70, a level of -40 falls in bin 30. The tests pass whole levels from
    // -70 up, so the cast has no fraction to drop.
    static int binOf (float level) { return static_cast<int> (level + 70.0f); }

    void setRanges (float sourceMin, float sourceMax, float targetMin, float targetMax, MeasurementType t = type)
    {
        for (int row = 0; row < 2; ++row)
        {
            ranges.getSourceRanges().setMinFrom (t, row, sourceMin);
            ranges.getSourceRanges().setMaxFrom (t, row, sourceMax);
        }

        // The target range is set once per type, while the source range above is set for each
        // channel's row.
        ranges.getDistributionRanges().setMin (t, targetMin);
        ranges.getDistributionRanges().setMax (t, targetMax);
    }

    void setMeasured (float level, int count, int channel = 0, MeasurementType t = type)
    {
        // Replaces the count and does not add to it: the reference test later brings a bin from
        // 101 back to 100 this way.
        histograms.setBinCount (channel, t, measured, binOf (level), count);
    }

    int targetAt (float level, int channel = 0, MeasurementType t = type) const
    {
        return histograms.binCountAt (channel, t, target, binOf (level));
    }

    // Target entries in [from, to) dB.
    std::int64_t targetSum (float from, float to, int channel = 0) const
    {
        std::int64_t sum = 0;
        // Stepping by 1.0f is exact for whole levels of this size, so the end is neither missed
        // nor counted twice.
        for (auto level = from; level < to; level += 1.0f)
            sum += targetAt (level, channel);
        return sum;
    }

    LoudnessTargetHistograms builder (int distributionType, int lowLevelType = LoudnessBlockTarget::lowLevelMakeup)
    {
        // The settings stay in the fixture between calls. A call without the second argument
        // therefore goes back to makeup, even after a build with another low-level type.
        settings.ranges.distributionType = distributionType;
        settings.lowLevelType = lowLevelType;
        return LoudnessTargetHistograms (histograms, ranges, model, settings);
    }

    LoudnessHistograms histograms;
    LoudnessOptimizationState ranges;
    LoudnessDistribution model { nullptr, nullptr };
    LoudnessTargetHistograms::Settings settings;
};

TEST_F (LoudnessTargetHistogramBuild, UniformSpreadsTheSourceEntriesEvenlyOverTheTargetRange)
{
    // 1000 entries in the source range -40..-30, a target range of 20 bins.
    setRanges (-40.0f, -30.0f, -50.0f, -30.0f);
    for (float level = -40.0f; level < -30.0f; level += 1.0f)
        setMeasured (level, 100);

    // 1000 entries over 20 bins make 50 in each.
    builder (LOUDNESS_DISTRIBUTION_UNIFORM).updateTypeTarget (0, type);

    for (float level = -50.0f; level < -30.0f; level += 1.0f)
        EXPECT_EQ (50, targetAt (level)) << level;

    EXPECT_EQ (0, targetAt (-51.0f));
    EXPECT_EQ (0, targetAt (-30.0f));
    // The total covers the whole target histogram, so 1000 also rules out stray entries outside
    // the range.
    EXPECT_EQ (1000, histograms.totalCount (0, type, target));
}

TEST_F (LoudnessTargetHistogramBuild, NormalFollowsTheDensitySymmetricallyAndLosesOnlyTruncation)
{
    setRanges (-40.0f, -30.0f, -50.0f, -30.0f);
    for (float level = -40.0f; level < -30.0f; level += 1.0f)
        setMeasured (level, 100);

    builder (LOUDNESS_DISTRIBUTION_NORMAL).updateTypeTarget (0, type);

    // Bin k's lower edge lies at -1 + k / 10 of the range: bins k and 20 - k mirror each other.
    for (int k = 1; k < 10; ++k)
    {
        // For k = 3 these are the bins at -47 and -33. Bin 0 has no partner, as bin 20 already
        // lies outside the range.
        EXPECT_EQ (targetAt (-50.0f + k), targetAt (-30.0f - k)) << k;
        EXPECT_LT (targetAt (-50.0f + k - 1), targetAt (-50.0f + k)) << "rising towards the middle, " << k;
    }

    const auto inside = targetSum (-50.0f, -30.0f);
    EXPECT_LE (inside, 1000);
    // The bound is 975: up to 20 entries lost by truncation in 20 bins, and 5 more as a margin.
    EXPECT_GE (inside, 1000 - 20 - 5) << "each bin truncates less than one entry";
}

TEST_F (LoudnessTargetHistogramBuild, SourceDistributionStretchedOverTwiceTheWidthKeepsExactlyN)
{
    // Source bin j (-40 + j) holds 10 (j + 1) entries: 550 in all; the entries below the
    // source range count for none of its fractions.
    setRanges (-40.0f, -30.0f, -50.0f, -30.0f);
    for (int j = 0; j < 10; ++j)
        setMeasured (-40.0f + j, 10 * (j + 1));
    // If these 33 entries counted for the fractions, the bins below would no longer come out at
    // exact halves.
    setMeasured (-55.0f, 33);

    builder (LOUDNESS_DISTRIBUTION_SOURCE).updateTypeTarget (0, type);

    for (int j = 0; j < 10; ++j)
    {
        // Each source bin covers two target bins and gives half its entries to each: for j = 3, 40
        // entries become 20 at -44 and 20 at -43.
        EXPECT_EQ (5 * (j + 1), targetAt (-50.0f + 2 * j)) << j;
        EXPECT_EQ (5 * (j + 1), targetAt (-49.0f + 2 * j)) << j;
    }

    EXPECT_EQ (550, targetSum (-50.0f, -30.0f));
}

TEST_F (LoudnessTargetHistogramBuild, ReferenceDistributionWithAndWithoutValuesForTheType)
{
    setRanges (-40.0f, -30.0f, -50.0f, -30.0f);
    for (float level = -40.0f; level < -30.0f; level += 1.0f)
        setMeasured (level, 100);
    // 1001 entries over 20 bins are 50.05 each. Rounding every bin by itself would give 1000;
    // cumulative rounding puts the odd entry in one bin and keeps the total.
    setMeasured (-40.0f, 101);

    // No values for the type: a uniform spread by cumulative rounding.
    LoudnessResults reference;
    // The settings hold a bare pointer to this local record, so it has to outlive the builds that
    // use it.
    settings.reference = &reference;
    builder (LOUDNESS_DISTRIBUTION_REFERENCE).updateTypeTarget (0, type);

    for (float level = -50.0f; level < -30.0f; level += 1.0f)
    {
        const auto count = targetAt (level);
        EXPECT_TRUE (count == 50 || count == 51) << level << ": " << count;
    }

    EXPECT_EQ (1001, targetSum (-50.0f, -30.0f));

    // Half of the reference lies below 0.6, a quarter each below 0.9 and 1.
    reference.normalised[type] = { 0.1f, 0.1f, 0.6f, 0.9f };
    reference.ready[type] = 1;
    setMeasured (-40.0f, 100);
    builder (LOUDNESS_DISTRIBUTION_REFERENCE).updateTypeTarget (0, type);

    for (float level = -50.0f; level < -30.0f; level += 1.0f)
    {
        // A value v lands at -50 + 20 v, and each of the four carries 250 entries: 0.1 twice gives
        // 500 at -48, 0.6 gives 250 at -38 and 0.9 gives 250 at -32.
        const auto expected = level == -48.0f ? 500 : level == -38.0f || level == -32.0f ? 250 : 0;
        EXPECT_EQ (expected, targetAt (level)) << level;
    }

    // Without a reference record at all the spread is the same as without values.
    settings.reference = nullptr;
    builder (LOUDNESS_DISTRIBUTION_REFERENCE).updateTypeTarget (0, type);
    // This bin held 500 in the build before, so 50 shows that the old reference no longer has a
    // part.
    EXPECT_EQ (50, targetAt (-48.0f));
}

TEST_F (LoudnessTargetHistogramBuild, MakeupMovesTheLowLevelsAndTheHighLevelsFollowTheTop)
{
    // The target range lies 6 dB above the source range.
    setRanges (-40.0f, -30.0f, -34.0f, -24.0f);
    for (float level = -40.0f; level < -30.0f; level += 1.0f)
        setMeasured (level, 100);
    setMeasured (-45.0f, 7);
    setMeasured (-42.0f, 9);
    setMeasured (-25.0f, 4);

    builder (LOUDNESS_DISTRIBUTION_UNIFORM).updateTypeTarget (0, type);

    // Entries outside the source range keep their counts and move by the 6 dB between the ranges:
    // -45 to -39, -42 to -36 and -25 to -19.
    EXPECT_EQ (7, targetAt (-39.0f));
    EXPECT_EQ (9, targetAt (-36.0f));
    EXPECT_EQ (4, targetAt (-19.0f));
    EXPECT_EQ (100, targetAt (-34.0f));
    EXPECT_EQ (16, targetSum (-70.0f, -34.0f)) << "nothing else below the target range";
    EXPECT_EQ (4, targetSum (-24.0f, 21.0f)) << "nothing else above it";
    // 1000 from inside the range plus 7, 9 and 4 from outside: no entry is lost.
    EXPECT_EQ (1020, histograms.totalCount (0, type, target));
}

TEST_F (LoudnessTargetHistogramBuild, OtherLowLevelTypesLeaveNothingBelowTheTargetRange)
{
    setRanges (-40.0f, -30.0f, -34.0f, -24.0f);
    for (float level = -40.0f; level < -30.0f; level += 1.0f)
        setMeasured (level, 100);
    setMeasured (-45.0f, 7);
    setMeasured (-25.0f, 4);

    for (const auto lowLevel : { LoudnessBlockTarget::lowLevelHold, LoudnessBlockTarget::lowLevelBypass,
                                 LoudnessBlockTarget::lowLevelGate })
    {
        // A makeup build first, whose low bins a rebuild must not leave behind.
        builder (LOUDNESS_DISTRIBUTION_UNIFORM).updateTypeTarget (0, type);
        // Shows that there really is something to clear; without it the zero below could pass for
        // the wrong reason.
        ASSERT_EQ (7, targetAt (-39.0f));

        builder (LOUDNESS_DISTRIBUTION_UNIFORM, lowLevel).updateTypeTarget (0, type);
        EXPECT_EQ (0, targetSum (-70.0f, -34.0f)) << "low-level type " << lowLevel;
        EXPECT_EQ (1000, targetSum (-34.0f, -24.0f)) << "low-level type " << lowLevel;
        EXPECT_EQ (4, targetAt (-19.0f)) << "low-level type " << lowLevel;
        // The 7 low entries are dropped, while the 4 above the source range still move up, so 1004
        // remain.
        EXPECT_EQ (1004, histograms.totalCount (0, type, target)) << "low-level type " << lowLevel;
    }
}

TEST_F (LoudnessTargetHistogramBuild, EmptyOrDegenerateRangesWriteNoTargetEntriesInside)
{
    setMeasured (-35.0f, 40);

    // A target range of no width, and a source range that holds no entries.
    setRanges (-40.0f, -30.0f, -30.0f, -30.0f);
    builder (LOUDNESS_DISTRIBUTION_SOURCE).updateTypeTarget (0, type);
    EXPECT_EQ (0, histograms.totalCount (0, type, target));

    // The 40 entries at -35 now lie below the source range, where makeup may still place them
    // below the target range. Hence only the inside is summed, not the total.
    setRanges (-20.0f, -10.0f, -50.0f, -30.0f);
    for (const auto distribution : { 0, 1, 2, 3 })
    {
        builder (distribution).updateTypeTarget (0, type);
        EXPECT_EQ (0, targetSum (-50.0f, -30.0f)) << "distribution " << distribution;
    }
}

//==================================================================================================
TEST_F (LoudnessTargetHistogramBuild, TypeAndChannelSelections)
{
    setRanges (-40.0f, -30.0f, -50.0f, -30.0f);
    setRanges (-40.0f, -30.0f, -50.0f, -30.0f, LOUDNESS_TYPE_SHORT_TERM_LINKED);

    // 200 entries over the 20 target bins make 10 in each, the count that marks a rebuilt channel
    // below.
    for (int channel = 0; channel < 2; ++channel)
        setMeasured (-35.0f, 200, channel);
    setMeasured (-35.0f, 200, 0, LOUDNESS_TYPE_SHORT_TERM_LINKED);

    auto build = builder (LOUDNESS_DISTRIBUTION_UNIFORM);

    build.updateTypeLevelsForChannel (1, type);
    EXPECT_EQ (0, targetAt (-40.0f, 0));
    EXPECT_EQ (10, targetAt (-40.0f, 1));
    EXPECT_EQ (0, targetAt (-40.0f, 0, LOUDNESS_TYPE_SHORT_TERM_LINKED));

    // A linked type is rebuilt for every channel at once.
    build.updateTypeLevelsForChannel (1, LOUDNESS_TYPE_SHORT_TERM_LINKED);
    // Channel 1 was asked for, yet channel 0 is filled.
    EXPECT_EQ (10, targetAt (-40.0f, 0, LOUDNESS_TYPE_SHORT_TERM_LINKED));

    build.updateTypeLevels (type);
    EXPECT_EQ (10, targetAt (-40.0f, 0));

    EXPECT_TRUE (histograms.isRecording (measured));
    // Besides building, this call ends the recording of histograms 0 to 2 and leaves histogram 3
    // recording.
    build.updateAllTypeLevels();
    EXPECT_FALSE (histograms.isRecording (0));
    EXPECT_FALSE (histograms.isRecording (1));
    EXPECT_FALSE (histograms.isRecording (2));
    EXPECT_TRUE (histograms.isRecording (3));
}

TEST_F (LoudnessTargetHistogramBuild, TypesWhoseMeasuredHistogramIsDisabledAreSkipped)
{
    auto flags = LoudnessHistogramFlags::all();
    flags.values[measured] = 0;
    histograms.configure (1, flags, -70.0f, 20.0f, 1.0f);
    setRanges (-40.0f, -30.0f, -50.0f, -30.0f);
    // A marker outside the target range: a skipped build leaves the 3 in place, while a real one
    // clears it.
    histograms.setBinCount (0, type, target, binOf (-60.0f), 3);

    builder (LOUDNESS_DISTRIBUTION_UNIFORM).updateTypeLevels (LOUDNESS_TYPE_AUTO);
    EXPECT_EQ (3, targetAt (-60.0f));

    // Called directly it still rebuilds, from a measured histogram that reads as empty.
    builder (LOUDNESS_DISTRIBUTION_UNIFORM).updateTypeTarget (0, type);
    EXPECT_EQ (0, targetAt (-60.0f));
}
} // namespace
