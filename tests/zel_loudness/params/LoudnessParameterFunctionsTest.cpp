#include "params/LoudnessParameterFunctions.h"

#include "params/LoudnessParams.h"
#include "params/PluginParameterCatalogue.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace
{
bool inAny (int index, const std::vector<std::pair<int, int>>& ranges)
{
    for (const auto& range : ranges)
        if (index >= range.first && index <= range.second)
            return true;
    return false;
}
} // namespace

TEST (LoudnessParameterFunctions, PerTypeFamiliesStartAtTheirMomentaryMember)
{
    struct Family
    {
        int (*index) (int);
        int momentaryIndex;
        const char* (*idOf) (int);
        const char* momentaryId;
        const char* integratedId;
    };
    const Family families[] = {
        { limiterLookaheadIndex, 111, floatParameterId, "limiterLookaheadMomentary", "limiterLookaheadIntegrated" },
        { limiterAttackIndex, 117, floatParameterId, "limiterAttackMomentary", "limiterAttackIntegrated" },
        { limiterThresholdIndex, 123, floatParameterId, "limiterThresholdMomentary", "limiterThresholdIntegrated" },
        { limiterCeilingIndex, 129, floatParameterId, "limiterCeilingMomentary", "limiterCeilingIntegrated" },
        { enableIndex, 54, boolParameterId, "enableMomentary", "enableIntegrated" },
        { channelLinkIndex, 42, boolParameterId, "channelLinkMomentary", "channelLinkIntegrated" },
        { thresholdLinkIndex, 48, boolParameterId, "thresholdLinkMomentary", "thresholdLinkIntegrated" },
    };

    for (const auto& family : families)
    {
        SCOPED_TRACE (family.momentaryId);
        EXPECT_STREQ (family.idOf (family.index (0)), family.momentaryId);
        EXPECT_STREQ (family.idOf (family.index (5)), family.integratedId);

        for (int t = -2; t <= 14; ++t)
            EXPECT_EQ (family.index (t), family.momentaryIndex + (t >= 1 && t <= 5 ? t : 0)) << "t " << t;
    }
}

TEST (LoudnessParameterFunctions, AutoTypeMeansTheStoresLoudnessType)
{
    LoudnessParams store;
    for (int current : { 0, 3, 9, 10 })
    {
        store.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, current, false);
        EXPECT_EQ (isPeakMeasurementTypeOrCurrent (store, LOUDNESS_TYPE_AUTO), isPeakMeasurementType (current))
            << "current " << current;
        EXPECT_TRUE (isPeakMeasurementTypeOrCurrent (store, LOUDNESS_TYPE_PEAK));
        EXPECT_FALSE (isPeakMeasurementTypeOrCurrent (store, LOUDNESS_TYPE_COUNT));
        EXPECT_FALSE (isPeakMeasurementTypeOrCurrent (store, LOUDNESS_TYPE_RMS));
    }
}

TEST (LoudnessParameterFunctions, ChoiceTables)
{
    struct ChoiceCase
    {
        int value;
        bool dithered;
        int filterOrder;
        int detectorOrder;
    };
    const ChoiceCase cases[] = { { -1, true, 1, 2 }, { 0, true, 1, 2 }, { 1, false, 2, 3 }, { 2, true, 3, 4 },
                                 { 3, false, 4, 6 }, { 4, true, 6, 8 }, { 5, true, 8, 2 }, { 6, true, 1, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "choice " << c.value);
        EXPECT_EQ (isDitheredBallistics (c.value), c.dithered);
        EXPECT_EQ (filterSlopeOrder (c.value), c.filterOrder);
        EXPECT_EQ (detectorSlopeOrder (c.value), c.detectorOrder);
    }
}

TEST (LoudnessParameterFunctions, FftSizeFollowsTheWindowSizeChoice)
{
    const std::pair<int, int> cases[] = { { -1, 2048 }, { 0, 128 }, { 1, 256 }, { 4, 2048 },
                                          { 9, 65536 }, { 10, 2048 }, { 40, 2048 } };

    LoudnessParams store;
    for (const auto& [choice, size] : cases)
    {
        store.setIntChecked (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, choice, false);
        EXPECT_EQ (fftSizeFor (store), size) << "choice " << choice;
    }
}

TEST (LoudnessParameterFunctions, LookaheadModeCombinesPeakAndFloor)
{
    struct ModeCase
    {
        int mode;
        float smallFirst; // a = 1, b = 2
        float largeFirst; // a = 2, b = 1
    };
    const ModeCase cases[] = { { -1, 1, 2 }, { 0, 1, 2 }, { 2, 1, 2 }, { 3, 2, 2 }, { 4, 1, 1 }, { 5, 1, 2 }, { 8, 1, 2 } };

    LoudnessParams store;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mode " << c.mode);
        store.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, c.mode, false);
        EXPECT_EQ (combineByLookaheadMode (store, 1.0f, 2.0f), c.smallFirst);
        EXPECT_EQ (combineByLookaheadMode (store, 2.0f, 1.0f), c.largeFirst);
    }
}

TEST (LoudnessParameterFunctions, TrueGainIsClampedAndTinyGainsVanish)
{
    LoudnessParams store;
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN, false, nullptr, -6.0f);
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MAX, false, nullptr, 6.0f);

    const std::pair<float, float> cases[] = { { 0.005f, 0.0f }, { -0.005f, 0.0f }, { 0.0f, 0.0f }, { 0.01f, 0.01f },
                                              { -9.0f, -6.0f }, { 9.0f, 6.0f }, { -6.0f, -6.0f }, { 3.5f, 3.5f } };
    for (const auto& [gain, expected] : cases)
        EXPECT_EQ (clampTrueGain (store, gain), expected) << "gain " << gain;

    // A limit inside the dead zone vanishes as well.
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN, false, nullptr, 0.005f);
    EXPECT_EQ (clampTrueGain (store, -1.0f), 0.0f);
}

TEST (LoudnessParameterFunctions, CompanionSidechainNeedsBothSwitches)
{
    LoudnessParams store;
    for (int bits = 0; bits < 4; ++bits)
    {
        store.setShowCompanion ((bits & 1) != 0);
        store.setSidechain ((bits & 2) != 0);
        EXPECT_EQ (isCompanionSidechain (store), bits == 3) << "bits " << bits;
    }
}

TEST (LoudnessParameterFunctions, ThemeColoursUseTheLowByteOfTheTruncatedFloats)
{
    // source, normal, target, output; red, green, blue each
    const float values[12] = { 61.0f, 255.9f, 256.0f, 300.7f, -1.0f, 0.99f,
                               -256.5f, 1.0e10f, 511.0f, 128.4f, 1.0f, 2.0f };
    const std::uint8_t expected[12] = { 61, 255, 0, 44, 255, 0, 0, 0, 255, 128, 1, 2 };

    LoudnessParams store;
    for (int i = 0; i < 12; ++i)
        store.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_R + i, false, nullptr, values[i]);

    const auto colours = themeColours (store);
    for (std::size_t layer = 0; layer < colours.size(); ++layer)
    {
        SCOPED_TRACE (testing::Message() << "layer " << layer);
        EXPECT_EQ (colours[layer].red, expected[3 * layer]);
        EXPECT_EQ (colours[layer].green, expected[3 * layer + 1]);
        EXPECT_EQ (colours[layer].blue, expected[3 * layer + 2]);
        EXPECT_EQ (colours[layer].alpha, 255);
    }
}

TEST (LoudnessParameterFunctions, ThemeColoursOfNonFiniteFloatsAreZero)
{
    LoudnessParams store;
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_NORMAL_R, false, nullptr, std::numeric_limits<float>::quiet_NaN());
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_NORMAL_G, false, nullptr, std::numeric_limits<float>::infinity());
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_NORMAL_B, false, nullptr, -std::numeric_limits<float>::infinity());

    const auto normal = themeColours (store)[1];
    EXPECT_EQ (normal.red, 0);
    EXPECT_EQ (normal.green, 0);
    EXPECT_EQ (normal.blue, 0);
    EXPECT_EQ (normal.alpha, 255);
}

TEST (LoudnessParameterFunctions, ParameterGroupsHoldExactlyTheirMembers)
{
    struct Group
    {
        const char* name;
        bool (*contains) (int);
        std::vector<std::pair<int, int>> members;
    };
    const Group groups[] = {
        { "visual float", isVisualFloat, { { 12, 16 }, { 51, 71 }, { 90, 96 } } },
        { "visual float or sourceR", isVisualFloatOrSourceR, { { 12, 16 }, { 50, 71 }, { 90, 96 } } },
        { "visual int", isVisualInt, { { 2, 3 }, { 13, 13 } } },
        { "visual int or raster", isVisualIntOrRaster, { { 2, 3 }, { 12, 13 }, { 36, 36 } } },
        { "visual bool", isVisualBool, { { 4, 4 }, { 7, 7 }, { 14, 14 } } },
        { "engine output float", isEngineOutputFloat, { { 101, 101 }, { 196, 196 } } },
        { "transfer float", isTransferFloat,
          { { 29, 37 }, { 85, 88 }, { 98, 99 }, { 107, 110 }, { 123, 134 }, { 152, 152 }, { 154, 160 }, { 163, 190 } } },
        { "equaliser int", isEqualiserInt, { { 50, 52 }, { 54, 63 } } },
        { "equaliser bool", isEqualiserBool, { { 68, 81 } } },
    };

    for (const auto& group : groups)
        for (int i = -1; i <= PLUGIN_PARAM_FLOAT_COUNT; ++i)
            EXPECT_EQ (group.contains (i), inAny (i, group.members)) << group.name << " " << i;
}
