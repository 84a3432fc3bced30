/*
 * Lays out and shows the result table before starting the suite on it, since tests queued with
 * async clear run inside this constructor.
 */
#include "PluginTests/PluginUnitTestWindow.h"

#include "util/PluginHostKind.h"
#include "processor/PluginAudioProcessor.h"

namespace
{
juce::String windowTitle()
{
    const juce::String name (PluginAudioProcessor::pluginName);
    return pluginRunsStandalone() ? name : name + " ARA";
}
} // namespace

PluginUnitTestWindow::PluginUnitTestWindow (PluginUnitTestRegistry::SuiteStart suiteEntry)
    : juce::DocumentWindow (windowTitle(),
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (
                                juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton, true)
{
    auto* content = new PluginTestGui();
    setContentOwned (content, true);
    setResizable (true, false);
    centreWithSize (content->getWidth(), content->getHeight());
    setVisible (true);

    // A local is enough: startAllTests has called every suite by the time it returns.
    PluginUnitTestRegistry registry;
    registry.addSuite (suiteEntry);
    registry.startAllTests (content->getTests());
}

void PluginUnitTestWindow::closeButtonPressed()
{
    // Without a JUCE application object, getInstance gives null and the click does nothing.
    if (auto* application = juce::JUCEApplicationBase::getInstance())
        application->systemRequestedQuit();
}
