#pragma once

// What a "--unit-tests" run shows in an editor in place of its GUI, and how the run starts there.
// The self-test harness provides it and a deliverable installs it before any editor opens; an
// editor finds none installed and shows its GUI. Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PluginEditorSelfTests
{
public:
    virtual ~PluginEditorSelfTests() = default;

    // The table the run reports in.
    virtual std::unique_ptr<juce::Component> createTable() = 0;
    // Queues every suite on a table that createTable made; the synchronous tests run here.
    virtual void startRun (juce::Component& table) = 0;

    // Stays installed until another replaces it; null installs none.
    static void install (PluginEditorSelfTests* selfTests) noexcept;
    static PluginEditorSelfTests* getInstalled() noexcept;
};
