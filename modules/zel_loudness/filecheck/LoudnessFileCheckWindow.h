#pragma once

// The top-level window of the file check: one LoudnessFileCheckDialog with a tooltip window of
// its own. As "ZEL File Check" it stays beside the editor and only hides when closed, keeping
// its list; run modally (the export review), closing it ends the modal run with 0. It can grow
// from its first size up to 2400 x 1600. Message thread only.

#include "filecheck/LoudnessFileCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

class LoudnessFileCheckDialog;
class PluginLookAndFeelManager;

class LoudnessFileCheckWindow : public juce::DocumentWindow
{
public:
    static constexpr int maximumWidth = 2400;
    static constexpr int maximumHeight = 1600;

    // Created hidden and centred; with a profile the dialog lists it first and selects it.
    LoudnessFileCheckWindow (PluginLookAndFeelManager& manager,
                             const std::optional<LoudnessFileCheck::Profile>& leadingProfile = std::nullopt);
    ~LoudnessFileCheckWindow() override;

    void closeButtonPressed() override;

    // Visible, in front with the focus, then the dialog's check of the paths.
    void showAndCheck (const juce::StringArray& paths);

    LoudnessFileCheckDialog& getDialog() const noexcept { return *dialog; }

private:
    std::unique_ptr<juce::TooltipWindow> tooltips;
    LoudnessFileCheckDialog* dialog = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessFileCheckWindow)
};
