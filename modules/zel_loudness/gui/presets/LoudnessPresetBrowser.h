#pragma once

// The catalog browser filled with the preset store's presets, opened from the presets button of
// the standard GUI. Preset n (1-based: list position + 1) is the item "n", which is also its id
// in the GUI's preset box; opening an item selects that entry of the box and lets the header
// refresh load it, so every preset load goes the same way. Beside the search field it has the
// previous, next and "Load Full Reset" buttons, and at the bottom the three settings that decide
// what a preset load changes.
//
// Message thread only.

#include "gui/PluginCatalogBrowser.h"

class LoudnessGuiStandard;

class LoudnessPresetBrowser : public PluginCatalogBrowser
{
public:
    explicit LoudnessPresetBrowser (LoudnessGuiStandard& owner);
    ~LoudnessPresetBrowser() override;

    // Fills the browser from the store and shows it, with the three toggles read from the settings.
    void showBrowser();
    // One item per preset of the store, in list order.
    std::vector<Item> collectPresetItems() const;
    // New items from the store, the current preset marked; the category and search stay.
    void reloadItems();
    // The toggles take the three settings' values, without notification.
    void syncLoadOptions();

    // What the buttons and toggles do.
    void loadByNumber (const juce::String& id);
    void step (int delta);
    void loadFullReset();

    void resized() override;

    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getFullResetButton() noexcept { return fullResetButton; }
    juce::ToggleButton& getResetOption() noexcept { return resetOption; }
    juce::ToggleButton& getVisualsOption() noexcept { return visualsOption; }
    juce::ToggleButton& getRangesOption() noexcept { return rangesOption; }

private:
    int currentPresetNumber() const;
    void storeOption (juce::ToggleButton& toggle);

    LoudnessGuiStandard& owner;
    juce::TextButton previousButton, nextButton, fullResetButton;
    juce::ToggleButton resetOption { "Reset on preset load" };
    juce::ToggleButton visualsOption { "Load preset visuals" };
    juce::ToggleButton rangesOption { "Load preset ranges" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessPresetBrowser)
};
