#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterChoices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace
{
template <typename Lookup>
std::set<std::string> collect (int count, Lookup lookup)
{
    std::set<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.insert (lookup (i));
    return texts;
}
} // namespace

TEST (ParameterCatalogue, IdentifiersAreUniqueAndFindable)
{
    EXPECT_EQ (collect (PLUGIN_PARAM_FLOAT_COUNT, floatParameterId).size(), 207u);
    EXPECT_EQ (collect (PLUGIN_PARAM_INT_COUNT, intParameterId).size(), 75u);
    EXPECT_EQ (collect (PLUGIN_PARAM_BOOL_COUNT, boolParameterId).size(), 87u);
    EXPECT_EQ (collect (PLUGIN_PARAM_FLOAT_COUNT, floatParameterName).size(), 207u);

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        EXPECT_EQ (findFloatParameter (floatParameterId (i)), i);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_EQ (findIntParameter (intParameterId (i)), i);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        EXPECT_EQ (findBoolParameter (boolParameterId (i)), i);

    EXPECT_EQ (findFloatParameter ("noSuchParameter"), -1);
    EXPECT_EQ (findIntParameter (nullptr), -1);
}

TEST (ParameterCatalogue, OutOfRangeLookupsFallBackAsDocumented)
{
    for (int index : { -1, 207 })
    {
        EXPECT_STREQ (floatParameterId (index), "blockSize");
        EXPECT_STREQ (floatParameterName (index), "Blocksize (samples)");
        EXPECT_STREQ (floatParameterLabel (index), "");
        EXPECT_STREQ (floatParameterDescription (index), "");
    }
    EXPECT_STREQ (floatParameterLabel (0), "Blocksize");

    for (int index : { -1, 75 })
    {
        EXPECT_STREQ (intParameterId (index), "blockSizeUnits");
        EXPECT_STREQ (intParameterName (index), "Blocksize Units");
        EXPECT_STREQ (intParameterDescription (index), intParameterDescription (0));
    }

    for (int index : { -1, 87 })
    {
        EXPECT_STREQ (boolParameterId (index), "sidechain");
        EXPECT_STREQ (boolParameterName (index), "Sidechain");
        EXPECT_STREQ (boolParameterLabel (index), "Sidechain");
        EXPECT_STREQ (boolParameterDescription (index), "Sidechain enable/disable");
    }
    EXPECT_STREQ (boolParameterLabel (68), "");

    EXPECT_STREQ (parameterIdOfKind (0, 39), "lookaheadMsV2");
    EXPECT_STREQ (parameterIdOfKind (1, 67), "timingModeV3");
    EXPECT_STREQ (parameterIdOfKind (2, 85), "showCompanion");
    EXPECT_STREQ (parameterIdOfKind (3, 0), "");
}

TEST (ParameterCatalogue, DefaultsLieInsideTheirHostRanges)
{
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        const auto& p = floatParameterInfo (i);
        if (p.host == HostExposure::none || p.defaultKind == ParameterDefault::none)
            continue;
        EXPECT_GE (p.defaultValue, p.hostMin) << p.id;
        EXPECT_LE (p.defaultValue, p.hostMax) << p.id;
        EXPECT_GT (p.hostStep, 0.0f) << p.id;
        if (std::isfinite (p.hostCentre))
        {
            EXPECT_GT (p.hostCentre, p.hostMin) << p.id;
            EXPECT_LT (p.hostCentre, p.hostMax) << p.id;
        }
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        const auto& p = intParameterInfo (i);
        if (p.host == HostExposure::none || p.defaultKind == ParameterDefault::none)
            continue;
        EXPECT_EQ (p.hostMin, 0) << p.id;
        EXPECT_GE (p.defaultValue, p.hostMin) << p.id;
        EXPECT_LE (p.defaultValue, p.hostMax) << p.id;
    }
}

TEST (ParameterCatalogue, HostDeclarationsMatchBothDeliverables)
{
    auto count = [] (auto info, int n, bool plugin)
    {
        int declared = 0;
        for (int i = 0; i < n; ++i)
        {
            const auto host = info (i).host;
            declared += host == HostExposure::both
                        || (plugin && host == HostExposure::pluginOnly)
                        || (! plugin && host == HostExposure::standaloneOnly);
        }
        return declared;
    };

    const int plugin = count (floatParameterInfo, 207, true) + count (intParameterInfo, 75, true) + count (boolParameterInfo, 87, true);
    const int standalone = count (floatParameterInfo, 207, false) + count (intParameterInfo, 75, false) + count (boolParameterInfo, 87, false);
    EXPECT_EQ (plugin, 154);
    EXPECT_EQ (standalone, 151);

    // Only these are offered to the host without automation.
    std::set<std::string> notAutomatable;
    for (int i = 0; i < 207; ++i)
        if (floatParameterInfo (i).host != HostExposure::none && ! floatParameterInfo (i).automatable)
            notAutomatable.insert (floatParameterId (i));
    for (int i = 0; i < 75; ++i)
        if (intParameterInfo (i).host != HostExposure::none && ! intParameterInfo (i).automatable)
            notAutomatable.insert (intParameterId (i));
    for (int i = 0; i < 87; ++i)
        if (boolParameterInfo (i).host != HostExposure::none && ! boolParameterInfo (i).automatable)
            notAutomatable.insert (boolParameterId (i));
    EXPECT_EQ (notAutomatable, (std::set<std::string> { "blockSize", "blockSizeMs", "blockSizeBeatsNum", "blockSizeBeatsDen",
                                                        "gainReduction", "blockSizeUnits", "delayCompensation" }));
}

TEST (ParameterCatalogue, SpotRowsFromEachTable)
{
    const auto& attackMs = floatParameterInfo (PLUGIN_PARAM_FLOAT_ATTACK_MS);
    EXPECT_STREQ (attackMs.id, "attackMs");
    EXPECT_FLOAT_EQ (attackMs.hostCentre, 400.0f);
    EXPECT_FLOAT_EQ (attackMs.hostStep, 0.01f);
    EXPECT_FLOAT_EQ (attackMs.defaultValue, 50.0f);

    EXPECT_STREQ (floatParameterName (20), "Attack (beats denominator");
    EXPECT_STREQ (floatParameterName (41), "Release Rate (dB/s");
    EXPECT_STREQ (floatParameterLabel (3), "/ ");
    EXPECT_STREQ (floatParameterLabel (143), "Kaiser \xce\xb2");
    EXPECT_TRUE (floatParameterInfo (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2).symmetricSkew);
    EXPECT_FALSE (floatParameterInfo (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN).symmetricSkew);
    EXPECT_EQ (floatParameterInfo (PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE).host, HostExposure::pluginOnly);
    EXPECT_EQ (floatParameterInfo (PLUGIN_PARAM_FLOAT_BLOCK_SIZE).defaultKind, ParameterDefault::blockSizeGroup);
    EXPECT_EQ (floatParameterInfo (PLUGIN_PARAM_FLOAT_TRUE_GAIN_MIN).defaultKind, ParameterDefault::none);
    EXPECT_FLOAT_EQ (floatParameterInfo (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN).defaultValue, -18.5f);
    EXPECT_STREQ (floatParameterDescription (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION),
                  "Gain reduction. Read-only parameter supported by some DAWs.");

    const auto& lookahead = intParameterInfo (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2);
    EXPECT_STREQ (lookahead.name, "Look-ahead Mode");
    EXPECT_EQ (lookahead.hostMax, 8);
    EXPECT_EQ (lookahead.defaultValue, 1);
    EXPECT_EQ (intParameterInfo (PLUGIN_PARAM_INT_TIMING_MODE_V3).host, HostExposure::none);
    EXPECT_EQ (intParameterInfo (PLUGIN_PARAM_INT_TIMING_MODE_V3).defaultValue, 2);
    EXPECT_EQ (intParameterInfo (PLUGIN_PARAM_INT_GAIN_CHANGE_WRITE_MODE).host, HostExposure::pluginOnly);

    EXPECT_EQ (boolParameterInfo (PLUGIN_PARAM_BOOL_PLAYBACK_LOOP).host, HostExposure::standaloneOnly);
    EXPECT_EQ (boolParameterInfo (PLUGIN_PARAM_BOOL_HOST_BPM).defaultKind, ParameterDefault::hostDependent);
    EXPECT_TRUE (boolParameterInfo (PLUGIN_PARAM_BOOL_SNAPSHOT_SHOW_OUT).defaultValue);
    EXPECT_STREQ (boolParameterLabel (42), "Momentary link");
    EXPECT_STREQ (boolParameterLabel (48), "Momentary link");

    // Legacy rows say so, so that nobody mistakes them for the current parameter.
    for (int i : { 21, 27, 38, 72, 77, 148 })
        EXPECT_EQ (std::string (floatParameterDescription (i)).rfind ("Legacy", 0), 0u) << floatParameterId (i);
    for (int i : { 2, 7, 9, 14, 18, 19, 38, 42, 44, 48, 65, 66, 69 })
        EXPECT_EQ (std::string (intParameterDescription (i)).rfind ("Legacy", 0), 0u) << intParameterId (i);
}

TEST (ParameterChoices, ListsCarryPrefixesAndNothingSelectedTexts)
{
    struct Case
    {
        int index;
        int size;
        const char* first;
        const char* last;
        const char* nothingSelected;
    };
    const Case cases[] = {
        { PLUGIN_PARAM_INT_RATE_MODE, 3, "Linear rate: OFF", "Linear rate: Fixed", "Disabled" },
        { PLUGIN_PARAM_INT_GATE_RELEASE_MODE, 3, "Gate release: sync", "Gate release: ms-soft", "" },
        { PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 9, "Look-ahead: OFF", "Look-ahead: Trend", "Disabled" },
        { PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 12, "Momentary", "Integrated (Linked)", "" },
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 3, "Samples", "Beats", "time (secs)" },
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 4, "Samples", "Beats", "time (secs)" },
        { PLUGIN_PARAM_INT_METER_TYPE, 8, "Integrated (LUFS)", "Source", "" },
        { PLUGIN_PARAM_INT_METER_TYPE_V2, 11, "Integrated (LUFS)", "Crest (Peak - RMS)", "" },
        { PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE, 6, "6 dB/oct", "48 dB/oct", "" },
        { PLUGIN_PARAM_INT_EQ_UTIL_HP_SLOPE, 5, "12 dB/oct", "48 dB/oct", "" },
        { PLUGIN_PARAM_INT_EQ_BAND8_TYPE, 5, "Bell", "Tilt", "" },
        { PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, 3, "Compensation: None", "Compensation: Integrated", "" },
    };

    for (const auto& c : cases)
    {
        const auto choices = PluginParameterChoices::forInt (c.index);
        ASSERT_EQ (choices.items.size(), c.size) << intParameterId (c.index);
        EXPECT_EQ (choices.items[0], c.first);
        EXPECT_EQ (choices.items[c.size - 1], c.last);
        EXPECT_EQ (choices.nothingSelected, c.nothingSelected);
        EXPECT_FALSE (choices.highlight);
    }

    EXPECT_TRUE (PluginParameterChoices::forInt (PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2).highlight);
    EXPECT_EQ (PluginParameterChoices::forInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE).items[0],
               juce::String (juce::CharPointer_UTF8 ("Source \xe2\x80\xba Target")));

    for (int index : { 7, 9, 18, 19, 35, 38, 42, 44, 48, 65, 66, 69, -1, 75 })
        EXPECT_TRUE (PluginParameterChoices::forInt (index).items.isEmpty()) << index;
}

TEST (ParameterChoices, NameTablesFallBackOutsideTheirLists)
{
    EXPECT_STREQ (meterTypeName (12), "Auto");
    EXPECT_STREQ (meterTypeName (13), "Auto");
    EXPECT_STREQ (meterTypeName (-1), "Auto");
    EXPECT_STREQ (loudnessContourTypeName (9), "Unknown");
    EXPECT_STREQ (distributionRangeTypeName (0), "Min/Max");
    EXPECT_STREQ (distributionRangeTypeName (7), "Loudness/Range");
    EXPECT_STREQ (rasterTypeName (99), "None");
    EXPECT_STREQ (timingModeName (4), "Natural: dithered");

    EXPECT_STREQ (statisticName (9, false), "PLR");
    EXPECT_STREQ (statisticName (9, true), "PLR (True Peak - Integrated)");
    EXPECT_STREQ (statisticName (11, true), "Integrated (LUFS)");

    EXPECT_STREQ (loudnessUnitSuffix (8), " dBTP");
    EXPECT_STREQ (loudnessUnitSuffix (7), " dBFS");
    EXPECT_STREQ (loudnessUnitSuffix (13), " LUFS");
    EXPECT_STREQ (loudnessUnitSuffixRelative (3, true), " dB");
    EXPECT_STREQ (loudnessUnitSuffixRelative (0, true), " LU");
    EXPECT_STREQ (levelUnitSuffix (0, 3), " LUFS");
    EXPECT_STREQ (levelUnitSuffix (2, 3), " dBTP");
    EXPECT_STREQ (levelUnitSuffix (9, 0), " dB");
    EXPECT_STREQ (layoutPanelName (5), "Source");
    EXPECT_STREQ (lowLevelStatusName (4), "Low-Level: Target");
    EXPECT_EQ (std::string (calibrationInstruction (4)).rfind ("adjust trim", 0), 0u);
    EXPECT_EQ (std::string (calibrationInstruction (1)).rfind ("adjust reference SPL", 0), 0u);
}
