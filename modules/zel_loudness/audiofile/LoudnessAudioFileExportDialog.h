#pragma once

// The settings of a batch export: the export directory (chosen with "Browse...", not typed) and
// the filename pattern, with "Reset" for the default pattern. "OK" stores both settings and ends
// the enclosing dialog window's modal state with 1, "Cancel" ends it with 0 and stores nothing;
// "Reset" stores the default pattern at once.

#include "gui/PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class LoudnessAudioFileExportDialog : public juce::Component,
                                      public juce::Button::Listener
{
public:
    static constexpr int dialogWidth = 600;
    static constexpr int dialogHeight = 140;

    LoudnessAudioFileExportDialog();
    ~LoudnessAudioFileExportDialog() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;

    juce::Label directoryLabel { {}, "Export Directory:" };
    juce::Label patternLabel { {}, "Filename Pattern:" };
    PluginPlainTextEditor directoryField;
    PluginPlainTextEditor patternField;
    juce::Label noteLabel { {}, "Note: Enter %filename% for input filename" };
    juce::TextButton browseButton { "Browse..." };
    juce::TextButton resetButton { "Reset" };
    juce::TextButton okButton { "OK" };
    juce::TextButton cancelButton { "Cancel" };

private:
    void closeWith (int result);

    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioFileExportDialog)
};
