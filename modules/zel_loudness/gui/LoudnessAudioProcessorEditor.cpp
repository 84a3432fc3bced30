#include "gui/LoudnessAudioProcessorEditor.h"

#include "LoudnessTest/LoudnessTest.h"
#include "PluginTests/PluginUnitTestRegistry.h"
#include "processor/LoudnessAudioProcessor.h"
#include "standalone/PluginCommandLine.h"

bool LoudnessAudioProcessorEditor::unitTestsRequested()
{
    static const bool requested = PluginCommandLine::hasOption ("--unit-tests");
    return requested;
}

LoudnessAudioProcessorEditor::LoudnessAudioProcessorEditor (juce::AudioProcessor& owner)
    : juce::AudioProcessorEditor (owner)
{
    if (! unitTestsRequested())
    {
        parameterEditor = std::make_unique<juce::GenericAudioProcessorEditor> (owner);
        addAndMakeVisible (*parameterEditor);
        setSize (parameterEditor->getWidth(), parameterEditor->getHeight());
        return;
    }

    testGui = std::make_unique<PluginTestGui>();
    addAndMakeVisible (*testGui);
    setSize (testGui->getWidth(), testGui->getHeight());

    // Last: synchronous tests run here, on the message thread, before the editor is shown.
    PluginUnitTestRegistry registry;
    registry.addSuite (LoudnessTest::startAllTests);
    registry.startAllTests (testGui->getTests());
}

LoudnessAudioProcessorEditor::~LoudnessAudioProcessorEditor()
{
    // First, so that no refresh is posted to an editor that is going.
    if (auto* loudness = dynamic_cast<LoudnessAudioProcessor*> (&processor))
        loudness->removeEditor (this);

    // Deleting the table waits until the worker pool has run every queued test.
    testGui.reset();
    parameterEditor.reset();
}

void LoudnessAudioProcessorEditor::handleCommandMessage (int command)
{
    if (command == 0)
        headerRefreshRequested = false;
    else if (command == 1)
        pageRefreshRequested = false;

    repaint();
}

void LoudnessAudioProcessorEditor::resized()
{
    if (testGui != nullptr)
        testGui->setBounds (getLocalBounds());

    if (parameterEditor != nullptr)
        parameterEditor->setBounds (getLocalBounds());
}
