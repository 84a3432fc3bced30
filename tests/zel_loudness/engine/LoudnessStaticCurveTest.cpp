#include "LoudnessTestEngine.h"

#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessDistributionType.h"
#include "engine/LoudnessGainStage.h"
#include "engine/LoudnessKneeCurve.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr auto type = LOUDNESS_TYPE_MOMENTARY;
constexpr int blockCount = 8;

void setRanges (Loudness& engine, bool peak, float sourceMin, float sourceMax, float targetMin, float targetMax)
{
    engine.setFloat (peak ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, false, sourceMin);
    engine.setFloat (peak ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, false, sourceMax);
    engine.setFloat (peak ? PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, targetMin);
    engine.setFloat (peak ? PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, targetMax);
}
} // namespace

TEST (LoudnessStaticCurve, TargetRangeQueriesByRangeType)
{
    SettledTestEngine engine;
    engine.prepareStereo (48000.0);
    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_TRUE_PEAK, false);
    setRanges (engine, true, -40.0f, -10.0f, -12.0f, -3.0f);
    setRanges (engine, false, -40.0f, -10.0f, -30.0f, -20.0f);

    // Parameters: type 13 is the current (peak) type, whose dBFS pair applies.
    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 2, false);
    EXPECT_FLOAT_EQ (-12.0f, engine.targetRangeMin (LOUDNESS_TYPE_AUTO, -1));
    EXPECT_FLOAT_EQ (-3.0f, engine.targetRangeMax (LOUDNESS_TYPE_AUTO, -1));
    EXPECT_FLOAT_EQ (-30.0f, engine.targetRangeMin (LOUDNESS_TYPE_MOMENTARY, -1));

    // Loudness/Range: centre ∓ half the width; a row beyond the cache gives the centre twice.
    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 1, false);
    engine.getDistributionCentres().setMin (type, -23.0f);
    engine.getDistributionCentres().setMax (type, 8.0f);
    EXPECT_FLOAT_EQ (-27.0f, engine.targetRangeMin (type, -1));
    EXPECT_FLOAT_EQ (-19.0f, engine.targetRangeMax (type, 0));
    const auto beyond = engine.getDistributionCentres().getNumRows();
    EXPECT_FLOAT_EQ (engine.targetRangeMin (type, beyond), engine.targetRangeMax (type, beyond));

    // Min/Max: the cache's low and high.
    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    engine.getDistributionRanges().setMin (type, -33.0f);
    engine.getDistributionRanges().setMax (type, -14.0f);
    EXPECT_FLOAT_EQ (-33.0f, engine.targetRangeMin (type, -1));
    EXPECT_FLOAT_EQ (-14.0f, engine.targetRangeMax (type, 1));
}

TEST (LoudnessStaticCurve, KneeWidthAndKneeBlend)
{
    SettledTestEngine engine;
    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false);
    setRanges (engine, false, -30.0f, -24.0f, -30.0f, -20.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_KNEE, false, 12.0f);

    engine.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, LoudnessGainStage::sourceToTarget, false);
    EXPECT_FLOAT_EQ (3.0f, engine.kneeWidth()) << "half the 6 dB source range";
    engine.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, LoudnessGainStage::compressionDownward, false);
    EXPECT_FLOAT_EQ (12.0f, engine.kneeWidth());

    EXPECT_FLOAT_EQ (1.0f, blendKneeCurve (-10.0f, 10.0f, 1.0f, 5.0f, 2.0f, -10.0f));
    EXPECT_FLOAT_EQ (2.0f, blendKneeCurve (-10.0f, 10.0f, 1.0f, 5.0f, 2.0f, 10.0f));
    EXPECT_FLOAT_EQ ((1.0f + 2.0f * 5.0f + 2.0f) / 4.0f, blendKneeCurve (-10.0f, 10.0f, 1.0f, 5.0f, 2.0f, 0.0f));
    EXPECT_FLOAT_EQ (1.0f, blendKneeCurve (-10.0f, 10.0f, 1.0f, 5.0f, 2.0f, -50.0f));
    EXPECT_FLOAT_EQ (2.0f, blendKneeCurve (4.0f, 4.0f, 1.0f, 5.0f, 2.0f, 4.0f)) << "no width: a step at x1";
    EXPECT_FLOAT_EQ (1.0f, blendKneeCurve (4.0f, 4.0f, 1.0f, 5.0f, 2.0f, 3.9f));
}

TEST (LoudnessStaticCurve, SoftLimitingKeepsLevelsBelowTheKneeAndTheThresholdAboveIt)
{
    SettledTestEngine engine;
    engine.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, LoudnessGainStage::softLimiting, false);
    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS, false, -12.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, false, -30.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_KNEE, false, 6.0f);

    struct Case
    {
        float level, expected;
    };

    // Knee -15 .. -9: the rounded corner lies below both the level and the threshold.
    const Case peakCases[] = {
        { -40.0f, -40.0f }, { -15.0f, -15.0f }, { -13.5f, -12.0f - 3.0f * 0.5625f }, { -12.0f, -12.75f },
        { -10.5f, -12.0f - 3.0f * 0.0625f }, { -9.0f, -12.0f }, { 0.0f, -12.0f }, { 6.0f, -12.0f },
    };

    for (const auto& c : peakCases)
    {
        float gain = 1.0f;
        EXPECT_NEAR (c.expected, engine.compressLoudness (c.level, c.level, &gain, 0.0f), 1.0e-5f) << "at " << c.level;
        EXPECT_NEAR (c.expected - c.level, gain, 1.0e-5f) << "at " << c.level;
    }

    for (float x = -15.0f; x <= -9.0f; x += 0.25f)
        EXPECT_LE (engine.compressLoudness (x, x, nullptr, 0.0f), std::min (x, -12.0f)) << "at " << x;

    // No knee: a hard corner at the threshold. A loudness type limits at thresholdLUFS.
    engine.setFloat (PLUGIN_PARAM_FLOAT_KNEE, false, 0.0f);
    EXPECT_FLOAT_EQ (-12.5f, engine.compressLoudness (-12.5f, -12.5f, nullptr, 0.0f));
    EXPECT_FLOAT_EQ (-12.0f, engine.compressLoudness (-11.5f, -11.5f, nullptr, 0.0f));
    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
    EXPECT_FLOAT_EQ (-31.0f, engine.compressLoudness (-31.0f, -31.0f, nullptr, 0.0f));
    EXPECT_FLOAT_EQ (-30.0f, engine.compressLoudness (-20.0f, -20.0f, nullptr, 0.0f));
}

// An optimised stereo engine whose timeline holds one steady level in every block: the block
// target of such a block, through the gain law, is what the static curve must give.
class LoudnessStaticCurveAgreement : public testing::Test
{
protected:
    LoudnessStaticCurveAgreement()
    {
        engine.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 64.0f);
        engine.prepareStereo (48000.0);
        engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false);
        engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, 0.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_MAX_RANGE_POSITIVE, false, 6.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_MAX_RANGE_NEGATIVE, false, -6.0f);

        for (int row = 0; row < 2; ++row)
        {
            engine.getSourceRanges().setMinFrom (type, row, -45.0f);
            engine.getSourceRanges().setMaxFrom (type, row, -15.0f);
        }
        engine.getDistributionRanges().setMin (type, -30.0f);
        engine.getDistributionRanges().setMax (type, -20.0f);
        engine.LoudnessOptimizationState::setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    }

    // The level the engine's block processing aims a steady block of level at, with the
    // position the curve gives such a block.
    float engineLevel (float level, float position, float heldGain)
    {
        {
            const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
            for (int block = 0; block < blockCount; ++block)
                for (int channel = 0; channel < 2; ++channel)
                {
                    auto& entry = engine.getTimeline().blockAt (block, type, channel);
                    entry.values[0] = level;
                    entry.values[1] = position;
                }
        }

        float judged = 0.0f;
        const auto target = engine.blockTargetLevel (0, type, 0, heldGain, judged, scratch);
        auto law = engine.gainStageSettings();
        law.vibeCheck = false;
        return judged + LoudnessGainStage::gainBeforeCompensation (law, false, false, judged, target);
    }

    SettledTestEngine engine;
    std::vector<float> scratch;
};

TEST_F (LoudnessStaticCurveAgreement, CurveAgreesWithTheBlockTargetForEveryDynamicsAndLowLevelType)
{
    for (const int distribution : { LOUDNESS_DISTRIBUTION_SOURCE, LOUDNESS_DISTRIBUTION_UNIFORM })
        for (int dynamics = 0; dynamics <= 5; ++dynamics)
            for (int lowLevel = 0; lowLevel <= 3; ++lowLevel)
            {
                SCOPED_TRACE (testing::Message() << "distribution " << distribution << ", dynamics " << dynamics
                                                 << ", low level " << lowLevel);
                engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, distribution, false);
                engine.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, dynamics, false);
                engine.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, lowLevel, false);

                for (float x = -80.0f; x <= 10.0f; x += 2.5f)
                {
                    // Without analysis results a steady level sits at its place in the source range.
                    const auto position = std::clamp ((x + 45.0f) / 30.0f, 0.0f, 1.0f);
                    const auto expected = engineLevel (x, position, 0.0f);
                    ASSERT_NEAR (expected, engine.compressLoudness (x, x, nullptr, 0.0f), 1.0e-4f) << "at " << x;
                }
            }
}

TEST_F (LoudnessStaticCurveAgreement, LowLevelRulesKeepThePassLevel)
{
    engine.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_SOURCE, false);
    engine.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 0, false);

    struct Case
    {
        int lowLevel;
        float level, pass, offset, expected;
    };

    // Source -45 .. -15 onto -30 .. -20.
    const Case cases[] = {
        { LoudnessBlockTarget::lowLevelMakeup, -50.0f, -50.0f, 0.0f, -35.0f },
        { LoudnessBlockTarget::lowLevelHold, -50.0f, -50.0f, -6.0f, -56.0f },
        { LoudnessBlockTarget::lowLevelBypass, -50.0f, -52.0f, 0.0f, -52.0f },
        { LoudnessBlockTarget::lowLevelGate, -50.0f, -50.0f, 0.0f, -70.0f },
        { LoudnessBlockTarget::lowLevelGate, -80.0f, -80.0f, 0.0f, -80.0f },
        { LoudnessBlockTarget::lowLevelBypass, -5.0f, -5.0f, 0.0f, -10.0f },
    };

    for (const auto& c : cases)
    {
        engine.setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, c.lowLevel, false);
        float gain = 0.0f;
        EXPECT_NEAR (c.expected, engine.compressLoudness (c.level, c.pass, &gain, c.offset), 1.0e-4f)
            << "low level " << c.lowLevel << " at " << c.level;
        EXPECT_NEAR (c.expected - (c.level < -45.0f && c.lowLevel != 0 ? c.pass : c.level), gain, 1.0e-4f);
    }
}
