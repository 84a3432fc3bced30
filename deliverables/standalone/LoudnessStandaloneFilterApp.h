#pragma once

// The product's stand-alone application: the common application with the product's processor,
// its usage text, "--resetParams", the file-check command line and the processor's way to the
// audio device settings. In a self-test run ("--test") the device runs without the processor and
// the Options button is hidden, so nothing of the user's setup can interfere.

#include "standalone/PluginStandaloneFilterApp.h"

class LoudnessStandaloneFilterApp : public PluginStandaloneFilterApp
{
public:
    LoudnessStandaloneFilterApp();

    juce::String getUsageText() override;
    void registerCommandLineHandlers (std::vector<CommandLineHandler>& handlers) override;
    std::unique_ptr<PluginAudioProcessor> createTraitsProcessor() override;
    bool runCapture (const juce::ArgumentList& args, int& exitCode) override;
    void processorCreated() override;
    juce::Result applyCommandLineState (const StandaloneCommandLineOptions& options) override;
    // "--resetParams" replaces the remembered state as "--loadPreset" does.
    bool restoresRememberedState (const StandaloneCommandLineOptions& options) override;
    void configureWindow() override;
};
