// The popup menus of the settings tab on a real editor and engine, walked unattended: the
// visualizer, snapshot and dynamics menus built, their items read and their actions run as a
// choice would run them; the right click that opens the visualizer menu; the snapshot import and
// export failures that end in an alert.

#include "gui/editor/LoudnessGuiStandard.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInstalledReference.h"
#include "engine/LoudnessSnapshotFiles.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "MouseEvents.h"
#include "ReviewImages.h"
#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <unistd.h>
#include <vector>

namespace
{
// What a menu item shows and does, with its sub-menu's items.
struct Entry
{
    // find compares this exactly and case-sensitively, so an item's wording is part of what the
    // tests check.
    juce::String text;
    bool enabled = false;
    bool ticked = false;
    bool separator = false;
    // A copy of the item's callable, held by value, so a test can run it after the PopupMenu it
    // came from is gone. Empty for an item that has no action.
    std::function<void()> action;
    // The sub-menu's items in menu order, or empty where the item opens no sub-menu.
    std::vector<Entry> items;
};

// Flattens a menu into plain values. The iterator stays on one level, so each sub-menu is walked
// by the recursive call and lands in its parent's items. The result shows ticks and enabling as
// they were when the menu was built; later changes in the engine do not reach it.
std::vector<Entry> walk (const juce::PopupMenu& menu)
{
    std::vector<Entry> entries;
    juce::PopupMenu::MenuItemIterator it (menu);
    while (it.next())
    {
        const auto& item = it.getItem();
        // Aggregate initialisation goes by position, so this list must keep the order of Entry's
        // fields: enabled, ticked and separator are all bool, and a swap would compile without
        // complaint.
        Entry entry { item.text, item.isEnabled, item.isTicked, item.isSeparator, item.action, {} };
        if (item.subMenu != nullptr)
            entry.items = walk (*item.subMenu);
        entries.push_back (std::move (entry));
    }
    return entries;
}

// The items' texts in menu order, with "---" for a separator, so that one comparison checks
// wording, order and the place of separators together.
juce::StringArray texts (const std::vector<Entry>& entries)
{
    juce::StringArray result;
    for (const auto& entry : entries)
        result.add (entry.separator ? juce::String ("---") : entry.text);
    return result;
}

// Returns the first item on this level with exactly that text; sub-menus are not searched. The
// reference points into entries, so a result taken from a temporary list has to be used or copied
// within the same statement, as in "auto sub = find (visualizerMenu(), ...).items".
const Entry& find (const std::vector<Entry>& entries, const juce::String& text)
{
    for (const auto& entry : entries)
        if (entry.text == text)
            return entry;
    ADD_FAILURE() << "no item " << text;
    // A miss is reported as a non-fatal failure, and the caller still needs something to refer to:
    // a static blank Entry outlives the call, with no action, no items and both flags false.
    static const Entry none;
    return none;
}

// Runs an item's action directly, without showing a menu. The enabled flag is not looked at, so a
// test that cares about it must check it separately.
void choose (const std::vector<Entry>& entries, const juce::String& text)
{
    const auto& entry = find (entries, text);
    // Also stops after a miss in find, whose blank Entry has an empty action; calling an empty
    // std::function would throw. The assertion leaves choose, not the test that called it, so the
    // test's later lines still run.
    ASSERT_TRUE (entry.action) << text << " has no action";
    entry.action();
}

// The ticked items' texts.
juce::StringArray ticked (const std::vector<Entry>& entries)
{
    juce::StringArray result;
    for (const auto& entry : entries)
        if (entry.ticked)
            result.add (entry.text);
    return result;
}

// The foremost modal component if it is an alert. Null when nothing is modal, and also when
// something else is, such as an open popup menu, because the cast then fails.
juce::AlertWindow* currentAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// The framework describes an alert as its title, ". ", its message.
juce::String alertText (juce::AlertWindow& alert)
{
    return alert.getDescription();
}

// Ends alerts from the front backwards: once one has left its modal state, the next lookup finds
// the one behind it, until none is left.
void closeAlerts()
{
    while (auto* alert = currentAlert())
        alert->exitModalState (0);
    // Leaving the modal state is finished asynchronously, so 20 ms of message loop let the
    // callbacks and the removal of the windows happen before the caller goes on.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// An editor on a prepared processor, as the program (or the plug-in) shows it.
struct MenuEditor
{
    // The processor member already exists when this body runs; the standalone setting is in place
    // before prepareToPlay and before the editor is created. The calls depend on each other in
    // this order: the gui pointer is taken from the editor, and the editor from the processor.
    explicit MenuEditor (bool standaloneProgram)
    {
        setPluginRunsStandalone (standaloneProgram);
        processor.prepareToPlay (48000.0, 512);
        // createEditor hands over ownership of a base-class pointer. The static_cast does not
        // check the type, so it relies on this processor creating a LoudnessAudioProcessorEditor.
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        gui = &editor->getGui()->getStandard();
    }

    // Takes things down from the outside in: menus and alerts first, while the components they
    // belong to are alive, then the editor, then a short message loop for work still queued. The
    // standalone setting is not part of this object, so it is put back to false for the next test.
    ~MenuEditor()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        closeAlerts();
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        setPluginRunsStandalone (false);
    }

    // Borrowed from the processor, so the reference must not be kept beyond this object.
    Loudness& engine() { return *processor.getLoudness(); }
    // Builds a new menu at each call, so a test calls it again after a change to see the new ticks
    // and enabling. The same holds for the two below.
    std::vector<Entry> visualizerMenu() { return walk (gui->buildVisualizerPopupMenu()); }
    std::vector<Entry> snapshotsMenu() { return walk (gui->buildSnapshotsPopupMenu()); }
    std::vector<Entry> dynamicsMenu() { return walk (gui->buildDynamicsPopupMenu()); }

    // The qualified name picks LoudnessOptimizationState's own function, whatever the engine's
    // class may declare under the same name.
    void setState (int state) { engine().LoudnessOptimizationState::setOptimizationState (state); }

    // Sets the name alone and loads no audio, which is enough for the dynamics menu to list and
    // enable its reference items. An empty name stands for no reference.
    void setReferenceName (const juce::String& name)
    {
        // The timeline mutex comes first and the histogram mutex second. The lock_guard holds the
        // shared_mutex exclusively, so readers are kept out while the string is replaced.
        const std::lock_guard<std::shared_mutex> timelineLock (engine().getTimelineMutex());
        const std::lock_guard<LoudnessHistogramMutex> histogramLock (engine().getHistogramMutex());
        engine().getReference().referenceName = name;
    }

    // Declared before the editor, so that it is destroyed after it: the editor was made by this
    // processor and must go first.
    LoudnessAudioProcessor processor { "ZELTest" };
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    // Points into the editor and is valid for as long as the editor lives.
    LoudnessGuiStandard* gui = nullptr;
};

// Deriving from MenuEditor lets a test body call engine(), the menu builders and gui directly.
// Each TEST_F gets an instance of its own, so nothing set on the engine carries over to the next
// test.
struct MenuFixture : testing::Test, MenuEditor
{
    MenuFixture() : MenuEditor (true) {}
};

// The plug-in counterpart, needed where the menu differs from the program's, as with "Show
// companion".
struct PlugInMenuFixture : testing::Test, MenuEditor
{
    PlugInMenuFixture() : MenuEditor (false) {}
};

// One row per panel in the order source, target, output; the column is the parameter's value. For
// example, row 1, column 3 is "Target over Source", so a target mode of 3 must tick that item.
const juce::StringArray layoutItems[] {
    { "None", "Auto", "Source only", "Source over Target", "Source over Output" },
    { "None", "Auto", "Target only", "Target over Source", "Target over Output" },
    { "None", "Auto", "Output only", "Output over Source", "Output over Target" },
};
// In the same panel order as layoutItems, so that one index p serves the names, the texts and the
// parameters.
constexpr int layoutParameters[] { PLUGIN_PARAM_INT_LAYOUT_SOURCE_MODE, PLUGIN_PARAM_INT_LAYOUT_TARGET_MODE,
                                   PLUGIN_PARAM_INT_LAYOUT_OUTPUT_MODE };
} // namespace

//==================================================================================================
// Visualizer menu

TEST (LoudnessGuiTabVisualizerMenu, ItemsFollowTheRasterTypeAndTheDeliverable)
{
    // In the order the menu lists them; the items that depend on the raster type follow, and "Show
    // param context" closes the list.
    const juce::StringArray always { "Source panel", "Target panel", "Output panel", "Show thresholds",
                                     "Show peak meter", "Show axis labels", "Show axis lines" };

    for (const bool standalone : { true, false })
    {
        // Lives for one pass of the outer loop, so its destructor has put the standalone setting
        // back before the next editor is built.
        MenuEditor fixture (standalone);
        for (int rasterType = 0; rasterType <= 6; ++rasterType)
        {
            SCOPED_TRACE (juce::String (standalone ? "program" : "plug-in") + ", rasterType " + juce::String (rasterType));
            fixture.engine().setIntChecked (PLUGIN_PARAM_INT_RASTER_TYPE, rasterType, false);

            auto expected = always;
            // Raster types 0 to 2 give the 7 constant items and "Show param context", 8 in all.
            // From 3 on the two history items join: 10 in the program, and 11 in the plug-in,
            // which adds "Show companion".
            if (rasterType >= 3)
            {
                expected.addArray ({ "Show history peak", "Reset history peak" });
                if (! standalone)
                    expected.add ("Show companion");
            }
            expected.add ("Show param context");

            const auto menu = fixture.visualizerMenu();
            EXPECT_EQ (texts (menu), expected);
            // An item with a sub-menu has to be enabled, or its choices could not be reached.
            for (const auto& entry : menu)
                if (! entry.items.empty())
                    EXPECT_TRUE (entry.enabled) << entry.text;
        }
    }
}

// Covers each panel's sub-menu: the texts in value order, one tick at the current value, and
// choices that write their own value whatever was stored before.
TEST_F (MenuFixture, ALayoutSubMenuTicksItsValueAndAChoiceRepairsAStrayOne)
{
    const char* panels[] { "Source panel", "Target panel", "Output panel" };

    for (int p = 0; p < 3; ++p)
    {
        SCOPED_TRACE (panels[p]);
        const int index = layoutParameters[p];

        // Value 3 must tick column 3, which for the source panel is "Source over Target".
        engine().setIntChecked (index, 3, false);
        auto sub = find (visualizerMenu(), panels[p]).items;
        EXPECT_EQ (texts (sub), layoutItems[p]);
        EXPECT_EQ (ticked (sub), juce::StringArray (layoutItems[p][3]));

        // A value outside 0 to 4 ticks nothing (the store keeps its values in range, so such a
        // value can only be what the store holds after clamping); a choice sets the item's value.
        engine().setInt (index, 7, false);
        // Reads back what the store made of the 7, so the expected tick follows from the stored
        // value and the test does not depend on how it is brought into range.
        const int stored = engine().getInt (index);
        sub = find (visualizerMenu(), panels[p]).items;
        if (stored >= 0 && stored <= 4)
            EXPECT_EQ (ticked (sub), juce::StringArray (layoutItems[p][stored]));
        else
            EXPECT_TRUE (ticked (sub).isEmpty());
        // Both choices come from the same list, read before either ran. Going to 0 and then to 4
        // shows that an action writes its item's fixed value and does not depend on the tick it
        // was built with.
        choose (sub, layoutItems[p][0]);
        EXPECT_EQ (engine().getInt (index), 0);
        choose (sub, layoutItems[p][4]);
        EXPECT_EQ (engine().getInt (index), 4);
        EXPECT_EQ (ticked (find (visualizerMenu(), panels[p]).items), juce::StringArray (layoutItems[p][4]));
    }
}

// Runs on the plug-in with raster type 5, because "Show companion" is listed there from raster
// type 3 on and missing in the program.
TEST_F (PlugInMenuFixture, TheShowTogglesTickTheirSwitchAndInvertIt)
{
    struct Toggle
    {
        const char* text;
        int index;
    };
    const Toggle toggles[] {
        { "Show thresholds", PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS },   { "Show peak meter", PLUGIN_PARAM_BOOL_SHOW_PEAK_METER },
        { "Show axis labels", PLUGIN_PARAM_BOOL_SHOW_AXIS },        { "Show axis lines", PLUGIN_PARAM_BOOL_SHOW_AXIS_LINES },
        { "Show companion", PLUGIN_PARAM_BOOL_SHOW_COMPANION },     { "Show param context", PLUGIN_PARAM_BOOL_SHOW_PARAM_CONTEXT },
    };
    engine().setIntChecked (PLUGIN_PARAM_INT_RASTER_TYPE, 5, false);

    for (const auto& toggle : toggles)
    {
        SCOPED_TRACE (toggle.text);
        // Starting from both values checks both directions, so an action that just switched on, or
        // just off, would fail in one of the rounds.
        for (const bool before : { false, true })
        {
            engine().setBool (toggle.index, before, false);
            // Built after the switch was set, since the tick is fixed when the menu is built.
            const auto menu = visualizerMenu();
            EXPECT_EQ (find (menu, toggle.text).ticked, before);
            choose (menu, toggle.text);
            EXPECT_EQ (engine().getBool (toggle.index), ! before);
        }
    }
}

// The two menus treat a stale menu differently, and both behaviours are pinned here: a switch
// changed between building the menu and choosing the item.
TEST_F (MenuFixture, AToggleChosenAfterAChangeBehindTheOpenMenuInvertsTheNewValue)
{
    // The visualizer menu reads the switch at the click...
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, false, false);
    const auto menu = visualizerMenu();
    ASSERT_FALSE (find (menu, "Show thresholds").ticked);
    // The menu still shows false while the engine now holds true. Inverting at the click gives
    // false; writing the inverse of the shown value would give true.
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS, true, false);
    choose (menu, "Show thresholds");
    EXPECT_FALSE (engine().getBool (PLUGIN_PARAM_BOOL_SHOW_THRESHOLDS));

    // ... the snapshot menu writes the inverse of what it showed at opening.
    engine().setSnapshotFill (2, false);
    const auto snapshots = find (snapshotsMenu(), "Snapshot: Target").items;
    ASSERT_FALSE (find (snapshots, "Fill snapshot").ticked);
    // Shown as false, so the action writes true, and the value stays true. Inverting at the click
    // would have given false.
    engine().setSnapshotFill (2, true);
    choose (snapshots, "Fill snapshot");
    EXPECT_TRUE (engine().getSnapshotFill (2));
}

// The reset item is disabled, not left out, while the peak is hidden. Both the reset and switching
// the display on must bring the held extremes back to their starting values.
TEST_F (MenuFixture, ResetHistoryPeakNeedsTheShownPeakAndShowingItStartsThePeaksAgain)
{
    engine().setIntChecked (PLUGIN_PARAM_INT_RASTER_TYPE, 3, false);
    // These three lambdas each hold the histogram mutex for their own access and release it on
    // return, so the menu actions run between them without this thread holding the lock.
    const auto record = [this]
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine().getHistogramMutex());
        return engine().getHistory().recordMaximum (0, LOUDNESS_TYPE_MOMENTARY, 0, false);
    };
    const auto hold = [this]
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine().getHistogramMutex());
        auto& history = engine().getHistory();
        // Guards the push below. The assertion leaves the lambda alone, so the checks that follow
        // it in the test still run.
        ASSERT_NE (history.getRecord (0, LOUDNESS_TYPE_MOMENTARY), nullptr);
        history.getRecord (0, LOUDNESS_TYPE_MOMENTARY)->push (0, -12.0f);
        history.getAlternateRecord (3)->push (0, -3.0f);
    };
    const auto cleared = [this]
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine().getHistogramMutex());
        const auto& history = engine().getHistory();
        // A cleared maximum is minus infinity and a cleared minimum plus infinity, so that the
        // first value to arrive replaces either.
        return history.recordMaximum (0, LOUDNESS_TYPE_MOMENTARY, 0, false) == -std::numeric_limits<float>::infinity()
               && history.recordMinimum (0, LOUDNESS_TYPE_MOMENTARY, 0, false) == std::numeric_limits<float>::infinity()
               && history.recordMaximum (0, LOUDNESS_TYPE_MOMENTARY, 3, true) == -std::numeric_limits<float>::infinity();
    };

    engine().setShowHistoryPeak (false);
    auto menu = visualizerMenu();
    EXPECT_FALSE (find (menu, "Reset history peak").enabled);
    EXPECT_FALSE (find (menu, "Reset history peak").ticked);

    // Showing the peak clears what was held.
    hold();
    // Proves that something was held before the choice; without it the check for cleared records
    // could pass on records that were empty all along.
    ASSERT_EQ (record(), -12.0f);
    choose (menu, "Show history peak");
    EXPECT_TRUE (engine().getShowHistoryPeak());
    EXPECT_TRUE (cleared());

    menu = visualizerMenu();
    EXPECT_TRUE (find (menu, "Reset history peak").enabled);
    // Filled again, because showing the peak has just cleared the records and the reset would
    // otherwise have nothing to prove.
    hold();
    choose (menu, "Reset history peak");
    EXPECT_TRUE (cleared());
    // The reset clears the values and leaves the display switched on.
    EXPECT_TRUE (engine().getShowHistoryPeak());
}

// Pins the clickable area as half-open: the left and top edges belong to it, the right and bottom
// edges do not. It also covers who reports the click, and with which button.
TEST_F (MenuFixture, ARightClickInsideTheRoundedVisualRectOpensTheMenuAtTheMouse)
{
    auto& visualization = *gui->getVisualization();
    // Rounded edges: left 10, right 111, top 21, bottom 71. Set again before every click: the
    // page refresh the message loop runs frames the plot anew.
    const auto placeThePlot = [&visualization]
    {
        visualization.setBounds (0, 0, 400, 300);
        // The second point is a size. Left is 10.4, rounded to 10; right is 10.4 + 100.2 = 110.6,
        // rounded to 111; top is 20.6, rounded to 21; bottom is 20.6 + 50.5 = 71.1, rounded to 71.
        // Hence x = 110 opens the menu and x = 111 does not.
        visualization.setVisualRect ({ 10.4f, 20.6f }, { 100.2f, 50.5f });
    };

    struct Click
    {
        const char* what;
        juce::Component* on;
        // Given in the visualisation's pixels, whichever component reports the click.
        juce::Point<float> at;
        juce::ModifierKeys mods;
        bool opens;
    };
    const auto right = juce::ModifierKeys::rightButtonModifier;
    const Click clicks[] {
        { "left edge", &visualization, { 10, 40 }, right, true },
        { "top edge", &visualization, { 50, 21 }, right, true },
        { "inside the right edge", &visualization, { 110, 40 }, right, true },
        { "right edge", &visualization, { 111, 40 }, right, false },
        { "inside the bottom edge", &visualization, { 50, 70 }, right, true },
        { "bottom edge", &visualization, { 50, 71 }, right, false },
        { "margin", &visualization, { 9, 40 }, right, false },
        { "left button", &visualization, { 50, 40 }, juce::ModifierKeys::leftButtonModifier, false },
        { "threshold overlay", &visualization.getOverlay(), { 50, 40 }, right, true },
        { "peak meter", &visualization.getMeter(), { 1, 1 }, right, false },
    };

    for (const auto& click : clicks)
    {
        SCOPED_TRACE (click.what);
        // A dismissed menu's window goes once the message loop ran.
        juce::PopupMenu::dismissAllActiveMenus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        // After the message loop and directly before the click, so that no page refresh can come
        // between them.
        placeThePlot();
        // The overlay and the meter report positions in their own pixels.
        const auto at = click.on == &visualization ? click.at
                                                   : click.on->getLocalPoint (&visualization, click.at);
        // Hands the event to the tab's own handler, with the clicked component as its source, so
        // no window or real mouse is needed.
        gui->mouseDown (mouseEventAt (*click.on, at, click.mods));
        // The call returns whether a menu was open, so it both answers the question and closes the
        // menu.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), click.opens);
    }
}

TEST_F (MenuFixture, AShownMenuIsAChildOfTheTabInTheThemeAndAChoiceRunsItsAction)
{
    engine().setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS, false, false);
    gui->triggerVisualizerPopupMenu (nullptr);

    // The menu's window is the tab's child, drawn with the look-and-feel of key 1.
    juce::Component* window = nullptr;
    // An open menu's window is in the modal state. Passing false asks whether the child is modal
    // at all, not whether it is the foremost modal component.
    for (auto* child : gui->getChildren())
        if (child->isCurrentlyModal (false))
            window = child;
    ASSERT_NE (window, nullptr);
    // Compares addresses: it must be the manager's own object, not an equal-looking one.
    EXPECT_EQ (&window->getLookAndFeel(), &engine().getLookAndFeelManager().getLookAndFeel (1));
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    // Lets the dismissed window go before the options are looked at.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    // With a target, the menu opens inside the page around it.
    auto& button = gui->findOrCreateButton ("menuTarget", "");
    const auto options = gui->getPopupMenuOptions (&button);
    EXPECT_EQ (options.getTargetComponent(), &button);
    EXPECT_EQ (options.getParentComponent(), gui);
    // Without a target the menu keeps the tab as its parent; just the target component is null.
    EXPECT_EQ (gui->getPopupMenuOptions (nullptr).getParentComponent(), gui);
    EXPECT_EQ (gui->getPopupMenuOptions (nullptr).getTargetComponent(), nullptr);
}

//==================================================================================================
// Snapshot menu

TEST_F (MenuFixture, TheSnapshotMenuOffersEachPanelsItemsAndACopyArmsAnEmptyTarget)
{
    // Built before any snapshot is stored here, so the copy chosen from it further down has to
    // read the source at the click.
    const auto menu = snapshotsMenu();
    EXPECT_EQ (texts (menu), juce::StringArray ({ "Snapshot: Source", "Snapshot: Target", "Snapshot: Output" }));

    const juce::StringArray common { "Fill snapshot", "Show snapshot" };
    // Row p lists the two panels other than p, in the order source, target, output.
    const juce::StringArray copies[] { { "Copy snapshot to target", "Copy snapshot to output" },
                                       { "Copy snapshot to source", "Copy snapshot to output" },
                                       { "Copy snapshot to source", "Copy snapshot to target" } };
    for (int p = 0; p < 3; ++p)
    {
        SCOPED_TRACE (menu[static_cast<size_t> (p)].text);
        juce::StringArray expected ("Save snapshot");
        expected.addArray (common);
        expected.addArray (copies[p]);
        expected.addArray ({ "---", "Import snapshot ...", "Export snapshot ..." });
        EXPECT_EQ (texts (menu[static_cast<size_t> (p)].items), expected);
        for (const auto& entry : menu[static_cast<size_t> (p)].items)
            EXPECT_TRUE (entry.separator || entry.enabled) << entry.text;
    }

    // The source holds a snapshot; the target none.
    const int channels = engine().getSrcChannelCount();
    ASSERT_GT (channels, 0);
    // The same value in every bucket, so that reading any one of them back, here 4000, shows
    // whether the data arrived.
    const std::vector<std::int32_t> bins (9002, 7);
    {
        const std::lock_guard<std::mutex> lock (engine().getSnapshotMutex());
        engine().getSnapshots().setChannelBuckets (0, 0, 9002, bins.data(), true);
    }
    // The target has to start switched off, or the check after the copy would prove nothing.
    ASSERT_FALSE (engine().getSnapshotEnable (2));

    choose (find (menu, "Snapshot: Source").items, "Copy snapshot to target");
    EXPECT_TRUE (engine().getSnapshotEnable (2));
    {
        const std::lock_guard<std::mutex> lock (engine().getSnapshotMutex());
        const auto* copy = engine().getSnapshots().getSnapshot (2, 0);
        ASSERT_NE (copy, nullptr);
        EXPECT_EQ (copy[4000], 7);
    }
    // The first item changes its text with the panel's state, so it is read by position from a
    // newly built menu.
    EXPECT_EQ (find (snapshotsMenu(), "Snapshot: Target").items.front().text, "Clear snapshot");

    // "Clear snapshot" switches it off again, and the next opening offers "Save snapshot".
    choose (find (snapshotsMenu(), "Snapshot: Target").items, "Clear snapshot");
    EXPECT_FALSE (engine().getSnapshotEnable (2));
    EXPECT_EQ (find (snapshotsMenu(), "Snapshot: Target").items.front().text, "Save snapshot");
}

// Calls the functions that receive the chosen file directly, so no file dialog opens. Each failure
// must leave the switch and the held snapshot as they were and raise an alert, which is closed
// before the next step so that one alert cannot be taken for another.
TEST_F (MenuFixture, AFailedSnapshotImportOrExportChangesNothingAndNamesTheFileInAnAlert)
{
    const ScopedTempFolder folder { "snapshot-alerts" };
    const std::vector<std::int32_t> bins (9002, 5);
    engine().setSnapshotEnable (2, false);
    // True while panel 2 still holds the data put there below; any replacement or removal of it
    // shows in bucket 100.
    const auto held = [this]
    {
        const std::lock_guard<std::mutex> lock (engine().getSnapshotMutex());
        const auto* snapshot = engine().getSnapshots().getSnapshot (2, 0);
        return snapshot != nullptr && snapshot[100] == 5;
    };
    // Switching the panel off drops its snapshot: put one back with the switch off.
    {
        const std::lock_guard<std::mutex> lock (engine().getSnapshotMutex());
        engine().getSnapshots().setChannelBuckets (2, 0, 9002, bins.data(), true);
    }
    ASSERT_TRUE (held());

    // A good export, cut in the middle of its data.
    const auto good = folder.file ("good.xml");
    // The export works from the held snapshot although the panel is switched off.
    ASSERT_TRUE (engine().exportSnapshotFile (2, good));
    const auto text = good.loadFileAsString();
    const auto truncated = folder.file ("truncated.xml");
    // Half of the text leaves the root element unclosed, so the file exists and can be read but
    // does not parse.
    ASSERT_TRUE (truncated.replaceWithText (text.substring (0, text.length() / 2)));

    LoudnessSnapshotFiles::importChosen (engine(), 2, truncated);
    // Off and still holding its old data: a failed import may neither arm the panel nor drop what
    // it had.
    EXPECT_FALSE (engine().getSnapshotEnable (2));
    EXPECT_TRUE (held());
    auto* alert = currentAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_TRUE (alertText (*alert).contains (truncated.getFullPathName())) << alertText (*alert);
    EXPECT_TRUE (alertText (*alert).contains ("not complete XML")) << alertText (*alert);
    EXPECT_EQ (&alert->getLookAndFeel(), &engine().getLookAndFeelManager().getLookAndFeel (1));
    closeAlerts();

    // A cancelled chooser (no file) does nothing at all.
    LoudnessSnapshotFiles::importChosen (engine(), 2, juce::File());
    EXPECT_EQ (currentAlert(), nullptr);

    // Exports that cannot be written: below a file, and into a folder without write permission
    // (root writes there anyway, so that case needs an ordinary user).
    const auto plain = folder.file ("plain.txt");
    // An ordinary file, so a path below it cannot be created, whoever runs the test.
    ASSERT_TRUE (plain.replaceWithText ("x"));
    const auto locked = folder.file ("locked");
    ASSERT_TRUE (locked.createDirectory());
    ASSERT_TRUE (locked.setReadOnly (true));
    std::vector<juce::File> targets { plain.getChildFile ("snapshot.xml") };
    if (geteuid() != 0)
        targets.push_back (locked.getChildFile ("snapshot.xml"));

    for (const auto& target : targets)
    {
        SCOPED_TRACE (target.getFullPathName());
        LoudnessSnapshotFiles::exportChosen (engine(), 2, target);
        // No partly written file may be left behind either.
        EXPECT_FALSE (target.exists());
        alert = currentAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_TRUE (alertText (*alert).contains (target.getFullPathName())) << alertText (*alert);
        closeAlerts();
    }
    locked.setReadOnly (false);

    // A panel without a snapshot has nothing to export, and says so.
    LoudnessSnapshotFiles::exportChosen (engine(), 0, folder.file ("empty.xml"));
    alert = currentAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_TRUE (alertText (*alert).contains ("no snapshot")) << alertText (*alert);
    // The check for a snapshot has to come before the file is created.
    EXPECT_FALSE (folder.file ("empty.xml").exists());
    closeAlerts();

    // The sound file imports, and only then switches the panel on.
    LoudnessSnapshotFiles::importChosen (engine(), 3, good);
    // The file was exported from panel 2 and goes into panel 3, so a snapshot file is not tied to
    // the panel it came from.
    EXPECT_EQ (currentAlert(), nullptr);
    EXPECT_TRUE (engine().getSnapshotEnable (3));
}

//==================================================================================================
// Dynamics menu

TEST_F (MenuFixture, TheDynamicsMenuEnablesByStateTypeAndReference)
{
    struct Case
    {
        int state;
        int loudnessType;
        bool reference;
        // The expected enabling of "Load reference file ...", "Clear reference file" and the items
        // of "IIR contour type".
        bool load, clear, contour;
    };
    // All combinations of three states, two loudness types and a reference or none. Loading needs
    // state 3; clearing needs state 3 and a reference; the contour needs state 0 and a type other
    // than RMS. State 5 enables none of them.
    const Case cases[] {
        { 0, LOUDNESS_TYPE_MOMENTARY, false, false, false, true },
        { 0, LOUDNESS_TYPE_MOMENTARY, true, false, false, true },
        { 0, LOUDNESS_TYPE_RMS, false, false, false, false },
        { 0, LOUDNESS_TYPE_RMS, true, false, false, false },
        { 3, LOUDNESS_TYPE_MOMENTARY, false, true, false, false },
        { 3, LOUDNESS_TYPE_MOMENTARY, true, true, true, false },
        { 3, LOUDNESS_TYPE_RMS, false, true, false, false },
        { 3, LOUDNESS_TYPE_RMS, true, true, true, false },
        { 5, LOUDNESS_TYPE_MOMENTARY, false, false, false, false },
        { 5, LOUDNESS_TYPE_MOMENTARY, true, false, false, false },
        { 5, LOUDNESS_TYPE_RMS, false, false, false, false },
        { 5, LOUDNESS_TYPE_RMS, true, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("state " + juce::String (c.state) + ", type " + juce::String (c.loudnessType)
                      + (c.reference ? ", reference" : ""));
        engine().setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, c.loudnessType, false);
        setReferenceName (c.reference ? "pink.wav" : "");
        setState (c.state);

        // Kept in a named variable because the references taken below point into it.
        const auto menu = dynamicsMenu();
        EXPECT_EQ (texts (menu), juce::StringArray ({ "Distribution type", "Distribution range type", "Reference distribution",
                                                      "Ballistics type", "IIR contour type", "Low level type", "Limiter mode" }));

        const auto& reference = find (menu, "Reference distribution").items;
        // With a reference the sub-menu begins with its name and a separator; without one both are
        // missing, not blank.
        auto expected = c.reference ? juce::StringArray ({ "Current: pink.wav", "---" }) : juce::StringArray();
        expected.addArray ({ "Load reference file ...", "Clear reference file" });
        EXPECT_EQ (texts (reference), expected);
        // The line with the name is there to be read, so it cannot be chosen.
        if (c.reference)
            EXPECT_FALSE (reference.front().enabled);
        EXPECT_EQ (find (reference, "Load reference file ...").enabled, c.load);
        EXPECT_EQ (find (reference, "Clear reference file").enabled, c.clear);

        const auto& contour = find (menu, "IIR contour type").items;
        EXPECT_EQ (texts (contour), juce::StringArray ({ "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting" }));
        // The contour items stay listed in every case and are enabled or disabled together.
        for (const auto& item : contour)
            EXPECT_EQ (item.enabled, c.contour) << item.text;
    }
    setState (0);
}

TEST_F (MenuFixture, TheDynamicsChoicesTickTheirValueAndSetIt)
{
    struct SubMenu
    {
        const char* name;
        int index;
        // In value order: an item's position is the parameter value it sets.
        juce::StringArray items;
    };
    const SubMenu subMenus[] {
        { "Distribution type", PLUGIN_PARAM_INT_DISTRIBUTION_TYPE,
          { "Uniform distribution", "Normal distribution", "Reference distribution", "Source distribution" } },
        { "Distribution range type", PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, { "Min/Max", "Loudness/Range" } },
        { "Ballistics type", PLUGIN_PARAM_INT_BALLISTICS_TYPE,
          { "Natural: dithered", "Natural: direct", "Inertial: dithered", "Inertial: direct" } },
        { "IIR contour type", PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, { "K-weighting", "ECMA-418", "ITU-R 468", "A-Weighting", "C-Weighting" } },
        { "Low level type", PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3,
          { "Low-Level Makeup", "Low-Level Hold", "Low-Level Bypass", "Low-Level Gate" } },
        { "Limiter mode", PLUGIN_PARAM_INT_LIMITER_MODE, { "Limiter: Disabled", "Limiter: True Peak", "Limiter: Peak" } },
    };

    for (const auto& sub : subMenus)
    {
        SCOPED_TRACE (sub.name);
        // The highest value a sub-menu offers: 4 for the five contours, 2 for the three limiter
        // modes.
        const auto last = sub.items.size() - 1;
        // Starts from 0, so that choosing the last item is a real change and the first tick has a
        // known place.
        engine().setIntChecked (sub.index, 0, false);
        auto items = find (dynamicsMenu(), sub.name).items;
        EXPECT_EQ (texts (items), sub.items);
        EXPECT_EQ (ticked (items), juce::StringArray (sub.items[0]));

        choose (items, sub.items[last]);
        EXPECT_EQ (engine().getInt (sub.index), last);
        // Comparing the whole list of ticks also shows that the old tick has gone.
        EXPECT_EQ (ticked (find (dynamicsMenu(), sub.name).items), juce::StringArray (sub.items[last]));
    }
}

TEST_F (MenuFixture, ClearReferenceFileEmptiesTheReferenceAndAsksForARefresh)
{
    // Counts the engine's requests. It is a local object registered by address, so it must be
    // removed from the engine before the test returns.
    struct RefreshCounter : LoudnessListener
    {
        void refreshRequested() override { ++count; }
        int count = 0;
    } refreshes;
    engine().addListener (&refreshes);

    setReferenceName ("pink.wav");
    // State 3 with a reference is the combination in which the menu enables "Clear reference
    // file".
    setState (3);
    choose (find (dynamicsMenu(), "Reference distribution").items, "Clear reference file");

    EXPECT_TRUE (LoudnessInstalledReference::name (engine()).isEmpty());
    // At least one request is asked for; the exact number is left open.
    EXPECT_GE (refreshes.count, 1);
    EXPECT_EQ (texts (find (dynamicsMenu(), "Reference distribution").items),
               juce::StringArray ({ "Load reference file ...", "Clear reference file" }));

    // Reached even if choose fails, since its assertion returns from choose alone.
    engine().removeListener (&refreshes);
    setState (0);
}

//==================================================================================================
// In a window

TEST (LoudnessGuiTabMenusWindow, ARightClickOverThePlotOpensTheThemedVisualizerMenuAtTheMouse)
{
    // The test needs a real window and mouse pointer, so it is skipped, not failed, where no
    // display is set.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    setPluginRunsStandalone (true);
    {
        // The inner block ends the lives of the editor and then the processor before the
        // standalone setting is put back below.
        LoudnessAudioProcessor processor { "ZELTest" };
        processor.prepareToPlay (48000.0, 512);
        std::unique_ptr<LoudnessAudioProcessorEditor> editor (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        // Gives the editor a native window of its own; without one nothing in it would count as
        // showing.
        editor->addToDesktop (0);
        editor->setVisible (true);
        auto& gui = editor->getGui()->getStandard();
        auto& visualization = *gui.getVisualization();
        processor.getLoudness()->setIntChecked (PLUGIN_PARAM_INT_RASTER_TYPE, 5, false);
        // Time for the window to appear and for queued refreshes to run before the plot is placed
        // by hand.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        // The plot as the page frame will place it: the visualisation over the page, its visual
        // rectangle inside the "Visualization" group.
        visualization.setVisualRect ({ 20.0f, 80.0f }, { 980.0f, 460.0f });
        // Inside the visual rectangle, which spans x from 20 to 1000 and y from 80 to 540.
        const juce::Point<float> click (300.0f, 200.0f);
        // Moves the real pointer to the place of the click, because the menu opens at the mouse
        // and not at the position the event carries.
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (
            visualization.localPointToGlobal (click));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        // Looked at at once: the display's own mouse events may close the menu soon after.
        gui.mouseDown (mouseEventAt (visualization, click, juce::ModifierKeys::rightButtonModifier));

        // The first menu window is the menu itself; a sub-menu may have opened beside it.
        juce::Component* window = nullptr;
        for (auto* child : gui.getChildren())
            if (window == nullptr && child->isCurrentlyModal (false))
                window = child;
        ASSERT_NE (window, nullptr);
        EXPECT_TRUE (window->isShowing());

        // Opened at the mouse, inside the editor.
        const auto menu = editor->getLocalArea (window, window->getLocalBounds());
        // Both the menu's area and the click are turned into the editor's coordinates, so they can
        // be compared with each other and with the editor's bounds.
        const auto mouse = editor->getLocalPoint (&visualization, click).toInt();
        EXPECT_TRUE (editor->getLocalBounds().contains (menu)) << menu.toString();
        // A tolerance of 24 pixels leaves room for a small offset between the pointer and the
        // menu's corner.
        EXPECT_LE (std::abs (menu.getX() - mouse.x), 24) << menu.toString();
        EXPECT_LE (std::abs (menu.getY() - mouse.y), 24) << menu.toString();

        // Drawn in the theme: the menu's background is the themed look-and-feel's.
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        // The picture is written out so that it can be looked at, and its path is printed if the
        // colour check fails.
        const auto folder = reviewImageFolder ("menus");
        folder.createDirectory();
        EXPECT_TRUE (writePng (image, folder.getChildFile ("visualizer-menu.png")));

        // The theme draws the menu's background textured, so its mean lies near the colour.
        auto& themed = processor.getLoudness()->getLookAndFeelManager().getLookAndFeel (1);
        const auto background = themed.findColour (juce::PopupMenu::backgroundColourId);
        // Sums of red, green and blue, divided by the pixel count further down.
        double sum[3] {};
        int total = 0, opaque = 0;
        // Leaves out 2 pixels on each side, so that the menu's edge does not enter the mean. The
        // picture was taken of the whole editor at scale 1, so editor coordinates address its
        // pixels directly.
        for (int y = menu.getY() + 2; y < menu.getBottom() - 2; ++y)
            for (int x = menu.getX() + 2; x < menu.getRight() - 2; ++x, ++total)
            {
                const auto c = image.getPixelAt (x, y);
                // The comparison adds 1 for a fully opaque pixel and 0 otherwise, so opaque equals
                // total just when no pixel is translucent.
                opaque += c.getAlpha() == 255;
                sum[0] += c.getRed();
                sum[1] += c.getGreen();
                sum[2] += c.getBlue();
            }
        // Must hold before the divisions below.
        ASSERT_GT (total, 0);
        EXPECT_EQ (opaque, total);
        // The item texts are part of the mean as well, so each channel may differ from the
        // background colour by up to 40 of 255.
        EXPECT_NEAR (sum[0] / total, background.getRed(), 40.0) << folder.getChildFile ("visualizer-menu.png").getFullPathName();
        EXPECT_NEAR (sum[1] / total, background.getGreen(), 40.0);
        EXPECT_NEAR (sum[2] / total, background.getBlue(), 40.0);

        // Closes the menu and lets its window go while the editor, whose tab is its parent, is
        // still alive.
        juce::PopupMenu::dismissAllActiveMenus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    setPluginRunsStandalone (false);
}
