#pragma once

// The editor's host of the visualisation: a VisualizerGuiStandard filling it, which it connects
// to the interface manager it is attached to.
//
// Message thread only.

#include "gui/visualization/VisualizerGuiStandard.h"

class VisualizerGui : public LoudnessInterfaceObserver, public juce::Component
{
public:
    VisualizerGui();
    ~VisualizerGui() override;

    // The member joins (leaves) the manager's observers with the host.
    void managerAttached (LoudnessInterfaceManager* manager) override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    void handleCommandMessage (int id) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    VisualizerGuiStandard& getStandard() noexcept { return standard; }

private:
    VisualizerGuiStandard standard;

    JUCE_DECLARE_NON_COPYABLE (VisualizerGui)
};
