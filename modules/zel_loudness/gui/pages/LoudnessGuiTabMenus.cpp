/*
 * Builds the tab's three popup menus, for the visualiser, the snapshots and the dynamics settings,
 * and shows them. A trigger method calls its build method, which fills an empty menu through
 * actOnEngine, and hands the result to showPopupMenu. Ticks, captions and greyed items come from
 * the engine as it is while the menu is built, but the choices run later and look up the engine
 * again. What an item needs at that later time is therefore captured by value or through a
 * SafePointer, since the building call has long returned. When actOnEngine does not run the
 * filling step, the menu comes back empty.
 */
#include "gui/pages/LoudnessGuiTab.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInstalledReference.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "params/LoudnessParameterFunctions.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterChoices.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessSnapshotCopy.h"

#include <functional>
#include <utility>

namespace
{
// An item's action keeps the tab by a safe pointer and finds the tab's engine again when it
// runs, so a choice always goes to the engine shown at the click, and a tab that went meanwhile
// makes it do nothing; so does an engine the editor has not yet left (actOnEngine).
using EngineAction = std::function<void (Loudness&)>;

// Turns an engine action into the callback of a menu item. The callback owns the moved-in action
// and outlives the building call, so an action passed here must not capture locals or the engine
// of that moment by reference.
std::function<void()> onShownEngine (LoudnessGuiTab& tab, EngineAction action)
{
    // A plain reference to the tab would dangle if the tab were deleted while the menu is open;
    // the SafePointer turns null instead.
    juce::Component::SafePointer<LoudnessGuiTab> safeTab (&tab);
    return [safeTab, action = std::move (action)]
    {
        if (safeTab != nullptr)
            safeTab->actOnEngine (action);
    };
}

// Items carry their own action rather than a result id, which is why showPopupMenu can ignore the
// menu's result. An empty action is fine for a line that is just information, such as the disabled
// "Current: ..." entry.
juce::PopupMenu::Item makeItem (const juce::String& text, bool enabled, bool ticked, std::function<void()> action)
{
    juce::PopupMenu::Item item (text);
    item.setEnabled (enabled).setTicked (ticked).setAction (std::move (action));
    return item;
}

// One item per choice of an int parameter, ticked where the value read at opening matches; a
// choice sets the parameter to its value.
juce::PopupMenu choiceMenu (LoudnessGuiTab& tab, Loudness& engine, int index, bool enabled)
{
    juce::PopupMenu menu;
    // The value doubles as the position in the choice list, counted from 0: a current value of 2
    // ticks the third item. A value outside the list ticks nothing.
    const int current = engine.getInt (index);
    const auto choices = PluginParameterChoices::forInt (index).items;

    // Both index and value are copied into the action, because the loop variable is gone when the
    // user clicks. Disabled items still get their tick, so a greyed menu goes on showing the
    // current choice.
    for (int value = 0; value < choices.size(); ++value)
        menu.addItem (makeItem (choices[value], enabled, value == current,
                                onShownEngine (tab, [index, value] (Loudness& shown)
                                               { shown.setIntChecked (index, value, false); })));
    return menu;
}

// The bool toggles of the visualiser menu invert the value found at the click.
using BoolGetter = bool (LoudnessParams::*) () const;
using BoolSetter = void (LoudnessParams::*) (bool);

// The getter runs twice: now, on the given engine, for the tick, and again at the click for the
// value to invert. If the option was off at opening and something else switched it on meanwhile,
// the click switches it off. The optional after step is for work on the tab that has to follow the
// change.
juce::PopupMenu::Item toggleAtClick (LoudnessGuiTab& tab, Loudness& engine, const char* text, BoolGetter get,
                                     BoolSetter set, std::function<void (LoudnessGuiTab&)> after = {})
{
    juce::Component::SafePointer<LoudnessGuiTab> safeTab (&tab);
    return makeItem (text, true, (engine.*get)(),
                     [safeTab, get, set, after = std::move (after)]
                     {
                         if (safeTab == nullptr)
                             return;
                         // actOnEngine stands first in the condition, so the toggle also happens
                         // when there is no after step. The step itself runs once the engine has
                         // been changed, and is left out if actOnEngine reports that it did not
                         // act.
                         if (safeTab->actOnEngine ([get, set] (Loudness& shown) { (shown.*set) (! (shown.*get)()); }) && after)
                             after (*safeTab);
                     });
}

// Tells whether the raster type is one of 3, 4, 5 and 6, the types that get the history items in
// the visualiser menu; 2 and 7 are already outside.
bool drawsHistory (int rasterType) noexcept
{
    return rasterType >= 3 && rasterType <= 6;
}

// One row of the snapshot menu. The number is what the engine's snapshot calls and copySnapshot
// expect; copyText is worded with this panel as the destination, so it is shown in the submenus of
// the other panels.
struct SnapshotPanel
{
    int number;
    const char* menuName;
    const char* copyText;
};

// The order here is the order of the submenus. The numbers have a gap (0, 2, 3), so a position in
// this table must not be used in place of the number.
constexpr SnapshotPanel snapshotPanels[] {
    { 0, "Snapshot: Source", "Copy snapshot to source" },
    { 2, "Snapshot: Target", "Copy snapshot to target" },
    { 3, "Snapshot: Output", "Copy snapshot to output" },
};
} // namespace

//==================================================================================================
void LoudnessGuiTab::showPopupMenu (juce::PopupMenu& menu, juce::Component* target)
{
    // The look has to be set before the menu is shown, as the menu's window is created with it.
    // Without a manager the menu keeps the default look.
    if (lookAndFeelManager != nullptr)
        menu.setLookAndFeel (&lookAndFeelManager->getLookAndFeel (1));

    // Returns at once, before the user has chosen. The choice arrives through the item's own
    // action, so the result callback has nothing to do.
    menu.showMenuAsync (getPopupMenuOptions (target), [] (int) {});
}

// Works on the visualisation component and not on the engine. Without a main GUI or a
// visualisation it does nothing.
void LoudnessGuiTab::resetHistoryPeaks()
{
    if (guiStandard != nullptr)
        if (auto* visualization = guiStandard->getVisualization())
            visualization->resetHistoryPeaks();
}

//==================================================================================================
juce::PopupMenu LoudnessGuiTab::buildVisualizerPopupMenu()
{
    juce::PopupMenu menu;
    // The lambda holds the local menu by reference, which works because it has to run before this
    // method returns the menu.
    actOnEngine ([this, &menu] (Loudness& shown) { addVisualizerItems (menu, shown); });
    return menu;
}

void LoudnessGuiTab::addVisualizerItems (juce::PopupMenu& menu, Loudness& shown)
{
    menu.addSubMenu ("Source panel", choiceMenu (*this, shown, PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, true));
    menu.addSubMenu ("Target panel", choiceMenu (*this, shown, PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE, true));
    menu.addSubMenu ("Output panel", choiceMenu (*this, shown, PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE, true));

    menu.addItem (toggleAtClick (*this, shown, "Show thresholds", &LoudnessParams::getShowThresholds,
                                 &LoudnessParams::setShowThresholds));
    menu.addItem (toggleAtClick (*this, shown, "Show peak meter", &LoudnessParams::getShowPeakMeter,
                                 &LoudnessParams::setShowPeakMeter));
    menu.addItem (toggleAtClick (*this, shown, "Show axis labels", &LoudnessParams::getShowAxis, &LoudnessParams::setShowAxis));
    menu.addItem (toggleAtClick (*this, shown, "Show axis lines", &LoudnessParams::getShowAxisLines,
                                 &LoudnessParams::setShowAxisLines));

    // The raster type is looked at while the menu is built, so the history entries are left out
    // altogether for other types, not greyed.
    if (drawsHistory (shown.getInt (PLUGIN_PARAM_INT_RASTER_TYPE)))
    {
        // Switching the history peak on or off also resets the peaks, so peaks gathered before the
        // switch are not carried over. The captureless step gets the tab as an argument after
        // toggleAtClick has checked that it still exists.
        menu.addItem (toggleAtClick (*this, shown, "Show history peak", &LoudnessParams::getShowHistoryPeak,
                                     &LoudnessParams::setShowHistoryPeak,
                                     [] (LoudnessGuiTab& tab) { tab.resetHistoryPeaks(); }));

        juce::Component::SafePointer<LoudnessGuiTab> safeTab (this);
        // Greyed when the history peak was hidden at opening. The action goes straight to the tab
        // without actOnEngine, because it changes no engine value; that is why it needs its own
        // SafePointer check.
        menu.addItem (makeItem ("Reset history peak", shown.getShowHistoryPeak(), false,
                                [safeTab]
                                {
                                    if (safeTab != nullptr)
                                        safeTab->resetHistoryPeaks();
                                }));

        // The companion entry needs both a history raster type and a host, so the standalone
        // program does not offer it.
        if (! pluginRunsStandalone())
            menu.addItem (toggleAtClick (*this, shown, "Show companion", &LoudnessParams::getShowCompanion,
                                         &LoudnessParams::setShowCompanion));
    }

    menu.addItem (toggleAtClick (*this, shown, "Show param context", &LoudnessParams::getShowParamContext,
                                 &LoudnessParams::setShowParamContext));
}

void LoudnessGuiTab::triggerVisualizerPopupMenu (juce::Component* target)
{
    auto menu = buildVisualizerPopupMenu();
    showPopupMenu (menu, target);
}

//==================================================================================================
juce::PopupMenu LoudnessGuiTab::buildSnapshotsPopupMenu()
{
    juce::PopupMenu menu;
    actOnEngine ([this, &menu] (Loudness& shown) { addSnapshotsItems (menu, shown); });
    return menu;
}

// The engine passed in is just read, hence const; changes go through the engine that onShownEngine
// hands to the action at the click.
void LoudnessGuiTab::addSnapshotsItems (juce::PopupMenu& menu, const Loudness& shown)
{
    for (const auto& panel : snapshotPanels)
    {
        // A copy for the lambdas below, which take it by value.
        const int number = panel.number;
        // Read once: every toggle writes the inverse of what it showed.
        const bool enabled = shown.getSnapshotEnable (number);
        const bool fill = shown.getSnapshotFill (number);
        const bool show = shown.getSnapshotShow (number);

        juce::PopupMenu sub;
        // The caption and the action rest on the same reading: a menu opened with the snapshot
        // enabled says "Clear snapshot" and writes false, even if the snapshot was cleared in the
        // meantime. This differs from toggleAtClick, which inverts what it finds at the click.
        sub.addItem (makeItem (enabled ? "Clear snapshot" : "Save snapshot", true, false,
                               onShownEngine (*this, [number, enabled] (Loudness& e) { e.setSnapshotEnable (number, ! enabled); })));
        sub.addItem (makeItem ("Fill snapshot", true, fill,
                               onShownEngine (*this, [number, fill] (Loudness& e) { e.setSnapshotFill (number, ! fill); })));
        sub.addItem (makeItem ("Show snapshot", true, show,
                               onShownEngine (*this, [number, show] (Loudness& e) { e.setSnapshotShow (number, ! show); })));

        // Offers the remaining panels as destinations and skips the panel itself: the Source
        // submenu (0) gets copies to 2 and 3, the Target submenu (2) copies to 0 and 3. In the
        // copy call the submenu's own number is the source.
        for (const auto& other : snapshotPanels)
            if (other.number != number)
                sub.addItem (makeItem (other.copyText, true, false,
                                       onShownEngine (*this, [number, to = other.number] (Loudness& e)
                                                      { LoudnessSnapshotCopy::copySnapshot (e, number, to); })));

        sub.addSeparator();
        sub.addItem (makeItem ("Import snapshot ...", true, false,
                               onShownEngine (*this, [number] (Loudness& e) { e.importSnapshot (number, nullptr); })));
        sub.addItem (makeItem ("Export snapshot ...", true, false,
                               onShownEngine (*this, [number] (Loudness& e) { e.exportSnapshot (number, nullptr); })));

        // The menu takes its own copy of the submenu, so the local one may end with this pass of
        // the loop.
        menu.addSubMenu (panel.menuName, sub);
    }
}

void LoudnessGuiTab::triggerSnapshotsPopupMenu (juce::Component* target)
{
    auto menu = buildSnapshotsPopupMenu();
    showPopupMenu (menu, target);
}

//==================================================================================================
juce::PopupMenu LoudnessGuiTab::buildDynamicsPopupMenu()
{
    juce::PopupMenu menu;
    actOnEngine ([this, &menu] (Loudness& shown) { addDynamicsItems (menu, shown); });
    return menu;
}

void LoudnessGuiTab::addDynamicsItems (juce::PopupMenu& menu, Loudness& shown)
{
    // Read once, so that the reference and the contour entries are judged by the same state.
    const int state = shown.getOptimizationState();
    // The two states are named one by one, so a state before or after them greys both reference
    // entries.
    const bool referenceChangeable = state == LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED
                                     || state == LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING;
    // An empty name stands for no reference: the "Current" line is then left out and "Clear
    // reference file" stays grey, whatever the state.
    const auto referenceName = LoudnessInstalledReference::name (shown);
    // The contour shapes what the analysis measures, so it changes only before one is complete,
    // and only the K-weighted loudness measurements use it.
    const bool contourChangeable = state <= LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING
                                   && isLoudnessMeasurementType (shown.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));

    menu.addSubMenu ("Distribution type", choiceMenu (*this, shown, PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, true));
    menu.addSubMenu ("Distribution range type", choiceMenu (*this, shown, PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, true));

    juce::PopupMenu reference;
    if (referenceName.isNotEmpty())
    {
        // A disabled line without an action, there to show the name.
        reference.addItem (makeItem ("Current: " + referenceName, false, false, {}));
        reference.addSeparator();
    }
    reference.addItem (makeItem ("Load reference file ...", referenceChangeable, false,
                                 onShownEngine (*this, [] (Loudness& e) { e.loadReferenceDistribution(); })));
    // Clearing needs a changeable state and an installed reference, while loading needs just the
    // state.
    reference.addItem (makeItem ("Clear reference file", referenceChangeable && referenceName.isNotEmpty(), false,
                                 onShownEngine (*this, [] (Loudness& e) { LoudnessInstalledReference::clear (e); })));
    menu.addSubMenu ("Reference distribution", reference);

    menu.addSubMenu ("Ballistics type", choiceMenu (*this, shown, PLUGIN_PARAM_INT_BALLISTICS_TYPE, true));
    // The condition greys the choices inside the submenu, not the submenu entry, so the current
    // contour can still be looked up when it cannot be changed.
    menu.addSubMenu ("IIR contour type", choiceMenu (*this, shown, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, contourChangeable));
    menu.addSubMenu ("Low level type", choiceMenu (*this, shown, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, true));
    menu.addSubMenu ("Limiter mode", choiceMenu (*this, shown, PLUGIN_PARAM_INT_LIMITER_MODE, true));
}

void LoudnessGuiTab::triggerDynamicsPopupMenu (juce::Component* target)
{
    auto menu = buildDynamicsPopupMenu();
    showPopupMenu (menu, target);
}
