#pragma once

// A desktop window that shows a self-test run on its own and starts it: the given suite entry is
// registered and started on the window's table. Closing it asks the application to quit.

#include "PluginTests/PluginTestGui.h"
#include "PluginTests/PluginUnitTestRegistry.h"

class PluginUnitTestWindow : public juce::DocumentWindow
{
public:
    // The title is the deliverable's name: "ZEL Vantorin" for the stand-alone program,
    // "ZEL Vantorin ARA" for the plug-in.
    explicit PluginUnitTestWindow (PluginUnitTestRegistry::SuiteStart suiteEntry);

    void closeButtonPressed() override;
};
