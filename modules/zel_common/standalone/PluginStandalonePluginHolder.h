#pragma once

// The stand-alone program's plug-in holder: the framework's holder (it creates the processor,
// opens the audio device with the remembered setup, restores the remembered state and plays the
// processor through its player) whose processor can be re-created with the state of the one it
// replaces. A state put into pendingState goes to the next processor createPlugin makes, once.
//
// Only for the stand-alone target, like the window that owns it: the framework's header needs the
// target's plug-in definitions.

// The framework's holder header expects these modules to be included before it.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

class PluginStandalonePluginHolder : public juce::StandalonePluginHolder
{
public:
    // settingsToUse stays owned by the caller and must outlive the holder. The processor, the device
    // and the remembered state are set up here, by the framework.
    explicit PluginStandalonePluginHolder (juce::PropertySet* settingsToUse);

    // The framework's creation, then the pending state, when there is one.
    void createPlugin() override;

    juce::MemoryBlock pendingState;
    bool hasPendingState = false;

    JUCE_DECLARE_NON_COPYABLE (PluginStandalonePluginHolder)
};
