/*
 * Adds a one-time state hand-over to the framework's processor creation.
 */
#include "standalone/PluginStandalonePluginHolder.h"

// No MIDI inputs are opened: the processor takes none.
PluginStandalonePluginHolder::PluginStandalonePluginHolder (juce::PropertySet* settingsToUse)
    : juce::StandalonePluginHolder (settingsToUse, false, {}, nullptr, {}, false)
{
}

// The framework's constructor cannot reach this override, so it serves only processors created
// later.
void PluginStandalonePluginHolder::createPlugin()
{
    juce::StandalonePluginHolder::createPlugin();

    if (! hasPendingState)
        return;

    processor->setStateInformation (pendingState.getData(), static_cast<int> (pendingState.getSize()));
    pendingState.reset();
    hasPendingState = false;
}
