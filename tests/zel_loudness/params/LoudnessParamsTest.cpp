#include "params/LoudnessParams.h"

#include "params/PluginParameterCatalogue.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Records the bool writes announced by a store.
struct BoolWriteRecorder : PluginParamsListener
{
    struct Write
    {
        int index;
        bool oldValue, newValue, internal;
    };

    void boolParameterChanged (int index, bool oldValue, bool newValue, bool internal) override
    {
        writes.push_back ({ index, oldValue, newValue, internal });
    }

    // True when exactly one write of index from false to true was announced as a user edit.
    bool sawOneEditSwitchingOn (int index) const
    {
        return writes.size() == 1 && writes[0].index == index && ! writes[0].oldValue && writes[0].newValue
               && ! writes[0].internal;
    }

    std::vector<Write> writes;
};

// Sets exactly the bools for which isOn answers true and clears every other one.
template <typename Predicate>
void setOnly (LoudnessParams& store, Predicate isOn)
{
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        store.setBoolChecked (i, isOn (i), false);
}

// The index of the only bool holding value, -1 when none does, -2 when several do.
int onlyBoolWith (const LoudnessParams& store, bool value)
{
    int found = -1;
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        if (store.getBool (i) == value)
            found = found == -1 ? i : -2;
    return found;
}

struct AccessorRow
{
    bool (LoudnessParams::*get)() const;
    void (LoudnessParams::*set) (bool);
    int index;
    const char* id;
};

// clang-format off
constexpr AccessorRow accessorRows[] = {
        { &LoudnessParams::getSidechain, &LoudnessParams::setSidechain, 0, "sidechain" },
        { &LoudnessParams::getBypass, &LoudnessParams::setBypass, 1, "bypass" },
        { &LoudnessParams::getDelayCompensation, &LoudnessParams::setDelayCompensation, 2, "delayCompensation" },
        { &LoudnessParams::getDeltaField, &LoudnessParams::setDeltaField, 3, "deltaField" },
        { &LoudnessParams::getHistogramHold, &LoudnessParams::setHistogramHold, 4, "histogramHold" },
        { &LoudnessParams::getRangeAuto, &LoudnessParams::setRangeAuto, 5, "rangeAuto" },
        { &LoudnessParams::getRangePerPanel, &LoudnessParams::setRangePerPanel, 6, "rangePerPanel" },
        { &LoudnessParams::getMiniMode, &LoudnessParams::setMiniMode, 8, "miniMode" },
        { &LoudnessParams::getBreath, &LoudnessParams::setBreath, 9, "breath" },
        { &LoudnessParams::getDetectorEQLowPassEnabled, &LoudnessParams::setDetectorEQLowPassEnabled, 68, "detectorEQLowPassEnabled" },
        { &LoudnessParams::getDetectorEQMidBandEnabled, &LoudnessParams::setDetectorEQMidBandEnabled, 69, "detectorEQMidBandEnabled" },
        { &LoudnessParams::getDetectorEQHighPassEnabled, &LoudnessParams::setDetectorEQHighPassEnabled, 70, "detectorEQHighPassEnabled" },
        { &LoudnessParams::getShowThresholds, &LoudnessParams::setShowThresholds, 10, "showThresholds" },
        { &LoudnessParams::getShowTransfer, &LoudnessParams::setShowTransfer, 12, "showTransfer" },
        { &LoudnessParams::getShowDetectorEQ, &LoudnessParams::setShowDetectorEQ, 82, "showDetectorEQ" },
        { &LoudnessParams::getShowContour, &LoudnessParams::setShowContour, 13, "showContour" },
        { &LoudnessParams::getShowPeakMeter, &LoudnessParams::setShowPeakMeter, 19, "showPeakMeter" },
        { &LoudnessParams::getShowHistoryPeak, &LoudnessParams::setShowHistoryPeak, 83, "showHistoryPeak" },
        { &LoudnessParams::getShowSpectrumPeak, &LoudnessParams::setShowSpectrumPeak, 84, "showSpectrumPeak" },
        { &LoudnessParams::getShowCompanion, &LoudnessParams::setShowCompanion, 85, "showCompanion" },
        { &LoudnessParams::getPlaybackLoop, &LoudnessParams::setPlaybackLoop, 39, "playbackLoop" },
        { &LoudnessParams::getAnalyzeAll, &LoudnessParams::setAnalyzeAll, 64, "analyzeAll" },
        { &LoudnessParams::getPlayCalibrationSignal, &LoudnessParams::setPlayCalibrationSignal, 65, "playCalibrationSignal" },
        { &LoudnessParams::getAdaptiveSPL, &LoudnessParams::setAdaptiveSPL, 66, "adaptiveSPL" },
        { &LoudnessParams::getLearnSource, &LoudnessParams::setLearnSource, 31, "learnSource" },
        { &LoudnessParams::getLearnTarget, &LoudnessParams::setLearnTarget, 32, "learnTarget" },
        { &LoudnessParams::getShowStats, &LoudnessParams::setShowStats, 14, "showStats" },
        { &LoudnessParams::getCompensationLearn, &LoudnessParams::setCompensationLearn, 86, "compensationLearn" },
        { &LoudnessParams::getShowAxis, &LoudnessParams::setShowAxis, 15, "showAxis" },
        { &LoudnessParams::getShowAxisLines, &LoudnessParams::setShowAxisLines, 16, "showAxisLines" },
        { &LoudnessParams::getShowAltAxis, &LoudnessParams::setShowAltAxis, 17, "showAltAxis" },
        { &LoudnessParams::getShowAltAxisLines, &LoudnessParams::setShowAltAxisLines, 18, "showAltAxisLines" },
        { &LoudnessParams::getShowParamContext, &LoudnessParams::setShowParamContext, 20, "showParamContext" },
        { &LoudnessParams::getVibeCheck, &LoudnessParams::setVibeCheck, 21, "vibeCheck" },
        { &LoudnessParams::getMilkMode, &LoudnessParams::setMilkMode, 34, "milkMode" },
        { &LoudnessParams::getBarMode, &LoudnessParams::setBarMode, 67, "barMode" },
        { &LoudnessParams::getHostBPM, &LoudnessParams::setHostBPM, 33, "hostBPM" },
        { &LoudnessParams::getAdaptiveStartup, &LoudnessParams::setAdaptiveStartup, 35, "adaptiveStartup" },
        { &LoudnessParams::getAdaptiveEdges, &LoudnessParams::setAdaptiveEdges, 36, "adaptiveEdges" },
        { &LoudnessParams::getLiveMonitoring, &LoudnessParams::setLiveMonitoring, 37, "liveMonitoring" },
        { &LoudnessParams::getResetOnPlay, &LoudnessParams::setResetOnPlay, 38, "resetOnPlay" },
        { &LoudnessParams::getThresholdLink, &LoudnessParams::setThresholdLink, 63, "thresholdLink" },
        { &LoudnessParams::getEnableGainCorrection, &LoudnessParams::setEnableGainCorrection, 60, "enableGainCorrection" },
        { &LoudnessParams::getEnableMakeupGain, &LoudnessParams::setEnableMakeupGain, 61, "enableMakeupGain" },
        { &LoudnessParams::getApplyGain, &LoudnessParams::setApplyGain, 62, "applyGain" },
};
// clang-format on

struct LayerFamily
{
    bool (LoudnessParams::*get) (int) const;
    void (LoudnessParams::*set) (int, bool);
    int sourceIndex;
    const char* ids[3]; // source, target, output
};

const LayerFamily layerFamilies[] = {
    { &LoudnessParams::getSnapshotEnable, &LoudnessParams::setSnapshotEnable, 22,
      { "snapshotEnableSrc", "snapshotEnableTrg", "snapshotEnableOut" } },
    { &LoudnessParams::getSnapshotFill, &LoudnessParams::setSnapshotFill, 25,
      { "snapshotFillSrc", "snapshotFillTrg", "snapshotFillOut" } },
    { &LoudnessParams::getSnapshotShow, &LoudnessParams::setSnapshotShow, 28,
      { "snapshotShowSrc", "snapshotShowTrg", "snapshotShowOut" } },
};

struct TypeFamily
{
    bool (LoudnessParams::*get) (int) const;
    void (LoudnessParams::*set) (int, bool);
    int momentaryIndex;
    const char* truePeakId;
};

const TypeFamily typeFamilies[] = {
    { &LoudnessParams::getChannelLinkFor, &LoudnessParams::setChannelLinkFor, 42, "channelLinkTruePeak" },
    { &LoudnessParams::getThresholdLinkFor, &LoudnessParams::setThresholdLinkFor, 48, "thresholdLinkTruePeak" },
    { &LoudnessParams::getEnableFor, &LoudnessParams::setEnableFor, 54, "enableTruePeak" },
};
} // namespace

TEST (LoudnessParamsAccessors, EachPairReachesOnlyItsOwnBool)
{
    for (const auto& row : accessorRows)
    {
        SCOPED_TRACE (row.id);
        EXPECT_STREQ (boolParameterId (row.index), row.id);

        BoolWriteRecorder recorder;
        LoudnessParams store;
        store.addListener (recorder);
        (store.*row.set) (true);
        EXPECT_TRUE (recorder.sawOneEditSwitchingOn (row.index));
        EXPECT_EQ (onlyBoolWith (store, true), row.index);
        EXPECT_TRUE ((store.*row.get)());

        setOnly (store, [&] (int i) { return i != row.index; });
        EXPECT_FALSE ((store.*row.get)());

        (store.*row.set) (true);
        (store.*row.set) (false);
        EXPECT_EQ (onlyBoolWith (store, false), row.index);
    }
}

TEST (LoudnessParamsAccessors, SnapshotSwitchesExistForSourceTargetAndOutputOnly)
{
    struct LayerCase
    {
        int layer;
        int member; // position in the family, -1 for none
    };
    const LayerCase cases[] = { { -1, -1 }, { 0, 0 }, { 1, -1 }, { 2, 1 }, { 3, 2 }, { 4, -1 } };

    for (const auto& family : layerFamilies)
    {
        for (int member = 0; member < 3; ++member)
            EXPECT_STREQ (boolParameterId (family.sourceIndex + member), family.ids[member]);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << family.ids[0] << " layer " << c.layer);
            const auto expected = c.member < 0 ? -1 : family.sourceIndex + c.member;

            BoolWriteRecorder recorder;
            LoudnessParams store;
            store.addListener (recorder);
            (store.*family.set) (c.layer, true);
            EXPECT_EQ (onlyBoolWith (store, true), expected);
            EXPECT_TRUE (expected < 0 ? recorder.writes.empty() : recorder.sawOneEditSwitchingOn (expected));

            setOnly (store, [] (int) { return true; });
            EXPECT_EQ ((store.*family.get) (c.layer), expected >= 0);
            (store.*family.set) (c.layer, false);
            EXPECT_EQ (onlyBoolWith (store, false), expected);

            if (expected >= 0)
            {
                setOnly (store, [&] (int i) { return i != expected; });
                EXPECT_FALSE ((store.*family.get) (c.layer));
            }
        }
    }
}

TEST (LoudnessParamsAccessors, TypedSwitchesFallBackToTheMomentaryMember)
{
    struct TypeCase
    {
        int baseType;
        int offset;
    };
    const TypeCase cases[] = { { -1, 0 }, { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 0 }, { 13, 0 } };

    for (const auto& family : typeFamilies)
    {
        EXPECT_STREQ (boolParameterId (family.momentaryIndex + 3), family.truePeakId);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << family.truePeakId << " type " << c.baseType);
            const auto expected = family.momentaryIndex + c.offset;

            BoolWriteRecorder recorder;
            LoudnessParams store;
            store.addListener (recorder);
            (store.*family.set) (c.baseType, true);
            EXPECT_TRUE (recorder.sawOneEditSwitchingOn (expected));
            EXPECT_EQ (onlyBoolWith (store, true), expected);
            EXPECT_TRUE ((store.*family.get) (c.baseType));

            setOnly (store, [&] (int i) { return i != expected; });
            EXPECT_FALSE ((store.*family.get) (c.baseType));
        }
    }
}

TEST (LoudnessParamsAccessors, LookaheadComesFromTheCurrentLookaheadParameter)
{
    LoudnessParams store;
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, false, nullptr, 3.0f);
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, 12.5f);

    const PluginParams& base = store;
    EXPECT_EQ (base.getLookaheadMs(), 12.5f);
}
