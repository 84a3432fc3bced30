#pragma once

// What the tests that save pictures for review share: the folder the pictures go to (below the
// build tree's artifact folder, which CI keeps) and the product's default theme in a light or a
// dark form.

#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>

inline juce::File reviewImageFolder (const char* name)
{
#ifdef ZEL_ARTIFACT_DIR
    return juce::File (ZEL_ARTIFACT_DIR).getChildFile (name);
#else
    return juce::File::getCurrentWorkingDirectory().getChildFile ("artifacts").getChildFile (name);
#endif
}

// The light form keeps the role colours on a light normal colour.
inline void setThemeColours (PluginParams& params, bool light)
{
    if (light)
    {
        const juce::Colour normal (236, 236, 231), output (28, 30, 36);
        for (auto [index, c] : { std::pair { PLUGIN_PARAM_FLOAT_NORMAL_R, normal }, { PLUGIN_PARAM_FLOAT_OUTPUT_R, output } })
        {
            params.setFloat (index, true, c.getRed());
            params.setFloat (index + 1, true, c.getGreen());
            params.setFloat (index + 2, true, c.getBlue());
        }
    }
    params.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, ! light, true);
}
