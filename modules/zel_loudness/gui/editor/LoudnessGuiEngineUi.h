#pragma once

// The user interface every engine calls through: its theme (the stand-alone program's shared
// look-and-feel manager, else the engine's own), one file chooser its dialogs share, themed
// warnings, and progress windows.

#include "engine/LoudnessEngineUi.h"
#include "gui/PluginFileChooserHolder.h"
#include "gui/PluginLookAndFeelManager.h"

#include <memory>

class LoudnessGuiEngineUi : public LoudnessEngineUi
{
public:
    LoudnessGuiEngineUi();

    PluginLookAndFeelManager& getLookAndFeelManager() noexcept override { return *lookAndFeel; }
    std::shared_ptr<PluginLookAndFeelManager> shareLookAndFeelManager() override;
    void loadColoursFromParams (const PluginParams& params) override;
    void floatParameterChanged (const PluginParams& params, int index) override;
    void boolParameterChanged (int index, bool newValue) override;

    void launchFileChooser (const juce::String& title, const juce::File& initial, const juce::String& patterns,
                            bool forSaving, bool useNativeDialog, juce::Component* parent, FileChosen chosen) override;
    void showWarning (const juce::String& title, const juce::String& message) override;
    bool runWithProgress (const juce::String& title, const PluginProgressReceiver* receiver,
                          const std::function<bool (Progress&)>& job) override;

private:
    // Declared before the chooser, so that an open dialog closes before the theme it is drawn with
    // goes (unless a share keeps the theme longer).
    const std::shared_ptr<PluginLookAndFeelManager> ownLookAndFeel;
    PluginLookAndFeelManager* lookAndFeel;
    PluginFileChooserHolder fileChoosers;
};
