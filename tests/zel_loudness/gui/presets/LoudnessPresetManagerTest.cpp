// The preset and theme manager windows of a real editor: the rows they show, moving, deleting,
// editing with cancel and commit (with a writer on another thread), saving entries from the
// parameters, and the files: export and import, and what a file that cannot be used gives.

#include "gui/presets/LoudnessPresetManagerHolder.h"

#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/presets/LoudnessPresetBrowser.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/PluginGlobals.h"

#include "AsStandaloneProgram.h"
#include "ReviewImages.h"
#include "ScopedPresetRules.h"
#include "ScopedTempFolder.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

namespace
{
// The cast gives null both when nothing is modal and when the modal component is no alert, so a
// null here does not prove that nothing is open.
juce::AlertWindow* openAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

// Presses the open alert's button of that text and lets the answer arrive.
void press (const juce::String& text)
{
    // A failed ASSERT leaves only this function; the calling test goes on after it.
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr) << "no alert to answer with " << text;
    // Only direct children of the alert are searched, and the text must match exactly.
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
        {
            button->triggerClick();
            // The click arrives as one message and the alert's result as a later one, hence two
            // dispatches. The alert may be deleted by then, so the function returns without
            // touching its children again.
            dispatch();
            dispatch();
            return;
        }
    FAIL() << "no button " << text;
}

// Collects what is logged during its lifetime. JUCE keeps one current logger as a plain pointer,
// so it must be cleared before this object dies; an earlier logger is not put back.
struct LogLines : juce::Logger
{
    LogLines() { juce::Logger::setCurrentLogger (this); }
    ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

// The user's entries after the factory list, as the settings file gives them back: rows 35 to 39.
constexpr const char* testPresets = R"([
    { "name": "A", "user": true, "options": { "version": 2 }, "parametersFloat": { "attackRate": 30 } },
    { "name": "B", "user": true, "options": { "version": 2 }, "parametersFloat": { "attackRate": 40 } },
    { "name": "C", "user": true, "options": { "version": 2 }, "parametersFloat": { "attackRate": 50 } },
    { "name": "D", "user": true, "options": { "version": 2 }, "parametersFloat": { "attackRate": 60 } },
    { "name": "E", "user": true, "options": { "version": 2 }, "parametersFloat": { "attackRate": 70 } }
])";
// A manager row is one less than the list position, because entry 0 is hidden: the 36 factory
// entries fill rows 0 to 34, and "A", at list index 36, is row 35.
constexpr int rowA = 35;

// Runs the manager windows against a real editor and the process-wide preset store. A manager
// reference belongs to its window, and opening the same type again can replace that window, so
// tests take the reference anew from each open.
struct ManagerFixture : testing::Test
{
    void SetUp() override
    {
        // A skip in SetUp leaves out the test body but TearDown still runs, with editor and rules
        // empty; its resets do nothing then.
        if (! hasDisplay())
            GTEST_SKIP() << "the manager is a window: run the tests under xvfb-run";

        rules.emplace();

        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        gui = &editor->getGui()->getStandard();
    }

    void TearDown() override
    {
        // A test that stops at a failed ASSERT can leave its alert open. It is ended here, and the
        // dispatch delivers its result while the editor and manager still exist for the callback
        // to reach.
        if (auto* open = juce::Component::getCurrentlyModalComponent())
            open->exitModalState (0);
        dispatch();
        editor.reset();
        rules.reset();
        // The default preset lives in the shared store, so one saved by a test would otherwise
        // reach the next. An empty var stands for no default.
        store().setDefaultPreset ({});
    }

    static LoudnessPresetStore& store() { return LoudnessPresetStore::instance(); }
    Loudness& engine() { return *processor.getLoudness(); }

    LoudnessPresetManager& open (PresetType type)
    {
        gui->openPresetManager (type);
        return gui->getPresetManager (type)->getManager();
    }

    LoudnessPresetManager& openWith (const char* json)
    {
        const juce::PropertySet none;
        // Starting from the factory list each time lets a loop call this once per case without the
        // user's entries piling up.
        store().loadFromSettings (none);
        // The clone keeps the append away from the array the store may still share through the
        // var.
        auto list = store().getList (PRESET_TYPE_PRESET).clone();
        const auto added = juce::JSON::parse (juce::String (json));
        for (const auto& entry : *added.getArray())
            list.append (entry);
        store().setList (PRESET_TYPE_PRESET, list);
        gui->reloadPresetsCombobox();
        return open (PRESET_TYPE_PRESET);
    }

    // The names of the user's entries, in list order.
    static juce::String names (PresetType type = PRESET_TYPE_PRESET)
    {
        juce::StringArray result;
        // The local var holds on to the array for as long as the loop walks through it.
        const auto list = store().getList (type);
        // Factory entries have no "user" property and fall back to false, so they are left out and
        // an empty result means no user entry is left.
        for (const auto& entry : *list.getArray())
            if (entry.getProperty ("user", false))
                result.add (entry["name"].toString());
        return result.joinIntoString (" ");
    }

    static juce::var stored (const char* name) { return store().findPreset (name); }

    static void select (LoudnessPresetManager& manager, const std::vector<int>& rows)
    {
        auto& list = manager.getList();
        // selectRow() below is told not to deselect the others, so the rows add up; the old
        // selection has to go first. An empty list of rows leaves nothing selected.
        list.deselectAllRows();
        for (const int row : rows)
            list.selectRow (row, true, false);
    }

    static std::vector<int> selection (LoudnessPresetManager& manager)
    {
        std::vector<int> rows;
        for (int i = 0; i < manager.getList().getNumSelectedRows(); ++i)
            rows.push_back (manager.getList().getSelectedRow (i));
        std::sort (rows.begin(), rows.end());
        return rows;
    }

    // The chooser answers at once with file.
    static void answerChoosers (LoudnessPresetManager& manager, const juce::File& file, juce::String* title = nullptr)
    {
        // The replacement calls done before it returns, so an import or export has finished when
        // the manager's call does. It stays in place for later calls and keeps the title pointer,
        // which must outlive them. A title left untouched shows that no chooser was launched.
        manager.launchChooser = [file, title] (const juce::String& t, const juce::String&, bool,
                                               std::function<void (const juce::File&)> done)
        {
            if (title != nullptr)
                *title = t;
            done (file);
        };
    }

    const AsStandaloneProgram program;
    std::optional<ScopedPresetRules> rules;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessGuiStandard* gui = nullptr;
    const ScopedTempFolder folder { "preset-manager" };
};
} // namespace

//==================================================================================================
TEST_F (ManagerFixture, ThePresetManagerHidesFullResetAndEachListTypeHasOneWindow)
{
    auto& presets = open (PRESET_TYPE_PRESET);
    // The store has 36 entries; the first, "Full Reset", is hidden and leaves 35 rows.
    EXPECT_EQ (presets.getNumRows(), 35);
    EXPECT_EQ (presets.getHiddenEntries(), 1);
    EXPECT_EQ (gui->getPresetManager (PRESET_TYPE_PRESET)->getName(), "Preset Manager");

    auto& themes = open (PRESET_TYPE_THEME);
    EXPECT_EQ (themes.getNumRows(), 25);
    EXPECT_EQ (gui->getPresetManager (PRESET_TYPE_THEME)->getName(), "Theme Manager");

    // The header's button opens a new preset window in place of the old one.
    auto* first = gui->getPresetManager (PRESET_TYPE_PRESET);
    // A SafePointer turns null when its component is deleted. Comparing addresses would not do, as
    // the new window could be allocated where the old one was.
    juce::Component::SafePointer<juce::Component> old (first);
    gui->getHeaderButton (LoudnessGuiStandard::presetManagerButton)->triggerClick();
    dispatch();
    EXPECT_EQ (old.getComponent(), nullptr);
    ASSERT_NE (gui->getPresetManager (PRESET_TYPE_PRESET), nullptr);
    // Replacing the preset window must leave the theme window open, since each list type has its
    // own.
    EXPECT_NE (gui->getPresetManager (PRESET_TYPE_THEME), nullptr);

    // The close button hands the window back.
    gui->getPresetManager (PRESET_TYPE_THEME)->closeButtonPressed();
    // The window is checked only after messages have run, so it need not be deleted inside its own
    // button handler.
    dispatch();
    EXPECT_EQ (gui->getPresetManager (PRESET_TYPE_THEME), nullptr);
}

TEST_F (ManagerFixture, TheButtonRowHoldsTheTenBrowsingButtonsOrCancelAndCommit)
{
    auto& manager = openWith (testPresets);
    const auto button = [&manager] (const char* name) { return &manager.findOrCreateButton (name, ""); };

    // Moving up shows the browser's "previous" chevron, which points up.
    auto* browser = gui->getPresetBrowser();
    ASSERT_NE (browser, nullptr);
    // The buttons' text is a single icon glyph, so equal text means the same icon in both places.
    EXPECT_EQ (manager.findOrCreateIconButton ("moveUp", {}, "").getButtonText(), browser->getPreviousButton().getButtonText());
    EXPECT_EQ (manager.findOrCreateIconButton ("moveDown", {}, "").getButtonText(), browser->getNextButton().getButtonText());
    EXPECT_EQ (browser->getPreviousButton().getButtonText(), juce::String::charToString (0xe5ce)) << "the upward chevron";
    EXPECT_FALSE (button ("Cancel")->isVisible());
    EXPECT_TRUE (button ("Load")->isVisible());
    EXPECT_EQ (button ("Save as Default")->getWidth(), 120);
    // The row keeps 8 px free at both ends: "Load" starts at x = 8 and "Factory Reset" ends 8 px
    // before the manager's right edge.
    EXPECT_EQ (button ("Factory Reset")->getRight(), manager.getWidth() - 8) << "the right pair ends at the group's inner edge";
    EXPECT_EQ (button ("Load")->getX(), 8);
    EXPECT_EQ (manager.getList().getBottom(), button ("Load")->getY());

    select (manager, { 1 });
    manager.editSelected();
    EXPECT_TRUE (button ("Cancel")->isVisible());
    EXPECT_TRUE (button ("Commit")->isVisible());
    EXPECT_FALSE (button ("Load")->isVisible());
    // With the list disabled a click cannot select another row while this one is being edited.
    EXPECT_FALSE (manager.getList().isEnabled());
    manager.cancelEdit();
    EXPECT_TRUE (manager.getList().isEnabled());
}

TEST_F (ManagerFixture, MovesShiftSelectedRowsAndABlockAtAnEdgeTradesItsEdgePair)
{
    struct Case
    {
        std::vector<int> rows;
        bool up;
        const char* order;
        std::vector<int> selected;
    };
    // The user's entries are the only rows shown (A in row 0, E in row 4), so both edges are theirs.
    const int a = 0, b = 1, c3 = 2, d = 3, e = 4;
    // A selected row moves by trading places with its neighbour, and one at the edge cannot move
    // itself. For { a, b } up, A stays, then B trades with A: "B A C D E". A was pushed out of its
    // place and is no longer selected, so only row 0 remains. With { a, b, c3 } C then trades with
    // A too, giving "B C A D E" and rows 0 and 1. Downwards the same holds from the bottom: { d, e
    // } gives "E D" with only row 4 selected.
    const Case cases[] {
        { { b, c3 }, true, "B C A D E", { a, b } },
        { { a }, true, "A B C D E", { a } },
        { { a, b }, true, "B A C D E", { a } },
        { { a, b, c3 }, true, "B C A D E", { a, b } },
        { { a, b, d }, true, "B A D C E", { a, c3 } },
        { { e }, false, "A B C D E", { e } },
        { { d, e }, false, "A B C E D", { e } },
        { { a, c3 }, false, "B A D C E", { b, d } },
        { { b, d, e }, false, "A C B E D", { c3, e } },
    };
    for (const auto& c : cases)
    {
        const juce::PropertySet none;
        store().loadFromSettings (none);
        juce::Array<juce::var> entries;
        // The manager hides entry 0 whatever it is. Without "Full Reset" in that place "A" would
        // be hidden and only four rows shown.
        entries.add (store().getList (PRESET_TYPE_PRESET)[0]);
        const auto added = juce::JSON::parse (juce::String (testPresets));
        for (const auto& entry : *added.getArray())
            entries.add (entry);
        store().setList (PRESET_TYPE_PRESET, juce::var (entries));
        gui->reloadPresetsCombobox();
        auto& manager = open (PRESET_TYPE_PRESET);
        ASSERT_EQ (manager.getNumRows(), 5);
        select (manager, c.rows);
        if (c.up)
            manager.moveSelectedUp();
        else
            manager.moveSelectedDown();
        EXPECT_EQ (names(), c.order) << (c.up ? "up" : "down");
        // The selection has to follow the moved entries, so that pressing the button again moves
        // the same ones on.
        EXPECT_EQ (selection (manager), c.selected) << c.order;
    }
}

TEST_F (ManagerFixture, DeletingEveryRowKeepsTheHiddenFirstEntry)
{
    auto& manager = openWith (testPresets);
    std::vector<int> every;
    for (int row = 0; row < manager.getNumRows(); ++row)
        every.push_back (row);
    // All 40 rows are selected, and row 0 stands for list entry 1. Were rows used as list
    // positions without that offset, "Full Reset" would be deleted and "E" kept.
    select (manager, every);
    manager.deleteSelected();
    EXPECT_EQ (names(), "");
    EXPECT_EQ (store().getList (PRESET_TYPE_PRESET)[0]["name"].toString(), "Full Reset");
    EXPECT_EQ (manager.getList().getNumSelectedRows(), 0);
}

TEST_F (ManagerFixture, CancelLeavesTheStoredEntryAndCommitStoresTheChangeAndWritesTheFile)
{
    auto& manager = openWith (testPresets);
    const auto attackRate = [this] { return engine().getFloat (PLUGIN_PARAM_FLOAT_ATTACK_RATE); };

    select (manager, { rowA + 1 }); // B
    manager.editSelected();
    EXPECT_EQ (attackRate(), 40.0f) << "editing loads the entry first";
    engine().setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_RATE, false, nullptr, 45.0f);
    // Long enough for the manager's timer to record the changed value, so the cancel has a
    // recorded edit to throw away.
    dispatch (150);
    manager.cancelEdit();
    EXPECT_FALSE (manager.isEditing());
    const auto floats = stored ("B")["parametersFloat"];
    ASSERT_TRUE (floats.isObject());
    // One property means the edit worked on its own copy. Had the stored entry shared its object
    // with the edited one, it would show 45 and possibly further parameters.
    EXPECT_EQ (floats.getDynamicObject()->getProperties().size(), 1);
    EXPECT_DOUBLE_EQ (static_cast<double> (floats["attackRate"]), 40.0);
    EXPECT_EQ (attackRate(), 40.0f) << "cancel loads the unedited entry again";

    manager.editSelected();
    engine().setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_RATE, false, nullptr, 47.5f);
    // No dispatch comes before the commit, so it has to pick up the last value itself and not
    // depend on the timer having run.
    manager.commitEdit();
    EXPECT_FALSE (manager.isEditing());
    EXPECT_DOUBLE_EQ (static_cast<double> (stored ("B")["parametersFloat"]["attackRate"]), 47.5);

    // The file is read straight after the commit, without a dispatch, so the commit must have
    // written it before returning.
    const auto file = PluginGlobals::shared().file;
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.contains ("47.5")) << "the settings file holds the edited entry";
}

TEST_F (ManagerFixture, AWorkerWritingGainReductionDuringAnEditLeavesTheEntryUntouched)
{
    auto& manager = openWith (testPresets);
    select (manager, { rowA });
    manager.editSelected();
    ASSERT_TRUE (manager.isEditing());
    // The entry is compared as text, so an added, removed or changed property anywhere in it would
    // show.
    const auto before = juce::JSON::toString (manager.getEditedEntry(), true);

    std::atomic<bool> done { false };
    std::thread worker ([this, &done]
    {
        // The value runs from 0 down to -23 and starts over, so each write differs from the one
        // before and none is dropped as unchanged.
        for (int i = 0; i < 20000; ++i)
            engine().setFloatCompared (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, false, nullptr, -static_cast<float> (i % 24));
        done = true;
    });
    // Joining right away would block the message thread and with it the timer, and nothing would
    // be recorded during the writes. No ASSERT stands between start and join, because an early
    // return would destroy a running std::thread and end the program.
    while (! done)
        dispatch (20); // the manager's timer records on this thread meanwhile
    worker.join();
    // One more stretch for the timer, so a recording after the worker's last write is covered too.
    dispatch (150);

    EXPECT_EQ (juce::JSON::toString (manager.getEditedEntry(), true), before);
    manager.commitEdit();
    // The commit must not bring the worker's value in either: gain reduction is an output of the
    // engine, not a setting of the preset.
    EXPECT_FALSE (stored ("A")["parametersFloat"].hasProperty ("gainReduction"));
}

//==================================================================================================
TEST_F (ManagerFixture, ExportedEntriesImportBackAppendedToTheList)
{
    auto& manager = openWith (testPresets);
    const auto file = folder.file ("two.preset");
    juce::String title;
    answerChoosers (manager, file, &title);

    // Rows that are not adjacent, so the export must follow the selection and not a range from
    // first to last.
    select (manager, { rowA + 1, rowA + 3 });
    manager.exportSelected();
    EXPECT_EQ (title, "Select a file to export");
    ASSERT_TRUE (file.existsAsFile());
    const auto written = juce::JSON::parse (file.loadFileAsString());
    ASSERT_EQ (written.size(), 2);
    EXPECT_EQ (written[0]["name"].toString(), "B");
    // The "user" mark has to survive the file, as names() lists only entries that have it.
    EXPECT_TRUE (static_cast<bool> (written[1]["user"]));

    manager.importFile();
    EXPECT_EQ (title, "Select a file to import");
    // Imported entries go to the end even when their names are taken: "B" and "D" are now there
    // twice, and nothing is merged or replaced.
    EXPECT_EQ (names(), "A B C D E B D");
    EXPECT_EQ (openAlert(), nullptr);

    // Nothing selected: no chooser at all.
    title.clear();
    // The manager returns before it asks for a file, so the cleared title stays empty.
    manager.getList().deselectAllRows();
    manager.exportSelected();
    EXPECT_TRUE (title.isEmpty());
}

TEST_F (ManagerFixture, AnUnusableImportFileGivesAnAlertNamingItAndChangesNothing)
{
    struct Case
    {
        const char* name;
        const char* content; // null: no such file
        const char* logged;  // null: no alert
    };
    // An object at the top level is refused like broken text, because a preset file must hold an
    // array. An empty array is valid: it adds nothing and raises no alert.
    const Case cases[] {
        { "object.preset", R"({ "name": "X" })", "Failed to parse JSON data" },
        { "empty.preset", "", "Failed to parse JSON data" },
        { "bad.preset", "[ { name: ", "Failed to parse JSON data" },
        { "missing.preset", nullptr, "does not exist" },
        { "none.preset", "[]", nullptr },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& manager = openWith (testPresets);
        const auto file = folder.file (c.name);
        if (c.content != nullptr)
            ASSERT_TRUE (file.replaceWithText (c.content));
        answerChoosers (manager, file);
        // Made after openWith(), so it holds only the lines of this case's import.
        LogLines log;
        manager.importFile();
        dispatch();

        EXPECT_EQ (names(), "A B C D E");
        if (c.logged == nullptr)
        {
            EXPECT_EQ (openAlert(), nullptr);
            // Without an alert there is nothing to press; press() would fail the test.
            continue;
        }
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Import failed");
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (c.logged)) << log.lines.joinIntoString ("\n");
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (file.getFullPathName()));
        // The alert is modal, so it is closed before the next case opens its manager.
        press ("OK");
    }
}

TEST_F (ManagerFixture, ImportTakesOnlyNamedObjectsAndSaysHowManyItSkipped)
{
    auto& manager = openWith (testPresets);
    const auto file = folder.file ("mixed.preset");
    // Four of the six are skipped: the number 42, the object without a name, the one whose name is
    // a number, and the one whose "parametersInt" is an array instead of an object. Parameter
    // groups may be missing, as in "Also good".
    ASSERT_TRUE (file.replaceWithText (R"([
        { "name": "Good", "user": true, "parametersFloat": { "attackRate": 33 } },
        42,
        { "nameless": true },
        { "name": 7 },
        { "name": "Bad members", "parametersInt": [ 1, 2 ] },
        { "name": "Also good", "user": true }
    ])"));
    answerChoosers (manager, file);
    LogLines log;
    manager.importFile();
    dispatch();

    // A partly usable file still delivers its good entries, in file order. The last two names here
    // are "Good" and "Also good".
    EXPECT_EQ (names(), "A B C D E Good Also good");
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Import incomplete");
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("4 of 6 elements")) << log.lines.joinIntoString ("\n");
    press ("OK");
}

TEST_F (ManagerFixture, AnUnwritableExportPathGivesAnAlertAndLeavesWhatWasThere)
{
    auto& manager = openWith (testPresets);
    // A folder where the file would go: the write is refused and the folder's file stays.
    const auto target = folder.file ("taken.preset");
    // A directory under the chosen name makes the write fail whatever the user's rights are, which
    // removing write permission would not do for root.
    ASSERT_TRUE (target.createDirectory());
    const auto inside = target.getChildFile ("keep.txt");
    ASSERT_TRUE (inside.replaceWithText ("kept"));
    answerChoosers (manager, target);
    LogLines log;

    select (manager, { rowA });
    manager.exportSelected();
    dispatch();
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Export failed");
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (target.getFullPathName()));
    EXPECT_TRUE (target.isDirectory());
    EXPECT_EQ (inside.loadFileAsString(), "kept");
    press ("OK");

    // An existing file is replaced whole, never truncated first.
    const auto old = folder.file ("old.preset");
    ASSERT_TRUE (old.replaceWithText ("[]"));
    answerChoosers (manager, old);
    // Row A is still selected from the first export, and the chooser now answers with the other
    // file.
    manager.exportSelected();
    EXPECT_EQ (juce::JSON::parse (old.loadFileAsString())[0]["name"].toString(), "A");
}

//==================================================================================================
TEST_F (ManagerFixture, SaveAsDefaultInThemeModeHoldsOnlyTheTwelveColours)
{
    auto& themes = open (PRESET_TYPE_THEME);
    // Only opens the question; the default is stored once "OK" is pressed and its result has
    // arrived.
    themes.askSaveAsDefault();
    auto* alert = openAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Save as default?");
    press ("OK");

    const auto saved = store().getDefaultPreset();
    ASSERT_TRUE (saved.isObject());
    EXPECT_EQ (saved["name"].toString(), "default");
    // The default is kept apart from the lists and is not marked as the user's, unlike an entry
    // saved under a name.
    EXPECT_FALSE (saved.hasProperty ("user"));
    auto* floats = saved["parametersFloat"].getDynamicObject();
    ASSERT_NE (floats, nullptr);
    EXPECT_EQ (floats->getProperties().size(), 12);
    EXPECT_TRUE (floats->hasProperty ("sourceR"));
    EXPECT_TRUE (floats->hasProperty ("outputB"));
    // The int and bool groups are present but empty. getDynamicObject() is used without a null
    // check, so a missing group would crash the test instead of failing it.
    EXPECT_EQ (saved["parametersInt"].getDynamicObject()->getProperties().size(), 0);
    EXPECT_EQ (saved["parametersBool"].getDynamicObject()->getProperties().size(), 0);

    // From the preset manager every parameter with a host parameter, the two output floats left out.
    auto& presets = open (PRESET_TYPE_PRESET);
    const auto entry = presets.entryFromParameters ("x", true, false);
    // More than the twelve colours, so the manager's list type decides which parameters go into an
    // entry.
    EXPECT_GT (entry["parametersFloat"].getDynamicObject()->getProperties().size(), 12);
    EXPECT_GT (entry["parametersInt"].getDynamicObject()->getProperties().size(), 0);
    EXPECT_FALSE (entry["parametersFloat"].hasProperty ("gainReduction"));
    EXPECT_FALSE (entry["parametersFloat"].hasProperty ("gainChangeWrite"));
    EXPECT_TRUE (static_cast<bool> (entry["user"]));
}

TEST_F (ManagerFixture, SaveAsksForANameAndPutsTheEntryBelowTheSelectionOrInPlaceOfItsNamesake)
{
    struct Case
    {
        std::vector<int> rows;
        const char* name;
        const char* order;
        int selected;
    };
    // With C selected, row 37, the new entry goes into row 38 and becomes the selected one.
    // Without a selection it goes to the end, row 40. A name already in the list replaces that
    // entry where it stands, and the selection stays on row 35, not on "D".
    const Case cases[] {
        { { rowA + 2 }, "New", "A B C New D E", rowA + 3 },
        { {}, "New", "A B C D E New", rowA + 5 },
        { { rowA }, "D", "A B C D E", rowA },
    };
    for (const auto& c : cases)
    {
        auto& manager = openWith (testPresets);
        select (manager, c.rows);
        manager.savePresetDialog();
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Enter preset name");
        // The alert finds its field by this name, which must match the one it was added under.
        auto* field = alert->getTextEditor ("text");
        ASSERT_NE (field, nullptr);
        field->setText (c.name);
        press ("OK");
        EXPECT_EQ (names(), c.order) << c.name;
        EXPECT_EQ (manager.getList().getSelectedRow(), c.selected) << c.order;
    }
    // In place: the namesake now holds the current parameters.
    EXPECT_TRUE (stored ("D")["parametersInt"].isObject());

    // Starts from a fresh list, as the cases above changed the store.
    auto& manager = openWith (testPresets);
    manager.savePresetDialog();
    press ("Cancel");
    EXPECT_EQ (names(), "A B C D E");
}

TEST_F (ManagerFixture, FactoryResetAsksBeforeDeletingTheUsersEntries)
{
    auto& manager = openWith (testPresets);
    // Gives the reset two things to clear, so both the user's entries and the default are checked
    // after "Cancel" and after "OK".
    store().setDefaultPreset (juce::JSON::parse (R"({ "name": "default" })"));
    manager.factoryReset();
    ASSERT_NE (openAlert(), nullptr);
    press ("Cancel");
    EXPECT_EQ (names(), "A B C D E");
    EXPECT_TRUE (store().getDefaultPreset().isObject());

    manager.factoryReset();
    press ("OK");
    EXPECT_EQ (names(), "");
    // The same manager is asked again, so its open window has to follow the store and show the
    // factory rows.
    EXPECT_EQ (manager.getNumRows(), 35);
    EXPECT_FALSE (store().getDefaultPreset().isObject());
}

//==================================================================================================
TEST_F (ManagerFixture, ThePresetManagerWindowShowsItsRowsAndButtonRow)
{
    auto& manager = open (PRESET_TYPE_PRESET);
    auto* window = gui->getPresetManager (PRESET_TYPE_PRESET);
    select (manager, { 2 });
    // Gives the new window time to be laid out and painted before its picture is taken.
    dispatch (200);

    EXPECT_GE (window->getWidth(), 800);
    EXPECT_GE (window->getHeight(), 480);
    // Scale 1 keeps image pixels equal to window coordinates, which the samples below rely on.
    const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    const auto pictures = reviewImageFolder ("presets");
    ASSERT_TRUE (pictures.createDirectory());
    EXPECT_TRUE (writePng (image, pictures.getChildFile ("preset-manager.png")));

    // The selected row is drawn inverted against its neighbours.
    auto& list = manager.getList();
    const auto rowArea = [&] (int row)
    {
        // The row's position is relative to the list and has to be converted to the window, which
        // is what the image shows.
        return window->getLocalArea (&list, list.getRowPosition (row, true));
    };
    // The sample is one pixel inside the row's left edge at half its height. Anything drawn there
    // besides the row's fill would be compared instead of it.
    const auto selected = image.getPixelAt (rowArea (2).getX() + 1, rowArea (2).getCentreY());
    const auto plain = image.getPixelAt (rowArea (4).getX() + 1, rowArea (4).getCentreY());
    // The difference is taken without its sign, so the check holds whether the theme draws light
    // on dark or dark on light.
    EXPECT_GT (std::abs (selected.getBrightness() - plain.getBrightness()), 0.3f);
    EXPECT_GE (list.getNumRowsOnScreen(), 15) << "the list takes the height above the button row";
}
