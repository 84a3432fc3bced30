/*
 * Themes controls by kind and supplies the label font, both through the look-and-feel manager of
 * the current interface set. While the set has none, the font comes from the common manager and
 * theming leaves the control as it is. Each kind leads to one key, and applyThemeKey hands that
 * key's look-and-feel to the control.
 */
#include "gui/editor/LoudnessGuiComponentManager.h"

#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"

LoudnessGuiComponentManager::LoudnessGuiComponentManager() : LoudnessInterfaceObserver ("LoudnessGuiComponentManager")
{
}

LoudnessGuiComponentManager::~LoudnessGuiComponentManager() = default;

juce::Font LoudnessGuiComponentManager::getLabelFont()
{
    if (lookAndFeelManager == nullptr)
        return GuiComponentManager::getLabelFont();

    return lookAndFeelManager->getFontB (13.0f);
}

void LoudnessGuiComponentManager::applyThemeKey (PluginLookAndFeelManager& manager, juce::Component& component, int key)
{
    auto& lookAndFeel = manager.getLookAndFeel (key);
    manager.applyLookAndFeel (&component, &lookAndFeel, key, lookAndFeel.getChangeCounter());
}

void LoudnessGuiComponentManager::applyComponentTheme (juce::Component& component, GuiComponentKind kind)
{
    if (lookAndFeelManager == nullptr)
        return;

    switch (kind)
    {
        case GUI_COMPONENT_KIND_LIST_BOX:
        {
            // Colours set on a component take precedence over those of its look-and-feel, so these
            // three hold whatever key 3 supplies.
            const auto output = lookAndFeelManager->colourFor (3);
            component.setColour (juce::ListBox::outlineColourId, output);
            component.setColour (juce::ListBox::textColourId, output);
            // Alpha 0.6 lets what lies behind the list show through.
            component.setColour (juce::ListBox::backgroundColourId, lookAndFeelManager->colourFor (1).withAlpha (0.6f));
            applyThemeKey (*lookAndFeelManager, component, 3);
            break;
        }
        case GUI_COMPONENT_KIND_LINK:
            applyThemeKey (*lookAndFeelManager, component, 3);
            break;
        case GUI_COMPONENT_KIND_GROUP:
        case GUI_COMPONENT_KIND_BUTTON:
        case GUI_COMPONENT_KIND_LABEL:
            applyThemeKey (*lookAndFeelManager, component, 1);
            break;
    }
}
