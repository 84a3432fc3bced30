/*
 * Checks how measured source ranges, finished results and distribution parameters end up in the
 * distribution caches, and how a range is then read back or published to a parameter store. The
 * fixture gives the source cache known numbers and the two distribution caches marker values, so a
 * type that was written can be told from one left alone. A test sets state and settings, calls an
 * update on the shared state object and compares every row. The state must be set first, because
 * updates from measurements and results run in states 3 and 4 alone.
 */
#include "engine/LoudnessOptimizationState.h"

#include "engine/LoudnessResults.h"
#include "params/PluginParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr auto momentary = LOUDNESS_TYPE_MOMENTARY;

struct Expected
{
    // low and high are compared with the min and max of the range cache, centre and span with the
    // min and max of the centre cache, which keeps a different pair behind the same accessors. A
    // range from -30 to -5 has the centre (-30 - 5) / 2 = -17.5 and the span 25.
    float low, high, centre, span;
};

// Every row of both distribution caches must hold the same values for the type.
void expectDistribution (const LoudnessOptimizationState& state, int type, const Expected& e, const std::string& where)
{
    const auto& ranges = state.getDistributionRanges();
    const auto& centres = state.getDistributionCentres();
    // Without rows the loop below would compare nothing and pass. The ASSERT leaves this helper
    // only; the calling test runs on.
    ASSERT_GT (ranges.getNumRows(), 0) << where;

    for (int row = 0; row < ranges.getNumRows(); ++row)
    {
        EXPECT_FLOAT_EQ (ranges.getMin (type, row), e.low) << where << ", row " << row;
        EXPECT_FLOAT_EQ (ranges.getMax (type, row), e.high) << where << ", row " << row;
        EXPECT_FLOAT_EQ (centres.getMin (type, row), e.centre) << where << ", row " << row;
        EXPECT_FLOAT_EQ (centres.getMax (type, row), e.span) << where << ", row " << row;
    }
}

// An analysed engine with two range rows, channel 0 measured at (-30, -10) and channel 1 at
// (-25, -5) in every type, and distribution caches that start at a recognisable (-50, -40).
class RangeUpdates : public testing::Test
{
protected:
    RangeUpdates()
    {
        // Tests that set no state of their own rely on this line: a new object is idle, and in
        // that state the updates would leave the markers in place.
        state.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
        // The rows must exist before the fills and before the writes to row 1. A source row added
        // later holds the meter range of -70 to 0 instead of these numbers.
        state.resizeRangeRows (2);
        auto& source = state.getSourceRanges();
        source.fillMin (-30.0f);
        source.fillMax (-10.0f);

        for (auto type : measurementTypeOrder)
        {
            source.setMinFrom (type, 1, -25.0f);
            source.setMaxFrom (type, 1, -5.0f);
        }

        // Linked types keep one range for all channels: (-25, -5) after the row writes above.
        markDistribution();
        // Channel -1 unites as many channels as this says, so it has to match the two rows filled
        // above.
        settings.sourceChannels = 2;
    }

    // The markers fit each other: -45 is the middle of -50 to -40, and 10 is its width. Tests that
    // loop over cases call this again before an update, since an update that does nothing would
    // otherwise leave the previous case's values to be compared.
    void markDistribution()
    {
        state.getDistributionRanges().fillMin (-50.0f);
        state.getDistributionRanges().fillMax (-40.0f);
        state.getDistributionCentres().fillMin (-45.0f);
        state.getDistributionCentres().fillMax (10.0f);
    }

    // Repeats the numbers of markDistribution() in the field order of Expected; the two have to be
    // changed together.
    static constexpr Expected untouched { -50.0f, -40.0f, -45.0f, 10.0f };

    LoudnessOptimizationState state;
    LoudnessRangeSettings settings;
};
} // namespace

//==================================================================================================
TEST_F (RangeUpdates, UnionOfTheChannelSourceRanges)
{
    // Channel -1 takes the lower minimum of -30 and -25 and the higher maximum of -10 and -5,
    // which gives -30 to -5, and writes it to both rows.
    state.updateRangesFromMeasurements (momentary, -1, settings);
    expectDistribution (state, momentary, { -30.0f, -5.0f, -17.5f, 25.0f }, "Momentary over both channels");
    expectDistribution (state, LOUDNESS_TYPE_SHORT_TERM, untouched, "other types stay");

    state.updateRangesFromMeasurements (LOUDNESS_TYPE_SHORT_TERM, 0, settings);
    expectDistribution (state, LOUDNESS_TYPE_SHORT_TERM, { -30.0f, -10.0f, -20.0f, 20.0f }, "channel 0 alone");

    // AUTO stands for every type. Momentary held -30 to -5 from the first call and must now read
    // -25 to -5, so an update replaces the old range and does not widen it.
    state.updateRangesFromMeasurements (LOUDNESS_TYPE_AUTO, 1, settings);
    for (auto type : measurementTypeOrder)
        expectDistribution (state, type, { -25.0f, -5.0f, -15.0f, 20.0f }, "every type from channel 1");
}

// A linked type reads row 0 only: a third row, which still holds the meter range, must not
// reach its union while it reaches that of a per-channel type.
TEST_F (RangeUpdates, LinkedTypeUsesRowZeroOnly)
{
    state.resizeRangeRows (3);
    // The third row is read because the channel count includes it, not because it exists. For RMS
    // the minimum of -30, -25 and -70 is -70, and the maximum of -10, -5 and 0 is 0.
    settings.sourceChannels = 3;

    state.updateRangesFromMeasurements (LOUDNESS_TYPE_AUTO, -1, settings);
    expectDistribution (state, LOUDNESS_TYPE_RMS_LINKED, { -25.0f, -5.0f, -15.0f, 20.0f }, "linked");
    expectDistribution (state, LOUDNESS_TYPE_RMS, { -70.0f, 0.0f, -35.0f, 70.0f }, "per channel");
}

TEST_F (RangeUpdates, MissingSourceRowsCountAsTheFullMeterRange)
{
    const struct Case
    {
        const char* name;
        int sourceRows;
        int sourceChannels;
        // -1 asks for the union of sourceChannels channels, 0 or more for a single one. Where no
        // channel is left to read, the expected range is the inverted 20 to -70, with the centre
        // (20 - 70) / 2 = -25 and the span -70 - 20 = -90.
        int channel;
        Expected expected;
    } cases[] = {
        { "fewer rows than channels", 2, 3, -1, { -70.0f, 0.0f, -35.0f, 70.0f } },
        { "a channel beyond the rows", 2, 2, 4, { -70.0f, 0.0f, -35.0f, 70.0f } },
        { "no source channels", 2, 0, -1, { 20.0f, -70.0f, -25.0f, -90.0f } },
        { "a negative channel other than -1", 2, 2, -2, { 20.0f, -70.0f, -25.0f, -90.0f } },
    };

    for (const auto& c : cases)
    {
        settings.sourceChannels = c.sourceChannels;
        // The first two cases expect the same numbers, and so do the last two. Without fresh
        // markers the second of each pair would pass even if its update wrote nothing.
        markDistribution();
        state.updateRangesFromMeasurements (momentary, c.channel, settings);
        expectDistribution (state, momentary, c.expected, c.name);
    }

    // A source cache without rows reads the meter range for every channel.
    LoudnessOptimizationState fresh;
    // Optimising allows the update just as analysed does; left idle, the new object would ignore
    // it.
    fresh.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING);
    fresh.resizeRangeRows (1);
    // Emptying the source cache alone keeps one distribution row to compare. sourceChannels is
    // still 2 from the last case of the table; if the table ended with 0 channels, there would be
    // no channel to read here and the expected range would differ.
    fresh.getSourceRanges().resize (0);
    fresh.updateRangesFromMeasurements (momentary, -1, settings);
    expectDistribution (fresh, momentary, { -70.0f, 0.0f, -35.0f, 70.0f }, "no source rows");
}

// Only an analysed or optimising engine whose ranges no preset pins follows the measurements or
// the results; the distribution parameters are applied whatever the state.
TEST_F (RangeUpdates, UpdatesRunOnlyWhileAnalysedOrOptimisingAndNotPinned)
{
    LoudnessResults results;
    results.ready[momentary] = 1;
    // low and high are used only when the ready flag is set and the normalised data is not empty,
    // so the cases that update need this line too.
    results.normalised[momentary] = { 0.0f, 1.0f };
    results.low[momentary] = -33.0f;
    results.high[momentary] = -13.0f;

    const struct Case
    {
        int state;
        bool updatable;
        bool updates;
    } cases[] = {
        { 0, true, false }, { 1, true, false }, { 2, true, false }, { 3, true, true },
        { 4, true, true },  { 5, true, false }, { 3, false, false }, { 4, false, false },
    };

    for (const auto& c : cases)
    {
        const auto where = "state " + std::to_string (c.state) + (c.updatable ? "" : ", pinned");
        state.setOptimizationState (c.state);
        settings.rangesUpdatable = c.updatable;

        markDistribution();
        state.updateRangesFromMeasurements (momentary, -1, settings);
        expectDistribution (state, momentary, c.updates ? Expected { -30.0f, -5.0f, -17.5f, 25.0f } : untouched,
                            where + ", from measurements");

        // The measurement update above may have written these rows, so the check of the results
        // update has to start from the markers again.
        markDistribution();
        state.updateRangesFromResults (momentary, results, settings);
        expectDistribution (state, momentary, c.updates ? Expected { -33.0f, -13.0f, -23.0f, 20.0f } : untouched,
                            where + ", from results");

        // The four parameters are copied as given, not derived from each other: the middle of -60
        // to -12 would be -36 and its width 48, yet -24 and 18 are expected.
        settings.loudnessType = momentary;
        settings.distributionMin = -60.0f;
        settings.distributionMax = -12.0f;
        settings.distributionLoudness = -24.0f;
        settings.distributionRange = 18.0f;
        state.applyDistributionParameters (settings);
        expectDistribution (state, momentary, { -60.0f, -12.0f, -24.0f, 18.0f }, where + ", parameters");
    }
}

TEST_F (RangeUpdates, ResultsWithoutAUsableRangeLeaveTheirTypeAlone)
{
    LoudnessResults results;
    const struct Case
    {
        MeasurementType type;
        bool ready;
        bool normalised;
        // Both bounds must be finite and low must not exceed high. One bad bound rejects the pair:
        // the -1 beside the infinity and the -3 beside the NaN must not reach the cache either.
        float low;
        float high;
        bool written;
    } cases[] = {
        { LOUDNESS_TYPE_MOMENTARY, true, true, -33.0f, -13.0f, true },
        { LOUDNESS_TYPE_SHORT_TERM, true, true, -13.0f, -13.0f, true }, // a range of 0 is in order
        { LOUDNESS_TYPE_RMS, true, true, -10.0f, -20.0f, false },       // low above high
        { LOUDNESS_TYPE_TRUE_PEAK, true, true, -inf, -1.0f, false },
        { LOUDNESS_TYPE_PEAK, true, true, -3.0f, std::nanf (""), false },
        { LOUDNESS_TYPE_INTEGRATED, false, true, -30.0f, -20.0f, false },
        { LOUDNESS_TYPE_INTEGRATED_LINKED, true, false, -30.0f, -20.0f, false },
    };

    for (const auto& c : cases)
    {
        results.ready[c.type] = c.ready ? 1 : 0;
        // An empty vector means that the type has no normalised data. It is then skipped although
        // its ready flag is 1 and its bounds are in order.
        results.normalised[c.type] = c.normalised ? std::vector<float> { 0.5f } : std::vector<float> {};
        results.low[c.type] = c.low;
        results.high[c.type] = c.high;
    }

    // One call handles all the types, so a rejected type must not keep the others from being
    // written. Centre and span follow from the bounds: -33 and -13 give -23 and 20, while -13
    // twice gives -13 and 0.
    state.updateRangesFromResults (LOUDNESS_TYPE_AUTO, results, settings);

    for (const auto& c : cases)
        expectDistribution (state, c.type,
                            c.written ? Expected { c.low, c.high, (c.low + c.high) * 0.5f, c.high - c.low } : untouched,
                            "type " + std::to_string (c.type));
}

TEST_F (RangeUpdates, RefreshChoosesTheResultsOnlyForAnAnalysedReferenceDistribution)
{
    LoudnessResults results;
    for (auto type : measurementTypeOrder)
    {
        results.ready[type] = 1;
        results.normalised[type] = { 0.5f };
        results.low[type] = -33.0f;
        results.high[type] = -13.0f;
    }

    // The two expectations differ in all four values, so the check shows which source
    // refreshRanges() used. The one from measurements is the union of both channels, not the range
    // of a single channel.
    constexpr Expected fromResults { -33.0f, -13.0f, -23.0f, 20.0f };
    constexpr Expected fromMeasurements { -30.0f, -5.0f, -17.5f, 25.0f };

    const struct Case
    {
        const char* name;
        int distributionType;
        int state;
        // When false, results for the current type are enough; when true, every type needs them.
        // That is why a missing peak result changes nothing in the fifth case but sends the sixth
        // to the measurements.
        bool analyzeAll;
        int loudnessType;
        int missingType; // -1: none
        Expected expected;
    } cases[] = {
        { "reference, analysed", 2, 3, false, momentary, -1, fromResults },
        { "reference, optimising", 2, 4, true, momentary, -1, fromResults },
        { "not a reference distribution", 0, 3, false, momentary, -1, fromMeasurements },
        { "reference, current type without results", 2, 3, false, momentary, momentary, fromMeasurements },
        { "reference, another type without results", 2, 3, false, momentary, LOUDNESS_TYPE_PEAK, fromResults },
        { "reference, all types, one without results", 2, 3, true, momentary, LOUDNESS_TYPE_PEAK, fromMeasurements },
        { "reference, current type 13", 2, 3, false, LOUDNESS_TYPE_AUTO, -1, fromMeasurements },
        { "reference, analysing: neither update runs", 2, 2, false, momentary, -1, untouched },
        { "reference, optimised: the results update does not run", 2, 5, false, momentary, -1, untouched },
    };

    for (const auto& c : cases)
    {
        // Each case works on its own copy, so a ready flag cleared for one case is set again for
        // the next.
        auto caseResults = results;
        if (c.missingType >= 0)
            caseResults.ready[static_cast<std::size_t> (c.missingType)] = 0;

        settings.distributionType = c.distributionType;
        settings.analyzeAll = c.analyzeAll;
        settings.loudnessType = c.loudnessType;
        state.setOptimizationState (c.state);
        markDistribution();

        state.refreshRanges (caseResults, settings);
        expectDistribution (state, momentary, c.expected, c.name);
    }
}

TEST_F (RangeUpdates, DistributionParametersGoToTheCurrentTypeOrToAll)
{
    settings.loudnessType = LOUDNESS_TYPE_TRUE_PEAK;
    settings.distributionMin = -9.0f;
    settings.distributionMax = -1.0f;
    settings.distributionLoudness = -5.0f;
    settings.distributionRange = 8.0f;
    constexpr Expected parameters { -9.0f, -1.0f, -5.0f, 8.0f };

    state.applyDistributionParameters (settings);
    for (auto type : measurementTypeOrder)
        expectDistribution (state, type, type == LOUDNESS_TYPE_TRUE_PEAK ? parameters : untouched, "current type");

    // No new markers are needed: after the first call the other types still hold them, so their
    // change must come from this second call.
    settings.loudnessType = LOUDNESS_TYPE_AUTO;
    state.applyDistributionParameters (settings);
    for (auto type : measurementTypeOrder)
        expectDistribution (state, type, parameters, "every type");
}

//==================================================================================================
TEST_F (RangeUpdates, RangeInTheChosenForm)
{
    // Momentary: distribution (-30, -5); centre -20 with span 10 in row 0, -18 with span 30 in row 1.
    state.updateRangesFromMeasurements (momentary, -1, settings);
    // The centres are written after the update because it fills both caches and would replace them
    // with -17.5 and 25. The two rows now differ, so reading the wrong row shows in the result.
    auto& centres = state.getDistributionCentres();
    centres.setMinFrom (momentary, 0, -20.0f);
    centres.setMaxFrom (momentary, 0, 10.0f);
    centres.setMinFrom (momentary, 1, -18.0f);
    centres.setMaxFrom (momentary, 1, 30.0f);

    settings.loudnessType = momentary;
    // Form 1 gives other numbers than mode 0, so the case with mode -1 proves that this setting is
    // followed: -25 to -15, not -30 to -5.
    settings.distributionRangeType = 1;
    settings.targetMinLUFS = -23.0f;
    settings.targetMaxLUFS = -14.0f;
    settings.targetMinDBFS = -6.0f;
    settings.targetMaxDBFS = -1.0f;

    const struct Case
    {
        const char* name;
        int type;
        int row;
        // Mode 0 reads the range cache, 1 takes the centre minus and plus half the span, and both
        // 2 and 7 give the target range. Row 1 is -18 with 15 to each side, so -33 to -3. Over all
        // rows it is -20 with 15 to each side, so -35 to -5, which matches neither row alone.
        int mode;
        float min;
        float max;
    } cases[] = {
        { "Min/Max", momentary, 0, 0, -30.0f, -5.0f },
        { "Min/Max over all rows", momentary, -1, 0, -30.0f, -5.0f },
        { "Min/Max beyond the rows", momentary, 2, 0, -70.0f, 0.0f },
        { "Loudness/Range row 0", momentary, 0, 1, -25.0f, -15.0f },
        { "Loudness/Range row 1", momentary, 1, 1, -33.0f, -3.0f },
        { "Loudness/Range over all rows: smallest centre, largest span", momentary, -1, 1, -35.0f, -5.0f },
        { "Loudness/Range beyond the rows: centre -70, span 0", momentary, 2, 1, -70.0f, -70.0f },
        { "mode -1 follows distributionRangeType", momentary, 0, -1, -25.0f, -15.0f },
        { "type 13 is the current type", LOUDNESS_TYPE_AUTO, 0, 0, -30.0f, -5.0f },
        { "target range, loudness type", LOUDNESS_TYPE_SHORT_TERM_LINKED, 0, 2, -23.0f, -14.0f },
        { "target range, peak type", LOUDNESS_TYPE_TRUE_PEAK_LINKED, 0, 7, -6.0f, -1.0f },
        { "target range, type 13 as the current type", LOUDNESS_TYPE_AUTO, 0, 2, -23.0f, -14.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (state.getRangeMin (c.type, c.row, c.mode, settings), c.min) << c.name;
        EXPECT_FLOAT_EQ (state.getRangeMax (c.type, c.row, c.mode, settings), c.max) << c.name;
    }

    // AUTO is replaced by the current type before the unit is chosen, so a peak type now brings
    // the dBFS minimum of -6 where momentary gave the LUFS one of -23.
    settings.loudnessType = LOUDNESS_TYPE_PEAK;
    EXPECT_EQ (state.getRangeMin (LOUDNESS_TYPE_AUTO, 0, 2, settings), -6.0f) << "current type is a peak type";
}

// A layout with more channels must keep the distribution range every row shares: a new row
// holding the meter range would widen the target range of every channel to -70 to 0.
TEST_F (RangeUpdates, ResizeRangeRowsResizesAllThreeCaches)
{
    EXPECT_TRUE (state.hasRangeCaches());
    state.resizeRangeRows (3);
    EXPECT_EQ (state.getSourceRanges().getNumRows(), 3);
    EXPECT_EQ (state.getDistributionRanges().getNumRows(), 3);
    EXPECT_EQ (state.getDistributionCentres().getNumRows(), 3);
    EXPECT_EQ (state.getSourceRangeMin (momentary, 1), -25.0f) << "kept";
    // A new source row starts at the meter range, whose top is 0, whereas a new distribution row
    // takes over the shared range checked below.
    EXPECT_EQ (state.getSourceRangeMax (momentary, 2), 0.0f) << "new";

    for (auto type : measurementTypeOrder)
        expectDistribution (state, type, untouched, "the new row shares the distribution range");

    EXPECT_EQ (state.getRangeMin (momentary, -1, 0, settings), -50.0f) << "over every row";
    EXPECT_EQ (state.getRangeMax (momentary, -1, 0, settings), -40.0f);

    state.resizeRangeRows (0);
    EXPECT_FALSE (state.hasRangeCaches());
}

//==================================================================================================
// The distribution parameters published from the caches.
class DistributionSettings : public RangeUpdates
{
protected:
    // The base constructor has already filled the caches, and the update replaces momentary's
    // markers with -30 to -5. The type goes into the store because applyDistributionSettings() is
    // handed the store, not the settings member.
    DistributionSettings()
    {
        store.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, momentary, false);
        state.updateRangesFromMeasurements (momentary, -1, settings);
    }

    Expected published() const
    {
        // The braces fill Expected by position, so the order must stay minimum, maximum, loudness
        // as the centre and range as the span.
        return { store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX),
                 store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS),
                 store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE) };
    }

    void expectPublished (const Expected& e, const std::string& where) const
    {
        const auto p = published();
        EXPECT_FLOAT_EQ (p.low, e.low) << where;
        EXPECT_FLOAT_EQ (p.high, e.high) << where;
        EXPECT_FLOAT_EQ (p.centre, e.centre) << where;
        EXPECT_FLOAT_EQ (p.span, e.span) << where;
    }

    PluginParams store;
};

TEST_F (DistributionSettings, MinMaxAndLoudnessRangeFormsArePublished)
{
    store.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    state.applyDistributionSettings (store);
    expectPublished ({ -30.0f, -5.0f, -17.5f, 25.0f }, "Min/Max");

    // Centres -20 (span 10) and -18 (span 30): the smallest centre and the largest span.
    auto& centres = state.getDistributionCentres();
    centres.setMinFrom (momentary, 0, -20.0f);
    centres.setMaxFrom (momentary, 0, 10.0f);
    centres.setMinFrom (momentary, 1, -18.0f);
    centres.setMaxFrom (momentary, 1, 30.0f);
    store.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 1, false);
    state.applyDistributionSettings (store);
    // The bounds are worked out from the united centre and span: -20 - 15 = -35 and -20 + 15 = -5.
    // The minimum of -30 in the range cache plays no part.
    expectPublished ({ -35.0f, -5.0f, -20.0f, 30.0f }, "Loudness/Range");

    store.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 2, false);
    state.applyDistributionSettings (store);
    expectPublished ({ -inf, inf, 0.0f, 0.0f }, "any other form");
}

TEST_F (DistributionSettings, ThresholdLinkAppliesEvenWithoutRangeRows)
{
    // Read while the rows still exist; afterwards the store must still hold exactly these values.
    const auto before = published();
    state.resizeRangeRows (0);
    store.setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, true, false);
    // setFloat() takes the value last, while setInt() and setBool() take it second. The ceiling
    // starts at -1, so the -3 expected after the call has to come from the threshold.
    store.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, -3.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, -1.0f);

    state.applyDistributionSettings (store);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING), -3.0f);
    expectPublished (before, "no rows: the distribution parameters stay");

    // Without the link the ceiling stays at -3: it neither follows the new threshold of -6 nor
    // returns to -1.
    store.setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, false, false);
    store.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, -6.0f);
    state.applyDistributionSettings (store);
    EXPECT_EQ (store.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING), -3.0f) << "unlinked";
}
