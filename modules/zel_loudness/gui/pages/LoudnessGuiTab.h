#pragma once

// The base of the editor's tabbed settings surfaces (the standard GUI among them): the rows its
// page builders fill, the controls several pages share (the loudness-type selector, the
// channel-link button, the three output-type buttons), and the page refresh, which decides what
// the tab shows: nothing in mini mode, a notice in a plug-in that no ARA host binds, the
// maximised visualisation, or the page of the main tab strip. A 100 ms timer polls what changes
// without telling anybody. The shared controls live in the main GUI's component manager (the
// standard GUI of the interface set), which also holds the visualisation and the tab strips.
//
// It also words the hint under the main action button when no usable ARA target is selected.
//
// Message thread only.

#include "gui/GuiRowList.h"
#include "gui/editor/LoudnessGuiComponentManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessARATarget;

class LoudnessGuiTab : public LoudnessGuiComponentManager, public juce::Timer
{
public:
    // Layout codes the page builders store for the timer; 0 for none.
    static constexpr int layoutNone = 0;
    static constexpr int layoutOptimization = 1;

    explicit LoudnessGuiTab (LoudnessAudioProcessor& processor);
    ~LoudnessGuiTab() override;

    // Builds the shared controls into the main GUI's manager, once it is in the interface set.
    void setup();

    // The page refresh: the header refresh first, then the visualisation over the whole tab and
    // what the flags and the main tab index ask for. Nothing before the main GUI has attached.
    void updatePages();

    // The header refresh (LoudnessGuiTabHeader.cpp): the engine's derived parameters, each tab
    // strip's remembered tab, the two action buttons by the optimisation state, the marked
    // controls and the header's combo boxes. Nothing before the main GUI has attached.
    void updateHeaderActions();

    // The click handlers of the primary and secondary action buttons: the next step of the
    // workflow for the state found at the click, then the changed parameters go to the host and
    // the engine's listeners are asked for a refresh. A state without an action only does the
    // latter; while a task runs on the bound ARA target the primary one only asks it to cancel.
    void installActionHandlers();
    void onPrimaryActionClicked();
    void onSecondaryActionClicked();

    // The timing controls that the rate mode uses are enabled, the others disabled.
    void updateRateModeControls (int rateMode);

    int getNumHeaderRefreshes() const noexcept { return headerRefreshes; }
    int getNumPageRefreshes() const noexcept { return pageRefreshes; }

    // Empty when target can start; otherwise what it waits for, or why nothing can start.
    juce::String araTargetHint (LoudnessARATarget* target) const;

    // What the bound ARA target showed frozen at the last page refresh.
    bool isBoundTargetFrozen() const noexcept { return boundTargetFrozen; }
    void setBoundTargetFrozen (bool frozen) noexcept { boundTargetFrozen = frozen; }
    // Whether a task ran on the bound ARA target at the last poll.
    bool isBoundTargetBusy() const noexcept { return boundTargetBusy; }

    //==============================================================================================
    // Presets and themes (LoudnessGuiTabPresets.cpp)

    // The preset box holds the store's presets, item id = position + 1.
    void reloadPresetsCombobox();
    // The theme box holds the store's themes and shows the one the colours match.
    void reloadThemesCombobox();
    void selectThemeByName (const juce::String& name);
    // The "Presets ..." button shows the preset box's choice, or "Custom Settings".
    void updatePresetsButton();
    // What the question before loading an analysis-relevant preset says.
    juce::String presetScopeNote() const;

    static juce::String presetCategory (const juce::var& preset);
    static int presetCategoryOrder (const juce::var& preset);
    static juce::String presetDescription (const juce::var& preset);

    int getLayoutCode() const noexcept { return layoutCode; }
    GuiRowList& getRows() noexcept { return rows; }
    const juce::FlexItem::Margin& getMargin (int index) const { return margins.at (static_cast<size_t> (index)); }

    juce::ComboBox* getLoudnessTypeCombo() const noexcept { return loudnessTypeCombo.get(); }
    juce::TextButton* getChannelLinkButton() const noexcept { return channelLinkButton; }
    juce::ToggleButton* getOutputTypeButton (int type) const noexcept;
    // The centred notice of a plug-in without ARA; null until it was first shown.
    juce::Label* getARANotice() const noexcept { return araNotice; }

    // Asks the editor for a full refresh when the bound ARA target froze, thawed, or started or
    // ended a task since the tab last looked.
    void timerCallback() override;

protected:
    LoudnessAudioProcessor& processor;

private:
    void setupLoudnessType();
    void setupChannelLink();
    void setupOutputType();
    void setOutputType (int clicked);
    void showARANotice();
    void colourHeaderButtons();
    void updateActionButtons();
    void refreshHeaderComboBoxes();
    // The reference distribution is chosen but none covers the analysed types.
    bool isReferenceMissing() const;
    void exportOptimizedAudio();
    void undoOptimization (LoudnessARATarget* target);
    void finishAction (const juce::ValueTree& before);

    std::array<juce::FlexItem::Margin, 9> margins;
    GuiRowList rows;
    std::array<std::unique_ptr<juce::ToggleButton>, 3> outputTypeButtons;
    std::unique_ptr<juce::ComboBox> loudnessTypeCombo;
    bool boundTargetFrozen = false;
    bool boundTargetBusy = false;
    juce::TextButton* channelLinkButton = nullptr;
    juce::Label* araNotice = nullptr;
    int layoutCode = layoutNone;
    int headerRefreshes = 0;
    int pageRefreshes = 0;
};
