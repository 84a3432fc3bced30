/*
 * Checks the percentile side of LoudnessHistograms in two parts. The first fills chosen bins and
 * asks expandRange and levelAtPercentile which levels lie at given fractions of the entries, with
 * the expected answers named by bin through levelOf. The second passes evaluateGuard a level, a
 * guard value and a GuardState that carries the engaged mode and stored value from one call to the
 * next, so the order of calls on one state matters. Every test begins with a freshly configured
 * set, to which the guard fixture adds 100 entries of its own.
 */
#include "engine/LoudnessHistograms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr auto M = LOUDNESS_TYPE_MOMENTARY;
constexpr auto ML = LOUDNESS_TYPE_MOMENTARY_LINKED;
// Value index of the Source histogram. levelAtPercentile takes no such index and answers from the
// Normal one, while expandRange and totalCount are told which to read.
constexpr int source = 0;
constexpr int normal = 1;

// The engine's level geometry (0.01 wide bins from -70 to +20) on two channels.
class LoudnessHistogramsPercentile : public testing::Test
{
protected:
    // Bin b starts at -70 + b × 0.01 dB, so bin 3000 stands for -40 dB and bin 5000 for -20 dB.
    void SetUp() override { set.configure (2, LoudnessHistogramFlags::all(), -70.0f, 20.0f, 0.01f); }

    void addMany (int channel, MeasurementType type, int valueIndex, int bin, int times)
    {
        // The extra 0.001 dB puts the value a tenth of a bin above the lower edge. Exactly on the
        // edge, float rounding could count it in the bin below and every expected bin would be one
        // off.
        for (int i = 0; i < times; ++i)
            set.addValue (channel, type, valueIndex, set.levelOf (bin) + 0.001f);
    }

    // One entry per bin from firstBin, every step bins, count entries in all.
    void addSpread (int channel, MeasurementType type, int valueIndex, int firstBin, int step, int count)
    {
        for (int i = 0; i < count; ++i)
            addMany (channel, type, valueIndex, firstBin + i * step, 1);
    }

    LoudnessHistograms set;
};
} // namespace

//==================================================================================================
// Ranges between two fractions

TEST_F (LoudnessHistogramsPercentile, OneBinGivesThatBinAndTheNextForEveryFractionBelowOne)
{
    const int bin = 5000;
    addMany (0, M, source, bin, 7);

    // With 7 entries even 0.99 asks for only 6.93 of them, which the single filled bin already
    // exceeds. Fraction 1 behaves differently, since no running count exceeds the whole, and has
    // its own test.
    const float fractions[][2] = { { 0.0f, 0.0f }, { 0.0f, 0.5f }, { 0.1f, 0.95f }, { 0.5f, 0.99f }, { 0.99f, 0.99f } };

    for (const auto& f : fractions)
    {
        SCOPED_TRACE (testing::Message() << f[0] << " " << f[1]);
        // An inverted pair is the neutral start for a call that only widens: whatever range is
        // found replaces both ends.
        float lo = infinity, hi = -infinity;
        set.expandRange (0, M, source, f[0], f[1], lo, hi);
        EXPECT_EQ (set.levelOf (bin), lo);
        EXPECT_EQ (set.levelOf (bin + 1), hi);
    }
}

TEST_F (LoudnessHistogramsPercentile, FractionsZeroAndOneSpanFromTheFirstEntryToJustAboveTheLast)
{
    addSpread (1, M, source, 2000, 10, 50);

    // No running count exceeds the whole count: the range ends at the upper edge of the last
    // entry's bin, not at the top of the scan, so that a full source range is the data's own.
    float lo = infinity, hi = -infinity;
    set.expandRange (1, M, source, 0.0f, 1.0f, lo, hi);
    EXPECT_EQ (set.levelOf (2000), lo);
    // The 50th entry sits in bin 2000 + 49 × 10 = 2490, and its upper edge is the start of bin
    // 2491.
    EXPECT_EQ (set.levelOf (2491), hi);

    // The pair is only ever widened.
    lo = -80.0f;
    hi = 30.0f;
    // The entries lie between -50 and about -45 dB, well inside the pair, so a call that assigned
    // its range instead of widening would show here.
    set.expandRange (1, M, source, 0.1f, 0.9f, lo, hi);
    EXPECT_EQ (-80.0f, lo);
    EXPECT_EQ (30.0f, hi);
}

TEST_F (LoudnessHistogramsPercentile, RequestsWithoutDataLeaveThePairAndGiveNoLevel)
{
    // Only the Normal histogram of the momentary type is enabled here, which gives the cases one
    // type and one value index that are switched off although the set does hold data.
    LoudnessHistograms momentaryOnly;
    momentaryOnly.configure (2, LoudnessHistogramFlags::single (M, normal), -70.0f, 20.0f, 0.01f);
    momentaryOnly.addValue (0, M, normal, -20.0f);

    // Channel 0 is filled for both types and both value indices. A request with a bad channel that
    // was clamped to 0 would then find data and fail, and channel 1 of the unlinked type stays
    // empty.
    addMany (0, M, source, 3000, 4);
    addMany (0, M, normal, 3000, 4);
    addMany (0, ML, source, 3000, 4);
    addMany (0, ML, normal, 3000, 4);

    struct Case
    {
        const char* name;
        const LoudnessHistograms* histograms;
        int channel;
        MeasurementType type;
        int valueIndex;
    };

    const Case cases[] = {
        { "disabled type", &momentaryOnly, 0, LOUDNESS_TYPE_SHORT_TERM, normal },
        { "disabled set", &momentaryOnly, 0, M, source },
        { "channel beyond the set", &set, 2, M, source },
        { "linked type, channel beyond the set", &set, 2, ML, source },
        { "negative channel", &set, -1, ML, source },
        { "empty histogram", &set, 1, M, source },
        { "type outside the table", &set, 0, static_cast<MeasurementType> (LOUDNESS_TYPE_COUNT), source },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The stored levels, -40 dB in the one set and -20 dB in the other, are both below -12, so
        // any range found by mistake would pull lo down.
        float lo = -12.0f, hi = -11.0f;
        c.histograms->expandRange (c.channel, c.type, c.valueIndex, 0.1f, 0.9f, lo, hi);
        EXPECT_EQ (-12.0f, lo);
        EXPECT_EQ (-11.0f, hi);

        // levelAtPercentile can only be asked about Normal, so cases about the Source histogram
        // have no matching question. Minus infinity stands for "no level".
        if (c.valueIndex == normal)
            EXPECT_EQ (-infinity, c.histograms->levelAtPercentile (c.channel, c.type, 0.5f));
    }

    // A linked type keeps its counts on channel 0 and answers for every channel of the set.
    float lo = infinity, hi = -infinity;
    // Channel 1 was never given a linked value; the answer comes from what was added through
    // channel 0.
    set.expandRange (1, ML, source, 0.5f, 0.5f, lo, hi);
    EXPECT_EQ (set.levelOf (3000), lo);
}

TEST_F (LoudnessHistogramsPercentile, TheLevelAtAFractionIsTheMiddleOfItsNormalRange)
{
    // 100 entries, one per bin 4000, 4010, ..., 4990; the Source histogram holds something else.
    addSpread (0, M, normal, 4000, 10, 100);
    // These lower entries would shift the result if the two histograms were pooled: fraction 0.5
    // would then want the 75th of 150 entries, in bin 4240 instead of 4490.
    addMany (0, M, source, 100, 50);

    struct Case
    {
        float fraction;
        int lowBin;  // first bin whose running count reaches fraction × 100 (at least 1)
        int highBin; // first later bin whose running count exceeds it
    };

    // The running count at bin 4000 + 10n is n + 1. Fraction 0.25 asks for 25 entries: bin 4240
    // reaches 25, bin 4250 exceeds it with 26, and the level is halfway between, about -27.55 dB.
    // At fraction 1 nothing exceeds 100, so the high end is the upper edge of the last entry's
    // bin.
    const Case cases[] = {
        { 0.0f, 4000, 4001 },
        { 0.25f, 4240, 4250 },
        { 0.5f, 4490, 4500 },
        { 1.0f, 4990, 4991 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fraction);
        const auto expected = (set.levelOf (c.lowBin) + set.levelOf (c.highBin)) * 0.5f;
        EXPECT_FLOAT_EQ (expected, set.levelAtPercentile (0, M, c.fraction));
    }

    // The 50 Source entries are not part of this total, and nothing was added to channel 1.
    EXPECT_EQ (100, set.totalCount (0, M, normal));
    EXPECT_EQ (0, set.totalCount (1, M, normal));
}

//==================================================================================================
// Percentile guard

namespace
{
// Tail and transient percentiles over 100 Normal entries at -40.00, -39.80, ..., -20.20 dB.
class LoudnessPercentileGuard : public LoudnessHistogramsPercentile
{
protected:
    void SetUp() override
    {
        LoudnessHistogramsPercentile::SetUp();
        addSpread (0, M, normal, 3000, 20, 100);
    }

    // The defaults of the guard tests: engaged at the guard value -3, the tail gives -3 - 1.5 =
    // -4.5 and the transient gives -3, so the output alone tells the modes and the limit of -1
    // apart.
    LoudnessHistograms::GuardSettings settings (bool tail, bool transient, float level) const
    {
        LoudnessHistograms::GuardSettings s;
        s.tailEnabled = tail;
        s.transientEnabled = transient;
        s.window = 10;
        // The guard takes its percentiles in percent, whereas levelAtPercentile takes a fraction:
        // 20 here matches 0.2 in tailLevel.
        s.tailPercentile = 20.0f;
        s.transientPercentile = 80.0f;
        s.tailSuppression = 1.5f;
        s.type = M;
        s.value = -3.0f;
        s.level = level;
        return s;
    }

    // Roughly -36 dB for the tail and -24 dB for the transient with the fixture's entries. The
    // tests place their levels relative to these thresholds instead of repeating the numbers.
    float tailLevel() const { return set.levelAtPercentile (0, M, 0.2f); }
    float transientLevel() const { return set.levelAtPercentile (0, M, 0.8f); }

    static constexpr float limit = -1.0f;
};
} // namespace

TEST_F (LoudnessPercentileGuard, WithoutAnEnabledGuardOrUsableInputTheStateResetsToTheLimit)
{
    struct Case
    {
        const char* name;
        int channel;
        LoudnessHistograms::GuardSettings s;
    };

    // The level of -39 dB lies well inside the tail, so each case built on it would engage if it
    // were not for the one thing it spoils.
    auto noGuard = settings (false, false, -39.0f);
    auto noWindow = settings (true, true, -39.0f);
    noWindow.window = 0;
    auto noLevel = settings (true, true, std::numeric_limits<float>::quiet_NaN());
    auto badType = settings (true, true, -39.0f);
    badType.type = LOUDNESS_TYPE_COUNT;
    // Short-term histograms are enabled in this set but have no entries, so no threshold can be
    // found.
    auto emptyType = settings (true, true, -39.0f);
    emptyType.type = LOUDNESS_TYPE_SHORT_TERM;

    const auto both = settings (true, true, -39.0f);

    const Case cases[] = {
        { "both guards off", 0, noGuard }, { "no window", 0, noWindow },     { "level not finite", 0, noLevel },
        { "type outside", 0, badType },    { "no data", 0, emptyType },      { "channel beyond", 2, both },
        { "negative channel", -1, both },  { "empty channel", 1, both },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts as if the tail were engaged with a stored 5, because a fresh state could not show
        // that the call clears both fields.
        LoudnessHistograms::GuardState state { 1, 5.0f };
        const auto r = set.evaluateGuard (state, c.channel, c.s, limit);

        EXPECT_EQ (0, state.mode);
        EXPECT_EQ (0.0f, state.storedValue);
        EXPECT_EQ (0.0f, r.rank);
        EXPECT_FALSE (r.rankValid || r.inTail || r.inTransient);
        EXPECT_EQ (limit, r.output);
    }
}

TEST_F (LoudnessPercentileGuard, TheRankCountsTheEntriesBelowAndHalfOfTheLevelsBin)
{
    struct Case
    {
        float level;
        float rank;
    };

    // The rank runs from 0 to 100, and with 100 entries one entry is worth exactly 1. In bin 3200
    // there are 10 entries below and one in the bin itself, giving 10 + 0.5 = 10.5. Bin 3010 is
    // empty, so only the one entry below counts.
    const Case cases[] = {
        { set.levelOf (3000) + 0.001f, 0.5f },  // first entry's bin
        { set.levelOf (3010), 1.0f },           // between the first two entries
        { set.levelOf (3200) + 0.001f, 10.5f }, // the eleventh entry's bin
        { -60.0f, 0.0f },
        { 10.0f, 100.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        LoudnessHistograms::GuardState state;
        const auto r = set.evaluateGuard (state, 0, settings (true, false, c.level), limit);
        EXPECT_TRUE (r.rankValid);
        EXPECT_NEAR (c.rank, r.rank, 0.0001f);
    }
}

TEST_F (LoudnessPercentileGuard, TheTailHoldsTheEngagedValueLessTheSuppressionUntilTheLevelRisesPastItsThreshold)
{
    const auto r20 = tailLevel();
    ASSERT_TRUE (std::isfinite (r20));

    struct Step
    {
        float level;
        float value;
        bool inTail;
        float output;
    };

    // Engaged at -3, the output never rises above -3 - 1.5 while the tail holds, and follows a
    // lower guard value; within the hysteresis it stays.
    const Step steps[] = {
        { r20 - 0.5f, -3.0f, true, -4.5f },
        { r20 - 0.5f, -2.0f, true, -4.5f },
        { r20 - 0.2f, -6.0f, true, -6.0f },
        { r20, -2.0f, true, -4.5f },
        { r20 + 0.01f, -2.0f, false, limit },
        { r20 + 1.0f, -2.0f, false, limit },
    };

    // One state runs through all the steps, and each expected output depends on the ones before.
    // The stored -3 survives the third step, where -6 is lower than -4.5 and passes through: with
    // the guard value back at -2 the fourth step gives -4.5 again. A level equal to the threshold
    // still holds, and 0.01 dB more releases.
    LoudnessHistograms::GuardState state;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (testing::Message() << step.level << " " << step.value);
        auto s = settings (true, false, step.level);
        s.value = step.value;
        const auto r = set.evaluateGuard (state, 0, s, limit);

        EXPECT_EQ (step.inTail, r.inTail);
        EXPECT_FALSE (r.inTransient);
        EXPECT_EQ (step.output, r.output);
        // Mode 1 is the tail and 0 is no mode.
        EXPECT_EQ (step.inTail ? 1 : 0, state.mode);
    }

    // The limit caps the tail's output too.
    LoudnessHistograms::GuardState fresh;
    // The tail alone would give -4.5, but the lower limit of -10 wins.
    const auto capped = set.evaluateGuard (fresh, 0, settings (true, false, r20 - 1.0f), -10.0f);
    EXPECT_TRUE (capped.inTail);
    EXPECT_EQ (-10.0f, capped.output);
}

TEST_F (LoudnessPercentileGuard, TheTransientFollowsTheGuardValueWhileItIsEnabledAndTheLevelStaysAbove)
{
    const auto f80 = transientLevel();
    LoudnessHistograms::GuardState state;

    // Both guards are on, yet a level above the upper threshold engages only the transient, which
    // passes the guard value on without the tail's suppression.
    auto s = settings (true, true, f80 + 0.5f);
    auto r = set.evaluateGuard (state, 0, s, limit);
    EXPECT_TRUE (r.inTransient);
    EXPECT_EQ (-3.0f, r.output);
    EXPECT_EQ (-3.0f, state.storedValue);

    // Unlike the tail, an engaged transient also follows the guard value upwards, here from -3 to
    // -2.5.
    s.value = -2.5f;
    r = set.evaluateGuard (state, 0, s, limit);
    EXPECT_TRUE (r.inTransient);
    EXPECT_EQ (-2.5f, r.output);

    // Switching the transient guard off ends the mode in the same call.
    s.transientEnabled = false;
    r = set.evaluateGuard (state, 0, s, limit);
    EXPECT_FALSE (r.inTransient || r.inTail);
    EXPECT_EQ (limit, r.output);

    // From the transient straight into the tail: leaving one may enter the other at once.
    s = settings (true, true, f80 + 0.5f);
    set.evaluateGuard (state, 0, s, limit);
    // The state still holds the transient mode when the level drops. The tail engages with the
    // current guard value of -3, hence -4.5 and not the limit for one call.
    s.level = tailLevel() - 0.5f;
    r = set.evaluateGuard (state, 0, s, limit);
    EXPECT_TRUE (r.inTail);
    EXPECT_EQ (-4.5f, r.output);
}

TEST_F (LoudnessPercentileGuard, PercentilesGivenTheWrongWayRoundAreSwappedWhenBothGuardsAreOn)
{
    auto swapped = [this] (float level)
    {
        // The state is new in every call, so each level is judged without hysteresis from the one
        // before.
        auto s = settings (true, true, level);
        s.tailPercentile = 80.0f;
        s.transientPercentile = 20.0f;
        LoudnessHistograms::GuardState state;
        return set.evaluateGuard (state, 0, s, limit);
    };

    EXPECT_TRUE (swapped (tailLevel() - 0.5f).inTail);
    EXPECT_TRUE (swapped (transientLevel() + 0.5f).inTransient);

    // About -30 dB, between the two thresholds. Taken literally, the reversed percentiles would
    // put this level below the tail's threshold and above the transient's at once.
    const auto middle = swapped ((tailLevel() + transientLevel()) * 0.5f);
    EXPECT_FALSE (middle.inTail || middle.inTransient);
    EXPECT_EQ (limit, middle.output);

    // With the tail alone its own percentile counts, however high it is.
    auto s = settings (true, false, transientLevel() - 0.5f);
    s.tailPercentile = 80.0f;
    LoudnessHistograms::GuardState state;
    // The level is about -24.5 dB, far above the 20th percentile, so it counts as tail only
    // because 80 is used as given.
    EXPECT_TRUE (set.evaluateGuard (state, 0, s, limit).inTail);
}
