#pragma once

// The stand-alone program's application object. Its start-up reads the command line and may
// finish at once: "--help", a registered command-line handler, the parameter-traits dump, a
// capture run, or a failed state option; otherwise it builds the main window (which owns the
// plug-in holder, the processor and the audio device), applies the state options and shows the
// window, unless "--savePreset" asked only for a state file.
//
// The settings file of the program is "~/.config/<application name>.settings": the plug-in
// holder and the window keep the device setup, the input muting, the window position and the last
// state file there, and this class the processor's state ("filterState"), stored whenever the
// program is asked to quit. A process that finishes during start-up leaves the remembered state
// as it was. The file is read and written only as PluginSettingsFile does (a regular file within
// a size cap, replaced only by a complete new one), and the values the framework's holder decodes
// are checked as StandaloneSettingsCheck does before the holder sees them.
//
// A state option that replaces the processor's state ("--loadPreset", and the product's
// "--resetParams") starts the processor without restoring the remembered state first, so that a
// remembered state that cannot be restored can never keep the user from starting the program.
//
// The declarations need no plug-in definitions, so the state-file routines are usable anywhere;
// the definitions are compiled with the program, next to the framework's window classes.

#include "gui/PluginLookAndFeelManager.h"
#include "processor/PluginAudioProcessor.h"
#include "settings/PluginSettingsFile.h"
#include "standalone/PluginStateFile.h"
#include "standalone/StandaloneCommandLineOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class PluginStandaloneFilterWindow;
class PluginStandalonePluginHolder;
class PluginTerminationSignal;

class PluginStandaloneFilterApp : public juce::JUCEApplication
{
public:
    // True when the handler took the whole command line; it has then stored the exit code.
    using CommandLineHandler = std::function<bool (const juce::ArgumentList&, int&)>;

    PluginStandaloneFilterApp();
    ~PluginStandaloneFilterApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    // Stores the processor's state, then quits; while dialogs or menus are open they are
    // dismissed and the quit is tried again 100 ms later.
    void systemRequestedQuit() override;

    //==============================================================================================
    virtual std::unique_ptr<PluginStandaloneFilterWindow> createWindow();
    virtual StandaloneCommandLineOptions parseCommandLine (const juce::ArgumentList& args);
    virtual juce::String getUsageText();
    // Adds the handlers that may take the whole command line, in the order they are asked.
    virtual void registerCommandLineHandlers (std::vector<CommandLineHandler>& handlers);
    virtual bool handleDumpParamTraits (const juce::ArgumentList& args, int& exitCode);
    // The processor whose traits the dump writes (its name names the traits file).
    virtual std::unique_ptr<PluginAudioProcessor> createTraitsProcessor();
    // Reached only in a capture run; true when the run took the process.
    virtual bool runCapture (const juce::ArgumentList& args, int& exitCode);
    virtual void requestQuit();
    // After every creation of the processor (the window's first one and every reset).
    virtual void processorCreated();
    virtual juce::Result applyCommandLineState (const StandaloneCommandLineOptions& options);
    // Whether the new processor restores the remembered state before the state options run.
    virtual bool restoresRememberedState (const StandaloneCommandLineOptions& options);
    virtual void configureWindow();
    // The processor back to its defaults with a new instance, the remembered state and window
    // position forgotten and the window centred: rebuildProcessor (true, {}).
    virtual void resetToDefaults();

    // Replaces the processor and its editor with new ones, which keep the state of the old
    // processor unless resetState is set; a reset also forgets the window position and centres the
    // window. "filterState" is forgotten either way. action, when given, runs while no processor
    // exists; the text it returns comes back as the failure text (success when it is empty).
    // Fails with "The standalone window is unavailable" while there is no window.
    juce::Result rebuildProcessor (bool resetState, const std::function<juce::String()>& action);

    //==============================================================================================
    // Creates the window and applies the state options; a failure destroys the window again.
    // Fails without a display, where no window can exist.
    juce::Result prepareWindow (const juce::ArgumentList& args);
    void showWindow();

    PluginStandaloneFilterWindow* getWindow() const noexcept { return mainWindow.get(); }
    PluginStandalonePluginHolder* getPluginHolder() const;
    juce::AudioProcessor* getProcessor() const;
    // The theme every engine and window of the program shares.
    PluginLookAndFeelManager& getLookAndFeelManager() noexcept { return lookAndFeelManager; }
    juce::Button* getOptionsButton() const;

    //==============================================================================================
    static juce::Result readStateFile (const juce::File& file, juce::MemoryBlock& block)
    {
        return PluginStateFile::read (file, block);
    }

    static juce::Result writeStateFile (const juce::File& file, const juce::MemoryBlock& block)
    {
        return PluginStateFile::write (file, block);
    }

protected:
    // The program's settings file, read on first use.
    PluginSettingsFile& getSettings();

private:
    juce::File getSettingsFile();

    void finish (int exitCode);
    void reportAudioDevice();

    // First, so that it outlives every window and engine that draws with it.
    PluginLookAndFeelManager lookAndFeelManager;
    std::unique_ptr<PluginSettingsFile> settings;
    std::unique_ptr<PluginStandaloneFilterWindow> mainWindow;
    bool windowWasShown = false;
    std::unique_ptr<PluginTerminationSignal> terminationSignal;

    JUCE_DECLARE_NON_COPYABLE (PluginStandaloneFilterApp)
};
