#pragma once

// The editor's main GUI: the settings tab completed with what the window shows around and above
// the pages: the header buttons, five tab strips that choose the page, the parameter controls
// and the range panel, and the OpenGL visualisation, which fills the GUI behind everything else.
// It listens to the current engine: a parameter change marks the parameter and, like an
// optimisation-state change, wants a header refresh, which the tab's timer asks the editor for;
// the header refresh brings the marked controls up to date. The settings that change the latency
// wait in their controls for Apply or Discard. A double click on the visualisation maximises it (or restores it); keys and
// wheel turns on the presets button step the preset selection; in mini mode it draws a framed
// outline only.
//
// Nothing but the controls, the range panel and the size exists until the editor's interface
// manager attaches the GUI; the attachment builds the rest, in a fixed order.
//
// Message thread, apart from the parameter and optimisation-state hooks, which run on the thread
// that made the change (the audio thread included) and only set atomic marks: they take no lock,
// allocate nothing and post nothing; the Discard click a latency setting's change asks for is
// posted by the timer.

#include "engine/LoudnessListener.h"
#include "engine/LoudnessPresets.h"
#include "filecheck/LoudnessFileCheckWindow.h"
#include "gui/editor/LoudnessGuiChangeMarks.h"
#include "gui/editor/LoudnessGuiComponents.h"
#include "gui/editor/LoudnessGuiControlSync.h"
#include "gui/editor/LoudnessGuiPendingSettings.h"
#include "gui/editor/LoudnessGuiRanges.h"
#include "gui/pages/LoudnessGuiTab.h"
#include "params/PluginParamsListener.h"

#include <array>
#include <functional>
#include <memory>

class LoudnessAudioProcessor;
class LoudnessPresetBrowser;
class LoudnessPresetManagerHolder;
class LoudnessVisualizationComponent;

class LoudnessGuiStandard : public LoudnessGuiTab,
                            public LoudnessListener,
                            public PluginParamsListener,
                            public juce::ChangeListener,
                            public juce::KeyListener
{
public:
    // A tab strip without content components: choosing a tab stores its index in the GUI field
    // the strip drives and refreshes the pages.
    class TabStrip : public juce::TabbedComponent
    {
    public:
        TabStrip (LoudnessGuiStandard& gui, juce::TabbedButtonBar::Orientation orientation, int& index);
        void currentTabChanged (int newIndex, const juce::String& newName) override;

    private:
        LoudnessGuiStandard& gui;
        int& index;
    };

    class TabbedComponentMain : public TabStrip
    {
        using TabStrip::TabStrip;
    };
    class TabbedComponentLimiter : public TabStrip
    {
        using TabStrip::TabStrip;
    };
    class TabbedComponentGate : public TabStrip
    {
        using TabStrip::TabStrip;
    };
    class TabbedComponentLeveler : public TabStrip
    {
        using TabStrip::TabStrip;
    };
    class TabbedComponentLevelerBallistics : public TabStrip
    {
        using TabStrip::TabStrip;
    };

    // The main strip's tabs, in index order: the pages.
    static const std::array<const char*, 8> pageNames;

    explicit LoudnessGuiStandard (LoudnessAudioProcessor& processor);
    ~LoudnessGuiStandard() override;

    //==============================================================================================
    // Observer

    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerAttached (LoudnessInterfaceManager* manager) override;
    void managerDetached (LoudnessInterfaceManager* manager) override;
    bool isGuiAttached() const noexcept { return attached; }

    //==============================================================================================
    // Component

    // 0 the header refresh, 1 the page refresh; other commands are ignored.
    void handleCommandMessage (int id) override;
    // A right click inside the visual rectangle of the visualisation (or of its threshold
    // overlay) opens the visualizer menu at the mouse.
    void mouseDown (const juce::MouseEvent& e) override;
    // The visual rectangle's edges rounded to whole pixels: left and top inside, right and
    // bottom outside.
    static bool isInsideVisualRect (juce::Rectangle<float> visualRect, juce::Point<int> position) noexcept;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // A colour selector named "source", "normal", "target" or "output" writes its colour into
    // the role's three colour floats, each 0 to 255.
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    // Up and Down on the presets button step the preset selection.
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;

    //==============================================================================================
    // Engine and parameter hooks (any thread)

    void optimizationStateChanged (int oldState, int newState) override;
    void floatParameterChanged (int index, bool internal, float oldValue, float newValue) override;
    void intParameterChanged (int index, int oldValue, int newValue, bool internal) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, bool internal) override;

    //==============================================================================================
    // Change marks and pending settings (message thread)

    // The header refresh's part: every marked control synced with the parameter's value now.
    void syncChangedControls();
    // Also posts a wanted Discard click and turns a wanted header refresh into the editor's
    // header refresh.
    void timerCallback() override;

    void applySettingsChanges() { pendingSettings.applySettingsChanges(); }
    void revertPendingSettings (juce::NotificationType notification) { pendingSettings.revertPendingSettings (notification); }
    LoudnessGuiPendingSettings& getPendingSettings() noexcept { return pendingSettings; }

    //==============================================================================================

    // The visualisation covers the whole GUI while maximised; a change refreshes the editor.
    bool isVisualizationMaximized() const noexcept { return visualizationMaximized; }
    void setVisualizationMaximized (bool maximized);

    // Where a preset step (-1 or +1) from the presets button goes.
    std::function<void (int delta)> onPresetStep;

    // The remembered tabs of the main strip (the page) and of the four other strips.
    int getMainPageIndex() const noexcept { return mainPageIndex; }
    const std::array<int, 4>& getTabIndices() const noexcept { return tabIndices; }
    // Remembers the four other strips' tabs and shows them without a change message.
    void setTabIndices (const std::array<int, 4>& indices);
    // Each strip shows its remembered tab again, with a change message, where it shows another.
    void syncTabStrips();
    // Hides the strips of the limiter, the gate and the leveler; the pages that show them place
    // and show them.
    void hidePageStrips();

    TabbedComponentMain* getMainStrip() const noexcept { return mainStrip.get(); }
    TabbedComponentLimiter* getLimiterStrip() const noexcept { return limiterStrip.get(); }
    TabbedComponentGate* getGateStrip() const noexcept { return gateStrip.get(); }
    TabbedComponentLeveler* getLevelerStrip() const noexcept { return levelerStrip.get(); }
    TabbedComponentLevelerBallistics* getLevelerBallisticsStrip() const noexcept { return levelerBallisticsStrip.get(); }

    // The header buttons, null until attached.
    enum HeaderButton
    {
        presetsButton, presetManagerButton, primaryActionButton, secondaryActionButton, playButton, stopButton,
        resetMetersButton, analyzeAllButton, headerButtonCount
    };
    juce::TextButton* getHeaderButton (HeaderButton which) const noexcept { return headerButtons[static_cast<size_t> (which)]; }

    //==============================================================================================
    // Header combo boxes and preset selection (LoudnessGuiStandardCombos.cpp)

    // The ten boxes in creation order; the five range boxes follow the range lists' order.
    enum HeaderCombo
    {
        presetCombo, themeCombo, bitsPerPixelCombo, sourceRangeCombo, targetRangeCombo, visualRangeCombo,
        referenceSplCombo, targetSplCombo, scaleFactorCombo, scaleFactorAxisCombo, headerComboCount
    };
    static constexpr int rangeKindCount = 5;
    juce::ComboBox* getHeaderCombo (HeaderCombo which) const noexcept { return combos[static_cast<size_t> (which)].get(); }
    juce::ComboBox* getRangeCombo (int kind) const noexcept;

    // The preset selection steps by -1 or +1, wrapping; without a selection -1 takes the last
    // preset and +1 the first.
    void stepPresetSelection (int delta);
    // The first preset of that name; askedFor is the engine for which the name was confirmed,
    // which makes it count as confirmed only while it is still the shown one.
    void selectPresetByName (const juce::String& name, const Loudness* askedFor);
    // A preset's number as decimal text, 1 for the first.
    void selectPresetByNumber (const juce::String& text);
    // true asks for the theme box's choice to be applied by the next header refresh; false (the
    // header refresh) applies it, or else shows the theme the colours match.
    void syncTheme (bool request);

    // The range boxes filled from the engine's range lists, each showing the entry the settings
    // match.
    void reloadGlobalPresetsComboboxes();
    // Applies the range box's pending choice, or else shows the entry the settings match.
    void rangePresetSelected (int kind);

    // force true only marks the preset box's choice pending and refreshes the header, which calls
    // this with false: that loads a pending choice (asking first where it would discard an
    // analysis), or else shows the preset the parameters match.
    void updatePresets (bool force);

    bool isPresetSelectionPending() const noexcept { return presetSelectionPending; }
    bool isThemeSelectionPending() const noexcept { return themeSelectionPending; }
    int getCurrentPresetId() const noexcept { return currentPresetId; }
    int getCurrentThemeId() const noexcept { return currentThemeId; }

    //==============================================================================================
    // File check (LoudnessGuiStandardFileCheck.cpp)

    // The GUI's own file-check window, made hidden on first use, shown with the paths checked.
    void openFileCheck (const juce::StringArray& paths);
    // The exported files measured in the modal "ZEL Export Review" window against what the
    // export settings guarantee; returns once the user closed it, and nothing of it stays.
    void openExportReview (const juce::StringArray& exportedFiles);
    // The centre of the engine's target range for its loudness type, averaged over its rows:
    // the export's integrated target. Minus infinity when no row has a finite centre.
    static float targetCentre (const Loudness& engine);
    LoudnessFileCheckWindow* getFileCheckWindow() const noexcept { return fileCheckWindow.get(); }

    //==============================================================================================
    // Preset browser, manager windows and the theme colour selector (LoudnessGuiStandardPresets.cpp)

    // A new hidden browser, replacing an earlier one.
    void createPresetBrowser();
    // The presets button's click: the browser placed at the button and shown.
    void showPresetBrowser();
    LoudnessPresetBrowser* getPresetBrowser() const noexcept { return presetBrowser.get(); }

    // A new manager window for the list type, replacing the one open for it: the header's
    // "Open Preset Manager" button opens the preset one, the Theme page's edit button the theme one.
    void openPresetManager (PresetType type);
    // Closes holder when it is the window open for its type.
    void closePresetManager (LoudnessPresetManagerHolder* holder);
    LoudnessPresetManagerHolder* getPresetManager (PresetType type) const noexcept;

    // A colour selector named roleName in a call-out box at roleButton, starting from the stored
    // colour of role (0 source, 1 normal, 2 target, 3 output) of the processor's current engine;
    // its changes reach listener while roleButton exists. While dark mode is on it first asks to
    // leave it, keeping the dark colours as the theme; Cancel opens nothing.
    static void openColourSelector (juce::Button& roleButton, int role, const juce::String& roleName,
                                    LoudnessAudioProcessor& processor, juce::ChangeListener* listener);

    //==============================================================================================
    // Popup value slider (LoudnessGuiStandardSliderPopup.cpp)

    // caption over slider in a popup menu at target, inside the editor (at the mouse without a
    // target); returns at once. The slider reads in suffix, and moving it edits its parameter
    // through its own binding while the menu is open; both stay owned by their callers.
    static void showSliderPopup (LoudnessGuiStandard& gui, juce::Slider& slider, juce::Component& caption,
                                 const juce::String& suffix, juce::Component* target);

    //==============================================================================================

    LoudnessVisualizationComponent* getVisualization() const noexcept { return visualization.get(); }
    LoudnessGuiComponents& getComponents() noexcept { return components; }
    LoudnessGuiRanges& getRanges() noexcept { return ranges; }
    LoudnessAudioProcessor& getProcessor() noexcept { return processor; }

private:
    void buildTabStrips();
    void createHeaderButtons();
    void installHeaderHandlers();
    void themeParameterControls();
    void listenToEditorMouse();
    void createVisualization();
    void leaveEngine();
    void askForFullRefresh();
    void stepPresets (int delta);
    void createComboBoxes();
    void installComboHandlers();
    void finishPresetSelection();
    void loadPreset (int id, const juce::var& preset);

    template <typename Strip>
    std::unique_ptr<Strip> makeStrip (juce::TabbedButtonBar::Orientation orientation, int depth, int& index,
                                      const juce::StringArray& tabs);

    LoudnessGuiComponents components;
    LoudnessGuiRanges ranges;
    LoudnessGuiChangeMarks changeMarks;
    LoudnessGuiControlSync controlSync;
    LoudnessGuiPendingSettings pendingSettings;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<LoudnessVisualizationComponent> visualization;
    bool attached = false;
    int mainPageIndex = 0;
    // Limiter, gate, leveler, leveler ballistics.
    std::array<int, 4> tabIndices {};
    bool visualizationMaximized = false;
    std::unique_ptr<TabbedComponentMain> mainStrip;
    std::unique_ptr<TabbedComponentLimiter> limiterStrip;
    std::unique_ptr<TabbedComponentGate> gateStrip;
    std::unique_ptr<TabbedComponentLeveler> levelerStrip;
    std::unique_ptr<TabbedComponentLevelerBallistics> levelerBallisticsStrip;
    std::array<juce::TextButton*, headerButtonCount> headerButtons {};
    juce::Component::SafePointer<juce::Component> mouseSource;
    std::array<std::unique_ptr<juce::ComboBox>, headerComboCount> combos;
    bool presetSelectionPending = false;
    bool themeSelectionPending = false;
    std::array<bool, rangeKindCount> rangePresetPending {};
    std::array<int, rangeKindCount> rangePresetShown {};
    int currentThemeId = 0;
    int currentPresetId = 0;
    // The preset whose load was confirmed; it serves the next pending selection only.
    juce::String lastPresetName;
    // The engine whose lists hold this GUI's listeners.
    Loudness* listenedEngine = nullptr;
    std::unique_ptr<LoudnessFileCheckWindow> fileCheckWindow;
    std::unique_ptr<LoudnessPresetBrowser> presetBrowser;
    // One window per list type.
    std::array<std::unique_ptr<LoudnessPresetManagerHolder>, 2> presetManagers;
};
