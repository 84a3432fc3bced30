#include "gui/editor/LoudnessGuiComponents.h"

#include "engine/Loudness.h"

LoudnessGuiComponents::LoudnessGuiComponents() : LoudnessInterfaceObserver ("LoudnessGuiComponents")
{
    preferDark.setButtonText ("dark mode");
    preferDark.getProperties().set ("themed", true);
    preferDark.onClick = [this]
    {
        if (engine != nullptr)
            engine->setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, ! engine->getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), false);

        if (engine != nullptr)
            preferDark.setToggleState (engine->getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), juce::dontSendNotification);
    };
}

LoudnessGuiComponents::~LoudnessGuiComponents() = default;

void LoudnessGuiComponents::interfacesChanged()
{
    if (engine != nullptr)
        preferDark.setToggleState (engine->getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), juce::dontSendNotification);
}
