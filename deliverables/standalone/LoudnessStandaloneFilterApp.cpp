#include "LoudnessStandaloneFilterApp.h"
#include "../LoudnessEditorWiring.h"

#include "capture/LoudnessCapture.h"
#include "engine/Loudness.h"
#include "filecheck/LoudnessFileCheckCli.h"
#include "util/PluginHostKind.h"
#include "processor/LoudnessAudioProcessor.h"
#include "util/PluginCommandLine.h"

#include "standalone/PluginStandaloneFilterWindow.h"

#include <iostream>

LoudnessStandaloneFilterApp::LoudnessStandaloneFilterApp()
{
    // Decided before the first parameter store exists: defaults and host declarations differ
    // between the program and the plug-in.
    setPluginRunsStandalone (true);
    // The capture and the command line make processors of their own before the holder does.
    installLoudnessEditors();
}

juce::String LoudnessStandaloneFilterApp::getUsageText()
{
    return getApplicationName()
           + " standalone CLI\n"
             "\n"
             "Usage:\n"
             "  <standalone-app> [--help] [--resetParams] [--loadPreset=<path>] [--savePreset=<path>]\n"
             "\n"
             "Options:\n"
             "  --help               Show this help and exit.\n"
             "  --resetParams        Reset parameters after loading the remembered standalone state.\n"
             "  --loadPreset=<path>  Load a preset/state file before opening the window.\n"
             "  --savePreset=<path>  Save the resulting preset/state file and exit.\n"
             "\n"
             "Notes:\n"
             "  --loadPreset and --savePreset use the same file format as the standalone\n"
             "  app's \"Save current state...\" and \"Load a saved state...\" commands.\n";
}

void LoudnessStandaloneFilterApp::registerCommandLineHandlers (std::vector<CommandLineHandler>& handlers)
{
    // The file check measures and reports without a window or an audio device.
    handlers.emplace_back (&LoudnessFileCheckCli::handleCommandLine);
}

std::unique_ptr<PluginAudioProcessor> LoudnessStandaloneFilterApp::createTraitsProcessor()
{
    return std::make_unique<LoudnessAudioProcessor> (LoudnessAudioProcessor::codeName);
}

bool LoudnessStandaloneFilterApp::runCapture (const juce::ArgumentList&, int& exitCode)
{
    // The capture renders offline through a processor of its own; no audio device, no window of
    // the program.
    LoudnessCapture capture;
    exitCode = capture.run();
    return true;
}

void LoudnessStandaloneFilterApp::processorCreated()
{
    auto* processor = dynamic_cast<LoudnessAudioProcessor*> (getProcessor());
    if (processor == nullptr || processor->getAudioFile() == nullptr)
        return;

    // The "Reconfigure Device" answer when a file's channels do not fit the device.
    processor->getAudioFile()->showAudioSettingsDialog = [this]
    {
        auto* holder = getPluginHolder();
        if (holder == nullptr)
            return false;

        holder->showAudioSettingsDialog();
        return true;
    };
}

juce::Result LoudnessStandaloneFilterApp::applyCommandLineState (const StandaloneCommandLineOptions& options)
{
    auto* processor = dynamic_cast<LoudnessAudioProcessor*> (getProcessor());
    if (processor == nullptr)
        return juce::Result::fail ("Failed to access the standalone processor.\n");

    auto* engine = processor->getLoudness();
    if (engine == nullptr)
        return juce::Result::fail ("Failed to access the loudness processor.\n");

    // The remembered state was not restored (restoresRememberedState); the reset also clears
    // what the processor measured since.
    if (PluginCommandLine::hasOption ("--resetParams"))
        engine->reset (true, true, true);

    return PluginStandaloneFilterApp::applyCommandLineState (options);
}

bool LoudnessStandaloneFilterApp::restoresRememberedState (const StandaloneCommandLineOptions& options)
{
    return ! PluginCommandLine::hasOption ("--resetParams") && PluginStandaloneFilterApp::restoresRememberedState (options);
}

void LoudnessStandaloneFilterApp::configureWindow()
{
    auto* holder = getPluginHolder();

    if (holder != nullptr && Loudness::isSelfTestRun())
        holder->stopPlaying();

    if (holder != nullptr)
        holder->getMuteInputValue().setValue (false);

    if (Loudness::isSelfTestRun())
        if (auto* button = getOptionsButton())
            button->setVisible (false);

    PluginStandaloneFilterApp::configureWindow();
}

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LoudnessStandaloneFilterApp();
}
