/*
 * Checks how a loudness level or a position in a distribution is turned into a target level, and
 * how the settings for that mapping are read from an optimization state. The fixture holds one set
 * of ranges that its tests alter before asking for targets, so within a test the order of the
 * changes matters. Minus infinity is the answer throughout for "no target". The last test leaves
 * the fixture aside and fills the range caches itself, then compares the settings read back for
 * several range types.
 */
#include "engine/LoudnessDistribution.h"
#include "engine/LoudnessOptimizationState.h"
#include "engine/LoudnessResults.h"
#include "engine/LoudnessTargetLevel.h"
#include "engine/LoudnessTimelineEntry.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Negated, this is the expected result wherever no target can be given; positive, it makes a range
// unbounded.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Target range -30 to -10, source range -40 to -20, momentary loudness; skew 0 (no engine).
class LoudnessTargetLevelMapping : public testing::Test
{
protected:
    // Both ranges are 20 wide but 10 apart, so a source level maps to itself plus 10, and a mix-up
    // of the two ranges shows in the result.
    LoudnessTargetLevelMapping()
    {
        settings.targetMin = -30.0f;
        settings.targetMax = -10.0f;
        settings.sourceMin = -40.0f;
        settings.sourceMax = -20.0f;
    }

    // Builds a new mapping on every call, so changes a test makes to the settings between two
    // calls take effect in the second.
    float targetFor (int type, float level, float position)
    {
        settings.distributionType = type;
        return LoudnessTargetLevel (model, settings).targetLevelFor (level, position);
    }

    LoudnessDistribution model { nullptr, nullptr };
    LoudnessTargetLevel::Settings settings;
};

TEST_F (LoudnessTargetLevelMapping, EveryDistributionType)
{
    struct Case
    {
        const char* name;
        int type;
        float level;
        float position;
        float expected;
    };

    // Position types work as min + position × width: 0.25 gives -30 + 0.25 × 20 = -25. The source
    // type works from the level instead: -30 is (-30 + 40) / 20 = 0.5 of its range, hence -20,
    // whatever the position. The level -99 lies far outside the source range, so a position type
    // that used it by mistake would miss its expected value.
    const Case cases[] = {
        { "reference without reference: even spread", LOUDNESS_DISTRIBUTION_REFERENCE, -99.0f, 0.25f, -25.0f },
        { "reference above 1", LOUDNESS_DISTRIBUTION_REFERENCE, -99.0f, 1.5f, -10.0f },
        { "reference below 0", LOUDNESS_DISTRIBUTION_REFERENCE, -99.0f, -0.5f, -30.0f },
        { "reference without position", LOUDNESS_DISTRIBUTION_REFERENCE, -20.0f, nan, -inf },
        { "source: halfway is the middle", LOUDNESS_DISTRIBUTION_SOURCE, -30.0f, 0.9f, -20.0f },
        { "source: the bottom", LOUDNESS_DISTRIBUTION_SOURCE, -40.0f, 0.0f, -30.0f },
        { "source: below is clamped", LOUDNESS_DISTRIBUTION_SOURCE, -50.0f, 0.0f, -30.0f },
        { "source: above is clamped", LOUDNESS_DISTRIBUTION_SOURCE, -15.0f, 1.0f, -10.0f },
        { "source: no level", LOUDNESS_DISTRIBUTION_SOURCE, -inf, 0.5f, -inf },
        { "uniform: the middle", LOUDNESS_DISTRIBUTION_UNIFORM, -99.0f, 0.5f, -20.0f },
        { "uniform: a quarter", LOUDNESS_DISTRIBUTION_UNIFORM, -99.0f, 0.25f, -25.0f },
        { "normal: the middle", LOUDNESS_DISTRIBUTION_NORMAL, -99.0f, 0.5f, -20.0f },
        { "normal without position", LOUDNESS_DISTRIBUTION_NORMAL, -20.0f, nan, -inf },
        { "another type maps linearly", 9, -99.0f, 0.75f, -15.0f },
    };

    for (const auto& c : cases)
    {
        const auto target = targetFor (c.type, c.level, c.position);

        // Infinity needs the exact comparison: the difference of two equal infinities is NaN,
        // which EXPECT_NEAR never accepts.
        if (c.expected == -inf)
            EXPECT_EQ (-inf, target) << c.name;
        else
            EXPECT_NEAR (c.expected, target, 1e-4f) << c.name;
    }
}

TEST_F (LoudnessTargetLevelMapping, SourceDistributionWithFlatOrUnboundedRanges)
{
    // With a source width of zero there is no fraction to compute. The expected answer is the
    // middle of the target range, (-30 - 10) / 2 = -20, even though the level lies below the flat
    // range.
    settings.sourceMin = settings.sourceMax = -30.0f;
    EXPECT_FLOAT_EQ (-20.0f, targetFor (LOUDNESS_DISTRIBUTION_SOURCE, -35.0f, 0.5f)) << "a flat source range";

    // The source range is still flat here, so both ranges have no width and the single target
    // value is the result.
    settings.targetMin = settings.targetMax = -12.0f;
    EXPECT_FLOAT_EQ (-12.0f, targetFor (LOUDNESS_DISTRIBUTION_SOURCE, -35.0f, 0.5f)) << "a flat target range";

    // The minimum remains -12, so one infinite end is enough to leave the level without a target.
    settings.targetMax = inf;
    EXPECT_EQ (-inf, targetFor (LOUDNESS_DISTRIBUTION_SOURCE, -35.0f, 0.5f));

    // The target range is made finite again first, so that the unbounded source range alone
    // accounts for the result.
    settings.targetMax = -10.0f;
    settings.sourceMax = inf;
    EXPECT_EQ (-inf, targetFor (LOUDNESS_DISTRIBUTION_SOURCE, -35.0f, 0.5f));
}

TEST_F (LoudnessTargetLevelMapping, ReferenceDistributionFollowsTheLoudnessTypesPercentiles)
{
    // The five values act as evenly spaced percentiles of a 0 to 1 scale. Position 0.5 picks the
    // third, 0.2, giving -30 + 0.2 × 20 = -26; position 0.75 picks the fourth, 0.9, giving -12. An
    // even spread would give -20 and -15.
    LoudnessResults reference;
    reference.normalised[LOUDNESS_TYPE_SHORT_TERM] = { 0.0f, 0.1f, 0.2f, 0.9f, 1.0f };
    reference.ready[LOUDNESS_TYPE_SHORT_TERM] = 1;
    settings.reference = &reference;

    settings.loudnessType = LOUDNESS_TYPE_SHORT_TERM;
    EXPECT_FLOAT_EQ (-26.0f, targetFor (LOUDNESS_DISTRIBUTION_REFERENCE, -99.0f, 0.5f));
    EXPECT_FLOAT_EQ (-12.0f, targetFor (LOUDNESS_DISTRIBUTION_REFERENCE, -99.0f, 0.75f));

    // Momentary was never marked ready in the reference, so the mapping falls back to the even
    // spread, where 0.5 is -20.
    settings.loudnessType = LOUDNESS_TYPE_MOMENTARY;
    EXPECT_FLOAT_EQ (-20.0f, targetFor (LOUDNESS_DISTRIBUTION_REFERENCE, -99.0f, 0.5f)) << "nothing loaded for the type";
}

TEST_F (LoudnessTargetLevelMapping, AnEntryWithoutPositionHasNoTarget)
{
    settings.distributionType = LOUDNESS_DISTRIBUTION_SOURCE;
    const LoudnessTargetLevel mapping (model, settings);

    LoudnessTimelineEntry entry;
    // In value order: source, normal, target, output. The source level decides the result; the
    // stored target of -1 must not be returned.
    entry.values = { { -30.0f, 0.5f, -1.0f, -2.0f } };
    EXPECT_FLOAT_EQ (-20.0f, mapping.targetOf (entry));

    // The source type doesn't use the position's value, yet an entry whose position isn't finite
    // still gets no target.
    for (const auto position : { -inf, inf, nan })
    {
        entry.values[1] = position;
        EXPECT_EQ (-inf, mapping.targetOf (entry)) << position;
    }
}

TEST (LoudnessTargetLevelSettings, RangesComeFromTheCachesByDistributionRangeType)
{
    LoudnessOptimizationState state;
    state.resizeRangeRows (2);

    // Both types get identical cache contents, so a difference between them in the results must
    // come from the range settings.
    for (const auto type : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_TRUE_PEAK })
    {
        state.getSourceRanges().setMinFrom (type, 0, -45.0f);
        state.getSourceRanges().setMaxFrom (type, 0, -25.0f);
        state.getSourceRanges().setMinFrom (type, 1, -40.0f);
        state.getSourceRanges().setMaxFrom (type, 1, -20.0f);
        state.getDistributionRanges().setMin (type, -33.0f);
        state.getDistributionRanges().setMax (type, -13.0f);
        // Here the pair is a centre and a width, not two ends: -20 with width 8 spans -24 to -16.
        state.getDistributionCentres().setMin (type, -20.0f);
        state.getDistributionCentres().setMax (type, 8.0f);
    }

    LoudnessRangeSettings rangeSettings;
    rangeSettings.distributionType = LOUDNESS_DISTRIBUTION_SOURCE;
    rangeSettings.targetMinLUFS = -31.0f;
    rangeSettings.targetMaxLUFS = -11.0f;
    rangeSettings.targetMinDBFS = -9.0f;
    rangeSettings.targetMaxDBFS = -1.0f;

    struct Case
    {
        int loudnessType;
        int rangeType;
        float targetMin;
        float targetMax;
    };

    // Range type 0 takes the cached distribution range, 1 the centre and width, and 2 the fixed
    // limits from the range settings. For type 2, Momentary takes the LUFS pair and True Peak the
    // dBFS pair.
    const Case cases[] = {
        { LOUDNESS_TYPE_MOMENTARY, 0, -33.0f, -13.0f }, { LOUDNESS_TYPE_MOMENTARY, 1, -24.0f, -16.0f },
        { LOUDNESS_TYPE_MOMENTARY, 2, -31.0f, -11.0f }, { LOUDNESS_TYPE_TRUE_PEAK, 2, -9.0f, -1.0f },
    };

    LoudnessResults reference;

    for (const auto& c : cases)
    {
        rangeSettings.loudnessType = c.loudnessType;
        rangeSettings.distributionRangeType = c.rangeType;
        // The source range joins the two channels' rows: the lower of -45 and -40, and the higher
        // of -25 and -20.
        const auto s = LoudnessTargetLevel::Settings::read (state, rangeSettings, &reference);

        EXPECT_EQ (LOUDNESS_DISTRIBUTION_SOURCE, s.distributionType);
        EXPECT_EQ (c.loudnessType, s.loudnessType);
        EXPECT_EQ (c.targetMin, s.targetMin) << "type " << c.loudnessType << " range type " << c.rangeType;
        EXPECT_EQ (c.targetMax, s.targetMax) << "type " << c.loudnessType << " range type " << c.rangeType;
        EXPECT_EQ (-45.0f, s.sourceMin) << "the lowest over the channels";
        EXPECT_EQ (-20.0f, s.sourceMax) << "the highest over the channels";
        EXPECT_EQ (&reference, s.reference);
    }
}
} // namespace
