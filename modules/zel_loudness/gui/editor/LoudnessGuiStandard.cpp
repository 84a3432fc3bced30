/*
 * Runs the main editor view: builds the tab strips, header buttons, range sliders and
 * visualisation once a manager attaches, then keeps them in step with the engine being shown. Each
 * strip writes its chosen tab into an index field here and calls updatePages, which every page
 * change passes through. Engine callbacks merely leave marks in changeMarks; timerCallback and
 * syncChangedControls act on them later. The view registers with one engine at a time, remembered
 * in listenedEngine, and must leave it in interfacesChanging before interfacesChanged joins the
 * next. Mouse events arrive through a listener on the whole editor, so each handler first checks
 * where the event came from.
 */
#include "gui/editor/LoudnessGuiStandard.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/presets/LoudnessPresetBrowser.h"
#include "gui/presets/LoudnessPresetManagerHolder.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterChoices.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <cmath>

namespace
{
// The limiter strip's tabs: the per-channel measurement types in this order.
constexpr int limiterTabTypes[] { 5, 1, 0, 2, 4, 3 };
// A position in the list above, not a measurement type: position 5 holds type 3.
constexpr int limiterTabTruePeak = 5;

// The gate strip and the ballistics strip list the same two names in opposite order, so position 0
// is "gate" on one and "COMP" on the other. Each strip needs its own pair of constants.
constexpr int gateTabGate = 0;
constexpr int gateTabComp = 1;
constexpr int ballisticsTabComp = 0;
constexpr int ballisticsTabGate = 1;

// Which colour floats a colour selector of each name edits.
struct SelectorColours
{
    const char* name;
    // Index of the red component; changeListenerCallback takes red + 1 as green and red + 2 as
    // blue, so the three parameters must stay consecutive.
    int red;
};
constexpr SelectorColours selectorColours[] {
    { "source", PLUGIN_PARAM_FLOAT_SOURCE_R },
    { "normal", PLUGIN_PARAM_FLOAT_NORMAL_R },
    { "target", PLUGIN_PARAM_FLOAT_TARGET_R },
    { "output", PLUGIN_PARAM_FLOAT_OUTPUT_R },
};

} // namespace

// The order fixes the values of mainPageIndex: "Optimization" is 0, "About" is 7. Adding or moving
// a name shifts the meaning of every index after it.
const std::array<const char*, 8> LoudnessGuiStandard::pageNames {
    "Optimization", "Loudness", "Limiter", "Visualization", "Theme", "Settings", "Update", "About"
};

//==================================================================================================
LoudnessGuiStandard::TabStrip::TabStrip (LoudnessGuiStandard& owner, juce::TabbedButtonBar::Orientation orientation,
                                         int& field)
    : juce::TabbedComponent (orientation), gui (owner), index (field)
{
}

// JUCE calls this on every change of the current tab, whether by a click or by setCurrentTabIndex.
// The index member refers to a field of the GUI, so writing it here is what makes the choice
// visible to updatePages.
void LoudnessGuiStandard::TabStrip::currentTabChanged (int newIndex, const juce::String&)
{
    // JUCE reports -1 when no tab is current, as when the destructor clears the tabs. Returning
    // keeps the last real index and keeps updatePages from running during teardown.
    if (newIndex == -1)
        return;

    index = newIndex;
    gui.updatePages();
}

//==================================================================================================
// The controls join the GUI's children only where a page places them: as children of the GUI
// every look-and-feel change (each interface change brings one) would reach all of them.
LoudnessGuiStandard::LoudnessGuiStandard (LoudnessAudioProcessor& processorToUse)
    : LoudnessGuiTab (processorToUse),
      components (processorToUse, nullptr),
      ranges (this),
      controlSync (components, ranges,
                   { [this] { askForFullRefresh(); },
                     [this] (int rateMode) { updateRateModeControls (rateMode); },
                     [this] {
                         // The engine is looked up when the callback runs, not when it is built,
                         // because the shown engine can change or be absent.
                         if (auto* shown = engine)
                             shown->requestRefresh();
                     } }),
      pendingSettings (processorToUse, components, *this, [this] { updatePages(); })
{
    pendingSettings.setColourChangeListener (this);
    // A replaceable hook: stepPresets calls whatever is stored here, so both the wheel and the
    // arrow keys follow a new assignment.
    onPresetStep = [this] (int delta) { stepPresetSelection (delta); };
    // This calls resized, and through it updatePages, before managerAttached has created any strip
    // or header button. updatePages therefore has to cope with all of them being null.
    setSize (800, 420);
}

LoudnessGuiStandard::~LoudnessGuiStandard()
{
    // The windows' managers observe the editor, and the browser calls back into this GUI.
    for (auto& window : presetManagers)
        window.reset();
    presetBrowser.reset();

    // The strips' tabs go before the strips, each strip before the GUI it reports to.
    for (juce::TabbedComponent* strip : std::initializer_list<juce::TabbedComponent*> {
             mainStrip.get(), limiterStrip.get(), gateStrip.get(), levelerStrip.get(), levelerBallisticsStrip.get() })
        if (strip != nullptr)
            strip->clearTabs();
    mainStrip.reset();
    limiterStrip.reset();
    gateStrip.reset();
    levelerStrip.reset();
    levelerBallisticsStrip.reset();

    if (auto* presets = headerButtons[presetsButton])
        presets->removeKeyListener (this);
    // These pointers do not own the buttons, so they are just dropped; the key listener above had
    // to be removed while the pointer was still there.
    headerButtons.fill (nullptr);
    for (auto& box : combos)
        box.reset();

    if (mouseSource != nullptr)
        mouseSource->removeMouseListener (this);

    visualization.reset();
    tooltipWindow.reset();
    leaveEngine();
}

//==================================================================================================
void LoudnessGuiStandard::leaveEngine()
{
    // Makes the call repeatable: interfacesChanging, managerDetached and the destructor may all
    // come here, and after the first one nothing is left to undo.
    if (listenedEngine == nullptr)
        return;

    // An engine that went with its target took its listener lists along.
    if (! isGoneEngine (listenedEngine))
    {
        // This class is two kinds of listener, and the casts choose which of the engine's listener
        // lists is meant. Both registrations made in interfacesChanged need their counterpart
        // here.
        listenedEngine->removeListener (static_cast<LoudnessListener*> (this));
        listenedEngine->removeListener (static_cast<PluginParamsListener&> (*this));
    }
    // Cleared for a gone engine as well, so that the stale pointer is not used again.
    listenedEngine = nullptr;
}

void LoudnessGuiStandard::interfacesChanging()
{
    leaveEngine();
}

void LoudnessGuiStandard::interfacesChanged()
{
    // Without an engine nothing is registered and listenedEngine stays as interfacesChanging left
    // it, null.
    if (engine == nullptr)
        return;

    engine->addListener (static_cast<LoudnessListener*> (this));
    engine->addListener (static_cast<PluginParamsListener&> (*this));
    // Overwrites the previous pointer, so an engine that had not been left by interfacesChanging
    // would keep this object in its lists with no way back to it.
    listenedEngine = engine;

    // Pending edits belong to the engine that was shown: the controls show the new one's values.
    if (attached)
        revertPendingSettings (juce::dontSendNotification);

    // At once, not on the next refresh: the page refresh gives the window the new engine's
    // look-and-feel, and the old one may go before a posted refresh would arrive.
    updatePages();
}

// The order of the steps matters: controls, strips and buttons are created first, then filled, and
// their handlers are installed after that. installHeaderHandlers and the theming of the strips
// dereference their pointers unchecked and rely on the earlier steps.
void LoudnessGuiStandard::managerAttached (LoudnessInterfaceManager* manager)
{
    if (manager == nullptr)
        return;

    // The two checks keep a repeated attach from registering the same observer twice with the
    // manager.
    if (! components.isAttachedTo (manager))
        manager->addObserver (&components);
    if (! ranges.isAttachedTo (manager))
        manager->addObserver (&ranges);

    createComboBoxes();
    createPresetBrowser();
    pendingSettings.build();
    buildTabStrips();
    createHeaderButtons();
    ranges.applyParameterRanges();
    setup();
    reloadPresetsCombobox();
    reloadThemesCombobox();
    reloadGlobalPresetsComboboxes();
    // From here on interfacesChanged also reverts pending edits; before this point the controls
    // those edits live in were still being built and loaded.
    attached = true;
    installHeaderHandlers();
    installComboHandlers();
    controlSync.syncAll();
    for (auto* strip : std::initializer_list<juce::Component*> { mainStrip.get(), limiterStrip.get(), gateStrip.get(),
                                                                 levelerStrip.get(), levelerBallisticsStrip.get() })
        if (lookAndFeelManager != nullptr)
            applyThemeKey (*lookAndFeelManager, *strip, 1);
    themeParameterControls();
    listenToEditorMouse();
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 1500);
    createVisualization();
    if (lookAndFeelManager != nullptr)
        applyThemeKey (*lookAndFeelManager, *this, 1);
    updatePages();
    updateHeaderActions();

    // Whatever the controls hold after loading, nothing waits for Apply yet.
    pendingSettings.pendingSettingsChanged();
    pendingSettings.getDiscardButton().setEnabled (false);
    pendingSettings.getApplyButton().setEnabled (false);
}

// Undoes the registrations and nothing more: strips, buttons and visualisation stay until a later
// attach replaces them or the destructor runs. The engine is left even when the manager is null.
void LoudnessGuiStandard::managerDetached (LoudnessInterfaceManager* manager)
{
    if (manager != nullptr)
    {
        manager->removeObserver (&components);
        manager->removeObserver (&ranges);
    }
    leaveEngine();
}

//==================================================================================================
template <typename Strip>
std::unique_ptr<Strip> LoudnessGuiStandard::makeStrip (juce::TabbedButtonBar::Orientation orientation, int depth,
                                                      int& index, const juce::StringArray& tabs)
{
    // The strip keeps a reference to index, so the field passed in must outlive it; the callers
    // pass elements of tabIndices.
    auto strip = std::make_unique<Strip> (*this, orientation, index);
    strip->setTabBarDepth (depth);
    strip->setColour (juce::TabbedComponent::backgroundColourId, juce::Colour (0x00000000));
    strip->setOutline (0);
    addAndMakeVisible (*strip);
    // The tabs carry no content component, since the strip serves as a row of buttons and the GUI
    // lays out the pages itself. Adding the first tab makes it current, which sets index to 0 and
    // runs updatePages before the caller has stored the strip.
    for (const auto& name : tabs)
        strip->addTab (name, juce::Colour (0x00000000), nullptr, false);
    return strip;
}

void LoudnessGuiStandard::buildTabStrips()
{
    using Bar = juce::TabbedButtonBar;
    // Decides the starting tab of two strips. With both modes 0, or no engine, they open on comp;
    // attack mode 0 with release mode 1 opens the gate strip at position 0 and the ballistics
    // strip at position 1, both meaning gate.
    const bool gateModesOff = engine == nullptr
                              || (engine->getInt (PLUGIN_PARAM_INT_GATE_ATTACK_MODE) == 0
                                  && engine->getInt (PLUGIN_PARAM_INT_GATE_RELEASE_MODE) == 0);

    // Each strip replaces the one of an earlier build only once it exists, so the old one still
    // reports to this GUI while the new one adds its tabs.
    juce::StringArray pages;
    for (const auto* name : pageNames)
        pages.add (name);
    auto main = std::make_unique<TabbedComponentMain> (*this, Bar::TabsAtTop, mainPageIndex);
    main->setTabBarDepth (27);
    main->setCurrentTabIndex (-1);
    main->setBounds (0, 0, 800, 30);
    main->setColour (juce::TabbedComponent::backgroundColourId, juce::Colour (0x00000000));
    addAndMakeVisible (*main);
    // The first tab becomes current and reports it: the page index starts at 0.
    for (const auto& name : pages)
        main->addTab (name, juce::Colour (0x00000000), nullptr, false);
    main->setOutline (0);
    mainStrip = std::move (main);

    juce::StringArray limiterTabs;
    // The tab names come from the type list, so a tab's position translates back through
    // limiterTabTypes: position 2 is type 0.
    for (const int type : limiterTabTypes)
        limiterTabs.add (meterTypeName (meterTypeWithLink (type, false)));
    auto limiter = makeStrip<TabbedComponentLimiter> (Bar::TabsAtTop, 24, tabIndices[0], limiterTabs);
    limiter->setBounds (0, 0, 800, 30);
    limiter->setCurrentTabIndex (limiterTabTruePeak, true);
    limiterStrip = std::move (limiter);

    auto gate = makeStrip<TabbedComponentGate> (Bar::TabsAtLeft, 24, tabIndices[1], { "gate", "comp" });
    // The false merely withholds the bar's change broadcast. JUCE still calls currentTabChanged
    // when the tab differs, so tabIndices[1] follows.
    gate->setCurrentTabIndex (gateModesOff ? gateTabComp : gateTabGate, false);
    gateStrip = std::move (gate);

    auto leveler = makeStrip<TabbedComponentLeveler> (Bar::TabsAtLeft, 32, tabIndices[2],
                                                      { "TARGET", "ATTACK / RELEASE", "LOOK-AHEAD", "LOW-LEVEL" });
    tabIndices[2] = std::clamp (tabIndices[2], 0, leveler->getNumTabs() - 1);
    leveler->setCurrentTabIndex (tabIndices[2], false);
    levelerStrip = std::move (leveler);

    auto ballistics = makeStrip<TabbedComponentLevelerBallistics> (Bar::TabsAtTop, 24, tabIndices[3], { "COMP", "GATE" });
    ballistics->setCurrentTabIndex (gateModesOff ? ballisticsTabComp : ballisticsTabGate);
    levelerBallisticsStrip = std::move (ballistics);
}

void LoudnessGuiStandard::setTabIndices (const std::array<int, 4>& indices)
{
    // Stored before the strips are touched, because each setCurrentTabIndex below can run
    // updatePages, which should already see all four new values.
    tabIndices = indices;

    juce::TabbedComponent* strips[] { limiterStrip.get(), gateStrip.get(), levelerStrip.get(), levelerBallisticsStrip.get() };
    for (size_t i = 0; i < 4; ++i)
        if (strips[i] != nullptr)
            strips[i]->setCurrentTabIndex (indices[i], false);
}

// Works in the opposite direction to currentTabChanged: the stored indices are pushed to the
// strips. Strips that already agree are skipped, so they cause no further currentTabChanged and
// updatePages.
void LoudnessGuiStandard::syncTabStrips()
{
    const std::pair<juce::TabbedComponent*, const int*> strips[] {
        { mainStrip.get(), &mainPageIndex },       { limiterStrip.get(), &tabIndices[0] },
        { gateStrip.get(), &tabIndices[1] },       { levelerStrip.get(), &tabIndices[2] },
        { levelerBallisticsStrip.get(), &tabIndices[3] },
    };
    for (const auto& [strip, index] : strips)
        if (strip != nullptr && strip->getCurrentTabIndex() != *index)
            strip->setCurrentTabIndex (*index, true);
}

void LoudnessGuiStandard::hidePageStrips()
{
    // The main strip is left out because it selects the page and stays visible on its own terms.
    for (auto* strip : std::initializer_list<juce::Component*> { limiterStrip.get(), gateStrip.get(), levelerStrip.get(),
                                                                 levelerBallisticsStrip.get() })
        if (strip != nullptr)
            strip->setVisible (false);
}

//==================================================================================================
void LoudnessGuiStandard::createHeaderButtons()
{
    auto& presets = findOrCreateButton ("Presets ...", "browser");
    presets.setTooltip ("Open preset browser");
    presets.getProperties().set ("comboBoxLike", true);
    // Arrow keys reach keyPressed while this button has the focus, so it must accept focus,
    // including from a click.
    presets.setWantsKeyboardFocus (true);
    presets.setMouseClickGrabsKeyboardFocus (true);
    presets.removeKeyListener (this);
    presets.addKeyListener (this);
    headerButtons[presetsButton] = &presets;

    auto& manager = findOrCreateButton ("<edit>", "preset");
    manager.setTooltip ("Open Preset Manager");
    headerButtons[presetManagerButton] = &manager;

    headerButtons[primaryActionButton] = &findOrCreateButton ("Open file(s) ...", "");
    headerButtons[secondaryActionButton] = &findOrCreateButton ("Close file", "");
    headerButtons[playButton] = &findOrCreateButton ("<play>", "");
    headerButtons[stopButton] = &findOrCreateButton ("<stop>", "");
    headerButtons[resetMetersButton] = &findOrCreateButton ("Reset meters", "");

    auto& analyzeAll = findOrCreateIconButton ("analyzeAll", "<layers_clear>", "");
    analyzeAll.setTooltip (boolParameterDescription (PLUGIN_PARAM_BOOL_ANALYZE_ALL));
    headerButtons[analyzeAllButton] = &analyzeAll;
}

void LoudnessGuiStandard::installHeaderHandlers()
{
    headerButtons[analyzeAllButton]->onClick = [this]
    {
        // The flag is read inside the action, so the value inverted belongs to the same engine
        // that is written.
        actOnEngine ([] (Loudness& shown)
                     { shown.setBoolChecked (PLUGIN_PARAM_BOOL_ANALYZE_ALL, ! shown.getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL), false); });
        updatePages();
    };

    installActionHandlers();
    headerButtons[presetsButton]->onClick = [this] { showPresetBrowser(); };
    headerButtons[presetManagerButton]->onClick = [this] { openPresetManager (PRESET_TYPE_PRESET); };

    for (const auto which : { primaryActionButton, secondaryActionButton, resetMetersButton })
        headerButtons[which]->getProperties().set ("themed", true);
    headerButtons[analyzeAllButton]->getProperties().set ("highlight", true);
}

void LoudnessGuiStandard::themeParameterControls()
{
    ranges.applyThemes();
    components.applyThemeAndValues();
}

void LoudnessGuiStandard::listenToEditorMouse()
{
    auto* editorComponent = static_cast<juce::Component*> (editor);
    // A repeated attach with the same editor changes nothing; with a different one the old
    // listener is removed first.
    if (editorComponent == nullptr || editorComponent == mouseSource.getComponent())
        return;

    if (mouseSource != nullptr)
        mouseSource->removeMouseListener (this);
    // The true includes all nested children, so clicks on any control in the editor arrive here
    // too. The mouse handlers filter by eventComponent for that reason.
    editorComponent->addMouseListener (this, true);
    mouseSource = editorComponent;
}

void LoudnessGuiStandard::createVisualization()
{
    if (editor == nullptr)
        return;

    // The new one first: the editor shows the newest visualisation it was given.
    auto next = std::make_unique<LoudnessVisualizationComponent> (editor);
    // The previous visualisation is destroyed by this assignment, after its successor has been
    // constructed.
    visualization = std::move (next);

    addAndMakeVisible (*visualization);
    addAndMakeVisible (visualization->getMeter());
    if (lookAndFeelManager != nullptr)
        applyThemeKey (*lookAndFeelManager, *visualization, 1);
    visualization->setBounds (getLocalBounds());
    visualization->setVisualRect ({ 0.0f, 0.0f }, { static_cast<float> (getWidth()), static_cast<float> (getHeight()) });
    // It covers the whole GUI, so it has to lie behind the strips and controls or it would hide
    // them and take their clicks.
    visualization->toBack();
}

//==================================================================================================
void LoudnessGuiStandard::handleCommandMessage (int id)
{
    if (id == 0)
        updateHeaderActions();
    else if (id == 1)
        updatePages();
}

void LoudnessGuiStandard::resized()
{
    updatePages();
}

void LoudnessGuiStandard::askForFullRefresh()
{
    if (editor != nullptr)
        editor->postUpdateCommands();
}

void LoudnessGuiStandard::setVisualizationMaximized (bool maximized)
{
    if (maximized == visualizationMaximized)
        return;

    // Set before updatePages so that the layout is worked out for the new state.
    visualizationMaximized = maximized;
    askForFullRefresh();
    updatePages();
}

void LoudnessGuiStandard::mouseDown (const juce::MouseEvent& e)
{
    if (visualization == nullptr
        || (e.eventComponent != visualization.get() && e.eventComponent != &visualization->getOverlay()))
        return;

    if (! e.mods.isRightButtonDown())
        return;

    // The press may have landed on the overlay, whose coordinates can differ, so it is converted
    // to those of the visualisation, in which the visual rectangle is compared.
    const auto at = e.getEventRelativeTo (visualization.get()).getPosition();
    if (isInsideVisualRect (visualization->getVisualRect(), at))
        triggerVisualizerPopupMenu (nullptr);
}

bool LoudnessGuiStandard::isInsideVisualRect (juce::Rectangle<float> visualRect, juce::Point<int> position) noexcept
{
    // Edges are rounded to whole pixels, left and top inclusive, right and bottom exclusive. A
    // rectangle from x 10.4 to 30.6 becomes 10 to 31, so x 30 is inside and 31 is not.
    const auto left = juce::roundToInt (visualRect.getX());
    const auto right = juce::roundToInt (visualRect.getRight());
    const auto top = juce::roundToInt (visualRect.getY());
    const auto bottom = juce::roundToInt (visualRect.getBottom());
    return position.x >= left && position.x < right && position.y >= top && position.y < bottom;
}

void LoudnessGuiStandard::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || visualization == nullptr || e.eventComponent != visualization.get())
        return;

    const auto at = e.getEventRelativeTo (this).position;
    const auto bounds = visualization->getBounds().toFloat();
    const bool inside = at.x >= bounds.getX() && at.x < bounds.getRight() && at.y >= bounds.getY() && at.y < bounds.getBottom();
    // The bounds matter when entering the maximised state; once maximised, any accepted double
    // click on the visualisation leaves it.
    if (! visualizationMaximized && ! inside)
        return;

    visualizationMaximized = ! visualizationMaximized;
    askForFullRefresh();
    updatePages();
}

void LoudnessGuiStandard::stepPresets (int delta)
{
    if (onPresetStep)
        onPresetStep (delta);
}

void LoudnessGuiStandard::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.eventComponent == nullptr || e.eventComponent != headerButtons[presetsButton])
        return;

    // The axis with the larger movement wins, and a tie goes to the vertical one. With deltaX 0.1
    // and deltaY -0.3 the result is -0.3, a step of +1; the size of the movement does not change
    // the step.
    const float delta = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
    if (delta == 0.0f)
        return;

    stepPresets (delta > 0.0f ? -1 : 1);
}

bool LoudnessGuiStandard::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // False passes the key on to other handlers; true, for up and down, consumes it.
    if (origin == nullptr || origin != headerButtons[presetsButton])
        return false;

    if (key.getKeyCode() == juce::KeyPress::upKey)
    {
        stepPresets (-1);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::downKey)
    {
        stepPresets (1);
        return true;
    }
    return false;
}

void LoudnessGuiStandard::paint (juce::Graphics& g)
{
    // Outside mini mode nothing is painted here, leaving whatever lies behind the GUI visible.
    if (engine == nullptr || lookAndFeelManager == nullptr || ! engine->getBool (PLUGIN_PARAM_BOOL_MINI_MODE))
        return;

    g.fillAll (lookAndFeelManager->backgroundColour());
    const auto outline = lookAndFeelManager->baseColourFor (3);
    g.setColour (outline.withMultipliedAlpha (0.18f));
    // The half-pixel inset centres the one-pixel line on the pixel grid: at a width of 800 it runs
    // from 0.5 to 799.5. The max keeps the size from going negative on an empty component.
    g.drawRoundedRectangle (0.5f, 0.5f, static_cast<float> (std::max (0, getWidth() - 1)),
                            static_cast<float> (std::max (0, getHeight() - 1)), 4.0f, 1.0f);
}

void LoudnessGuiStandard::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Other broadcasters are ignored, and so is a selector whose name is not in selectorColours.
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr)
        return;

    const auto name = selector->getName();
    const auto colour = selector->getCurrentColour();
    for (const auto& entry : selectorColours)
        if (name == entry.name)
        {
            // The components are written as 0 to 255, as juce::Colour returns them. Capturing
            // entry by reference works because it refers to the constant table, not to a local
            // copy.
            actOnEngine ([&entry, colour] (Loudness& shown)
                         {
                             shown.setFloatCompared (entry.red, false, nullptr, colour.getRed());
                             shown.setFloatCompared (entry.red + 1, false, nullptr, colour.getGreen());
                             shown.setFloatCompared (entry.red + 2, false, nullptr, colour.getBlue());
                         });
            return;
        }
}

//==================================================================================================
void LoudnessGuiStandard::optimizationStateChanged (int, int)
{
    // This callback and the three parameter callbacks below touch no component, as they may run on
    // the thread that made the change; the work waits for the message thread.
    changeMarks.wantHeader();
}

void LoudnessGuiStandard::floatParameterChanged (int index, bool, float, float)
{
    auto* shown = engine;
    // Without an engine the change counts as not affecting latency. When it does affect it,
    // timerCallback is the place where the resulting Discard click is made.
    changeMarks.markFloat (index, shown != nullptr && shown->floatAffectsLatency (index));
}

void LoudnessGuiStandard::intParameterChanged (int index, int, int, bool)
{
    changeMarks.markInt (index);
}

void LoudnessGuiStandard::boolParameterChanged (int index, bool, bool, bool)
{
    changeMarks.markBool (index);
}

//==================================================================================================
void LoudnessGuiStandard::syncChangedControls()
{
    controlSync.drain (changeMarks);
}

void LoudnessGuiStandard::timerCallback()
{
    LoudnessGuiTab::timerCallback();

    // A latency parameter changed on whatever thread: the click is posted from here, and a
    // disabled Discard (nothing pending) ignores it when it arrives.
    if (changeMarks.takeDiscardWanted())
        pendingSettings.getDiscardButton().triggerClick();

    // The mark is taken before the editor is checked, so a request made without an editor is
    // dropped rather than kept for later.
    if (changeMarks.takeHeaderWanted() && editor != nullptr)
        editor->postUpdateCommands (false);
}
