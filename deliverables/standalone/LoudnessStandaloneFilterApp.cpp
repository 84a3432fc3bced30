// The stand-alone program's application object. It answers the options that finish at once
// (the parameter-traits dump) before any window or audio device exists, and otherwise opens the
// framework's stand-alone window around the product's processor.
#include "filecheck/LoudnessFileCheckCli.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/PluginParameterTraits.h"
#include "params/PluginHostKind.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

class LoudnessStandaloneFilterApp : public juce::JUCEApplication
{
public:
    LoudnessStandaloneFilterApp()
    {
        // Decided before the first parameter store exists: defaults and host declarations differ
        // between the program and the plug-in.
        setPluginRunsStandalone (true);
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;

        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        options.osxLibrarySubFolder = "Application Support";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return "ZEL Vantorin"; }
    const juce::String getApplicationVersion() override { return "6.1.6"; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        const juce::ArgumentList args ({}, getCommandLineParameterArray());

        int exitCode = 0;
        if (handleDumpParamTraits (args, exitCode))
        {
            finish (exitCode);
            return;
        }

        // The file-check options measure and report without a window or an audio device.
        if (LoudnessFileCheckCli::handleCommandLine (args, exitCode))
        {
            finish (exitCode);
            return;
        }

        mainWindow = std::make_unique<juce::StandaloneFilterWindow> (
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
            appProperties.getUserSettings(),
            false);
        mainWindow->setVisible (true);
    }

    void shutdown() override
    {
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // A quit while a dialog or menu is open dismisses them and tries again shortly.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }

        quit();
    }

private:
    // Writes the traits of the product's processor and reports whether that worked: a traits file
    // that could not be written is a failed run, not a successful one.
    static bool handleDumpParamTraits (const juce::ArgumentList& args, int& exitCode)
    {
        if (! args.containsOption ("--dump-param-traits"))
            return false;

        const auto path = args.containsOption ("--dump-param-traits-path")
                              ? args.getValueForOption ("--dump-param-traits-path")
                              : juce::String();

        LoudnessAudioProcessor processor;
        exitCode = writeParameterTraits (processor, path) ? 0 : 1;
        return true;
    }

    void finish (int exitCode)
    {
        std::cout.flush();
        setApplicationReturnValue (exitCode);
        quit();
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
};

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new LoudnessStandaloneFilterApp();
}
