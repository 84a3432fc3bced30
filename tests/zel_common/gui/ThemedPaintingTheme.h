#pragma once

#include "gui/PluginLookAndFeelManager.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

// Loads one fixed light or dark theme into a manager, for tests that paint themed controls.
inline void loadThemedPaintingTheme (PluginLookAndFeelManager& manager, bool light)
{
    const juce::Colour lightRoles[] = { { 0, 90, 200 }, { 240, 240, 235 }, { 30, 160, 90 }, { 20, 20, 20 } };
    const juce::Colour darkRoles[] = { { 200, 90, 40 }, { 40, 44, 50 }, { 30, 160, 90 }, { 230, 230, 210 } };
    PluginParams params;
    for (int role = 0; role < 4; ++role)
    {
        const auto c = light ? lightRoles[role] : darkRoles[role];
        params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role, true, c.getRed());
        params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 1, true, c.getGreen());
        params.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_R + 3 * role + 2, true, c.getBlue());
    }
    params.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, false, true);
    manager.loadColoursFromParams (params);
}
