#include "../engine/LoudnessTestEngine.h"

#include "engine/LoudnessStateSerializationCommon.h"
#include "params/LoudnessStateSerialization.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One rule's input: keys to drop from a current tree and old keys to add; and the expected
// value of one parameter (kind 0 float, 1 int, 2 bool).
struct MigrationCase
{
    const char* name;
    std::vector<const char*> dropped;
    std::vector<std::pair<const char*, const char*>> added;
    int kind, index;
    float expected;
    int guardKind, guardIndex;
};

bool stores (int kind, int index)
{
    return kind == 0 ? LoudnessStateSerialization::storesFloat (index)
                     : (kind == 1 ? LoudnessStateSerialization::storesInt (index) : LoudnessStateSerialization::storesBool (index));
}

float valueOf (const Loudness& engine, int kind, int index)
{
    return kind == 0 ? engine.getFloat (index)
                     : (kind == 1 ? static_cast<float> (engine.getInt (index)) : (engine.getBool (index) ? 1.0f : 0.0f));
}

const char* fid (int i) { return floatParameterId (i); }
const char* iid (int i) { return intParameterId (i); }
const char* bid (int i) { return boolParameterId (i); }
} // namespace

TEST (LoudnessLegacyMigration, DerivesEachNewParameterFromItsOldKey)
{
    const auto ceiling = [] (const Loudness& e) { return e.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING); };
    (void) ceiling;

    // clang-format off
    const std::vector<MigrationCase> cases = {
        { "1 loudnessType", { iid (10) }, { { "loudnessType", "2" } }, 1, 10, 2, 1, 10 },
        { "2 meterType", { iid (15) }, { { "meterType", "1" } }, 1, 15, 1, 1, 15 },
        { "3 lookaheadMode", { iid (8) }, { { "lookaheadMode", "1" } }, 1, 8, 1, 1, 8 },
        { "4a timingMode 6", { iid (67), bid (40) }, { { "timingMode", "6" } }, 1, 67, 3, 1, 67 },
        { "4c timingMode 6 low latency", { iid (67), bid (40) }, { { "timingMode", "6" } }, 2, 40, 1, 1, 67 },
        { "4a timingMode 9", { iid (67), bid (40) }, { { "timingMode", "9" } }, 1, 67, 1, 1, 67 },
        { "4c only low latency", { bid (40) }, { { "timingMode", "5" } }, 2, 40, 1, 1, 67 },
        { "4b timingModeV2", { iid (67) }, { { "timingModeV2", "2" } }, 1, 67, 3, 1, 67 },
        { "5 V2 wins", { iid (20) }, { { "lowLevelTypeV2", "1" }, { "lowLevelType", "2" } }, 1, 20, 2, 1, 20 },
        { "5 V1", { iid (20), iid (19) }, { { "lowLevelType", "2" } }, 1, 20, 3, 1, 20 },
        { "6 sidechainMode", { iid (49) }, { { "sidechainMode", "1" } }, 1, 49, 1, 1, 49 },
        { "7 historyLengthUnits", { iid (3) }, { { "historyLengthUnits", "2" } }, 1, 3, 3, 1, 3 },
        { "8 fftScaleType", { iid (33) }, { { "fftScaleType", "1" } }, 1, 33, 1, 1, 33 },
        { "9 applyGain on", { iid (45) }, { { "applyGain", "1" } }, 1, 45, 0, 2, 62 },
        { "9 applyGain off", { iid (45) }, { { "applyGain", "0" } }, 1, 45, 2, 2, 62 },
        { "10 trueGainMode wins", { iid (45) }, { { "applyGain", "0" }, { "trueGainMode", "1" } }, 1, 45, 1, 1, 45 },
        { "11 IIRContourType", { iid (39) }, { { "IIRContourType", "1" } }, 1, 39, 2, 1, 39 },
        { "12 bucketCount", { fid (90) }, { { "bucketCount", "72" } }, 0, 90, 72.0f * (100.0f / 144.0f), 0, 90 },
        // What a migration derives is a stored value too: clamped into the new parameter's range.
        { "12 bucketCount beyond the range", { fid (90) }, { { "bucketCount", "144" } }, 0, 90, 64.0f, 0, 90 },
        { "13 targetLoudness", { fid (149) }, { { "targetLoudness", "-20" } }, 0, 149, -20, 0, 149 },
        { "14 lookaheadMs", { fid (39) }, { { "lookaheadMs", "250" } }, 0, 39, 250, 0, 39 },
        { "15 attack ratio", { fid (22) }, { { "attackLookaheadRatio", "0.25" } }, 0, 22, 25, 0, 22 },
        { "16 release ratio", { fid (28) }, { { "releaseLookaheadRatio", "0.5" } }, 0, 28, 50, 0, 28 },
        { "17 attack hold ratio", { fid (45) }, { { "attackHoldLookaheadRatio", "0.1" } }, 0, 45, 10, 0, 45 },
        { "18 release hold ratio", { fid (49) }, { { "releaseHoldLookaheadRatio", "0.2" } }, 0, 49, 20, 0, 49 },
        { "19 ballisticsType", { iid (25) }, {}, 1, 25, 3, 1, 25 },
        { "20 rmsWindowMs", { fid (104) }, {}, 0, 104, 300, 0, 104 },
        { "21 momentaryWindowMs", { fid (105) }, {}, 0, 105, 400, 0, 105 },
        { "22 shortTermWindowMs", { fid (106) }, {}, 0, 106, 3000, 0, 106 },
        { "24 thresholdLink", { bid (63) }, {}, 2, 63, 1, 0, 10 },
        { "25 integrated link", { bid (53) }, {}, 2, 53, 1, 0, 128 },
        { "25 true peak link", { bid (51) }, {}, 2, 51, 1, 0, 126 },
        { "26 showCompanion", { bid (85) }, {}, 2, 85, 0, 2, 85 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // A current tree from an engine whose values differ from what the rules derive.
        SettledTestEngine source;
        source.setIntChecked (c.index, 0, true);
        source.setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_COMPANION, true, true);
        juce::ValueTree tree = LoudnessStateSerializationCommon (&source).writeParameterState (0);
        for (const auto* key : c.dropped)
            tree.removeProperty (key, nullptr);
        for (const auto& [key, value] : c.added)
            tree.setProperty (key, value, nullptr);

        SettledTestEngine engine;
        if (c.kind == 2)
            engine.setBoolChecked (c.index, c.expected == 0.0f, true);
        const float before = valueOf (engine, c.kind, c.index);
        LoudnessStateSerializationCommon (&engine).readParameters (tree, true);

        float expected = c.expected;
        if (c.kind == 0)
            expected = engine.clampFloat (c.index, expected);
        else if (c.kind == 1)
            expected = static_cast<float> (engine.clampInt (c.index, static_cast<int> (expected)));

        if (stores (c.guardKind, c.guardIndex))
            EXPECT_FLOAT_EQ (expected, valueOf (engine, c.kind, c.index)) << c.name;
        else
            EXPECT_FLOAT_EQ (before, valueOf (engine, c.kind, c.index)) << c.name << " (not stored: skipped)";
    }
}

TEST (LoudnessLegacyMigration, ACurrentTreeIsLeftAsReadAndAnEmptyTreeGetsTheOldDefaults)
{
    SettledTestEngine source;
    source.setFloatCompared (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, true, nullptr, -3.0f);
    source.setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_COMPANION, true, true);
    const auto current = LoudnessStateSerializationCommon (&source).writeParameterState (0);

    SettledTestEngine engine;
    LoudnessStateSerializationCommon (&engine).readParameters (current, true);
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        if (LoudnessStateSerialization::storesFloat (i) && i != PLUGIN_PARAM_FLOAT_GAIN_REDUCTION && i != PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)
            EXPECT_FLOAT_EQ (source.getFloat (i), engine.getFloat (i)) << floatParameterId (i);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        if (LoudnessStateSerialization::storesInt (i))
            EXPECT_EQ (source.getInt (i), engine.getInt (i)) << intParameterId (i);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (LoudnessStateSerialization::storesBool (i))
            EXPECT_EQ (source.getBool (i), engine.getBool (i)) << boolParameterId (i);

    SettledTestEngine empty;
    empty.setFloatCompared (PLUGIN_PARAM_FLOAT_LIMITER_CEILING_TRUE_PEAK, true, nullptr, -2.0f);
    empty.setBoolChecked (PLUGIN_PARAM_BOOL_SHOW_COMPANION, true, true);
    LoudnessStateSerializationCommon (&empty).readParameters (juce::ValueTree ("LoudnessParameterState"), true);

    if (LoudnessStateSerialization::storesInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE))
        EXPECT_EQ (empty.clampInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 3), empty.getInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE));
    const std::pair<int, float> windows[] = { { PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 300.0f },
                                              { PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, 400.0f },
                                              { PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 3000.0f } };
    for (const auto& [index, ms] : windows)
        if (LoudnessStateSerialization::storesFloat (index))
            EXPECT_FLOAT_EQ (empty.clampFloat (index, ms), empty.getFloat (index)) << floatParameterId (index);

    const std::pair<int, int> limiters[] = {
        { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, PLUGIN_PARAM_FLOAT_LIMITER_CEILING },
        { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_TRUE_PEAK, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_TRUE_PEAK },
        { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_INTEGRATED, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_INTEGRATED },
    };
    for (const auto& [threshold, ceilingIndex] : limiters)
        if (LoudnessStateSerialization::storesFloat (threshold))
            EXPECT_FLOAT_EQ (empty.clampFloat (threshold, empty.getFloat (ceilingIndex)), empty.getFloat (threshold))
                << floatParameterId (threshold);

    if (LoudnessStateSerialization::storesBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION))
        EXPECT_FALSE (empty.getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION));
}
