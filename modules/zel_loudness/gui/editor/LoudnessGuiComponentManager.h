#pragma once

// The component manager of the loudness editor: the common manager's keyed controls, themed
// through the look-and-feel manager of the current interface set (labels and group boxes with
// key 1, links with key 3, list boxes with key 3 and the output and normal role colours), and
// its labels drawn in that manager's cached font.
//
// Message thread only.

#include "engine/LoudnessInterfaceObserver.h"
#include "gui/GuiComponentManager.h"

class PluginLookAndFeelManager;

class LoudnessGuiComponentManager : public LoudnessInterfaceObserver, public GuiComponentManager
{
public:
    LoudnessGuiComponentManager();
    ~LoudnessGuiComponentManager() override;

    juce::Font getLabelFont() override;

    // Gives component the look-and-feel of key in manager, with that look-and-feel's current
    // change counter.
    static void applyThemeKey (PluginLookAndFeelManager& manager, juce::Component& component, int key);

protected:
    void applyComponentTheme (juce::Component& component, GuiComponentKind kind) override;
};
