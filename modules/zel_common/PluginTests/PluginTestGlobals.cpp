/*
 * Moves two texts between memory and a property set. A key absent from the loaded set resets its
 * text to "default" instead of keeping the old one.
 */
#include "PluginTests/PluginTestGlobals.h"

PluginTestGlobals::PluginTestGlobals (PluginGlobalsStore& storeToUse)
    : PluginGlobals (storeToUse)
{
}

void PluginTestGlobals::loadSettings (const juce::PropertySet& properties)
{
    first = properties.getValue ("first", "default");
    second = properties.getValue ("second", "default");
}

void PluginTestGlobals::saveSettings (juce::PropertySet& properties) const
{
    properties.setValue ("first", first);
    properties.setValue ("second", second);
}
