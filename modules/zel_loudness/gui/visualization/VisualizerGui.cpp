/*
 * Hosts one VisualizerGuiStandard stretched over the whole component and passes its own attachment
 * to an interface manager on to that member.
 */
#include "gui/visualization/VisualizerGui.h"

#include "engine/LoudnessInterfaceManager.h"

VisualizerGui::VisualizerGui() : LoudnessInterfaceObserver ("VisualizerGui")
{
    addAndMakeVisible (standard, -1);
    setSize (800, 420);
}

VisualizerGui::~VisualizerGui() = default;

void VisualizerGui::managerAttached (LoudnessInterfaceManager* manager)
{
    // The isAttachedTo test keeps the member from being added a second time when it already
    // observes this manager.
    if (manager != nullptr && ! standard.isAttachedTo (manager))
        manager->addObserver (&standard);
}

void VisualizerGui::managerDetached (LoudnessInterfaceManager* manager)
{
    if (manager != nullptr)
        manager->removeObserver (&standard);
}

void VisualizerGui::handleCommandMessage (int id)
{
    if (id == 0 && standard.processor != nullptr)
        standard.layoutVisualization();
}

void VisualizerGui::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff505050));
}

void VisualizerGui::resized()
{
    standard.setBounds (getLocalBounds());
}
