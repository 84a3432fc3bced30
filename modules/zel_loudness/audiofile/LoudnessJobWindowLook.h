#pragma once

// The job windows and dialogs of an audio file take the look-and-feel of key 1 of the file's
// look-and-feel manager, never the process default (inside a host, the framework's stock look).

#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"

// Nothing without a window (a job that runs without one) or without a manager.
inline void styleWithKeyOne (PluginLookAndFeelManager* manager, juce::Component* window)
{
    if (window == nullptr || manager == nullptr)
        return;

    auto& lookAndFeel = manager->getLookAndFeel (1);
    manager->applyLookAndFeel (window, &lookAndFeel, 1, lookAndFeel.getChangeCounter());
}
