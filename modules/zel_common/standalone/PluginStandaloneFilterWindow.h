#pragma once

// The stand-alone program's main window: the framework's stand-alone window (document window
// with the processor's editor, its plug-in holder, device setup, remembered state and window
// position in the program's settings) with the program's own Options button and menu. The
// framework's button stays a hidden child; the themed button in its place offers the audio
// settings, saving and loading a state file, and a reset that goes through the application
// (it also forgets the window position), never the framework's own reset. The close button asks
// the application to quit instead of quitting directly, so the state is stored on one path.
//
// Only for the stand-alone target: the framework's window header needs the target's plug-in
// definitions, so this class is compiled with the program, not into the common library.

// The framework's window header expects these modules to be included before it.
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <functional>
#include <memory>

class PluginStandaloneFilterWindow : public juce::StandaloneFilterWindow
{
public:
    // settings stays owned by the caller and must outlive the window.
    PluginStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings,
                                  std::function<void()> onCloseRequested, std::function<void()> onResetRequested);
    ~PluginStandaloneFilterWindow() override;

    void resized() override;
    void closeButtonPressed() override;

    juce::TextButton& getThemedOptionsButton() noexcept { return themedOptionsButton; }

    // Menu item ids, in the order the menu shows them.
    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem = 2,
        loadStateItem = 3,
        resetItem = 4,
    };

    // Shows the menu below the themed button and waits for the choice.
    void showOptionsMenu();
    void handleOptionsMenuResult (int item);

    // The menu's state-file items: a file chooser, then the state-file routines of the command
    // line, whose refusal is shown with its reason.
    void askUserToSaveState();
    void askUserToLoadState();

private:
    void placeOptionsButtons();
    void chooseStateFile (const juce::String& title, int flags,
                          std::function<void (juce::AudioProcessor&, const juce::File&)> use);

    std::function<void()> onCloseRequested;
    std::function<void()> onResetRequested;
    juce::TextButton themedOptionsButton { "Options" };
    std::unique_ptr<juce::FileChooser> stateFileChooser;

    JUCE_DECLARE_NON_COPYABLE (PluginStandaloneFilterWindow)
};
