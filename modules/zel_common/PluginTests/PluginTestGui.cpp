/*
 * Fills its whole area with the table panel, which both constructors add through setUp.
 */
#include "PluginTests/PluginTestGui.h"

PluginTestGui::PluginTestGui()
{
    setUp();
}

PluginTestGui::PluginTestGui (const juce::StringArray& arguments) : standard (arguments)
{
    setUp();
}

void PluginTestGui::setUp()
{
    addAndMakeVisible (standard);
    setSize (1280, 720);
}

void PluginTestGui::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff505050));
}

void PluginTestGui::resized()
{
    standard.setBounds (getLocalBounds());
}

void PluginTestGui::handleCommandMessage (int commandId)
{
    // Passes the command on, so a refresh sent to this component also reaches the panel.
    standard.handleCommandMessage (commandId);
}
