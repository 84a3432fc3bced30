// The rule for values read from stored state, on a kept tree: what is in range stays as it was
// written (a state saved again must not change), what is not is clamped or, for NaN, dropped.
#include "engine/LoudnessStateSerializationCommon.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

TEST (LoudnessStoredValueRule, AKeptTreeKeepsWhatIsInRangeAsWrittenClampsTheRestAndDropsNaN)
{
    struct Case
    {
        const char* id;
        const char* text;
        const char* kept; // null: the property is gone
    };

    const Case cases[] = {
        { floatParameterId (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), "-4.1", "-4.1" },
        { floatParameterId (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2), "inf", "24.0" },
        { floatParameterId (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS), "-1e308", "0.1000000014901161" },
        { floatParameterId (PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS), "1e30", "6.0" },
        { floatParameterId (PLUGIN_PARAM_FLOAT_DRY_WET), "nan", nullptr },
        { intParameterId (PLUGIN_PARAM_INT_LOOKAHEAD_MODE), "-2147483649", "0" },
        { intParameterId (PLUGIN_PARAM_INT_LOOKAHEAD_MODE), "2", "2" },
        { boolParameterId (PLUGIN_PARAM_BOOL_DELTA_FIELD), "7", "1" },
        // Not a parameter: left alone.
        { "editorWidth", "inf", "inf" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("LoudnessParameterState");
        tree.setProperty (c.id, juce::String (c.text), nullptr);
        LoudnessStateSerializationCommon::clampStoredValues (tree);
        if (c.kept == nullptr)
            EXPECT_FALSE (tree.hasProperty (c.id)) << c.id << "=" << c.text;
        else
            EXPECT_EQ (tree[c.id].toString(), juce::String (c.kept)) << c.id << "=" << c.text;
    }
}
