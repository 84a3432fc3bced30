/*
 * Copies settings between two engines and checks that a third argument of true spares the loudness
 * type and the distribution's loudness and range, while false overwrites them.
 */
#include "engine/LoudnessEngineSource.h"

#include "engine/Loudness.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

TEST (LoudnessEngineSource, AnotherInstancesPublishedSettingsKeepTheAnalysedTypeAndDistribution)
{
    Loudness analysed;
    analysed.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 5, true);
    analysed.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, true, nullptr, -21.5f);
    analysed.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, true, nullptr, 7.25f);

    // Each value differs from the analysed engine's, so kept and copied settings cannot look
    // alike. The output gain shows that the first call does copy.
    Loudness other;
    other.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 0, true);
    other.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, true, nullptr, -14.0f);
    other.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, true, nullptr, 9.0f);
    other.setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, true, nullptr, -3.0f);

    LoudnessEngineSource::apply (analysed, &other, true);
    EXPECT_EQ (analysed.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), 5);
    EXPECT_FLOAT_EQ (analysed.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS), -21.5f);
    EXPECT_FLOAT_EQ (analysed.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE), 7.25f);
    EXPECT_FLOAT_EQ (analysed.getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), -3.0f);

    // A full copy (a first binding) takes everything.
    LoudnessEngineSource::apply (analysed, &other, false);
    // The same pair is applied again, so the change from 5 to 0 is due to the flag alone.
    EXPECT_EQ (analysed.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), 0);
    EXPECT_FLOAT_EQ (analysed.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS), -14.0f);
}
