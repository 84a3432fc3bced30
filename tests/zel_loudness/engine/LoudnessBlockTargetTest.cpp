/*
 * Checks how a block's measured level becomes a target level and then a gain. applyRangeRules
 * picks the target by where the level lies relative to a source range, Ranges::read collects those
 * bounds from cached state, and blockTargetLevel combines the rules with a lookahead statistic
 * over a timeline. typeTarget then turns level and target into a gain with a validity flag, and
 * applyTypeTarget writes the result to the channel states and a timeline entry. Minus infinity
 * stands for "no level" throughout.
 */
#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessDistribution.h"
#include "engine/LoudnessOptimizationState.h"
#include "engine/LoudnessTargetLevel.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
using Block = LoudnessBlockTarget;

// Source range -40 to -20, target range -30 to -10.
Block::Ranges testRanges()
{
    Block::Ranges r;
    r.sourceMin = -40.0f;
    r.sourceMax = -20.0f;
    r.targetMin = -30.0f;
    r.targetMax = -10.0f;
    return r;
}

TEST (LoudnessBlockTargetRangeRules, AboveInsideAndBelowTheSourceRange)
{
    // Above the range, -15 is 5 over the source maximum, so the target is -10 + 5 = -5. Under
    // makeup, -50 is 10 short of the source minimum, giving -30 - 10 = -40. Hold gives -50 + 3 =
    // -47. Gate pulls -50 down to -70 but never raises a level, so -80 stays. Both range ends
    // count as inside.
    struct Case
    {
        const char* name;
        float level;
        // Matters only for a level below the source minimum. The rows above or inside the range
        // use differing types to show that it has no effect there.
        int lowLevelType;
        float expected;
    };

    // Target statistic -22, current gain +3.
    const Case cases[] = {
        { "above keeps its distance to the target maximum", -15.0f, Block::lowLevelMakeup, -5.0f },
        { "inside takes the target statistic", -30.0f, Block::lowLevelGate, -22.0f },
        { "the source maximum is inside", -20.0f, Block::lowLevelMakeup, -22.0f },
        { "the source minimum is inside", -40.0f, Block::lowLevelBypass, -22.0f },
        { "makeup: the target minimum minus the shortfall", -50.0f, Block::lowLevelMakeup, -40.0f },
        { "hold: the level plus the current gain", -50.0f, Block::lowLevelHold, -47.0f },
        { "bypass: the level", -50.0f, Block::lowLevelBypass, -50.0f },
        { "gate: down to the gate level", -50.0f, Block::lowLevelGate, -70.0f },
        { "gate: below the gate level stays", -80.0f, Block::lowLevelGate, -80.0f },
        { "another low-level type takes the target statistic", -50.0f, 7, -22.0f },
        { "no level stays no level", -inf, Block::lowLevelMakeup, -inf },
        { "no level under hold", -inf, Block::lowLevelHold, -inf },
        { "not a number takes the target statistic", std::numeric_limits<float>::quiet_NaN(), Block::lowLevelMakeup, -22.0f },
    };

    // Exact comparison works for the infinite rows too, because equal infinities compare equal. A
    // NaN level is compared through its finite result of -22.
    for (const auto& c : cases)
        EXPECT_EQ (c.expected, Block::applyRangeRules (c.level, -22.0f, 3.0f, c.lowLevelType, testRanges())) << c.name;
}

TEST (LoudnessBlockTargetRangeRules, RangesOfOneTypeAndChannelFromTheCaches)
{
    LoudnessOptimizationState state;
    state.resizeRangeRows (2);
    // Only channel 1 is written, so a read that took the wrong row would return the defaults
    // instead of these bounds.
    state.getSourceRanges().setMinFrom (LOUDNESS_TYPE_RMS, 1, -44.0f);
    state.getSourceRanges().setMaxFrom (LOUDNESS_TYPE_RMS, 1, -24.0f);
    // The target bounds are stored per type with no channel index, unlike the source bounds.
    state.getDistributionRanges().setMin (LOUDNESS_TYPE_RMS, -35.0f);
    state.getDistributionRanges().setMax (LOUDNESS_TYPE_RMS, -15.0f);

    LoudnessRangeSettings rangeSettings;
    rangeSettings.distributionRangeType = 0;

    const auto r = Block::Ranges::read (state, rangeSettings, LOUDNESS_TYPE_RMS, 1);
    EXPECT_EQ (-44.0f, r.sourceMin);
    EXPECT_EQ (-24.0f, r.sourceMax);
    EXPECT_EQ (-35.0f, r.targetMin);
    EXPECT_EQ (-15.0f, r.targetMax);

    // Channel -1: the largest maximum over the channels; row 0 still holds the default 0.
    EXPECT_EQ (0.0f, Block::Ranges::read (state, rangeSettings, LOUDNESS_TYPE_RMS, -1).sourceMax);
}

//==================================================================================================
// An analysed timeline mapped through the source distribution: a block's target is its level
// carried from -40..-20 onto -30..-10, i.e. level + 10.
class LoudnessBlockTargetLevel : public testing::Test
{
protected:
    // The window keeps pointers to the timeline and the mapping, both members of this fixture, so
    // they stay valid for as long as the window does.
    LoudnessBlockTargetLevel()
    {
        const float levels[] = { -30.0f, -46.0f, -35.0f, -25.0f, -30.0f };
        timeline.allocate (1, 5);

        for (int b = 0; b < 5; ++b)
        {
            auto& entry = timeline.entryAt (b, LOUDNESS_TYPE_SHORT_TERM, 0);
            entry.values[0] = levels[b];
            entry.values[1] = 0.5f;
        }

        window.timeline = &timeline;
        window.type = LOUDNESS_TYPE_SHORT_TERM;
        window.targets = &mapping;
    }

    // The level argument is an output: it receives the statistic that belongs to the returned
    // target. Gain is fixed at 0 and the low-level type at makeup, so a level under -40 ends at
    // -30 minus its shortfall.
    float blockTarget (int first, int mode, int count, float& level)
    {
        window.first = first;
        return Block::blockTargetLevel (window, mode, count, Block::lowLevelMakeup, testRanges(), 0.0f, level, scratch);
    }

    // Static because it runs while the members are still being initialised. Its bounds must equal
    // those of testRanges, or the mapping and the range rules would disagree about the same level.
    static LoudnessTargetLevel::Settings sourceMapping()
    {
        LoudnessTargetLevel::Settings settings;
        settings.distributionType = LOUDNESS_DISTRIBUTION_SOURCE;
        settings.targetMin = -30.0f;
        settings.targetMax = -10.0f;
        settings.sourceMin = -40.0f;
        settings.sourceMax = -20.0f;
        return settings;
    }

    // Has to be declared before the mapping, which is constructed from it; members are initialised
    // in declaration order.
    LoudnessDistribution model { nullptr, nullptr };
    LoudnessTargetLevel mapping { model, sourceMapping() };
    LoudnessTimeline timeline;
    LoudnessLookaheadWindow window;
    std::vector<float> scratch;
};

TEST_F (LoudnessBlockTargetLevel, TheLevelBecomesTheStatisticAndTheTargetFollowsTheRules)
{
    // With the statistic off, only the first block counts: block 0 gives -30 although -46 and -25
    // follow. Block 1 at -46 lies 6 under the source minimum, so its target is -30 - 6 = -36. From
    // block 2 on, the peak is -25, the floor -35 and the average -30, and each target lies 10
    // higher.
    struct Case
    {
        const char* name;
        int first;
        int mode;
        int count;
        float level;
        float target;
    };

    const Case cases[] = {
        { "halfway through the source range: the middle of the target", 0, LoudnessLookaheadStatistics::off, 4, -30.0f, -20.0f },
        { "below the source range: makeup", 1, LoudnessLookaheadStatistics::off, 4, -46.0f, -36.0f },
        { "peak: the loudest block and its target", 2, LoudnessLookaheadStatistics::peak, 2, -25.0f, -15.0f },
        { "floor: the quietest block and its target", 2, LoudnessLookaheadStatistics::floor, 2, -35.0f, -25.0f },
        { "floor over the low block applies makeup", 0, LoudnessLookaheadStatistics::floor, 2, -46.0f, -36.0f },
        { "avg: statistic of levels and of targets", 2, LoudnessLookaheadStatistics::average, 2, -30.0f, -20.0f },
    };

    for (const auto& c : cases)
    {
        // A start value that no case expects exposes a call that leaves the level unwritten.
        float level = 123.0f;
        EXPECT_FLOAT_EQ (c.target, blockTarget (c.first, c.mode, c.count, level)) << c.name;
        EXPECT_FLOAT_EQ (c.level, level) << c.name;
    }
}

//==================================================================================================
// The fields the per-type update works on, as the stream's channel states hold them.
struct TestChannelState
{
    // Set while the channel still waits for a valid target. A valid block clears it, and a jump
    // without a target sets it again.
    bool notReady = false;
    float gainDb = 0.0f;
    // Indexed by measurement type and zeroed at the start, so a channel that was not updated reads
    // 0.
    std::array<float, LOUDNESS_TYPE_COUNT> levelByType {};
    std::array<float, LOUDNESS_TYPE_COUNT> sourceLevelByType {};
};

TEST (LoudnessBlockTargetUpdate, GainAndValidityOfATypeTarget)
{
    // The gain is target minus level: -14 - (-20) = 6. Bypass forces the gain to 0, and minus
    // infinity on either side makes the result invalid.
    const auto t = Block::typeTarget (-20.0f, -14.0f, false);
    EXPECT_EQ (-20.0f, t.level);
    EXPECT_EQ (-14.0f, t.target);
    EXPECT_EQ (6.0f, t.gain);
    EXPECT_TRUE (t.valid);

    EXPECT_EQ (0.0f, Block::typeTarget (-20.0f, -14.0f, true).gain) << "bypassed";
    EXPECT_EQ (0.0f, Block::typeTarget (-20.0f, -20.0f, false).gain) << "before optimisation target and level agree";
    EXPECT_FALSE (Block::typeTarget (-inf, -14.0f, false).valid);
    EXPECT_FALSE (Block::typeTarget (-20.0f, -inf, false).valid);
}

TEST (LoudnessBlockTargetUpdate, TheGainJumpsAtDiscontinuitiesResetsAndTheFirstValidBlock)
{
    // The gain is rewritten on a jump, or when a channel that is not ready meets a valid target.
    // It takes the target gain if valid and 0 if not. A linked type writes the gain to both
    // channels, a per-channel type only to its own. A linked jump clears the other channel's
    // notReady only if the updated channel was itself not ready; a jump without a target sets the
    // flag on both.
    struct Case
    {
        const char* name;
        MeasurementType type;
        // When false, gains and readiness stay as they are, while the levels and the entry are
        // still written.
        bool isLoudnessType;
        bool jump;
        bool valid;
        bool ownNotReady;
        bool otherNotReady;
        // Channel 1 is updated; channel 0 is the other one.
        float ownGain, otherGain;
        bool ownNotReadyAfter, otherNotReadyAfter;
    };

    constexpr auto perChannel = LOUDNESS_TYPE_MOMENTARY;
    constexpr auto linked = LOUDNESS_TYPE_MOMENTARY_LINKED;

    // Gains start at 1 (own) and 2 (other); the target gain is 6.
    const Case cases[] = {
        { "ready, no jump: the gain ramps later", perChannel, true, false, true, false, false, 1, 2, false, false },
        { "first valid block", perChannel, true, false, true, true, true, 6, 2, false, true },
        { "first block without target waits", perChannel, true, false, false, true, false, 1, 2, true, false },
        { "jump with target", perChannel, true, true, true, false, true, 6, 2, false, true },
        { "jump without target", perChannel, true, true, false, false, false, 0, 2, true, false },
        { "linked jump of a channel that was not ready", linked, true, true, true, true, true, 6, 6, false, false },
        { "linked jump of a ready channel", linked, true, true, true, false, true, 6, 6, false, true },
        { "linked jump without target", linked, true, true, false, false, false, 0, 0, true, true },
        { "linked first valid block", linked, true, false, true, true, true, 6, 6, false, false },
        { "another type leaves the gains", perChannel, false, true, true, true, true, 1, 2, true, true },
    };

    for (const auto& c : cases)
    {
        std::vector<TestChannelState> states (2);
        // Start gains of 1 and 2 differ from each other and from the possible results 0 and 6, so
        // an unwanted write to either channel shows.
        states[1].gainDb = 1.0f;
        states[1].notReady = c.ownNotReady;
        states[0].gainDb = 2.0f;
        states[0].notReady = c.otherNotReady;

        // Built by hand so that the gain stays 6 even when the target is invalid. The rows that
        // expect 0 thereby prove that an invalid target's gain is not used.
        const Block::TypeTarget t { -20.0f, c.valid ? -14.0f : -inf, 6.0f, c.valid };
        LoudnessTimelineEntry entry;
        // The separate -21 goes to levelByType while the target's own -20 goes to
        // sourceLevelByType; the differing values catch a swap.
        Block::applyTypeTarget (t, -21.0f, c.type, c.isLoudnessType, c.jump, states, 1, entry);

        EXPECT_EQ (c.ownGain, states[1].gainDb) << c.name;
        EXPECT_EQ (c.otherGain, states[0].gainDb) << c.name;
        EXPECT_EQ (c.ownNotReadyAfter, states[1].notReady) << c.name;
        EXPECT_EQ (c.otherNotReadyAfter, states[0].notReady) << c.name;

        EXPECT_EQ (-21.0f, states[1].levelByType[c.type]) << c.name;
        EXPECT_EQ (-20.0f, states[1].sourceLevelByType[c.type]) << c.name;
        // Linking spreads the gain and readiness, not the levels: channel 0 keeps its zero even
        // for the linked type.
        EXPECT_EQ (0.0f, states[0].levelByType[c.type]) << c.name;

        // Slot 0 carries the source level and slot 2 the target, which is minus infinity for an
        // invalid one. Slots 1 and 3 hold no level after the update.
        EXPECT_EQ (-20.0f, entry.values[0]) << c.name;
        EXPECT_EQ (-inf, entry.values[1]) << c.name;
        EXPECT_EQ (t.target, entry.values[2]) << c.name;
        EXPECT_EQ (-inf, entry.values[3]) << c.name;
    }
}

// An engine whose jumps are off (the self-test fixture's) takes no jump at the first valid block
// either: the gain ramps from where it stands, as it does after any other block.
TEST (LoudnessBlockTargetUpdate, WithoutJumpsTheFirstValidBlockOnlyMakesTheStateReady)
{
    for (const auto type : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY_LINKED })
    {
        std::vector<TestChannelState> states (2);
        states[0].gainDb = 2.0f;
        states[1].gainDb = 1.0f;
        states[0].notReady = states[1].notReady = true;

        LoudnessTimelineEntry entry;
        // Two separate switches are off here: the jump for this block and, through the last
        // argument, the jump that a first valid block would otherwise take.
        Block::applyTypeTarget (Block::typeTarget (-20.0f, -14.0f, false), -21.0f, type, true, false, states, 1, entry,
                                false);

        EXPECT_EQ (1.0f, states[1].gainDb) << type;
        EXPECT_EQ (2.0f, states[0].gainDb) << type;
        EXPECT_FALSE (states[1].notReady) << type;
        // A valid block of the linked type makes both channels ready, while the per-channel type
        // leaves channel 0 waiting.
        EXPECT_EQ (type == LOUDNESS_TYPE_MOMENTARY, states[0].notReady) << type;
        EXPECT_EQ (-14.0f, entry.values[2]) << type;
    }
}

TEST (LoudnessBlockTargetUpdate, AChannelWithoutStateOnlyWritesTheEntry)
{
    // One state but channel index 3: the update must not index past the vector, even though a jump
    // with a valid target would otherwise set a gain.
    std::vector<TestChannelState> states (1);
    LoudnessTimelineEntry entry;
    Block::applyTypeTarget (Block::typeTarget (-20.0f, -14.0f, false), -21.0f, LOUDNESS_TYPE_MOMENTARY, true, true,
                            states, 3, entry);

    EXPECT_EQ (0.0f, states[0].gainDb);
    EXPECT_EQ (-14.0f, entry.values[2]);
}
} // namespace
