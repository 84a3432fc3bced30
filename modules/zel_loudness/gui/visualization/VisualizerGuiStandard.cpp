/*
 * Builds the visualisation on request and keeps it as large as the host. createVisualization needs
 * the editor pointer, while layoutVisualization needs the processor and a visualisation, so
 * resizes and command message 0 have no effect until both exist.
 */
#include "gui/visualization/VisualizerGuiStandard.h"

#include "gui/visualization/LoudnessVisualizationComponent.h"

VisualizerGuiStandard::VisualizerGuiStandard() : LoudnessInterfaceObserver ("VisualizerGuiStandard")
{
    setSize (800, 420);
}

// Defined here because the header only forward-declares LoudnessVisualizationComponent, and
// unique_ptr needs the complete type to delete it.
VisualizerGuiStandard::~VisualizerGuiStandard()
{
    // The parent may outlive the host: it must not keep calling a listener that is gone.
    if (listenedParent != nullptr)
        listenedParent->removeMouseListener (this);

    visualization.reset();
}

void VisualizerGuiStandard::createVisualization()
{
    // A repeated call under the same parent skips this block, so the listener is registered once
    // per parent.
    if (auto* parent = getParentComponent(); parent != nullptr && parent != listenedParent)
    {
        if (listenedParent != nullptr)
            listenedParent->removeMouseListener (this);
        parent->addMouseListener (this, true);
        listenedParent = parent;
    }

    if (editor == nullptr)
        return;

    auto next = std::make_unique<LoudnessVisualizationComponent> (editor);
    visualization = std::move (next);

    addAndMakeVisible (*visualization, -1);
    visualization->setBounds (0, 0, getWidth(), getHeight());
    visualization->setVisualRect ({ 0.0f, 0.0f },
                                  { static_cast<float> (visualization->getWidth()), static_cast<float> (visualization->getHeight()) });
    visualization->toBack();

    if (processor != nullptr)
        layoutVisualization();
}

void VisualizerGuiStandard::layoutVisualization()
{
    // The constructor's setSize already reaches this through resized(), before a visualisation
    // exists.
    if (processor == nullptr || visualization == nullptr)
        return;

    for (auto* child : getChildren())
        if (child->getComponentID() == "LoudnessVisualizationComponent")
            child->setBounds (child->getBounds() - juce::Point<int> (10000, 10000));

    // Must follow the loop: if the own visualisation carries that ID, it was moved away too and is
    // brought back here.
    visualization->setBounds (0, 0, getWidth(), getHeight());
    visualization->setVisualRect ({ 0.0f, 0.0f }, { static_cast<float> (getWidth()), static_cast<float> (getHeight()) });
}

void VisualizerGuiStandard::handleCommandMessage (int id)
{
    if (id == 0 && processor != nullptr)
        layoutVisualization();
}

void VisualizerGuiStandard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));
}

void VisualizerGuiStandard::resized()
{
    layoutVisualization();
}
