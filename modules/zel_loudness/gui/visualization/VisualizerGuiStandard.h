#pragma once

// Creates, owns and lays out the editor's visualisation component, which fills it behind the
// host's other children. The layout acts only once the host has a processor interface (handed in
// when its VisualizerGui is attached to the editor's interface manager) and a visualisation.
//
// Message thread only.

#include "engine/LoudnessInterfaceObserver.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LoudnessVisualizationComponent;

class VisualizerGuiStandard : public LoudnessInterfaceObserver, public juce::Component
{
public:
    VisualizerGuiStandard();
    ~VisualizerGuiStandard() override;

    // Creates the visualisation for the editor of the host's interface set, replacing the
    // previous one (built first, so that the old one is deleted only once its successor exists).
    // The host needs its parent first: it listens there to the mouse of every nested child.
    virtual void createVisualization();

    // Moves every child named "LoudnessVisualizationComponent" 10000 pixels up and left, then
    // gives the own visualisation the whole host.
    void layoutVisualization();

    void handleCommandMessage (int id) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    LoudnessVisualizationComponent* getVisualization() const noexcept { return visualization.get(); }

private:
    std::unique_ptr<LoudnessVisualizationComponent> visualization;
    juce::Component* listenedParent = nullptr;

    JUCE_DECLARE_NON_COPYABLE (VisualizerGuiStandard)
};
