#pragma once

// The window of one preset or theme manager, "Preset Manager" or "Theme Manager". The standard
// GUI keeps one holder per list type; the close button hands the window back to that slot,
// which destroys it and its manager (an edit in progress is dropped).
//
// Message thread only.

#include "gui/presets/LoudnessPresetManager.h"

#include <memory>

class LoudnessPresetManagerHolder : public juce::DocumentWindow
{
public:
    LoudnessPresetManagerHolder (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor* editor, PresetType mode);
    ~LoudnessPresetManagerHolder() override;

    void closeButtonPressed() override;

    LoudnessPresetManager& getManager() noexcept { return *manager; }
    PresetType getMode() const noexcept { return mode; }

private:
    LoudnessAudioProcessorEditor* editor;
    const PresetType mode;
    LoudnessPresetManager* manager = nullptr;
    std::unique_ptr<juce::TooltipWindow> tooltips;

    JUCE_DECLARE_NON_COPYABLE (LoudnessPresetManagerHolder)
};
