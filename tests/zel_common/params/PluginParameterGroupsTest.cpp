#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterGroups.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <set>

TEST (PluginParameterGroups, ExactlyTheFiveThresholdFloatsAreThresholds)
{
    const std::set<int> thresholds { PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS,
                                     PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD, PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD,
                                     PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD };

    for (int index = -1; index <= PLUGIN_PARAM_FLOAT_COUNT; ++index)
        EXPECT_EQ (isThresholdParameter (index), thresholds.count (index) == 1) << index;
}

TEST (PluginParameterGroups, BandIndexStaysInsideTheEightBandGroup)
{
    struct Case
    {
        int band, firstIndex, index;
    };

    const Case cases[] = {
        { 0, PLUGIN_PARAM_FLOAT_EQ_BAND1_FREQ, PLUGIN_PARAM_FLOAT_EQ_BAND1_FREQ },
        { 3, PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN, 178 },
        { 7, PLUGIN_PARAM_FLOAT_EQ_BAND1_Q, PLUGIN_PARAM_FLOAT_EQ_BAND8_Q },
        { 7, PLUGIN_PARAM_BOOL_EQ_BAND1_ENABLED, PLUGIN_PARAM_BOOL_EQ_BAND8_ENABLED },
        { 8, PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN, PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN },
        { -1, PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN, PLUGIN_PARAM_FLOAT_EQ_BAND1_GAIN },
    };

    for (const auto& c : cases)
        EXPECT_EQ (bandParameterIndex (c.band, c.firstIndex), c.index) << c.band << ", " << c.firstIndex;
}
