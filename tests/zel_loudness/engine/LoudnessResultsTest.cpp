/*
 * Checks how measured levels become a distribution and how that distribution is queried. Levels
 * are collected from a timeline in ascending order, cut to a percentile span and mapped onto 0 to
 * 1, and a flag per type says whether the result counts as ready. Some tests feed single steps
 * with plain numbers, others run the steps together on a small timeline filled by a fixture.
 * Several queries take a second type that stands in when the first is automatic.
 */
#include "engine/LoudnessResults.h"

#include "engine/LoudnessTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();

using Floats = std::vector<float>;

void expectFloats (const Floats& actual, const Floats& expected)
{
    // Stops before the loop when the sizes differ, since actual[i] could then run past the end.
    // ASSERT leaves just this helper, so the calling test goes on.
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (actual[i], expected[i]) << "at " << i;
}

// A record whose type holds the given normalised list and counts as ready.
LoudnessResults recordWith (MeasurementType type, Floats normalised)
{
    LoudnessResults record;
    record.normalised[static_cast<size_t> (type)] = std::move (normalised);
    record.ready[static_cast<size_t> (type)] = 1;
    return record;
}
} // namespace

//==============================================================================
TEST (LoudnessResults, PercentileOfSortedInterpolates)
{
    struct Case
    {
        Floats list;
        float p;
        float expected;
    };

    // The position is p times the last index, and the value is interpolated between its
    // neighbours. For five values and p 0.875 it is 0.875 × 4 = 3.5, half-way from 8 to 16, which
    // gives 12. An empty list gives 0.5 and not p; a p outside 0 to 1 is clamped, and NaN counts
    // as 0.
    const Case cases[] = {
        { {}, 0.3f, 0.5f },
        { { 3.0f }, 0.9f, 3.0f },
        { { 0.0f, 10.0f }, 0.25f, 2.5f },
        { { 0.0f, 10.0f }, -1.0f, 0.0f },
        { { 0.0f, 10.0f }, 2.0f, 10.0f },
        { { 0.0f, 10.0f }, quietNaN, 0.0f },
        { { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f }, 0.5f, 4.0f },
        { { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f }, 0.875f, 12.0f },
        { { 1.0f, 2.0f, 4.0f, 8.0f, 16.0f }, 1.0f, 16.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (percentileOfSorted (c.list, c.p), c.expected) << c.list.size() << " values, p " << c.p;
}

TEST (LoudnessResults, PercentileOfALongListStaysInsideIt)
{
    // 16777219 rounds up to 16777220 in single precision, one past the last index.
    Floats list (16777220, 0.0f);
    // The last value alone differs from zero, so a result of exactly 1 shows that the last element
    // was read. The list takes about 64 MiB.
    list.back() = 1.0f;
    EXPECT_EQ (percentileOfSorted (list, 1.0f), 1.0f);
    EXPECT_EQ (percentileOfSorted (list, 0.0f), 0.0f);
}

//==============================================================================
TEST (LoudnessResults, NormalizeRangeMapsThePercentileSpanOntoZeroToOne)
{
    struct Case
    {
        const char* name;
        Floats levels;
        float lower;
        float upper;
        float low;
        float high;
        Floats normalised;
    };

    // Low and high are interpolated percentiles; the output covers the levels from the index at or
    // below the lower position to the index at or above the upper one. In the last case the
    // positions are 0.1 × 4 = 0.4 and 0.6 × 4 = 2.4, so low is 4, high is 24 and indices 0 to 3
    // are kept. Level 10 becomes (10 − 4) / 20 = 0.3, while 0 and 30 lie outside and are clamped.
    // When low equals high there is no width to divide by, and the values become 0.5.
    const Case cases[] = {
        { "whole range", { 1, 2, 3, 4, 5 }, 0.0f, 1.0f, 1.0f, 5.0f, { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f } },
        { "clamped and swapped", { 1, 2, 3, 4, 5 }, 1.2f, -0.3f, 1.0f, 5.0f, { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f } },
        { "one level", { -23.0f }, 0.1f, 0.95f, -23.0f, -23.0f, { 0.5f } },
        { "flat", { -20, -20, -20 }, 0.0f, 1.0f, -20.0f, -20.0f, { 0.5f, 0.5f, 0.5f } },
        { "inner span", { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 0.1f, 0.9f, 1.0f, 9.0f,
          { 0.0f, 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f } },
        // The index span reaches past the interpolated percentiles; those levels are clamped.
        { "rounded outward", { 0, 10, 20, 30 }, 0.5f, 0.5f, 15.0f, 15.0f, { 0.5f, 0.5f } },
        { "clamped ends", { 0, 10, 20, 30, 40 }, 0.1f, 0.6f, 4.0f, 24.0f, { 0.0f, 0.3f, 0.8f, 1.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        float low = 99.0f;
        float high = 99.0f;
        // The old content has to be replaced, not appended to.
        Floats out { 7.0f };
        ASSERT_TRUE (LoudnessResults::normalizeRange (c.levels, c.lower, c.upper, low, high, out));
        EXPECT_FLOAT_EQ (low, c.low);
        EXPECT_FLOAT_EQ (high, c.high);
        expectFloats (out, c.normalised);
    }
}

TEST (LoudnessResults, NormalizeRangeRefusesEmptyAndUnboundedLists)
{
    float low = 0.0f;
    float high = 0.0f;
    Floats out { 7.0f };

    // Failure also empties the output list, so a caller cannot go on with old values.
    EXPECT_FALSE (LoudnessResults::normalizeRange ({}, 0.0f, 1.0f, low, high, out));
    EXPECT_TRUE (out.empty());

    out = { 7.0f };
    // With the whole range asked for, the low end is −infinity and there is no finite width to
    // scale by.
    EXPECT_FALSE (LoudnessResults::normalizeRange ({ -inf, -20.0f, -10.0f }, 0.0f, 1.0f, low, high, out));
    EXPECT_TRUE (out.empty());
    EXPECT_FALSE (LoudnessResults::normalizeRange ({ -20.0f, -10.0f, inf }, 0.0f, 1.0f, low, high, out));
}

//==============================================================================
TEST (LoudnessResults, ClearRestoresTheEmptyRecord)
{
    LoudnessResults record;
    record.levels[3] = { 1.0f, 2.0f };
    // Room for 100 values behind a list of two gives the capacity check below its meaning: clear()
    // drops the values but keeps the storage.
    record.levels[3].reserve (100);
    record.normalised[3] = { 0.0f, 1.0f };
    record.ready[3] = 1;
    record.low[3] = -30.0f;
    record.high[3] = -5.0f;
    record.referencePath = "/tmp/reference.wav";
    record.referenceName = "reference.wav";

    record.clear();
    for (int t = 0; t < LOUDNESS_TYPE_COUNT; ++t)
    {
        const auto s = static_cast<size_t> (t);
        EXPECT_TRUE (record.levels[s].empty());
        EXPECT_TRUE (record.normalised[s].empty());
        EXPECT_EQ (record.ready[s], 0);
        // The empty record does not have a zero range: low falls back to −70 and high to 0.
        EXPECT_EQ (record.low[s], -70.0f);
        EXPECT_EQ (record.high[s], 0.0f);
    }
    EXPECT_GE (record.levels[3].capacity(), 100u);
    EXPECT_TRUE (record.referencePath.isEmpty());
    EXPECT_TRUE (record.referenceName.isEmpty());
}

TEST (LoudnessResults, BuildDistributionsRebuildsEveryTypeWithLevels)
{
    LoudnessResults record;
    record.levels[LOUDNESS_TYPE_MOMENTARY] = { 1, 2, 3, 4, 5 };
    record.levels[LOUDNESS_TYPE_PEAK_LINKED] = { -6.0f, -2.0f };

    // Every other type is empty, so the whole rebuild reports false but still builds these two.
    EXPECT_FALSE (record.buildDistributions (true, LOUDNESS_TYPE_AUTO, 0.0f, 1.0f));
    EXPECT_TRUE (record.isReady (LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY));
    EXPECT_TRUE (record.isReady (LOUDNESS_TYPE_PEAK_LINKED, LOUDNESS_TYPE_PEAK_LINKED));
    EXPECT_FALSE (record.isReady (LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_RMS));
    expectFloats (record.normalised[LOUDNESS_TYPE_MOMENTARY], { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f });
    EXPECT_EQ (record.high[LOUDNESS_TYPE_PEAK_LINKED], -2.0f);
    EXPECT_TRUE (record.scratch.empty());

    // One type with other percentiles; a single type reports its own success.
    EXPECT_TRUE (record.buildDistributions (false, LOUDNESS_TYPE_MOMENTARY, 0.25f, 0.75f));
    // The positions are 0.25 × 4 = 1 and 0.75 × 4 = 3, so the levels 2, 3 and 4 remain and are
    // scaled by a width of 2.
    EXPECT_EQ (record.low[LOUDNESS_TYPE_MOMENTARY], 2.0f);
    EXPECT_EQ (record.high[LOUDNESS_TYPE_MOMENTARY], 4.0f);
    expectFloats (record.normalised[LOUDNESS_TYPE_MOMENTARY], { 0.0f, 0.5f, 1.0f });
    EXPECT_FALSE (record.buildDistributions (false, LOUDNESS_TYPE_RMS, 0.0f, 1.0f));
    // Building one type needs a concrete one: the automatic type is not resolved here, and the
    // number 12 is turned down as well.
    EXPECT_FALSE (record.buildDistributions (false, LOUDNESS_TYPE_AUTO, 0.0f, 1.0f));
    EXPECT_FALSE (record.buildDistributions (false, static_cast<MeasurementType> (12), 0.0f, 1.0f));

    // A type that fails keeps its previous list, range and flag.
    record.levels[LOUDNESS_TYPE_PEAK_LINKED] = { -inf, -2.0f };
    // After a failed build the levels and the distribution can disagree: here the normalised list
    // still describes −6 and −2, although the levels are now −infinity and −2.
    EXPECT_FALSE (record.buildDistributions (false, LOUDNESS_TYPE_PEAK_LINKED, 0.0f, 1.0f));
    EXPECT_TRUE (record.isReady (LOUDNESS_TYPE_PEAK_LINKED, LOUDNESS_TYPE_PEAK_LINKED));
    EXPECT_EQ (record.low[LOUDNESS_TYPE_PEAK_LINKED], -6.0f);
    expectFloats (record.normalised[LOUDNESS_TYPE_PEAK_LINKED], { 0.0f, 1.0f });
}

//==============================================================================
class LoudnessResultsCollect : public testing::Test
{
protected:
    // Two channels, four blocks; every type gets the levels −10 × (block + 1) − channel in value
    // 0 (and a value 1 that must be ignored), Peak none.
    void SetUp() override
    {
        ASSERT_TRUE (timeline.initialize (2, 4));
        for (int b = 0; b < 4; ++b)
        {
            for (auto type : measurementTypeOrder)
            {
                // Peak stays unmeasured so that the tests can see how a type without levels is
                // handled.
                if (type == LOUDNESS_TYPE_PEAK)
                    continue;
                for (int c = 0; c < timeline.getChannelCount (type); ++c)
                {
                    auto& entry = timeline.entryAt (b, type, c);
                    // Block 3, channel 1 gets −10 × 4 − 1 = −41, the lowest level. Momentary
                    // linked has a single channel and gets −10, −20, −30 and −40.
                    entry.values[0] = -10.0f * static_cast<float> (b + 1) - static_cast<float> (c);
                    // Higher than the levels in value 0, so it would become the high end if it
                    // were collected by mistake.
                    entry.values[1] = 5.0f;
                }
            }
        }
    }

    LoudnessTimeline timeline;
    LoudnessResults record;
};

TEST_F (LoudnessResultsCollect, OneTypeCollectsEveryBlockAndChannel)
{
    record.levels[LOUDNESS_TYPE_RMS_LINKED] = { 1.0f }; // cleared first
    ASSERT_TRUE (record.collectFromTimeline (timeline, false, LOUDNESS_TYPE_SHORT_TERM, 0.0f, 100.0f));

    expectFloats (record.levels[LOUDNESS_TYPE_SHORT_TERM], { -41, -40, -31, -30, -21, -20, -11, -10 });
    EXPECT_EQ (record.low[LOUDNESS_TYPE_SHORT_TERM], -41.0f);
    EXPECT_EQ (record.high[LOUDNESS_TYPE_SHORT_TERM], -10.0f);
    EXPECT_TRUE (record.isReady (LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_SHORT_TERM));
    EXPECT_EQ (record.normalised[LOUDNESS_TYPE_SHORT_TERM].size(), 8u);
    // Collecting a single type still drops the levels that another type held before.
    EXPECT_TRUE (record.levels[LOUDNESS_TYPE_RMS_LINKED].empty());

    // The percentages are the engine's 0 to 100 settings.
    ASSERT_TRUE (record.collectFromTimeline (timeline, false, LOUDNESS_TYPE_MOMENTARY_LINKED, 0.0f, 50.0f));
    EXPECT_EQ (record.low[LOUDNESS_TYPE_MOMENTARY_LINKED], -40.0f);
    // 50 percent of the last index 3 is position 1.5, half-way between −30 and −20.
    EXPECT_EQ (record.high[LOUDNESS_TYPE_MOMENTARY_LINKED], -25.0f);
    expectFloats (record.levels[LOUDNESS_TYPE_MOMENTARY_LINKED], { -40, -30, -20, -10 });
}

TEST_F (LoudnessResultsCollect, AllTypesStopAtTheFirstTypeWithoutLevels)
{
    // One missing type ends the run with false, yet the types already built stay ready. This
    // differs from buildDistributions(), which goes on past empty types and builds the rest.
    EXPECT_FALSE (record.collectFromTimeline (timeline, true, LOUDNESS_TYPE_AUTO, 10.0f, 95.0f));

    // Peak comes sixth: 0, 1, 10, 2, 3 before it are ready, nothing after it was built.
    for (auto type : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_INTEGRATED,
                       LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_TRUE_PEAK })
        EXPECT_TRUE (record.isReady (type, type)) << type;
    for (auto type : { LOUDNESS_TYPE_PEAK, LOUDNESS_TYPE_MOMENTARY_LINKED, LOUDNESS_TYPE_INTEGRATED_LINKED,
                       LOUDNESS_TYPE_PEAK_LINKED })
    {
        EXPECT_FALSE (record.isReady (type, type)) << type;
        EXPECT_TRUE (record.levels[static_cast<size_t> (type)].empty()) << type;
    }

    // With Peak measured too, every type is collected.
    for (int b = 0; b < 4; ++b)
        for (int c = 0; c < 2; ++c)
            timeline.entryAt (b, LOUDNESS_TYPE_PEAK, c).values[0] = -3.0f;
    // Peak is now −3 in all eight entries. A flat list is no failure: its values become 0.5 and
    // the type counts as ready.
    EXPECT_TRUE (record.collectFromTimeline (timeline, true, LOUDNESS_TYPE_AUTO, 10.0f, 95.0f));
    EXPECT_TRUE (record.hasData (true, LOUDNESS_TYPE_AUTO));
}

TEST_F (LoudnessResultsCollect, SilentOrShapelessTimelinesGiveNothing)
{
    EXPECT_FALSE (record.collectFromTimeline (timeline, false, LOUDNESS_TYPE_PEAK, 0.0f, 100.0f));
    // Entries that were not measured add no level, so the list is empty rather than full of
    // placeholders.
    EXPECT_TRUE (record.levels[LOUDNESS_TYPE_PEAK].empty());

    LoudnessTimeline noBlocks;
    ASSERT_TRUE (noBlocks.initialize (2, 0));
    EXPECT_FALSE (record.collectFromTimeline (noBlocks, false, LOUDNESS_TYPE_MOMENTARY_LINKED, 0.0f, 100.0f));

    // Without channels a per-channel type has nothing, a linked one its single entries.
    LoudnessTimeline noChannels;
    // Written without initialize(), so the timeline has no channels. Block 1 gets a level and
    // block 0 gets none, and that single level is enough for success.
    noChannels.blockAt (1, LOUDNESS_TYPE_MOMENTARY_LINKED, 0).values[0] = -15.0f;
    EXPECT_FALSE (record.collectFromTimeline (noChannels, false, LOUDNESS_TYPE_MOMENTARY, 0.0f, 100.0f));
    EXPECT_TRUE (record.collectFromTimeline (noChannels, false, LOUDNESS_TYPE_MOMENTARY_LINKED, 0.0f, 100.0f));

    EXPECT_FALSE (record.collectFromTimeline (timeline, false, static_cast<MeasurementType> (12), 0.0f, 100.0f));
}

//==============================================================================
TEST (LoudnessResults, ReadinessAndRangeQueries)
{
    auto record = recordWith (LOUDNESS_TYPE_RMS, { 0.0f, 1.0f });
    record.low[LOUDNESS_TYPE_RMS] = -30.0f;
    record.high[LOUDNESS_TYPE_RMS] = -10.0f;

    // The second type matters when the first is automatic. RMS is named directly and is ready, so
    // the missing Peak does no harm.
    EXPECT_TRUE (record.isReady (LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_PEAK));
    EXPECT_TRUE (record.isReady (LOUDNESS_TYPE_AUTO, LOUDNESS_TYPE_RMS));
    EXPECT_FALSE (record.isReady (LOUDNESS_TYPE_AUTO, LOUDNESS_TYPE_PEAK));
    EXPECT_FALSE (record.isReady (12, LOUDNESS_TYPE_RMS));
    EXPECT_FALSE (record.isReady (-1, LOUDNESS_TYPE_RMS));
    EXPECT_TRUE (record.hasData (false, LOUDNESS_TYPE_RMS));
    EXPECT_FALSE (record.hasData (false, LOUDNESS_TYPE_AUTO));
    EXPECT_FALSE (record.hasData (true, LOUDNESS_TYPE_RMS));

    // Ready without data, or data without the flag, is no data.
    auto flagOnly = recordWith (LOUDNESS_TYPE_RMS, {});
    EXPECT_FALSE (flagOnly.isReady (LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_RMS));
    auto listOnly = recordWith (LOUDNESS_TYPE_RMS, { 0.5f });
    listOnly.ready[LOUDNESS_TYPE_RMS] = 0;
    EXPECT_FALSE (listOnly.isReady (LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_RMS));

    float low = 1.0f;
    float high = 2.0f;
    EXPECT_TRUE (record.getRange (LOUDNESS_TYPE_AUTO, LOUDNESS_TYPE_RMS, low, high));
    EXPECT_EQ (low, -30.0f);
    EXPECT_EQ (high, -10.0f);

    low = 1.0f;
    high = 2.0f;
    // Peak is not ready, so both outputs keep the values set just above.
    EXPECT_FALSE (record.getRange (LOUDNESS_TYPE_PEAK, LOUDNESS_TYPE_RMS, low, high));
    EXPECT_EQ (low, 1.0f);
    EXPECT_EQ (high, 2.0f);

    // A reversed or unbounded range is written but not answered as valid.
    record.high[LOUDNESS_TYPE_RMS] = -40.0f;
    // Low is −30 and high is −40 here. The outputs are overwritten although the answer is false,
    // so a caller must check the result before using them.
    EXPECT_FALSE (record.getRange (LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_RMS, low, high));
    EXPECT_EQ (high, -40.0f);
    record.high[LOUDNESS_TYPE_RMS] = inf;
    EXPECT_FALSE (record.getRange (LOUDNESS_TYPE_RMS, LOUDNESS_TYPE_RMS, low, high));
}

TEST (LoudnessResults, FractionBelowCountsValuesStrictlyBelow)
{
    const auto record = recordWith (LOUDNESS_TYPE_SHORT_TERM, { 0.1f, 0.2f, 0.2f, 0.9f });
    const LoudnessResults empty;

    struct Case
    {
        const LoudnessResults& record;
        int type;
        float x;
        float expected;
    };

    // For 0.2 one value of four lies below, hence 0.25; for 0.21 three of four do, hence 0.75. The
    // automatic type resolves to Short Term and is counted in the same way. Momentary is not
    // ready, and neither is a type of the empty record or the number 14; the answer is then x
    // itself, limited to 0 to 1.
    const Case cases[] = {
        { record, LOUDNESS_TYPE_SHORT_TERM, 0.2f, 0.25f },
        { record, LOUDNESS_TYPE_SHORT_TERM, 0.21f, 0.75f },
        { record, LOUDNESS_TYPE_SHORT_TERM, 1.5f, 1.0f },
        { record, LOUDNESS_TYPE_SHORT_TERM, -0.5f, 0.0f },
        { record, LOUDNESS_TYPE_AUTO, 0.5f, 0.75f },
        { record, LOUDNESS_TYPE_MOMENTARY, 0.5f, 0.5f },
        { empty, LOUDNESS_TYPE_SHORT_TERM, -0.5f, 0.0f },
        { empty, LOUDNESS_TYPE_SHORT_TERM, 0.7f, 0.7f },
        { empty, LOUDNESS_TYPE_SHORT_TERM, 3.0f, 1.0f },
        { empty, 14, 0.3f, 0.3f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (c.record.fractionBelow (c.type, LOUDNESS_TYPE_SHORT_TERM, c.x), c.expected)
            << "type " << c.type << ", x " << c.x;
}

TEST (LoudnessResults, LevelAtPercentileScalesTheDistribution)
{
    const auto record = recordWith (LOUDNESS_TYPE_TRUE_PEAK, { 0.0f, 0.2f, 1.0f });
    const LoudnessResults empty;

    // Without a distribution p is scaled directly after being limited to 0 to 1: −30 + 0.5 × 20 =
    // −20.
    EXPECT_FLOAT_EQ (empty.levelAtPercentile (LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_TRUE_PEAK, 0.5f, -30.0f, -10.0f), -20.0f);
    EXPECT_FLOAT_EQ (empty.levelAtPercentile (LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_TRUE_PEAK, -1.0f, -30.0f, -10.0f), -30.0f);
    EXPECT_FLOAT_EQ (empty.levelAtPercentile (LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_TRUE_PEAK, 1.5f, -30.0f, -10.0f), -10.0f);

    // p 0.5 lies on the middle value 0.2; p 0.75 half-way from 0.2 to 1.0.
    EXPECT_FLOAT_EQ (record.levelAtPercentile (LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_RMS, 0.5f, -30.0f, -10.0f), -26.0f);
    EXPECT_FLOAT_EQ (record.levelAtPercentile (LOUDNESS_TYPE_AUTO, LOUDNESS_TYPE_TRUE_PEAK, 0.75f, -30.0f, -10.0f), -18.0f);
    // RMS is not ready, so p is scaled without a list: −30 + 0.75 × 20 = −15.
    EXPECT_FLOAT_EQ (record.levelAtPercentile (LOUDNESS_TYPE_AUTO, LOUDNESS_TYPE_RMS, 0.75f, -30.0f, -10.0f), -15.0f);
}
