/*
 * Checks how a gain stage turns a measured level and a target into a per-sample gain, and how that
 * gain reaches the output samples, the channel state and the engine's published values. The rule
 * tests call static functions on hand-filled settings, so no engine is involved. The limiter plan
 * tests write peaks into a timeline and read back what the guard was told. The engine tests edit a
 * copy of the prepared stream's settings, place a detector level at the ring position, push a
 * block through the stage and then look at output, state and meters. That copy is passed to the
 * stage on each run, so a changed field takes effect from the next block without touching the
 * engine's parameters.
 */
#include "LoudnessTestEngine.h"

#include "dsp/LoudnessConversions.h"
#include "engine/GainBallistics.h"
#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessGainStage.h"
#include "params/PluginParameterIndex.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Stands for silence or a missing target when negated, and for no bound when passed as a slope or
// a highest start.
constexpr float inf = std::numeric_limits<float>::infinity();
// Used only as an input, since NaN compares unequal to everything, itself included, and could not
// serve as an expected value.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

using Stage = LoudnessGainStage;

//==================================================================================================
// The rules on their own

TEST (LoudnessGainStageRules, GainLawFollowsTheDynamicsType)
{
    struct Case
    {
        const char* name;
        int dynamicsType;
        float level;
        float target;
        bool bypass;
        bool vibe;
        bool vibeDown;
        float expected;
    };

    // The raw gain is target minus level: -10 to -30 gives -20 dB. Types 1 and 3 clamp only falls,
    // so -20 becomes -6 while a rise of 20 passes; types 2 and 4 clamp only rises. A non-finite
    // level or target gives 0 dB rather than letting infinity or NaN into the gain. Bypass wins
    // over the vibe check, and the vibe check wins over the level, so it swings even in silence.
    const Case cases[] = {
        { "source to target passes the full fall", 0, -10.0f, -30.0f, false, false, false, -20.0f },
        { "source to target passes the full rise", 0, -30.0f, -10.0f, false, false, false, 20.0f },
        { "downward compression stops at maxRangeNegative", 1, -10.0f, -30.0f, false, false, false, -6.0f },
        { "downward expansion stops at maxRangeNegative", 3, -10.0f, -30.0f, false, false, false, -6.0f },
        { "downward compression inside its range", 1, -10.0f, -13.0f, false, false, false, -3.0f },
        { "downward compression leaves rises alone", 1, -30.0f, -10.0f, false, false, false, 20.0f },
        { "upward compression stops at maxRangePositive", 2, -30.0f, -10.0f, false, false, false, 6.0f },
        { "upward expansion stops at maxRangePositive", 4, -30.0f, -10.0f, false, false, false, 6.0f },
        { "upward compression leaves falls alone", 2, -10.0f, -30.0f, false, false, false, -20.0f },
        { "soft limiting passes the difference", 5, -10.0f, -30.0f, false, false, false, -20.0f },
        { "silence has no gain", 0, -inf, -30.0f, false, false, false, 0.0f },
        { "no target has no gain", 1, -10.0f, -inf, false, false, false, 0.0f },
        { "a NaN level has no gain", 2, nan, -10.0f, false, false, false, 0.0f },
        { "bypassed has no gain", 0, -10.0f, -30.0f, true, false, false, 0.0f },
        { "vibe check rising half", 1, -10.0f, -30.0f, false, true, false, 6.0f },
        { "vibe check falling half, even in silence", 0, -inf, -inf, false, true, true, -6.0f },
        { "a bypassed vibe check is off", 0, -10.0f, -30.0f, true, true, true, 0.0f },
    };

    for (const auto& c : cases)
    {
        // Both ranges are set for all cases, so a case that returns 20 or -20 shows that its type
        // ignores the range on that side, not that no range was given.
        Stage::Settings settings;
        settings.dynamicsType = c.dynamicsType;
        settings.maxRangePositive = 6.0f;
        settings.maxRangeNegative = -6.0f;
        settings.vibeCheck = c.vibe;

        // Exact comparison is sound here because the levels, ranges and differences are small
        // whole numbers, which a float holds without rounding.
        EXPECT_EQ (Stage::gainBeforeCompensation (settings, c.bypass, c.vibeDown, c.level, c.target), c.expected)
            << c.name;
    }
}

TEST (LoudnessGainStageRules, CompensationAddsOnlyWhereItApplies)
{
    struct Case
    {
        const char* name;
        int mode;
        float compensation;
        bool bypass;
        float gain;
        float expected;
    };

    // Modes 1 and 2 add the compensation to the gain: -3 + 2.5 = -0.5 and -3 - 1 = -4. Mode 0
    // leaves the gain alone even though a compensation is set. Bypass returns 0 dB outright,
    // dropping the gain as well as the compensation, and a non-finite compensation counts as none.
    const Case cases[] = {
        { "no mode", 0, 2.5f, false, -3.0f, -3.0f },
        { "average", 1, 2.5f, false, -3.0f, -0.5f },
        { "integrated", 2, -1.0f, false, -3.0f, -4.0f },
        { "bypassed aims at 0 dB", 1, 2.5f, true, -3.0f, 0.0f },
        { "a NaN compensation is ignored", 1, nan, false, -3.0f, -3.0f },
        { "an infinite compensation is ignored", 2, inf, false, -3.0f, -3.0f },
    };

    for (const auto& c : cases)
    {
        Stage::Settings settings;
        settings.optimizerCompensationMode = c.mode;
        settings.compensationDb = c.compensation;

        EXPECT_EQ (Stage::targetGain (settings, c.bypass, c.gain), c.expected) << c.name;
    }
}

TEST (LoudnessGainStageRules, HoldsInEveryUnit)
{
    struct Case
    {
        const char* name;
        int units;
        float samples;
        float ms;
        float percent;
        float lookaheadMs;
        int expected;
    };

    // Fields the unit should not read are mostly filled with 99, so picking the wrong one gives a
    // wrong count. At 48 kHz, 2 ms is 96 samples; 50 percent of a 20 ms look-ahead is 10 ms, or
    // 480 samples, and a look-ahead of -20 ms counts by its magnitude. Fractions round up,
    // negative and NaN holds become 0, and infinity stops at the largest int instead of
    // overflowing the conversion.
    const Case cases[] = {
        { "samples round up", 0, 10.2f, 99.0f, 99.0f, 99.0f, 11 },
        { "ms at 48 kHz", 1, 99.0f, 2.0f, 99.0f, 99.0f, 96 },
        { "beats hold nothing whatever the parameters say", 2, 1000.0f, 1000.0f, 100.0f, 1000.0f, 0 },
        { "percent of the look-ahead", 3, 99.0f, 99.0f, 50.0f, 20.0f, 480 },
        { "percent of a negative look-ahead", 3, 99.0f, 99.0f, 50.0f, -20.0f, 480 },
        { "a negative hold is none", 0, -5.0f, 0.0f, 0.0f, 0.0f, 0 },
        { "a NaN hold is none", 1, 0.0f, nan, 0.0f, 0.0f, 0 },
        { "an endless hold saturates", 0, inf, 0.0f, 0.0f, 0.0f, std::numeric_limits<int>::max() },
    };

    for (const auto& c : cases)
    {
        Stage::Settings settings;
        settings.sampleRate = 48000.0f;
        settings.lookaheadMs = c.lookaheadMs;
        // Attack and release get the same values, so one expected count checks both functions and
        // a mix-up of units between the two sides would show in neither; they are meant to follow
        // the same rule.
        settings.attackUnits = settings.releaseUnits = c.units;
        settings.attackHold = settings.releaseHold = c.samples;
        settings.attackHoldMs = settings.releaseHoldMs = c.ms;
        settings.attackHoldLookaheadPercent = settings.releaseHoldLookaheadPercent = c.percent;

        EXPECT_EQ (Stage::attackHoldSamples (settings), c.expected) << c.name;
        EXPECT_EQ (Stage::releaseHoldSamples (settings), c.expected) << c.name;
    }
}

TEST (LoudnessGainStageRules, DitherStrengthZeroLeavesTheTarget)
{
    DitherState dither;
    auto target = -3.37f;

    // With strength 0 the call must return before it touches anything: the target keeps its exact
    // bits, and the generator state stays at its initial 0, so no seed was set and no number
    // drawn.
    Stage::ditherTarget (dither, 0, 5, 0.0f, -1.0f, target);

    EXPECT_EQ (target, -3.37f);
    EXPECT_EQ (dither.rngState, 0u);
}

TEST (LoudnessGainStageRules, DitherMovesTheGainInWholeStepsWithOneOffsetPerBlock)
{
    DitherState dither;
    std::vector<float> offsets;

    for (std::uint64_t block = 0; block < 64; ++block)
    {
        // Current gains run from 0 to -1.8 dB, and the targets start 4 dB below them and end about
        // 4.6 dB above. The step grid therefore has to hang on the current gain, not on whole dB
        // values, and has to work on both sides of it.
        const auto current = -0.3f * static_cast<float> (block % 7);

        // Strength 4: steps of 1 dB through the current gain.
        auto target = current + 0.137f * static_cast<float> (block) - 4.0f;
        Stage::ditherTarget (dither, 1, block, 4.0f, current, target);

        // Only the distance from the current gain is quantised, so that distance has to be whole.
        // The small tolerance covers the float rounding of adding the steps to a fractional gain
        // and subtracting it again.
        const auto steps = target - current;
        EXPECT_NEAR (steps, std::round (steps), 1.0e-5f) << "block " << block;
        // Half of the 1 dB step is the most the offset may reach, so dithering can tip a target to
        // a neighbouring step but not further.
        EXPECT_LE (std::abs (dither.offset), 0.5f);

        // A second channel of the same state in the same block shares the offset.
        const auto offset = dither.offset;
        auto other = 2.6f;
        // The block number is the same, so this call must reuse the stored offset although its
        // current gain and target differ. A fresh draw here would let two channels of one state
        // round differently within a block.
        Stage::ditherTarget (dither, 1, block, 4.0f, 0.0f, other);
        EXPECT_EQ (dither.offset, offset);

        offsets.push_back (offset);
    }

    // A fresh draw per block: not one offset for all.
    auto changes = 0;
    for (std::size_t i = 1; i < offsets.size(); ++i)
        changes += offsets[i] != offsets[i - 1] ? 1 : 0;

    // There are 63 neighbouring pairs among the 64 offsets. Asking for more than 50 changes leaves
    // room for chance repeats but still fails if the offset is kept over several blocks.
    EXPECT_GT (changes, 50);
    // Channel 1 takes the factor 2. The operands are unsigned, so the product wraps modulo 2^32 by
    // definition instead of overflowing.
    EXPECT_EQ (channelDitherSeed (1), (2u * 0x9E3779B9u) ^ 0xA5A5A5A5u);
}

TEST (LoudnessGainStageRules, VibeTurnsWithinAHundredthOfTheSwingEnd)
{
    struct Case
    {
        const char* name;
        bool down;
        float current;
        float target;
        bool expected;
    };

    // The result is the next value of the down flag, so falling cases turn to false and rising
    // ones to true. The turn is judged by the distance to the target: at -5.9 there is 0.1 dB left
    // and the fall goes on, at -5.995 only 0.005 and it turns. With -3 against -2.995 the gain is
    // far from the 6 dB swing but has met its target, and it must turn there too, or it would wait
    // for a value it is not heading to.
    const Case cases[] = {
        { "falling, still on the way", true, -5.9f, -6.0f, true },
        { "falling, arrived", true, -5.995f, -6.0f, false },
        { "falling towards a compensated target", true, -3.0f, -2.995f, false },
        { "rising, still on the way", false, 5.9f, 6.0f, false },
        { "rising, arrived", false, 5.991f, 6.0f, true },
        { "rising towards a lower target", false, 3.0f, 2.995f, true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Stage::nextVibeHalf (c.down, c.current, c.target, Stage::vibeSwing (c.down)), c.expected) << c.name;
}

TEST (LoudnessGainStageRules, OutputMix)
{
    const std::vector<float> dry { 0.5f, -0.25f, 1.0f, 0.0f };
    const std::vector<float> processed { 0.25f, -0.125f, 0.5f, 0.0f };
    const auto gain6 = dbToGainF (false, 6.0f);

    struct Case
    {
        const char* name;
        int outputType;
        bool bypass;
        float dryWet;
        bool withDry;
        std::vector<float> expected;
    };

    // With dry 0.5 and processed 0.25, delta gives 0.25 - 0.5 = -0.25, and a 50 percent mix gives
    // 0.125 + 0.25 = 0.375 before the output gain. Without a dry block that half is silence,
    // leaving 0.125. Delta, bypass and output type 1 must not pick up the 6 dB, which is set in
    // all cases.
    const Case cases[] = {
        { "delta is processed minus dry, without output gain", 2, false, 100.0f, true, { -0.25f, 0.125f, -0.5f, 0.0f } },
        { "dry/wet 0 is the dry block times the output gain", 0, false, 0.0f, true,
          { 0.5f * gain6, -0.25f * gain6, 1.0f * gain6, 0.0f } },
        { "dry/wet 100 is the processed block times the output gain", 0, false, 100.0f, true,
          { 0.25f * gain6, -0.125f * gain6, 0.5f * gain6, 0.0f } },
        { "dry/wet 50 mixes both halves", 0, false, 50.0f, true,
          { 0.375f * gain6, -0.1875f * gain6, 0.75f * gain6, 0.0f } },
        { "bypassed normal output stays as processed", 0, true, 50.0f, true, processed },
        { "bypass output stays as processed", 1, false, 50.0f, true, processed },
        { "no dry block mixes silence", 0, false, 50.0f, false,
          { 0.125f * gain6, -0.0625f * gain6, 0.25f * gain6, 0.0f } },
    };

    for (const auto& c : cases)
    {
        Stage::Settings settings;
        settings.outputType = c.outputType;
        settings.dryWetPercent = c.dryWet;
        settings.outputGainDb = 6.0f;

        // The mix works in place, so each case starts from a fresh copy of the processed block;
        // reusing one buffer would feed a case the result of the one before.
        auto out = processed;
        Stage::mixOutput (settings, c.bypass, c.withDry ? dry.data() : nullptr, out.data(), 4);

        for (std::size_t i = 0; i < out.size(); ++i)
            EXPECT_FLOAT_EQ (out[i], c.expected[i]) << c.name << " sample " << i;
    }

    // The double form mixes in double precision.
    const std::vector<double> dryDouble { 0.1, 0.2 };
    std::vector<double> outDouble { 0.3, 0.4 };
    Stage::Settings settings;
    settings.dryWetPercent = 25.0f;
    settings.outputGainDb = 6.0f;
    Stage::mixOutput (settings, false, dryDouble.data(), outDouble.data(), 2);
    // The mix is 0.25 * 0.3 + 0.75 * 0.1 = 0.15 before the gain. A detour through float would be
    // off from about the eighth digit, far outside what EXPECT_DOUBLE_EQ accepts.
    EXPECT_DOUBLE_EQ (outDouble[0], (0.25 * 0.3 + 0.75 * 0.1) * dbToGain (false, 6.0));
}

TEST (LoudnessGainStageRules, BlockPeak)
{
    const std::vector<float> block { 0.25f, -0.5f, 0.125f };
    EXPECT_FLOAT_EQ (Stage::peakDb (block.data(), 3), gainToDb (false, 0.5f));

    const std::vector<double> silence (4, 0.0);
    EXPECT_EQ (Stage::peakDb (silence.data(), 4), -inf);
    // A count of 0 reads no sample and reports the same level as silence, minus infinity, even
    // though the pointer leads to a block with a peak.
    EXPECT_EQ (Stage::peakDb (block.data(), 0), -inf);

    // Blocks shorter and longer than the lanes the peak is gathered in, with the peak (negative
    // or not) at every place and a NaN at any other place or none: the NaN is passed over
    // wherever it is, and the peak's own sample alone gives the block's level.
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // The three loops walk the block length, the place of the peak and the place of a NaN, where
    // -1 means none. Lengths up to 19 also exercise what is left over after the last full group of
    // lanes.
    for (int count = 1; count <= 19; ++count)
        for (int at = 0; at < count; ++at)
            for (int nanAt = -1; nanAt < count; ++nanAt)
            {
                if (nanAt == at)
                    continue;

                SCOPED_TRACE (testing::Message() << count << " samples, peak at " << at << ", NaN at " << nanAt);
                std::vector<float> samples (static_cast<std::size_t> (count));

                // The filler lies between -0.05 and 0.05, well under the peak of 0.75, so a result
                // that misses the peak cannot match by accident.
                for (int i = 0; i < count; ++i)
                    samples[static_cast<std::size_t> (i)] = 0.01f * static_cast<float> ((i * 7) % 11) - 0.05f;

                // The sign flips with the position, so a peak taken without the absolute value
                // fails at the odd places.
                samples[static_cast<std::size_t> (at)] = at % 2 == 0 ? 0.75f : -0.75f;

                if (nanAt >= 0)
                    samples[static_cast<std::size_t> (nanAt)] = nan;

                const std::vector<double> doubles (samples.begin(), samples.end());
                const auto k = static_cast<std::size_t> (at);
                // The reference is the level of the peak sample alone, computed by the same
                // function, so exact equality holds without depending on how the conversion to dB
                // rounds.
                ASSERT_EQ (Stage::peakDb (samples.data(), count), Stage::peakDb (samples.data() + k, 1));
                ASSERT_EQ (Stage::peakDb (doubles.data(), count), Stage::peakDb (doubles.data() + k, 1));
            }
}

//==================================================================================================
// The limiter's plan

class LoudnessGainStageLimiterPlan : public testing::Test
{
protected:
    // Threshold and ceiling are equal, which makes the limiter's make-up (ceiling minus threshold)
    // 0 dB; a test that wants make-up lowers the threshold. The look-ahead spans two blocks, 128
    // samples.
    void SetUp() override
    {
        settings.blockSize = blockSize;
        settings.limiterThreshold = -1.0f;
        settings.limiterCeiling = -1.0f;
        settings.limiterLookaheadSamples = static_cast<float> (2 * blockSize);
        guard.reset (8);
    }

    // An analysed timeline of channels channels whose true-peak blocks read the given peaks.
    void analyse (int channels, const std::vector<float>& peaks)
    {
        // A fatal assertion needs a function returning void, and it leaves only this helper: the
        // calling test goes on after a failure here.
        ASSERT_TRUE (timeline.initialize (channels, static_cast<int> (peaks.size())));

        for (int b = 0; b < static_cast<int> (peaks.size()); ++b)
            for (int c = 0; c < channels; ++c)
                timeline.entryAt (b, LOUDNESS_TYPE_TRUE_PEAK, c).values[0] = peaks[static_cast<std::size_t> (b)];
    }

    // Runs the plan for one block and returns the target, which the plan changes through its
    // reference. The limits it found stay in the guard, so the tests read those from there. The
    // guard's evaluation is cleared first, because a plan only adds to it and the result of an
    // earlier call would otherwise remain.
    float plan (int startBlock, int channel, float currentGain, float target)
    {
        guard.clearEvaluation();
        Stage::planLimiter (guard, { &timeline, startBlock, false }, LOUDNESS_TYPE_TRUE_PEAK, channel, currentGain,
                            target, settings);
        return target;
    }

    static constexpr int blockSize = 64;
    Stage::Settings settings;
    LoudnessTimeline timeline;
    LookaheadGuard guard;
};

TEST_F (LoudnessGainStageLimiterPlan, NextPeakOverTheCeilingCutsAtOnceByTheExcessPlusAHundredth)
{
    analyse (1, { -20.0f, 0.5f, -20.0f, -20.0f });

    // The target comes back untouched: an overshoot is passed on through the guard's margin, not
    // by lowering the target. For the next block's 0.5 dB the margin is -1 - 0.01 - 0.5 = -1.51
    // dB, and a slope of 0 forbids any rise.
    EXPECT_EQ (plan (0, 0, 0.0f, 0.0f), 0.0f);
    EXPECT_FLOAT_EQ (guard.getWorstMargin(), -1.0f - 0.01f - 0.5f);
    EXPECT_EQ (guard.getMaximumSlope(), 0.0f);
}

TEST_F (LoudnessGainStageLimiterPlan, HeadroomAheadBoundsTheRise)
{
    analyse (1, { -20.0f, -10.0f, -4.0f, -20.0f });

    // Block 1 judged by max(-20, -10), block 2 by max(-10, -4), each over at least one block.
    plan (0, 0, 0.0f, 0.0f);
    EXPECT_EQ (guard.getWorstMargin(), 0.0f);
    // The tighter block wins. Block 1 leaves -1.01 + 10 = 8.99 dB and block 2 leaves -1.01 + 4 =
    // 2.99 dB; over 64 samples the latter allows about 0.047 dB per sample. Neither is over the
    // ceiling, so the margin stays at 0.
    EXPECT_FLOAT_EQ (guard.getMaximumSlope(), (-1.01f + 4.0f) / blockSize);
}

TEST_F (LoudnessGainStageLimiterPlan, StartBlockIsClampedIntoTheAnalysis)
{
    analyse (1, { -20.0f, -20.0f, 0.0f });

    // -1 clamps to block 0 rather than wrapping to the loud last block.
    plan (-1, 0, 0.0f, 0.0f);
    // The peak at 0 dB lies two blocks past the clamped start, so it calls for no immediate cut
    // and the margin remains 0. Had -1 reached the last block, the margin would be negative.
    EXPECT_EQ (guard.getWorstMargin(), 0.0f);

    // Past the end reads the last block, which is over the ceiling.
    plan (40, 0, 0.0f, 0.0f);
    EXPECT_LT (guard.getWorstMargin(), 0.0f);
}

TEST_F (LoudnessGainStageLimiterPlan, WithoutAnalysisOnlyTheMakeupApplies)
{
    settings.limiterThreshold = -4.0f;

    // Make-up is -1 - (-4) = 3 dB, which lifts the target from -2 to 1. With no peaks to judge by,
    // the guard keeps its unrestricted state: no margin to make up and an infinite slope.
    EXPECT_FLOAT_EQ (plan (0, 0, -2.0f, -2.0f), 1.0f);
    EXPECT_EQ (guard.getWorstMargin(), 0.0f);
    EXPECT_EQ (guard.getMaximumSlope(), inf);
}

TEST_F (LoudnessGainStageLimiterPlan, ChannelTheAnalysisDoesNotHoldReadsNoPeaks)
{
    // Analysed in mono, played in stereo: channel 1 has no peaks and must not read another
    // measurement's entries.
    analyse (1, { 0.0f, 0.0f });
    settings.limiterThreshold = -3.0f;

    float target = 0.0f;
    EXPECT_NO_THROW (target = plan (0, 1, 0.0f, 0.0f));
    // Make-up alone: -1 - (-3) = 2 dB. The mono peaks sit at 0 dB, over the ceiling, so reading
    // them for channel 1 would show up as a negative margin.
    EXPECT_FLOAT_EQ (target, 2.0f);
    EXPECT_EQ (guard.getWorstMargin(), 0.0f);
}

TEST (LoudnessGainStageRules, LimiterJudgesByTheLinkedPeakForALinkedType)
{
    // The first argument picks true peak (1) or sample peak (2), and the loudness type decides
    // between the per-channel and the linked entry. A type that gives all channels one gain needs
    // one peak too, or the limiter would pull the channels apart.
    EXPECT_EQ (Stage::limiterType (1, LOUDNESS_TYPE_MOMENTARY), LOUDNESS_TYPE_TRUE_PEAK);
    EXPECT_EQ (Stage::limiterType (2, LOUDNESS_TYPE_INTEGRATED), LOUDNESS_TYPE_PEAK);
    EXPECT_EQ (Stage::limiterType (1, LOUDNESS_TYPE_SHORT_TERM_LINKED), LOUDNESS_TYPE_TRUE_PEAK_LINKED);
    EXPECT_EQ (Stage::limiterType (2, LOUDNESS_TYPE_INTEGRATED_LINKED), LOUDNESS_TYPE_PEAK_LINKED);
}

// A block whose curve starts away from where the previous block ended is bent into a line from
// that gain to its own last sample; a start above what the block at the output allows falls
// there at once, and no known end or a seam within a thousandth of a dB leaves it alone.
TEST (LoudnessGainStageRules, JoiningThePreviousBlockLeavesNoStep)
{
    constexpr int count = 33;
    constexpr float curveStart = -9.5f;

    // The start is the lower of the previous gain and the highest start: with -1.1 and -4 the line
    // begins at -4. NaN marks that there is no previous gain, and -9.5005 is 0.0005 dB from the
    // curve, close enough to leave the block as it is.
    const struct Case
    {
        float previous;
        float highestStart;
        float start; // the gain the line starts from, before the block's first sample
    } cases[] = {
        { -1.1f, inf, -1.1f },           // a jump down after a limited block
        { -20.0f, inf, -20.0f },         // a jump up
        { -1.1f, -4.0f, -4.0f },         // the block at the output allows less
        { nan, inf, curveStart },        // no gained block before
        { -9.5005f, inf, curveStart },   // within the tolerance
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.previous);

        // The curve itself: a rise of 0.01 dB per sample from curveStart.
        std::vector<float> out (count);
        // The first sample already lies one step past curveStart, so curveStart itself belongs to
        // the moment before the block, like the previous gain it is compared with.
        for (int i = 0; i < count; ++i)
            out[static_cast<std::size_t> (i)] = dbToGainF (false, curveStart + 0.01f * static_cast<float> (i + 1));

        Stage::joinPreviousBlock (out.data(), count, c.previous, curveStart, c.highestStart);

        for (int i = 0; i < count; ++i)
        {
            const auto along = static_cast<float> (i + 1) / count;
            // The correction fades linearly and is 0 at the last sample, so the block still ends
            // where its own curve ended and the following block is not affected. From -1.1 the
            // offset is 8.4 dB: the first sample gets 32/33 of it, about 8.15, and lands near
            // -1.34 dB, while the last stays at -9.17.
            const auto expected = curveStart + 0.01f * static_cast<float> (i + 1) + (c.start - curveStart) * (1.0f - along);
            ASSERT_NEAR (gainToDb (false, out[static_cast<std::size_t> (i)]), expected, 1.0e-4f) << "sample " << i;
        }
    }
}

//==================================================================================================
// The double-precision ramp

TEST (LoudnessGainStageRules, DoubleRampFormsItsGainsInDoublePrecision)
{
    GainBallisticsSettings ballistics;
    ballistics.fallingTime = 256.0f;
    ballistics.risingTime = 256.0f;

    const std::vector<float> inputFloat (64, 0.7f);
    const std::vector<double> inputDouble (64, 0.7);
    std::vector<float> outFloat (64);
    std::vector<double> outDouble (64);

    GainBallisticsState stateFloat, stateDouble;
    // The gain and target are floats in both runs; only the samples differ in type. That is why
    // the slopes can be compared exactly below, while the sample gains may differ in precision.
    auto currentFloat = -6.0f, targetFloat = 0.0f, currentDouble = -6.0f, targetDouble = 0.0f;

    // The call advances the current gain through its reference and returns the slope in dB per
    // sample. The infinite limit leaves the slope to the ballistics alone.
    const auto slopeFloat = applyGainCurve (stateFloat, inputFloat.data(), outFloat.data(), 64, currentFloat, targetFloat,
                                            inf, 0.0, ballistics);
    const auto slopeDouble = applyGainCurve (stateDouble, inputDouble.data(), outDouble.data(), 64, currentDouble,
                                             targetDouble, inf, 0.0, ballistics);

    // The same decisions, the gains in the samples' precision.
    EXPECT_EQ (slopeFloat, slopeDouble);
    EXPECT_FLOAT_EQ (currentFloat, currentDouble);

    for (int i = 0; i < 64; ++i)
    {
        // The ramp is linear in dB and the first sample is already one step along, hence i + 1.
        // The expected gain is built from the returned float slope widened to double, so a gain
        // rounded to float on the way would miss.
        const auto gainDb = -6.0 + static_cast<double> (i + 1) * static_cast<double> (slopeDouble);
        EXPECT_DOUBLE_EQ (outDouble[static_cast<std::size_t> (i)], 0.7 * dbToGain (false, gainDb));
        EXPECT_NEAR (outFloat[static_cast<std::size_t> (i)], outDouble[static_cast<std::size_t> (i)], 1.0e-6);
    }

    // A settled block gets the double gain of its target on every sample.
    auto settled = -3.0f, goal = -3.0f;
    // Current gain and target are equal, so there is no ramp left and the gain can be compared
    // exactly, without the rounding that adding up steps would bring.
    applyGainCurve (stateDouble, inputDouble.data(), outDouble.data(), 64, settled, goal, inf, 64.0, ballistics);
    EXPECT_EQ (outDouble[63], 0.7 * dbToGain (false, -3.0));
}

//==================================================================================================
// The engine's gain stage on a prepared stereo stream

class LoudnessGainStageEngine : public testing::Test
{
protected:
    // The type is set before the preparation so that the settings read afterwards carry it. Zero
    // attack and release let a gain reach its target within one block, and no dither keeps the
    // expected gains exact; tests that need ramps or dither set them again. The channels are
    // marked ready by hand because no detector runs here. A fatal failure in SetUp skips the test
    // body.
    void SetUp() override
    {
        // A per-channel loudness type, so that each channel is limited by its own peaks.
        engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
        engine.prepareToPlay (2, 2, false, 48000.0);
        engine.prepareGainStage (engine.getDefaultStream(), 2);
        settings = engine.gainStageSettings();
        settings.attackSamples = 0.0f;
        settings.releaseSamples = 0.0f;
        settings.ditherStrength = 0.0f;
        blockSize = settings.blockSize;
        ASSERT_GE (blockSize, 32);

        for (auto& state : stream().channelRecords)
            state.notReady = false;

        // Past the first block after the preparation: a test that wants the restart jump asks
        // for the restart.
        stream().blockState.resetPending = false;
    }

    LoudnessStreamContext& stream() { return engine.getDefaultStream(); }
    LoudnessChannelState& state (int channel) { return stream().channelRecords[static_cast<std::size_t> (channel)]; }

    // The detector level of the block being output, for the loudness type on every channel.
    void setLevel (float level)
    {
        auto& s = stream();
        for (int c = 0; c < s.getChannels(); ++c)
            s.ringTimeline.blockAt (s.blockState.ringPosition, settings.loudnessType, c).values[0] = level;
    }

    // Queues one delayed block of value on every channel, runs the stage over it and consumes
    // it, as the block processing would; returns the output block of channel.
    std::vector<float> runBlock (float value = 0.5f, bool bypass = false, bool live = true, int segment = -1,
                                 int channel = 0)
    {
        auto& rows = stream().blockState;
        const std::vector<float> dry (static_cast<std::size_t> (blockSize), value);

        for (int c = 0; c < stream().getChannels(); ++c)
            rows.sourceRows.processRow (c, dry.data(), position, blockSize, 1.0f);

        {
            // The stage runs with both mutexes held, the timeline's first and then the
            // histogram's, the same order as in the other tests that call it directly. The scope
            // releases them before the rows are consumed.
            const std::lock_guard<std::shared_mutex> timelineLock (engine.getTimelineMutex());
            const std::lock_guard<LoudnessHistogramMutex> historyLock (engine.getHistogramMutex());
            engine.runGainStage (stream(), settings, engine.blockTargetSettings(), segment,
                                 { &engine.getTimeline(), segment, false }, false, bypass, live, rows.sourceRows,
                                 rows.outputRows, nullptr);
        }

        // The block counter, the sample count and the stream position are moved on by hand,
        // because only the gain stage is run here and not the block processing around it. Without
        // this the next block would be queued at the same position.
        position += blockSize;
        ++rows.outputBlockCount;
        rows.samplesProcessed += static_cast<std::uint64_t> (blockSize);

        std::vector<float> out;
        for (int c = 0; c < stream().getChannels(); ++c)
        {
            rows.sourceRows.advanceBy (c, blockSize);
            const auto& row = rows.outputRows.getRow (c);
            const auto* last = row.samples.data() + row.samples.size() - static_cast<std::size_t> (blockSize);

            if (c == channel)
                out.assign (last, last + blockSize);

            // Discards whatever is unread, so the next run again finds its own block at the end of
            // the row.
            rows.outputRows.advanceBy (c, static_cast<int> (rows.outputRows.getUnreadCount (c)));
        }

        return out;
    }

    // An analysed timeline of true peaks for channels channels, for the limiter to plan from;
    // the linked peaks are linkedPeaks, or the same peaks when none are given.
    void analysePeaks (int channels, const std::vector<float>& peaks, std::vector<float> linkedPeaks = {})
    {
        if (linkedPeaks.empty())
            linkedPeaks = peaks;

        // Takes the timeline mutex itself, and a shared_mutex may not be locked twice by one
        // thread, so this must not be called with that lock held.
        const std::lock_guard<std::shared_mutex> timelineLock (engine.getTimelineMutex());
        auto& timeline = engine.getTimeline();
        ASSERT_TRUE (timeline.initialize (channels, static_cast<int> (peaks.size())));

        for (int b = 0; b < static_cast<int> (peaks.size()); ++b)
        {
            for (int c = 0; c < channels; ++c)
                timeline.entryAt (b, LOUDNESS_TYPE_TRUE_PEAK, c).values[0] = peaks[static_cast<std::size_t> (b)];

            // There is a single linked entry per block, kept at channel 0, whatever the number of
            // channels.
            timeline.entryAt (b, LOUDNESS_TYPE_TRUE_PEAK_LINKED, 0).values[0] = linkedPeaks[static_cast<std::size_t> (b)];
        }
    }

    SettledTestEngine engine;
    LoudnessGainStage::Settings settings;
    int blockSize = 0;
    // Counts on over all blocks of one test, so that consecutive blocks are queued without a gap
    // or overlap.
    std::int64_t position = 0;
};

TEST_F (LoudnessGainStageEngine, UnoptimisedBlockAimsAtItsOwnLevel)
{
    setLevel (-20.0f);
    // Starting from -4 dB shows that the stage moved the gain; from 0 dB the check on the output
    // would pass without any work done.
    state (0).gainDb = -4.0f;

    const auto out = runBlock (0.5f);

    // Target = level: 0 dB, reached at once with zero times.
    EXPECT_FLOAT_EQ (out.back(), 0.5f);
    EXPECT_EQ (state (0).gainDb, 0.0f);
    // The expected output is the level plus the gain reached: -20 + 0 = -20 dB.
    EXPECT_EQ (state (0).expectedOutputDb, -20.0f);
    EXPECT_EQ (state (0).levelByType[static_cast<std::size_t> (settings.loudnessType)], -20.0f);
    EXPECT_EQ (engine.getLastGainDb(), 0.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), 0.0f);

    const auto& entry = stream().blockState.currentBlock.entryAt (0, settings.loudnessType, 0);
    EXPECT_EQ (entry.values[0], -20.0f);
    EXPECT_EQ (entry.values[2], -20.0f);
}

TEST_F (LoudnessGainStageEngine, BypassRampsBackToZeroWithoutDryWetOrOutputGain)
{
    setLevel (-20.0f);
    state (0).gainDb = -12.0f;
    // With ramps of four blocks a single block cannot reach 0 dB, which makes a jump visible. The
    // output gain and the 50 percent mix are set only to show that a bypassed block ignores them.
    settings.attackSamples = settings.releaseSamples = static_cast<float> (4 * blockSize);
    settings.outputGainDb = 6.0f;
    settings.dryWetPercent = 50.0f;

    auto previous = -12.0f;

    for (int block = 0; block < 4; ++block)
    {
        const auto out = runBlock (0.5f, true);
        const auto reached = state (0).gainDb;

        // No jump: each block moves part of the way, and the output is the dry block times that
        // gain alone.
        EXPECT_GT (reached, previous) << "block " << block;
        EXPECT_LT (reached, 0.0f) << "block " << block;
        EXPECT_FLOAT_EQ (out.back(), 0.5f * dbToGainF (false, reached)) << "block " << block;
        previous = reached;
    }

    // The bound of 200 blocks keeps a ramp that creeps towards 0 dB without arriving from looping
    // endlessly; the exact check afterwards then fails instead.
    for (int block = 0; block < 200 && state (0).gainDb < 0.0f; ++block)
        runBlock (0.5f, true);

    EXPECT_EQ (state (0).gainDb, 0.0f);
    EXPECT_FLOAT_EQ (runBlock (0.5f, true).back(), 0.5f);
}

TEST_F (LoudnessGainStageEngine, ARestartedStreamJumpsToItsTargetOnceWhenJumpsAreOn)
{
    // Ramps last four blocks, so a gain that goes from -12 to 0 dB within one block can only have
    // jumped.
    settings.attackSamples = settings.releaseSamples = static_cast<float> (4 * blockSize);

    for (const auto jumps : { true, false })
    {
        engine.setJumpsEnabled (jumps);
        ASSERT_TRUE (engine.tryRestartStreamAtJump (stream()));
        // The restart marks the reset as pending whether jumps are on or off. The switch decides
        // only whether the next block uses it to jump, and that block clears the mark in both
        // cases.
        EXPECT_TRUE (stream().blockState.resetPending) << jumps;

        // Readiness is set by hand again after the restart, as SetUp does after the preparation.
        for (auto& record : stream().channelRecords)
            record.notReady = false;

        setLevel (-20.0f);
        state (0).gainDb = -12.0f;
        runBlock();
        EXPECT_FALSE (stream().blockState.resetPending) << jumps;

        if (jumps)
            EXPECT_EQ (state (0).gainDb, 0.0f);
        else
            EXPECT_LT (state (0).gainDb, 0.0f);

        // Only the first block after the restart jumps.
        setLevel (-20.0f);
        // Put back to -12 dB so that the second block has the same way to go; it must now ramp in
        // both rounds and end strictly between -12 and 0.
        state (0).gainDb = -12.0f;
        runBlock();
        EXPECT_GT (state (0).gainDb, -12.0f) << jumps;
        EXPECT_LT (state (0).gainDb, 0.0f) << jumps;
    }
}

TEST_F (LoudnessGainStageEngine, DeltaAndMixThroughTheStage)
{
    setLevel (-20.0f);
    settings.outputGainDb = -6.0f;
    settings.dryWetPercent = 0.0f;
    EXPECT_FLOAT_EQ (runBlock (0.5f).back(), 0.5f * dbToGainF (false, -6.0f));

    settings.outputType = LoudnessGainStage::outputDelta;
    settings.limiterMode = LoudnessGainStage::limiterTruePeak;
    settings.limiterThreshold = -4.0f;
    settings.limiterCeiling = -1.0f;
    // Make-up is -1 - (-4) = 3 dB, so the processed sample is about 0.706 and the delta about
    // 0.206. The output gain of -6 dB and dry/wet 0 are still set from the step before and must
    // not affect it.
    EXPECT_FLOAT_EQ (runBlock (0.5f).back(), 0.5f * dbToGainF (false, 3.0f) - 0.5f);
}

TEST_F (LoudnessGainStageEngine, LowLevelBypassFreezesTheGainBelowTheSourceRange)
{
    struct Case
    {
        const char* name;
        float level;
        bool frozen;
    };

    const Case cases[] = {
        { "below the source minimum", -45.0f, true },
        { "silence", -inf, true },
        { "inside the source range", -20.0f, false },
    };

    // The source minimum of -30 dB divides the cases: -45 and silence lie below it and keep the
    // gain at -6 dB, while -20 lies inside and lets it move up towards 0.
    engine.getSourceRanges().setMin (settings.loudnessType, -30.0f);
    settings.lowLevelType = LoudnessBlockTarget::lowLevelBypass;
    settings.attackSamples = settings.releaseSamples = static_cast<float> (blockSize);

    for (const auto& c : cases)
    {
        setLevel (c.level);
        state (0).gainDb = -6.0f;
        runBlock();

        if (c.frozen)
            EXPECT_EQ (state (0).gainDb, -6.0f) << c.name;
        else
            EXPECT_GT (state (0).gainDb, -6.0f) << c.name;
    }
}

TEST_F (LoudnessGainStageEngine, VibeCheckSwingsBetweenMinusAndPlusSix)
{
    setLevel (-20.0f);
    settings.vibeCheck = true;
    settings.attackSamples = settings.releaseSamples = static_cast<float> (2 * blockSize);

    auto lowest = inf, highest = -inf;
    auto turns = 0;
    // Read from the state rather than assumed, so that the first half is not counted as a turn.
    auto down = state (0).vibeDown;

    for (int block = 0; block < 400; ++block)
    {
        runBlock();
        lowest = std::min (lowest, state (0).gainDb);
        highest = std::max (highest, state (0).gainDb);

        if (state (0).vibeDown != down)
        {
            ++turns;
            down = state (0).vibeDown;
        }
    }

    EXPECT_GE (turns, 4);
    // A half ends once the gain is within 0.01 dB of its end, so a swing may stop at -5.99 or
    // 5.99. The tolerance of 0.011 allows for that and for rounding, and equally bars an
    // overshoot.
    EXPECT_NEAR (lowest, -6.0f, 0.011f);
    EXPECT_NEAR (highest, 6.0f, 0.011f);
}

TEST_F (LoudnessGainStageEngine, LimiterCutsAtOnceBeforeALoudBlockAndTheMeterShowsIt)
{
    setLevel (-20.0f);
    analysePeaks (2, { -20.0f, 0.0f, -20.0f, -20.0f });
    settings.limiterMode = LoudnessGainStage::limiterTruePeak;
    settings.limiterThreshold = -1.0f;
    settings.limiterCeiling = -1.0f;
    // One block of look-ahead is enough: the block after the one being output peaks at 0 dB, and
    // -1 - 0.01 - 0 = -1.01 dB must be reached before it arrives.
    settings.limiterLookaheadSamples = static_cast<float> (blockSize);

    const auto out = runBlock (0.5f, false, true, 0);
    const auto expected = 0.5f * dbToGainF (false, -1.01f);

    // The whole block already lies at the reduced gain: nothing of it passes the ceiling.
    EXPECT_FLOAT_EQ (out.front(), expected);
    EXPECT_FLOAT_EQ (out.back(), expected);
    EXPECT_FLOAT_EQ (state (0).gainDb, -1.01f);
    EXPECT_FLOAT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), -1.01f);
    EXPECT_FLOAT_EQ (engine.getLastGainDb(), -1.01f);
    EXPECT_EQ (engine.getLimiterCeilingDb(), -1.0f);
    EXPECT_TRUE (engine.isLimiterActive());
    // The meter shows the reduction as a positive amount, while the gain reduction parameter and
    // the last gain carry it as a negative gain.
    EXPECT_NEAR (engine.getReading (0), 1.01f, 1.0e-5f);
    EXPECT_NEAR (engine.getReading (1), 1.01f, 1.0e-5f);
    EXPECT_NEAR (engine.getPublishedMaximum(), 1.01f, 1.0e-5f);

    // Limiter off: not engaged, the meter reads 0 and no ceiling is shown.
    settings.limiterMode = LoudnessGainStage::limiterDisabled;
    runBlock (0.5f, false, true, 0);
    EXPECT_FALSE (engine.isLimiterActive());
    EXPECT_EQ (engine.getReading (0), 0.0f);
    EXPECT_EQ (engine.getPublishedMaximum(), 0.0f);
    EXPECT_EQ (engine.getLimiterCeilingDb(), -inf);
}

TEST_F (LoudnessGainStageEngine, LinkedTypeLimitsEveryChannelByTheLinkedPeak)
{
    setLevel (-20.0f);
    // The channels' own peaks are quiet and only the linked ones exceed the ceiling, so a cut can
    // come from nowhere but the linked entries, and it has to be the same on both channels.
    analysePeaks (2, { -20.0f, -20.0f, -20.0f }, { -20.0f, 0.0f, -20.0f });
    settings.loudnessType = LOUDNESS_TYPE_SHORT_TERM_LINKED;
    settings.limiterMode = LoudnessGainStage::limiterTruePeak;
    settings.limiterThreshold = settings.limiterCeiling = -1.0f;
    settings.limiterLookaheadSamples = static_cast<float> (blockSize);

    EXPECT_FLOAT_EQ (runBlock (0.5f, false, true, 0, 1).back(), 0.5f * dbToGainF (false, -1.01f));
    EXPECT_FLOAT_EQ (state (0).gainDb, -1.01f);
    EXPECT_FLOAT_EQ (state (1).gainDb, -1.01f);
}

TEST_F (LoudnessGainStageEngine, LimiterHoldsTheTruePeakCeilingOnBurstsAtEveryBlockOffset)
{
    // Tone bursts at a quarter of the rate, 45 degrees off the samples: +3 dBTP from samples of
    // 0 dBFS. Each burst starts 7 samples later in its block than the one before.
    constexpr int blocks = 160;
    const auto amplitude = dbToGainF (false, 3.0f);
    std::vector<float> signal (static_cast<std::size_t> (blocks * blockSize), 0.0f);

    for (int burst = 0, start = blockSize; start + 3 * blockSize < static_cast<int> (signal.size()); ++burst)
    {
        // The phase steps by a quarter turn from 45 degrees, so the samples fall at plus or minus
        // 0.707 of the amplitude: 1.413 * 0.707 is about 1, or 0 dBFS, while the wave between them
        // reaches +3 dB. A limiter that went by sample values would let it through.
        for (int i = 0; i < 5 * blockSize / 2; ++i)
            signal[static_cast<std::size_t> (start + i)] = amplitude * std::sin (1.5707963f * static_cast<float> (i) + 0.7853982f);

        // Bursts last two and a half blocks and start six blocks and 7 samples apart, so there is
        // silence in between for the gain to recover, and the start wanders through the block.
        start += 6 * blockSize + 7;
    }

    // The analysis measures the same blocks with the engine's own true-peak meter.
    LoudnessMeterSet analysis, output;
    for (auto* meter : { &analysis, &output })
        meter->prepare (2, LOUDNESS_TYPE_TRUE_PEAK, blockSize, 0, std::nullopt, 48000.0);

    std::vector<float> peaks;
    for (int b = 0; b < blocks; ++b)
    {
        for (int c = 0; c < 2; ++c)
            analysis.process (c, signal.data() + b * blockSize, blockSize);

        peaks.push_back (analysis.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK));
    }

    analysePeaks (2, peaks);
    setLevel (-20.0f);
    settings.limiterMode = LoudnessGainStage::limiterTruePeak;
    settings.limiterThreshold = settings.limiterCeiling = -1.0f;
    settings.limiterLookaheadSamples = static_cast<float> (2 * blockSize);
    // Attack and release of four blocks are longer than the look-ahead of two, so the ordinary
    // ramp would come too late and the limiter has to enforce the cut itself.
    settings.attackSamples = settings.releaseSamples = static_cast<float> (4 * blockSize);

    auto loudest = -inf, loudestInput = -inf;
    for (int b = 0; b < blocks; ++b)
    {
        auto& rows = stream().blockState;
        for (int c = 0; c < 2; ++c)
            rows.sourceRows.processRow (c, signal.data() + b * blockSize, position, blockSize, 1.0f);

        {
            const std::lock_guard<std::shared_mutex> timelineLock (engine.getTimelineMutex());
            const std::lock_guard<LoudnessHistogramMutex> historyLock (engine.getHistogramMutex());
            // The rows are handled here as in runBlock, which fills a block with one value and
            // could not carry this signal. The segment follows the block index, so the plan looks
            // ahead from the block being output.
            engine.runGainStage (stream(), settings, engine.blockTargetSettings(), b, { &engine.getTimeline(), b, false },
                                 false, false, true, rows.sourceRows, rows.outputRows, nullptr);
        }

        position += blockSize;
        ++rows.outputBlockCount;
        rows.samplesProcessed += static_cast<std::uint64_t> (blockSize);

        const auto& row = rows.outputRows.getRow (0);
        // The output is measured before its row is advanced, and block by block in order, so the
        // meter sees one continuous signal.
        output.process (0, row.samples.data() + row.samples.size() - static_cast<std::size_t> (blockSize), blockSize);
        loudest = std::max (loudest, output.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK));
        loudestInput = std::max (loudestInput, peaks[static_cast<std::size_t> (b)]);

        for (int c = 0; c < 2; ++c)
        {
            rows.sourceRows.advanceBy (c, blockSize);
            rows.outputRows.advanceBy (c, static_cast<int> (rows.outputRows.getUnreadCount (c)));
        }
    }

    // The input must really exceed the ceiling, or the test would prove nothing. The lower bound
    // on the output shows that the ceiling is held by cutting just enough, not by pushing the
    // signal far down.
    EXPECT_GT (loudestInput, 2.5f);
    EXPECT_LE (loudest, -1.0f);
    EXPECT_GT (loudest, -1.5f);
}

TEST_F (LoudnessGainStageEngine, LimiterWithoutAnalysisAddsOnlyItsMakeup)
{
    setLevel (-20.0f);
    settings.limiterMode = LoudnessGainStage::limiterPeak;
    settings.limiterThreshold = -3.0f;
    settings.limiterCeiling = -1.0f;

    // Make-up is -1 - (-3) = 2 dB, added to a target of 0 dB since the block aims at its own
    // level.
    EXPECT_FLOAT_EQ (runBlock (0.5f).back(), 0.5f * dbToGainF (false, 2.0f));
    EXPECT_FLOAT_EQ (state (1).gainDb, 2.0f);

    // A measuring pass keeps the limiter, and its make-up, out of the way.
    settings.measuringPreLimiter = true;
    EXPECT_FLOAT_EQ (runBlock (0.5f).back(), 0.5f);
}

TEST_F (LoudnessGainStageEngine, AnalysisOfFewerChannelsNeverThrows)
{
    // Analysed in mono, now stereo: channel 1 finds no peaks and gets only the make-up.
    setLevel (-20.0f);
    analysePeaks (1, { 0.0f, 0.0f, 0.0f });
    settings.limiterMode = LoudnessGainStage::limiterTruePeak;
    settings.limiterThreshold = -3.0f;
    settings.limiterCeiling = -1.0f;

    std::vector<float> right;
    EXPECT_NO_THROW (right = runBlock (0.5f, false, true, 0, 1));
    EXPECT_FLOAT_EQ (right.back(), 0.5f * dbToGainF (false, 2.0f));
    // Channel 0 does have peaks, at 0 dB, so its make-up of 2 dB must not survive: the limiter
    // still has to bring it below 0 dB while channel 1 keeps the full make-up.
    EXPECT_LT (state (0).gainDb, 0.0f);
}

TEST_F (LoudnessGainStageEngine, NonFiniteGainReachesNeitherHostNorMeter)
{
    setLevel (-20.0f);
    settings.limiterMode = LoudnessGainStage::limiterTruePeak;
    // Preset to -3 so that the 0 expected below has to be written by the stage; a stage that
    // simply skipped the update would leave -3 behind.
    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, false, nullptr, -3.0f);

    // A NaN gain in the state is carried into the next block's computation, so this is the way to
    // bring one in from outside. The published values have to fall back to finite ones.
    for (auto& s : stream().channelRecords)
        s.gainDb = nan;

    runBlock();

    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), 0.0f);
    EXPECT_EQ (engine.getLastGainDb(), 0.0f);
    EXPECT_EQ (engine.getReading (0), 0.0f);
    EXPECT_EQ (engine.getPublishedMaximum(), 0.0f);
    EXPECT_TRUE (std::isfinite (engine.getBreathLevel()));
}

TEST_F (LoudnessGainStageEngine, NotLiveLeavesTheEngineValuesAlone)
{
    setLevel (-20.0f);
    analysePeaks (2, { -20.0f, 0.0f });
    settings.limiterMode = LoudnessGainStage::limiterTruePeak;
    settings.limiterThreshold = settings.limiterCeiling = -1.0f;
    settings.limiterLookaheadSamples = static_cast<float> (blockSize);

    runBlock (0.5f, false, false, 0);

    // The gain itself is computed and stored as for a live block. Only what the engine publishes
    // stays at its initial values: parameter, last gain, ceiling and meter.
    EXPECT_FLOAT_EQ (state (0).gainDb, -1.01f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION), 0.0f);
    EXPECT_EQ (engine.getLastGainDb(), 0.0f);
    EXPECT_EQ (engine.getLimiterCeilingDb(), -inf);
    EXPECT_EQ (engine.getReading (0), 0.0f);
    EXPECT_EQ (engine.getPublishedMaximum(), 0.0f);
}

TEST_F (LoudnessGainStageEngine, LiveBlockPeakGoesToTheOutputPeakHistory)
{
    setLevel (-20.0f);
    int channels = 0;
    {
        // The scope ends before runBlock is called, since that takes the same mutex.
        const std::lock_guard<LoudnessHistogramMutex> historyLock (engine.getHistogramMutex());
        channels = engine.getHistory().getWindowSet().getNumChannels();
    }
    ASSERT_GE (channels, 1);

    // The first block is not live and must leave no entry; the different sample value, 0.25
    // against 0.5, tells which block was recorded. One push with the level of 0.5, about -6 dB,
    // means that only the live one was.
    runBlock (0.25f, false, false);
    runBlock (0.5f);

    const std::lock_guard<LoudnessHistogramMutex> historyLock (engine.getHistogramMutex());
    const auto& peaks = engine.getHistory().getWindowSet();
    EXPECT_EQ (peaks.getPushCount (0), 1u);
    EXPECT_FLOAT_EQ (peaks.getLatest (0), gainToDb (false, 0.5f));
}

TEST_F (LoudnessGainStageEngine, ProcessingABlockAllocatesNothing)
{
    setLevel (-20.0f);
    // Limiter, dither, ramps, output gain and a partial mix are all switched on, so that the count
    // covers as many paths of the stage as one setup can reach. The six peaks match the six blocks
    // run.
    analysePeaks (2, { -20.0f, -0.5f, -3.0f, 0.0f, -20.0f, -1.0f });
    settings.limiterMode = LoudnessGainStage::limiterTruePeak;
    settings.limiterThreshold = -3.0f;
    settings.limiterCeiling = -1.0f;
    settings.limiterLookaheadSamples = static_cast<float> (3 * blockSize);
    settings.ditherStrength = 1.0f;
    settings.attackSamples = settings.releaseSamples = static_cast<float> (blockSize);
    settings.outputGainDb = 1.5f;
    settings.dryWetPercent = 80.0f;

    auto& rows = stream().blockState;
    const std::vector<float> dry (static_cast<std::size_t> (blockSize), 0.5f);

    for (int block = 0; block < 6; ++block)
    {
        for (int c = 0; c < 2; ++c)
            rows.sourceRows.processRow (c, dry.data(), position, blockSize, 1.0f);

        std::size_t allocations = 0;
        {
            const std::lock_guard<std::shared_mutex> timelineLock (engine.getTimelineMutex());
            const std::lock_guard<LoudnessHistogramMutex> historyLock (engine.getHistogramMutex());
            // Created after the locks and the queued rows, so that only the stage's own work is
            // counted.
            const ScopedAllocationCounter counter;
            engine.runGainStage (stream(), settings, engine.blockTargetSettings(), block,
                                 { &engine.getTimeline(), block, false }, block == 3, block == 5, true, rows.sourceRows,
                                 rows.outputRows, nullptr);
            // Read inside the scope while the counter exists, but checked outside it, so that
            // whatever the assertion allocates does not count.
            allocations = counter.count();
        }

        EXPECT_EQ (allocations, 0u) << "block " << block;

        position += blockSize;
        ++rows.outputBlockCount;
        for (int c = 0; c < 2; ++c)
        {
            rows.sourceRows.advanceBy (c, blockSize);
            rows.outputRows.advanceBy (c, static_cast<int> (rows.outputRows.getUnreadCount (c)));
        }
    }
}
} // namespace
