#pragma once

// The self-test run an editor shows in a "--unit-tests" run: the harness's table, with the given
// suite entry registered and started on it.

#include "PluginTests/PluginUnitTestRegistry.h"
#include "gui/PluginEditorSelfTests.h"

class PluginTestEditorRun : public PluginEditorSelfTests
{
public:
    explicit PluginTestEditorRun (PluginUnitTestRegistry::SuiteStart suiteEntry) noexcept : suites (suiteEntry) {}

    // A PluginTestGui.
    std::unique_ptr<juce::Component> createTable() override;
    void startRun (juce::Component& table) override;

private:
    PluginUnitTestRegistry::SuiteStart suites;
};
