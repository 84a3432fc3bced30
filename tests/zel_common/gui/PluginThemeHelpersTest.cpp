#include "gui/PluginThemeHelpers.h"
#include "params/PluginParameterChoices.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include <gtest/gtest.h>

namespace
{
const char* letter (int i) noexcept
{
    static const char* const names[] = { "a", "b", "c" };
    return names[i];
}

TEST (PluginThemeHelpers, ChoicesFilterAndTagEdgeCases)
{
    struct ChoiceCase
    {
        const char* name;
        juce::StringArray before;
        int count;
        const char* prefix;
        juce::StringArray after;
    };
    const ChoiceCase choiceCases[] = {
        { "one choice", {}, 1, "Mode: ", { "Mode: a" } },
        { "empty prefix gives bare names", {}, 3, "", { "a", "b", "c" } },
        { "existing entries stay first", { "x" }, 2, "- ", { "x", "- a", "- b" } },
    };
    for (const auto& c : choiceCases)
    {
        SCOPED_TRACE (c.name);
        auto list = c.before;
        PluginParameterChoices::addChoices (list, c.count, letter, c.prefix);
        EXPECT_EQ (list, c.after);
    }

    struct FilterCase
    {
        int kind, index;
        bool keeps;
    };
    const FilterCase filterCases[] = { { 1, 50, true }, { 2, 50, false }, { 0, 50, false }, { 1, 51, false }, { 1, 49, false } };
    for (const auto& c : filterCases)
        EXPECT_EQ (keepFirstColourOnReset (c.kind, c.index), c.keeps) << c.kind << " " << c.index;

    struct TagCase
    {
        const char* name;
        const char* json;
        const char* text;
    };
    const TagCase tagCases[] = {
        { "words, a blank and a padded word", R"({"tags": ["loud", " ", "  music  "]})", "loud, music" },
        { "no tags", R"({"name": "x"})", "" },
        { "tags not an array", R"({"tags": "loud"})", "" },
        { "only blanks", R"({"tags": [" ", ""]})", "" },
        { "numbers become text", R"({"tags": [1, "a"]})", "1, a" },
        { "not an object", R"([1, 2])", "" },
    };
    for (const auto& c : tagCases)
        EXPECT_EQ (presetTagText (juce::JSON::parse (c.json)), juce::String (c.text)) << c.name;
}

TEST (PluginThemeHelpers, ResetWithTheFilterKeepsOnlyTheFirstColour)
{
    PluginParams params;
    params.resetToDefaults (true, true, true);
    const float sourceR = params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R);
    const float sourceG = params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_G);
    params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R, true, sourceR == 1.0f ? 2.0f : 1.0f);
    params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_G, true, sourceG == 1.0f ? 2.0f : 1.0f);
    const float kept = params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R);

    params.resetToDefaults (true, true, true, keepFirstColourOnReset);
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_R), kept);
    EXPECT_EQ (params.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_G), sourceG);
}
} // namespace
