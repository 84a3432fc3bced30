#include "gui/PluginThemeHelpers.h"

#include "params/PluginParameterIndex.h"

bool keepFirstColourOnReset (int kind, int index)
{
    return kind == 1 && index == PLUGIN_PARAM_FLOAT_SOURCE_R;
}

juce::String presetTagText (const juce::var& preset)
{
    const auto* tags = preset.getProperty ("tags", {}).getArray();

    if (tags == nullptr)
        return {};

    juce::StringArray kept;

    for (const auto& tag : *tags)
    {
        const auto text = tag.toString().trim();
        if (text.isNotEmpty())
            kept.add (text);
    }

    return kept.joinIntoString (", ");
}
