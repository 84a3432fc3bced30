/*
 * Builds the self-test table and starts the suites on it.
 */
#include "PluginTests/PluginTestEditorRun.h"

#include "PluginTests/PluginTestGui.h"

std::unique_ptr<juce::Component> PluginTestEditorRun::createTable()
{
    return std::make_unique<PluginTestGui>();
}

void PluginTestEditorRun::startRun (juce::Component& table)
{
    auto* gui = dynamic_cast<PluginTestGui*> (&table);
    // The cast accepts a PluginTestGui, as createTable makes; another component starts no tests.
    if (gui == nullptr)
        return;

    PluginUnitTestRegistry registry;
    registry.addSuite (suites);
    registry.startAllTests (gui->getTests());
}
