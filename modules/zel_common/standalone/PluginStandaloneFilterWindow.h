#pragma once

// The stand-alone program's main window: a document window with the processor's editor, the
// program's own themed Options button and menu (audio settings, saving and loading a state file,
// and a reset that goes through the application and also forgets the window position), and a close
// button that asks the application to quit, so the state is stored on one path.
//
// It does what the framework's stand-alone window does with the holder it is given: the content is
// the processor's editor (with the framework's notice when input is muted against a feedback loop),
// the window keeps its position in the holder's settings ("windowX", "windowY"), and the processor
// can be re-created with a new editor. The framework's window builds a holder of its own type in
// its constructor, so a holder that keeps a state across re-creation would mean a second processor
// and editor at every start; this window takes the application's holder instead.
//
// Only for the stand-alone target: the framework's holder header needs the target's plug-in
// definitions, so this class is compiled with the program, not into the common library.

#include "standalone/PluginStandalonePluginHolder.h"

#include <functional>
#include <memory>

class PluginStandaloneFilterWindow : public juce::DocumentWindow
{
public:
    // The window owns the holder; the holder's settings must outlive the window.
    PluginStandaloneFilterWindow (const juce::String& title, juce::Colour backgroundColour,
                                  std::unique_ptr<PluginStandalonePluginHolder> holder,
                                  std::function<void()> onCloseRequested, std::function<void()> onResetRequested);
    ~PluginStandaloneFilterWindow() override;

    void resized() override;
    void closeButtonPressed() override;

    PluginStandalonePluginHolder* getPluginHolder() const noexcept { return pluginHolder.get(); }
    juce::TextButton& getThemedOptionsButton() noexcept { return themedOptionsButton; }

    // Playback stopped, then the editor and the processor destroyed.
    void releaseProcessor();
    // releaseProcessor (unless that already ran) and "filterState" forgotten; then a new processor
    // from the holder (with its pending state, if any), its editor, and playback.
    void recreateProcessor();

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
    class Content;

    // Sizes the window only as the editor's own constrainer allows, so that a resize reaches the
    // window once instead of once for the window and again for the editor.
    class EditorConstrainer : public juce::ComponentBoundsConstrainer
    {
    public:
        void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous,
                          const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft,
                          bool stretchingBottom, bool stretchingRight) override;

        Content* content = nullptr;
    };

    void detachProcessor();
    void updateContent();
    void placeAtRememberedPosition();
    void placeOptionsButton();
    void chooseStateFile (const juce::String& title, int chooserFlags,
                          std::function<void (juce::AudioProcessor&, const juce::File&)> use);

    std::unique_ptr<PluginStandalonePluginHolder> pluginHolder;
    EditorConstrainer editorConstrainer;
    std::function<void()> onCloseRequested;
    std::function<void()> onResetRequested;
    juce::TextButton themedOptionsButton { "Options" };
    std::unique_ptr<juce::FileChooser> stateFileChooser;

    JUCE_DECLARE_NON_COPYABLE (PluginStandaloneFilterWindow)
};
