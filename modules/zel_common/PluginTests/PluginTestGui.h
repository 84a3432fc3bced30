#pragma once

// The component that shows a self-test run: it holds the table panel, which is the run's harness.

#include "PluginTests/PluginTestGuiStandard.h"

class PluginTestGui : public juce::Component
{
public:
    PluginTestGui();
    // The harness reads its options from the given arguments instead of the process's own.
    explicit PluginTestGui (const juce::StringArray& arguments);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

    PluginTestGuiStandard& getStandard() noexcept { return standard; }
    PluginTests* getTests() noexcept { return &standard; }

private:
    void setUp();

    PluginTestGuiStandard standard;
};
