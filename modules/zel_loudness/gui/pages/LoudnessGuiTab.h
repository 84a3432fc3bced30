#pragma once

// The base of the editor's tabbed settings surfaces (the standard GUI among them): the rows its
// page builders fill, the controls several pages share (the loudness-type selector, the
// channel-link button, the three output-type buttons), and the page refresh, which decides what
// the tab shows: nothing in mini mode, a notice in a plug-in that no ARA host binds, the
// maximised visualisation, or the page of the main tab strip. A 100 ms timer polls what changes
// without telling anybody (the page's part, as the refresh, only on the processor's engine). The
// shared controls live in the main GUI's component manager (the standard GUI of the interface
// set), which also holds the visualisation and the tab strips.
//
// It also words the hint under the main action button when no usable ARA target is selected.
//
// Message thread only.

#include "ara/ARATargetTask.h"
#include "ara/LoudnessARADocumentListener.h"
#include "gui/GuiRowList.h"
#include "gui/PluginFileChooserHolder.h"
#include "gui/controls/LoudnessARAStackChipComponent.h"
#include "gui/editor/LoudnessGuiComponentManager.h"
#include "gui/pages/LoudnessGuiTabOptimizerFeature.h"
#include "processor/LoudnessARATargetPages.h"
#include "update/LoudnessUpdateChecker.h"
#include "util/PluginAsyncUpdate.h"
#include "util/PluginOptionalBase.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class LoudnessAudioProcessor;
class LoudnessARATarget;
class LoudnessHeldARATarget;

class LoudnessGuiTab : public LoudnessGuiComponentManager,
                       public PluginOptionalBase<LoudnessGuiTabOptimizerFeature, true>,
                       public juce::Timer,
                       public LoudnessARAStackChipComponent::Owner,
                       public juce::ARAEditorView::Listener,
                       public LoudnessARADocumentListener,
                       public juce::TableListBoxModel,
                       public LoudnessARATargetPages
{
public:
    // Layout codes the page builders store for the timer; 0 for none.
    static constexpr int layoutNone = 0;
    static constexpr int layoutOptimization = 1;
    static constexpr int layoutLoudness = 10;
    static constexpr int layoutLimiter = 11;
    static constexpr int layoutVisualization = 12;
    static constexpr int layoutTheme = 13;
    static constexpr int layoutSettings = 14;
    // The Update and About pages; the timer has nothing to do for them.
    static constexpr int layoutUpdate = 15;
    static constexpr int layoutAbout = 16;

    explicit LoudnessGuiTab (LoudnessAudioProcessor& processor);
    ~LoudnessGuiTab() override;

    // Builds the shared controls into the main GUI's manager, once it is in the interface set.
    void setup();

    // The page refresh: the header refresh first, then the visualisation over the whole tab and
    // what the flags and the main tab index ask for. Nothing before the main GUI has attached,
    // nor while the set names an engine other than the processor's (a binding made on another
    // thread that the editor has not yet followed; the follow refreshes): the refresh holds the
    // document's target hold (LoudnessHeldARATarget) throughout, so the engine shown stays.
    void updatePages() override;

    // The header refresh (LoudnessGuiTabHeader.cpp): the engine's derived parameters, each tab
    // strip's remembered tab, the two action buttons by the optimisation state, the marked
    // controls and the header's combo boxes. Nothing before the main GUI has attached, nor, as
    // for the page refresh, before the editor followed the processor's engine.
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
    // Whether the frozen bound target could be unfrozen at the last poll (false unless frozen).
    bool isBoundTargetThawable() const noexcept { return boundTargetThawable; }
    // The bound target's level description at the last poll; empty without a bound target.
    const juce::String& getBoundTargetDescription() const noexcept { return boundTargetDescription; }
    // Whether a task ran on the bound ARA target at the last poll.
    bool isBoundTargetBusy() const noexcept { return boundTargetBusy; }

    //==============================================================================================
    // Presets and themes (LoudnessGuiTabPresets.cpp)

    // The preset box holds the store's presets, item id = position + 1.
    void reloadPresetsCombobox();
    // The theme box holds the store's themes and shows the one the colours match.
    void reloadThemesCombobox();
    void selectThemeByName (const juce::String& name);
    // The "Presets ..." button shows the preset box's choice, or "Custom Settings"; an open
    // preset browser marks it as current.
    void updatePresetsButton();
    // The preset browser covers the main GUI with its panel at the presets button: below it, or
    // above it where there is no room below, and at least 8 pixels inside the GUI.
    void placePresetBrowser();
    // What the question before loading an analysis-relevant preset says.
    juce::String presetScopeNote() const;

    static juce::String presetCategory (const juce::var& preset);
    static int presetCategoryOrder (const juce::var& preset);
    static juce::String presetDescription (const juce::var& preset);

    //==============================================================================================
    // Popup menus (LoudnessGuiTabMenus.cpp). Each is built afresh from the shown engine at every
    // opening, so ticks, texts and enabled states are those of that moment; every item carries
    // its own action, which finds the tab's engine again when it runs (and does nothing once the
    // tab went). The result code of a menu is ignored. As every handler of the tab's controls,
    // the opening and the actions act on the engine only where the editor lets them
    // (actOnEngine): an editor that has not yet followed a binding made on another thread opens
    // an empty menu, and an item chosen then does nothing.

    // Shows menu asynchronously with the look-and-feel of key 1 where getPopupMenuOptions places
    // it, and returns at once.
    void showPopupMenu (juce::PopupMenu& menu, juce::Component* target);

    // Panel layouts and the show switches; toggles invert the value found at the click.
    juce::PopupMenu buildVisualizerPopupMenu();
    void triggerVisualizerPopupMenu (juce::Component* target);
    // Save or clear, fill, show, copy, import and export of the three panels' snapshots; toggles
    // write the inverse of the value read at opening.
    juce::PopupMenu buildSnapshotsPopupMenu();
    void triggerSnapshotsPopupMenu (juce::Component* target);
    // The optimiser's further choices: distribution, reference file, ballistics, contour, low
    // level, limiter.
    juce::PopupMenu buildDynamicsPopupMenu();
    void triggerDynamicsPopupMenu (juce::Component* target);

    // The visualisation's held history peaks start again.
    void resetHistoryPeaks();

    //==============================================================================================
    // The About page's content (LoudnessGuiTabAbout.cpp)

    // The badge beside the logo: VST under a VST or VST3 host, else ASIO in the stand-alone
    // program, else none.
    enum class Badge
    {
        none,
        vst,
        asio
    };
    static Badge badgeFor (juce::AudioProcessor::WrapperType wrapperType, bool standalone) noexcept;

    // The logo and the deliverable's badge, each a new image component (replacing the previous
    // one) centred in its bounds at alpha 0.6, visible in the main GUI.
    void setupLogoImages();
    juce::ImageComponent* getLogoImage() const noexcept { return logoImage.get(); }
    juce::ImageComponent* getBadgeImage() const noexcept { return badgeImage.get(); }
    // The compiled-in pictures: the 256 x 256 logo and the 474 x 443 badges.
    static juce::Image loadLogo();
    static juce::Image loadBadge (Badge badge);

    static constexpr const char* noticeText = "Copyright (c) 2026 ZEL Software. All rights reserved.";

    // The page's content column and its rows; the links row is the Update page's too.
    // The About page: the logo again, the page head without captions, the "About" group over the
    // rest of the page with the content column in it, and no plot.
    void updatePageAbout();
    juce::FlexBox& getRowsAbout();
    juce::FlexBox& getRowAboutDescription();
    juce::FlexBox& getRowAboutNotice();
    juce::FlexBox& getRowAboutLogos();
    juce::FlexBox& getRowWebLinks();

    //==============================================================================================
    // The Update page's content (LoudnessGuiTabUpdate.cpp): the products of the last check in a
    // table of four columns, which the tab models.

    using UpdateRow = LoudnessUpdateFeed::Product;

    class UpdateTable : public juce::TableListBox
    {
    public:
        UpdateTable() = default;
        // The model goes first, before the list's own destruction asks it anything.
        ~UpdateTable() override;
    };

    static constexpr const char* updateProductName = "Vantorin";
    // The column whose cells hold the row's download link as a button.
    static constexpr int updateDownloadColumn = 4;
    static constexpr const char* checkForUpdatesText = "Check for updates ..";

    // Column 1 the product, 2 the current version ("6.1.6" for "Vantorin" exactly, else "-"),
    // 3 the latest version, 4 the download link; empty for any other column.
    static juce::String updateCellText (const UpdateRow& row, int columnId);

    const std::vector<UpdateRow>& getUpdateRows() const noexcept { return updateRows; }
    void setUpdateRows (std::vector<UpdateRow> rows);
    UpdateTable* getUpdateTable() const noexcept { return updateTable.get(); }
    // An empty table without columns takes the place of the one before, which lets go of its
    // model and is destroyed first; this tab models the new one.
    UpdateTable& replaceUpdateTable();

    // The button's action: one check behind the progress window, whose rows (the feed's, or the
    // single failure row) replace the table's, when the tab still exists afterwards.
    void checkForUpdates();
    // Where checkForUpdates fetches from and reports to (tests give a stand-in feed).
    void setUpdateCheckOptions (LoudnessUpdateChecker::Options options) { updateCheckOptions = std::move (options); }

    // A new table (the previous one destroyed after it) and the page's content column.
    // The Update page, laid out as the About page with the "Update" group and its column.
    void updatePageUpdate();
    juce::FlexBox& getRowsUpdate();
    juce::FlexBox& getRowUpdateLogo();
    juce::FlexBox& getRowUpdateButtons();
    // The page of one group named caption holding content, inset 8 at the sides and 16 at the top.
    void layoutContentPage (const char* caption, juce::FlexBox& (LoudnessGuiTab::*content)());

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    juce::Component* refreshComponentForCell (int rowNumber, int columnId, bool isRowSelected,
                                              juce::Component* existing) override;
    // Rows sorted by the column's texts, naturally and regardless of case; column 0 leaves them.
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    // The widest text of the column (at least 50) plus 8.
    int getColumnAutoSizeWidth (int columnId) override;

    //==============================================================================================
    // The Visualization, Theme and Settings pages. Their user-setting controls (bits per pixel,
    // velocity-sensitive knobs, UI and axis scale) act at once and are the process's, not the
    // plug-in state's; each handler reads or writes its setting, then builds or applies with the
    // settings mutex released. Rows are 22 high; captions are 130 px value labels.

    // The handlers of the pages' controls; once, from setup, after the other pages' setups.
    void setupPageVisualization();
    void setupPageTheme();
    void setupPageSettings();

    // The "Visualizer" column (LoudnessGuiTabVisualizer.cpp): the general row, bucket size,
    // delta field, shader and panel parameters, then the toggles packed against its right end
    // (showThresholds only outside milk mode). The "History" row shows the member of the time
    // unit selected in its selector.
    juce::FlexBox& getRowsVisualizer();
    juce::FlexBox& getRowVisualizerGeneral();
    juce::FlexBox& getRowBucketSize();
    juce::FlexBox& getRowDeltaField();
    juce::FlexBox& getRowShaderParams();
    juce::FlexBox& getRowPanelParams();
    juce::FlexBox& getRowVisualizerToggles();
    juce::FlexBox& getRowHistoryLength();

    // The "Colors" column (LoudnessGuiTabTheme.cpp): the theme row, then one row per colour
    // role: its picker (24 px) and the three 75 px captions with their sliders sharing the rest.
    juce::FlexBox& getRowsColors();
    juce::FlexBox& getRowTheme();
    juce::FlexBox& getRowColor (juce::Button& picker, int red, int green, int blue);

    // The "Textures" column (LoudnessGuiTabTextures.cpp): per kind its caption, the file name of
    // the stored path and "Close" while an image is chosen, else "Browse ...". A choice or a
    // close refreshes the pages at once and asks the editor for its update commands, whose
    // frame then loads the picture.
    juce::FlexBox& getRowTextures();
    juce::FlexBox& getRowTexturesPanel();
    juce::FlexBox& getRowTexturesMeter();
    juce::FlexBox& getRowTexturesSlider();
    juce::FlexBox& getRowTexturesBackground();

    // Asks the user for an image and returns at once; chosen runs later on the message thread
    // with the file, or with no file when the user cancelled. The default opens the native
    // chooser asynchronously; tests give one that answers in the user's place.
    using ImageChosen = std::function<void (const juce::File&)>;
    using ImageChooser = std::function<void (ImageChosen chosen)>;
    void setImageChooser (ImageChooser chooser) { imageChooser = std::move (chooser); }

    // The Settings page's columns (LoudnessGuiTabSettings.cpp): "General" holds BPM, dither,
    // the look-ahead budget and the interface options; "Latency" the block size, delay
    // compensation and Discard/Apply. The stand-alone program has no host tempo and no delay
    // compensation, so it shows neither toggle.
    juce::FlexBox& getRowsGeneral();
    juce::FlexBox& getRowsLatency();
    juce::FlexBox& getRowBPM();
    juce::FlexBox& getRowDither();
    juce::FlexBox& getRowLookaheadBudget();
    juce::FlexBox& getRowInterfaceOptions();
    juce::FlexBox& getRowBlockSize();
    juce::FlexBox& getRowDelayCompensation();
    juce::FlexBox& getRowSettingsApply();

    //==============================================================================================
    // ARA target controls (LoudnessGuiTabARA.cpp); none of them exist outside an ARA binding.

    // The tooltip of the Freeze and Unfreeze button, naming the levels above that it touches.
    juce::String freezeHint (bool unfreeze, bool enabled) const;
    // The main action button becomes the enabled cancel button of the running task.
    void showTaskProgress (const ARATargetTaskStatus& status);
    // The selected target with its heading, or a prompt without a selection.
    void updateARATargetComboTooltip (juce::ComboBox& combo);
    // One poll of the bound target's task: a change asks for a refresh; while it runs, the main
    // action button shows it and holds the editor's input for itself.
    void updateTaskProgress();
    // One tick's look at the bound target, which tells nobody when its frozen render becomes
    // playable or its level's description moves on: a bound clip first catches up with its
    // modification's result for this processor (throttled); then a change of what the editor
    // shows asks for its refresh; the chips follow, and last the task poll.
    void pollARATarget();

    // The level's targets as selector items; clips under the heading of their track.
    void fillARATargetCombo (juce::ComboBox& combo, int level);
    // What araTargetsChanged does, on the message thread.
    void refillARATargets();
    // Each selector shows its level's selected target; then the chips follow.
    void syncARASelectors();
    // The chips and the chosen level's selector, 22 pixels high, into a row of a page.
    void addARATargetRow (juce::FlexBox& row);
    // The page of a frozen bound target: the visualisation with "Unfreeze" in its plot area and
    // the chips and the selector in the frame title of "Dynamics".
    void updatePageFrozenARATarget();

    LoudnessARAStackChipComponent* getARAStackChips() const noexcept { return araStackChips.get(); }
    juce::ComboBox* getARATargetCombo (int level) const noexcept;

    // The host's selection, followed by the processor's target selection; the selectors show it.
    void onNewSelection (const juce::ARAViewSelection& selection) override;

    // The document's lists changed: the selectors are refilled, the processor's target selection
    // brings the levels back in line (the chosen level rebinding), and the selectors show it. The
    // host's model thread tells it: that thread only asks the message thread, which alone touches
    // the components, to do it.
    void araTargetsChanged() override;

    LoudnessAudioProcessor& getARAStackProcessor() override { return processor; }
    // The editor works on the selected target of the processor's chosen level, with this tab's
    // pages (LoudnessARATargetSelection::bindChosenTarget).
    void bindEditorToARATarget() override;

    // After the settings of target changed from the editor: its task stops, its state is stored
    // and the host hears of it. Nothing without a target.
    void onARATargetSelected (LoudnessARATarget* target);

    //==============================================================================================
    // Page frame (LoudnessGuiTabFrame.cpp). Pages are columns of titled group boxes, each box
    // found or created by its caption in the main GUI's component manager; their rows are laid
    // out inside the boxes. What a page lays out is shown; what the page before it showed and it
    // does not is hidden at the end of the page refresh.

    // A new page column: the main tab strip (27 high), an 8 px gap and, with captions, the row of
    // the "Presets", "Loudness type" and "Output type" boxes (at least 52 high) and another gap.
    juce::FlexBox& addPageHead (bool captions);
    // An item for the group box of caption: at least 52 high, flex as given, the first margin.
    void addRowEntry (juce::FlexBox& row, const char* caption, float flex);
    // The box's bounds less 8 at each side and 16 at the top; the content area reaches 16 below
    // the frame, the inner area 8. Never negative.
    juce::Rectangle<float> getGroupContentArea (const char* caption);
    juce::Rectangle<float> getGroupInnerArea (const char* caption);
    // The content of a box by layout kind: 2 (top 20, bottom -12, the content reaching 12 below),
    // 3 (top 16, bottom 0); other kinds as 3.
    juce::Rectangle<float> getGroupContentBounds (const char* caption, int kind);
    // The box's bounds moved down by offset (up when negative), same size: the title line.
    juce::Rectangle<float> getGroupHeaderBounds (const char* caption, int offset);
    // column becomes a column holding item alone, 22 high with the first margin.
    void wrapInGroup (juce::FlexBox& column, juce::FlexBox& item);
    // Where the menus of the pages open: at component, inside the page that holds it; without a
    // component at the mouse, inside the tab.
    juce::PopupMenu::Options getPopupMenuOptions (juce::Component* component);

    // Lays row out in area and shows everything it holds (nested rows included) on the main GUI.
    void layoutPageRow (juce::FlexBox& row, juce::Rectangle<float> area);
    // Shows component on the main GUI for the page being built.
    void showOnPage (juce::Component& component);

    //==============================================================================================
    // The groups of the caption row (LoudnessGuiTabGroups.cpp)

    juce::FlexBox& getRowPresets();
    juce::FlexBox& getGroupPresets();
    // The loudness-type selector and the channel-link button, enabled while no file is open or
    // every type is analysed; withContour adds the contour box before analysis for LUFS types;
    // the integrated kind adds the integrated reset.
    juce::FlexBox& getRowLoudnessType (bool withContour);
    void setupIntegratedResetButton (juce::FlexBox& row, const char* name, bool enabled);
    juce::FlexBox& getGroupOutputType();
    // Normal, Bypass or Delta on by type, the others off; all off for another type.
    void syncOutputTypeButtons (int outputType);
    // A new measurement: the engine's default stream starts afresh and the visualisation
    // forgets the level ranges it followed.
    void resetIntegratedLoudness();

    //==============================================================================================
    // View pages (LoudnessGuiTabViews.cpp)

    void updatePageOptimization();
    void updatePageLoudness();
    void updatePageLimiter();
    void updatePageVisualization();
    void updatePageTheme();
    void updatePageSettings();

    // Fits the visualisation into the "Visualization" box with its title line, the strips of the
    // Optimization page, the range row, the action buttons along the plot's bottom and the peak
    // meter at its right.
    void setupVizRect (bool withButtons);
    // The range controls, the snapshot and the settings icon buttons on the box's title line.
    void setupVisualizerButtons (const char* caption);
    // The value range of the history or delta view on a row taken from the top of area, for a
    // delta raster with rangeAuto off.
    void layoutRangeRow (juce::Rectangle<float>& area);
    // The target distribution's range at the right of area, 108 px at most.
    void layoutDistributionRange (juce::Rectangle<float>& area);

    //==============================================================================================
    // The rows of the Loudness and Limiter pages (LoudnessGuiTabLoudnessRows.cpp). Each row is a
    // new row of the row list; the enabled states and suffixes they set follow the parameters
    // from one page refresh to the next.

    // The "Adaptive window" group: the general row over the threshold row.
    juce::FlexBox& getRowsAdaptive();
    juce::FlexBox& getRowAdaptiveGeneral();
    // The threshold reads in the unit of the loudness type and is off without an adaptive type.
    juce::FlexBox& getRowAdaptiveThreshold();
    // Both limiter sliders are off while the limiter is; the threshold reads in dBFS for the
    // peak mode, else in dBTP.
    juce::FlexBox& getRowLimiterThreshold();
    juce::FlexBox& getRowLimiterLookahead();

    //==============================================================================================
    // The limiter's controls (LoudnessGuiTabLimiter.cpp)

    // Once, at setup: the per-type link buttons (keyed by the types' short labels), their
    // tooltips, icons and click handlers, the per-type sliders' units, and the limiter tab of the
    // last enabled type in the strip's order (kept when none is enabled).
    void setupPageLimiting();
    // Once, at setup: the global threshold-link button.
    void setupPageLimiter();
    // The ceiling follows the threshold while the threshold link is on, so it is off then.
    juce::FlexBox& getRowLimiterCeiling();
    // Threshold, ceiling and look-ahead rows: caption, slider and a 250 px third column.
    juce::FlexBox& getRowsLimiter();

    // Kinds in the limiter strip's order: integrated, short term, momentary, RMS, peak, true peak.
    static constexpr std::array<int, 6> limiterTypeOrder { 5, 1, 0, 2, 4, 3 };

    //==============================================================================================
    // Window durations and timing rows (LoudnessGuiTabTiming.cpp)

    // The window button of the algorithm kind (0 momentary, 1 short term, 2 RMS) after a 5 px
    // gap; a kind without a window appends the same empty space only with placeholders. The
    // button is enabled only when enabled allows it and the engine is idle.
    void setupWindowDuration (juce::FlexBox& row, int algorithm, bool enabled, bool placeholders);
    // The window parameter's slider with its caption in a popup at button.
    void showWindowDurationPopup (int windowIndex, juce::Component* button);
    // The attack (else release) column: the unit selector over the two sliders of the unit; with
    // gate, the gate mode selector over the gate time and hold sliders.
    juce::FlexBox& getRowAttackRelease (bool attack, bool gate);
    // The look-ahead slider takes its host range again and is on only with a look-ahead mode
    // and budget.
    void updateLookaheadSlider();

    //==============================================================================================
    // The "Dynamics" group of the Optimization page (LoudnessGuiTabDynamics.cpp)

    juce::FlexBox& getRowRates();
    juce::FlexBox& getRowLookahead();
    juce::FlexBox& getRowSkew();
    juce::FlexBox& getRowDryWet();
    juce::FlexBox& getRowGain (int floatIndex);
    // The source range selector, the percentile bounds and the source range slider, 108 px at
    // most, taken from the left of area.
    void getRowSourcePercentiles (juce::Rectangle<float>& area);
    // The transport and the dynamics choices of the state on the title line of caption.
    void setupAudioFileButtons (const char* caption);
    // Play from the current position, or pause.
    void togglePlayback();
    // Each tick while the Optimization page shows: the playback position, and after an
    // optimisation the reset values of the four distribution sliders.
    void updateOptimizationPageTick();

    int getLayoutCode() const noexcept { return layoutCode; }
    GuiRowList& getRows() noexcept { return rows; }
    const juce::FlexItem::Margin& getMargin (int index) const { return margins.at (static_cast<size_t> (index)); }

    juce::ComboBox* getLoudnessTypeCombo() const noexcept { return loudnessTypeCombo.get(); }
    juce::TextButton* getChannelLinkButton() const noexcept { return channelLinkButton; }
    juce::ToggleButton* getOutputTypeButton (int type) const noexcept;
    // The centred notice of a plug-in without ARA; null until it was first shown.
    juce::Label* getARANotice() const noexcept { return araNotice; }

    // Asks the editor for a full refresh when the bound ARA target froze, thawed, became
    // thawable, changed its description, or started or ended a task since the tab last looked.
    void timerCallback() override;

protected:
    friend class LoudnessGuiTabOptimizerFeature;

    LoudnessAudioProcessor& processor;

private:
    void addVisualizerItems (juce::PopupMenu& menu, Loudness& shown);
    void addSnapshotsItems (juce::PopupMenu& menu, const Loudness& shown);
    void addDynamicsItems (juce::PopupMenu& menu, Loudness& shown);
    void setupLoudnessType();
    void setupChannelLink();
    void setupOutputType();
    // What the pages show and place and the page refresh itself need: the main GUI's controls.
    juce::Slider* floatSlider (int index) const;
    juce::ComboBox* intCombo (int index) const;
    juce::ToggleButton* boolToggle (int index) const;
    juce::FlexBox& labelledColumn (const juce::String& label, juce::Component* control);
    void placeDynamicsColumns();
    void hideComponentsLeftOut();
    void setOutputType (int clicked);
    void showARANotice();
    void colourHeaderButtons();
    void updateActionButtons();
    // Bound to ARA, after the state table: a frozen target offers "Unfreeze", a running task
    // turns the main button into its cancel button, and another target's task holds it back.
    // held is the caller's hold, under which the bound target and the document are read.
    void applyARAHeaderRules (juce::TextButton& primary, juce::TextButton& secondary, const LoudnessHeldARATarget& held);
    void refreshHeaderComboBoxes();
    // The reference distribution is chosen but none covers the analysed types.
    bool isReferenceMissing() const;
    void exportOptimizedAudio();
    void undoOptimization (LoudnessARATarget* target);
    void finishAction (const juce::ValueTree& before);
    void setupARATargets();
    void onARATargetComboChanged (juce::ComboBox& combo);
    void onUnfreezeClicked();
    juce::FlexBox& getRowTexture (int texture);
    void storeTexture (int texture, const juce::String& path, bool external);
    // A time shown in the unit its selector selects (the selector may hold an edit that waits
    // for Apply): the caption and slider of the unit's member, a fraction's denominator after
    // "/ ", then the selector. A unit without a member shows the selector alone.
    struct TimeMember
    {
        int value;
        int denominator = -1;
        const char* suffix = "";
        bool integerText = false;
    };
    juce::FlexBox& getRowTimeInUnits (int unitsIndex, std::initializer_list<TimeMember> members, const char* fractionKey,
                                      float selectorWidth);

    bool holdsUpdateRow (int rowNumber) const noexcept;

    std::vector<UpdateRow> updateRows;
    std::unique_ptr<UpdateTable> updateTable;
    LoudnessUpdateChecker::Options updateCheckOptions;
    PluginFileChooserHolder imageChooserHolder;
    ImageChooser imageChooser;
    std::unique_ptr<juce::ImageComponent> logoImage;
    std::unique_ptr<juce::ImageComponent> badgeImage;
    std::array<juce::FlexItem::Margin, 9> margins;
    GuiRowList rows;
    // What the page being built showed, and what the page before showed.
    std::vector<juce::Component::SafePointer<juce::Component>> shownOnPage, shownBefore;
    std::array<std::unique_ptr<juce::ToggleButton>, 3> outputTypeButtons;
    std::unique_ptr<juce::ComboBox> loudnessTypeCombo;
    std::unique_ptr<LoudnessARAStackChipComponent> araStackChips;
    std::array<std::unique_ptr<juce::ComboBox>, 3> araTargetCombos;
    // Goes with the tab, on the message thread, after the tab has left the processor's document
    // listeners: no notice triggers it once it is gone.
    PluginAsyncUpdate targetsRefill { [this] { refillARATargets(); } };
    bool boundTargetFrozen = false;
    bool boundTargetThawable = false;
    bool boundTargetBusy = false;
    juce::String boundTargetDescription;
    juce::TextButton* channelLinkButton = nullptr;
    juce::Label* araNotice = nullptr;
    int layoutCode = layoutNone;
    int headerRefreshes = 0;
    int pageRefreshes = 0;
};
