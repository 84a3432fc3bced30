/*
 * Shows the entries of one store list, presets or themes, in a list box with a row of buttons, and
 * edits, saves, moves, deletes, imports and exports them. Rows and list positions differ by
 * hiddenEntries, so code that crosses between the two adds or subtracts it. A list change works on
 * a deep copy from listCopy, hands it back with setList and then calls commitList, which refreshes
 * the engine, the list box and the editor's boxes. During an edit, parameter callbacks mark
 * indices, and recordMarkedChanges later copies the engine's values into editedEntry. That entry
 * reaches the store on commit and is dropped on cancel. Dialogs and file choosers answer later, so
 * their callbacks hold a SafePointer and do nothing once this component is gone.
 */
#include "gui/presets/LoudnessPresetManager.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "engine/LoudnessPresetStore.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "util/PluginNestingLimit.h"
#include "util/PluginSafeFile.h"

#include <algorithm>

namespace
{
// The members that hold an entry's parameter values, one object per value type. isValidEntry
// checks these names on import, and entryFromParameters and recordMarkedChanges write the same
// three, so a renamed or added member has to change in all of these places.
constexpr const char* parameterMembers[] { "parametersInt", "parametersFloat", "parametersBool" };

// A preset file is a few kilobytes; a larger one is not a preset file.
constexpr std::size_t maxImportBytes = 16 * 1024 * 1024;

// These two floats are kept out of entries on both paths: floatParameterChanged does not mark them
// during an edit, and entryFromParameters skips them when it captures the engine.
bool isOutputFloat (int index)
{
    return index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

// Relies on the enum: every index from SOURCE_R to OUTPUT_B counts as a colour, so a float
// inserted between them becomes part of the saved theme defaults.
bool isColourFloat (int index)
{
    return index >= PLUGIN_PARAM_FLOAT_SOURCE_R && index <= PLUGIN_PARAM_FLOAT_OUTPUT_B;
}

// The object held under key, made (replacing whatever else was there) when it is not one.
juce::DynamicObject& memberObject (juce::var& entry, const char* key)
{
    // The entry must already hold an object, as this pointer is not checked. The returned
    // reference outlives the local variant because the entry's property holds a reference to the
    // same object; it stays good until that property is replaced or the entry goes.
    auto* object = entry.getDynamicObject();
    auto member = object->getProperty (key);
    if (member.getDynamicObject() == nullptr)
    {
        member = juce::var (new juce::DynamicObject());
        object->setProperty (key, member);
    }
    return *member.getDynamicObject();
}

// Gives the end of importFrom's sentence, so each text has to read on after the file name and a
// colon. The ok case is there to complete the switch; importFrom asks only after a status other
// than ok.
juce::String readFailure (PluginSafeFile::ReadStatus status)
{
    switch (status)
    {
        case PluginSafeFile::ReadStatus::missing: return "the file does not exist";
        case PluginSafeFile::ReadStatus::notRegular: return "it is not a regular file";
        case PluginSafeFile::ReadStatus::tooLarge: return "it is too large to be a preset file";
        case PluginSafeFile::ReadStatus::failed:
        case PluginSafeFile::ReadStatus::ok: break;
    }
    return "it could not be read";
}

// One button of the bottom row. The name is also the key under which resized finds the button
// again on later layouts.
struct ButtonSpec
{
    const char* name;
    const char* icon; // null: the name is the text
    const char* tooltip;
    int width;        // 0: the flexible gap goes before it
};
constexpr ButtonSpec editButtons[] {
    { "Cancel", nullptr, "Cancel preset edit", 60 },
    { "Commit", nullptr, "Commit preset edit", 60 },
};
// The order is tied to the actions array in resized, which runs through editButtons first and then
// through this table. A button added or moved here needs the same change there, or the clicks run
// the wrong actions.
constexpr ButtonSpec browseButtons[] {
    { "Load", nullptr, "Load currently selected preset", 60 },
    { "Edit", nullptr, "Edit currently selected preset", 60 },
    { "Save", nullptr, "Save current settings to preset", 60 },
    { "Delete", nullptr, "Delete currently selected preset(s)", 60 },
    // The icon table draws "<expand_more>" as the upward chevron: up points up, as the
    // browser's previous button does.
    { "moveUp", "<expand_more>", "Move currently selected preset(s) up", 30 },
    { "moveDown", "<expand_less>", "Move currently selected preset(s) down", 30 },
    { "Import", nullptr, "Import preset(s) from external file", 60 },
    { "Export", nullptr, "Export currently selected preset(s) to external file", 60 },
    { "Save as Default", nullptr, "Save current settings as default", 120 },
    { "Factory Reset", nullptr, "Reset to factory set of presets", 120 },
};
// Index into browseButtons, here "Save as Default": from this button on, the buttons are pushed to
// the right edge. Inserting a button further left shifts the index.
constexpr int firstRightButton = 8;
} // namespace

//==================================================================================================
LoudnessPresetManager::LoudnessPresetManager (LoudnessAudioProcessor& processorToUse, LoudnessAudioProcessorEditor* editorToUse,
                                              PresetType modeToUse)
    : LoudnessGuiTab (processorToUse), mode (modeToUse), hiddenEntries (modeToUse == PRESET_TYPE_PRESET ? 1 : 0)
{
    // Held as a replaceable function, so importFile and exportSelected do not depend on a native
    // dialog. The chooser answers later, hence the SafePointer taken at each launch. An empty file
    // is passed on to done, which has to check for it.
    launchChooser = [this] (const juce::String& title, const juce::String& pattern, bool forSaving,
                            std::function<void (const juce::File&)> done)
    {
        const int flags = forSaving ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                          | juce::FileBrowserComponent::warnAboutOverwriting
                                    : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
        juce::Component::SafePointer<LoudnessPresetManager> self (this);
        choosers.launchFileChooser (title, juce::File::getSpecialLocation (juce::File::userDesktopDirectory), pattern, flags,
                                    [self, done = std::move (done)] (const juce::FileChooser& chooser)
                                    {
                                        if (self != nullptr)
                                            done (chooser.getResult());
                                    },
                                    true, false, this);
    };

    if (editorToUse != nullptr)
        editorToUse->addObserver (this);
    setSize (800, 480);
    if (lookAndFeelManager != nullptr)
        applyThemeKey (*lookAndFeelManager, *this, 1);
}

LoudnessPresetManager::~LoudnessPresetManager()
{
    // The outside links are cut before the members go: the engine and the editor hold this object
    // as a listener, and the list box was created with it as the model.
    stopTimer();
    leaveEngine();
    if (editor != nullptr)
        editor->removeObserver (this);
    detachListBoxModels();
}

juce::ListBox& LoudnessPresetManager::getList()
{
    return getListBox ("presets", this);
}

//==================================================================================================
void LoudnessPresetManager::leaveEngine()
{
    // An engine that went with its target took its listener list along.
    if (listenedEngine != nullptr && ! isGoneEngine (listenedEngine))
        listenedEngine->removeListener (static_cast<PluginParamsListener&> (*this));
    // Cleared even when the engine is already gone, so a second call does nothing.
    // interfacesChanging, managerDetached and the destructor may therefore each call this in any
    // order.
    listenedEngine = nullptr;
}

void LoudnessPresetManager::interfacesChanging()
{
    // What the old engine changed belongs to the edit: record it before leaving.
    recordMarkedChanges();
    leaveEngine();
}

void LoudnessPresetManager::interfacesChanged()
{
    // Without a new engine, listenedEngine stays null as interfacesChanging left it. This method
    // does not leave the old engine itself, so it depends on that call having come first.
    if (engine == nullptr)
        return;
    engine->addListener (static_cast<PluginParamsListener&> (*this));
    listenedEngine = engine;
}

void LoudnessPresetManager::managerDetached (LoudnessInterfaceManager*)
{
    leaveEngine();
}

void LoudnessPresetManager::floatParameterChanged (int index, bool, float, float)
{
    // Notes the index alone; the value passed in is ignored. recordMarkedChanges reads the value
    // when it drains, so a parameter that went from 1 to 5 since the last drain is stored as 5.
    // The recording flag is atomic and off outside an edit, which keeps the changes of ordinary
    // loads out of the marks.
    if (recording.load() && ! isOutputFloat (index))
        changes.markFloat (index, false);
}

void LoudnessPresetManager::intParameterChanged (int index, int, int, bool)
{
    if (recording.load())
        changes.markInt (index);
}

void LoudnessPresetManager::boolParameterChanged (int index, bool, bool, bool)
{
    if (recording.load())
        changes.markBool (index);
}

void LoudnessPresetManager::timerCallback()
{
    recordMarkedChanges();
}

void LoudnessPresetManager::recordMarkedChanges()
{
    // The values of an engine that went with its target went with it.
    auto* shown = isGoneEngine (listenedEngine) ? nullptr : listenedEngine;
    if (! editedEntry.isObject() || shown == nullptr)
    {
        // With no edit running or no engine to read, the marks are drained into empty functions
        // rather than left, as they would otherwise end up in the next edit. cancelEdit uses this
        // path to throw changes away.
        changes.drain ([] (int) {}, [] (int) {}, [] (int) {});
        return;
    }

    // The three functions must stay in the order float, int, bool that drain expects. Each writes
    // into editedEntry, the private clone, so the stored entry stays as it was until commitEdit.
    changes.drain ([&] (int i) { memberObject (editedEntry, "parametersFloat").setProperty (floatParameterId (i), static_cast<double> (shown->getFloat (i))); },
                   [&] (int i) { memberObject (editedEntry, "parametersInt").setProperty (intParameterId (i), shown->getInt (i)); },
                   [&] (int i) { memberObject (editedEntry, "parametersBool").setProperty (boolParameterId (i), shown->getBool (i)); });
}

//==================================================================================================
juce::var LoudnessPresetManager::listCopy() const
{
    // The clone is deep, so callers can reorder and replace entries without touching the store
    // before setList. A store value that is not an array becomes an empty one, which is why
    // callers use getArray() here without a null check.
    const auto list = LoudnessPresetStore::instance().getList (mode);
    return list.isArray() ? list.clone() : juce::var (juce::Array<juce::var>());
}

void LoudnessPresetManager::setList (const juce::var& list)
{
    LoudnessPresetStore::instance().setList (mode, list);
}

int LoudnessPresetManager::getNumRows()
{
    const auto list = LoudnessPresetStore::instance().getList (mode);
    // The clamp matters for an empty preset list: 0 entries less 1 hidden one would give -1 rows.
    return std::max (0, (list.isArray() ? list.size() : 0) - hiddenEntries);
}

void LoudnessPresetManager::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
{
    auto& list = getList();
    const auto bg = list.findColour (juce::ListBox::backgroundColourId);
    const auto fg = list.findColour (juce::ListBox::textColourId);
    const auto bgOdd = bg.interpolatedWith (fg, 0.03f);
    const auto fgOdd = fg.interpolatedWith (bg, 0.03f);
    const bool odd = (row % 2) != 0;
    // A selected row swaps text and background colours. Odd rows move 3 percent towards the other
    // colour, which gives faint stripes in both states.
    const auto fill = selected ? (odd ? fgOdd : fg) : (odd ? bgOdd : bg);
    // The theme's list background may be see-through; text drawn in it must not be.
    const auto ink = selected ? (odd ? bgOdd : bg).withAlpha (1.0f) : (odd ? fgOdd : fg);

    g.fillAll (fill);

    const auto entries = LoudnessPresetStore::instance().getList (mode);
    const int position = row + hiddenEntries;
    // The fill is already drawn, so a row the store no longer has, for instance before the box has
    // recounted, shows as an empty stripe.
    if (! entries.isArray() || ! juce::isPositiveAndBelow (position, entries.size()))
        return;

    g.setColour (ink);
    if (lookAndFeelManager != nullptr)
        g.setFont (lookAndFeelManager->getFontB (13.0f));
    g.drawText (entries[position]["name"].toString(), 2, 0, width - 4, height, juce::Justification::centredLeft, true);
}

void LoudnessPresetManager::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    loadSelected();
}

// Lays out the tab and also switches the button row: editedEntry decides which set is visible, so
// code that starts or ends an edit calls this afterwards. Buttons are found by name or made on the
// first pass, and their handlers are set again each time.
void LoudnessPresetManager::resized()
{
    auto& group = findOrCreateGroup (mode == PRESET_TYPE_PRESET ? "Presets" : "Themes", "");
    group.setBounds (getLocalBounds());

    auto& list = getList();
    list.setMultipleSelectionEnabled (true);
    // A new list box has not counted its rows yet.
    list.updateContent();

    const std::function<void()> actions[] {
        [this] { cancelEdit(); },        [this] { commitEdit(); },       [this] { loadSelected(); },
        [this] { editSelected(); },      [this] { savePresetDialog(); }, [this] { deleteSelected(); },
        [this] { moveSelectedUp(); },    [this] { moveSelectedDown(); }, [this] { importFile(); },
        [this] { exportSelected(); },    [this] { askSaveAsDefault(); }, [this] { factoryReset(); },
    };

    const bool editing = editedEntry.isObject();
    const auto inner = juce::Rectangle<int> (group.getX() + 8, group.getY() + 16, std::max (0, group.getWidth() - 16),
                                             std::max (0, group.getHeight() - 24));
    // In a very low component the button row takes what height there is, so the list gets height 0
    // rather than a negative one.
    const int rowHeight = std::min (22, inner.getHeight());
    list.setBounds (inner.withTrimmedBottom (rowHeight));
    const int rowY = inner.getBottom() - rowHeight;

    const auto button = [this] (const ButtonSpec& spec) -> juce::TextButton&
    {
        auto& b = spec.icon != nullptr ? findOrCreateIconButton (spec.name, spec.icon, "") : findOrCreateButton (spec.name, "");
        b.setTooltip (spec.tooltip);
        return b;
    };

    // Both button sets start at the same left edge and overlap, which works because one of them is
    // hidden at any time.
    int x = inner.getX();
    size_t action = 0;
    for (const auto& spec : editButtons)
    {
        auto& b = button (spec);
        b.onClick = actions[action++];
        b.setVisible (editing);
        b.setBounds (x, rowY, spec.width, rowHeight);
        x += spec.width;
    }

    int rightWidth = 0;
    for (int i = firstRightButton; i < static_cast<int> (std::size (browseButtons)); ++i)
        rightWidth += browseButtons[i].width;

    x = inner.getX();
    for (int i = 0; i < static_cast<int> (std::size (browseButtons)); ++i)
    {
        const auto& spec = browseButtons[i];
        // At the initial 800 pixels the inner area runs from 8 to 792. The left buttons end at 8 +
        // 420 = 428, and the right pair, 240 wide, starts at 792 - 240 = 552. When the space is
        // too narrow, the maximum keeps the pair directly after the left buttons instead of over
        // them.
        if (i == firstRightButton)
            x = std::max (x, inner.getRight() - rightWidth);
        auto& b = button (spec);
        b.onClick = actions[action++];
        b.setVisible (! editing);
        b.setBounds (x, rowY, spec.width, rowHeight);
        x += spec.width;
    }
}

//==================================================================================================
void LoudnessPresetManager::selectOnly (int row)
{
    auto& list = getList();
    list.selectRow (row, false, true);
}

void LoudnessPresetManager::loadSelected()
{
    // With several rows selected, the first one is loaded.
    const int row = getList().getSelectedRow (0);
    if (row < 0 || guiStandard == nullptr)
        return;

    if (mode == PRESET_TYPE_PRESET)
    {
        // Preset numbers are 1-based list positions, and position 0 is hidden here, so row 0 is
        // position 1 and preset "2".
        guiStandard->selectPresetByNumber (juce::String (row + hiddenEntries + 1));
        return;
    }

    if (auto* box = guiStandard->getHeaderCombo (LoudnessGuiStandard::themeCombo))
        box->setSelectedItemIndex (row + hiddenEntries, juce::sendNotificationSync);
}

void LoudnessPresetManager::editSelected()
{
    const int row = getList().getSelectedRow (0);
    if (row < 0)
        return;

    // The load comes first so that the engine shows the entry about to be edited. Recording is
    // still off at this point, and is turned on after the drain, so the values set by the load do
    // not count as edits.
    loadSelected();
    const auto list = LoudnessPresetStore::instance().getList (mode);
    const auto entry = list[row + hiddenEntries];
    // A clone, so that cancelling can simply drop it. An entry that is not an object is replaced
    // by an empty one, because recordMarkedChanges needs an object to write into.
    editedEntry = entry.getDynamicObject() != nullptr ? entry.clone() : juce::var (new juce::DynamicObject());
    // Whatever the load changed was marked before the edit began.
    changes.drain ([] (int) {}, [] (int) {}, [] (int) {});
    recording.store (true);
    // commitEdit and cancelEdit ask for the selected row again, so the selection must not move to
    // another entry while the edit runs.
    getList().setEnabled (false);
    resized();
}

void LoudnessPresetManager::cancelEdit()
{
    recording.store (false);
    // Emptied before recordMarkedChanges, which then discards the marks. The load after it brings
    // back the stored entry's values, as the engine still holds the edited ones.
    editedEntry = juce::var();
    recordMarkedChanges();
    loadSelected();
    resized();
    getList().setEnabled (true);
}

void LoudnessPresetManager::commitEdit()
{
    const int row = getList().getSelectedRow (0);
    if (row < 0 || ! editedEntry.isObject())
        return;

    // Takes in changes marked since the last drain; without this the latest moves of a control
    // would be missing from the committed entry.
    recordMarkedChanges();
    recording.store (false);
    auto list = listCopy();
    if (juce::isPositiveAndBelow (row + hiddenEntries, list.size()))
        list.getArray()->set (row + hiddenEntries, editedEntry);
    setList (list);
    getList().setEnabled (true);
    // Must come before commitList: the resized call at its end reads editedEntry to decide which
    // buttons to show.
    editedEntry = juce::var();
    commitList();
}

void LoudnessPresetManager::deleteSelected()
{
    if (getList().getNumSelectedRows() == 0)
        return;

    setList (unselectedEntries());
    commitList();
    // The selection is by row number, and after the deletion those numbers stand for other
    // entries, so a second click on Delete would remove entries nobody picked.
    getList().deselectAllRows();
}

void LoudnessPresetManager::moveSelectedUp()
{
    auto& listBox = getList();
    auto list = listCopy();
    auto* entries = list.getArray();
    const int rows = entries->size() - hiddenEntries;
    if (rows <= 0 || listBox.getNumSelectedRows() == 0)
        return;

    // From the top down, each selected row trades places with the one above it, so a block moves
    // up as a whole. Row 0 itself has nowhere to go: in a block that touches it, the rows below it
    // move up past its entry, which ends up under them, and the selection keeps one row fewer
    // (rows 0 and 1 trade places, only row 0 stays selected).
    for (int i = 1; i < rows; ++i)
        if (listBox.isRowSelected (i))
        {
            // Selection and entry move together, so repeated clicks carry the same entries on.
            // With A B C D and rows 1 and 2 selected, B passes A, then C passes A, giving B C A D
            // with rows 0 and 1 selected.
            listBox.deselectRow (i);
            listBox.selectRow (i - 1, true, false);
            entries->swap (i + hiddenEntries, i - 1 + hiddenEntries);
        }

    setList (list);
    commitList();
}

void LoudnessPresetManager::moveSelectedDown()
{
    auto& listBox = getList();
    auto list = listCopy();
    auto* entries = list.getArray();
    const int rows = entries->size() - hiddenEntries;
    if (rows <= 0 || listBox.getNumSelectedRows() == 0)
        return;

    // The mirror image, from the bottom up: the last row itself is never moved (the last two rows
    // selected trade places, only the last stays selected).
    for (int n = rows - 2; n >= 0; --n)
        if (listBox.isRowSelected (n))
        {
            // Going from the bottom up keeps a block together: with A B C D and rows 1 and 2
            // selected, C passes D, then B passes D, giving A D B C. From the top down, B would be
            // selected again at each step and run to the end.
            listBox.deselectRow (n);
            listBox.selectRow (n + 1, true, false);
            entries->swap (n + 1 + hiddenEntries, n + hiddenEntries);
        }

    setList (list);
    commitList();
}

// The common end of a list change; call it after setList, since the row count and the boxes are
// read from the store. The result of actOnEngine is ignored, so the views are refreshed even if no
// engine could be reached.
void LoudnessPresetManager::commitList()
{
    actOnEngine ([] (Loudness& shown)
                 {
                     shown.synchroniseMode0();
                     shown.synchroniseMode1();
                 });

    getList().updateContent();
    getList().repaint();
    if (mode == PRESET_TYPE_PRESET)
        reloadPresetsCombobox();
    else
        reloadThemesCombobox();
    resized();
}

juce::var LoudnessPresetManager::selectedEntries() const
{
    // getList is not const because it may create the list box, hence the cast.
    auto& list = const_cast<LoudnessPresetManager*> (this)->getList();
    const auto entries = LoudnessPresetStore::instance().getList (mode);
    juce::Array<juce::var> result;
    for (int i = 0; i < list.getNumSelectedRows(); ++i)
    {
        // Selected rows come in ascending order, so an export keeps the order of the list and not
        // that of the clicks.
        const int position = list.getSelectedRow (i) + hiddenEntries;
        if (entries.isArray() && juce::isPositiveAndBelow (position, entries.size()))
            result.add (entries[position]);
    }
    return result;
}

juce::var LoudnessPresetManager::unselectedEntries() const
{
    auto& list = const_cast<LoudnessPresetManager*> (this)->getList();
    const auto entries = listCopy();
    juce::Array<juce::var> result;
    for (int position = 0; position < entries.size(); ++position)
        if (position < hiddenEntries || ! list.isRowSelected (position - hiddenEntries))
            result.add (entries[position]);
    return result;
}

//==================================================================================================
juce::var LoudnessPresetManager::entryFromParameters (const juce::String& name, bool user, bool coloursOnly) const
{
    // Builds an entry from the engine's current values. The three parameter objects are always
    // present, though empty where nothing applies: without an engine all three are, and with
    // coloursOnly the ints and bools are.
    juce::var entry (new juce::DynamicObject());
    auto* object = entry.getDynamicObject();
    object->setProperty ("name", name);
    if (user)
        object->setProperty ("user", true);

    juce::var ints (new juce::DynamicObject()), floats (new juce::DynamicObject()), bools (new juce::DynamicObject());
    if (auto* shown = engine)
    {
        // Parameters without a host parameter are left out, here and in the two loops below.
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
            if (processor.getHostFloatParameter (i) != nullptr && ! isOutputFloat (i) && (! coloursOnly || isColourFloat (i)))
                floats.getDynamicObject()->setProperty (floatParameterId (i), static_cast<double> (shown->getFloat (i)));
        if (! coloursOnly)
        {
            for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
                if (processor.getHostIntParameter (i) != nullptr)
                    ints.getDynamicObject()->setProperty (intParameterId (i), shown->getInt (i));
            for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
                if (processor.getHostBoolParameter (i) != nullptr)
                    bools.getDynamicObject()->setProperty (boolParameterId (i), shown->getBool (i));
        }
    }
    object->setProperty ("parametersInt", ints);
    object->setProperty ("parametersFloat", floats);
    object->setProperty ("parametersBool", bools);
    return entry;
}

void LoudnessPresetManager::savePresetDialog()
{
    if (lookAndFeelManager == nullptr)
        return;

    const int row = getList().getSelectedRow (0);
    const auto list = LoudnessPresetStore::instance().getList (mode);
    const auto suggested = row >= 0 ? list[row + hiddenEntries]["name"].toString() : juce::String();

    auto window = lookAndFeelManager->createAlertWindow (1, juce::MessageBoxIconType::NoIcon, "Enter preset name",
                                                         "Please enter the new preset name:", "OK", "Cancel", this);
    window->addTextEditor ("text", suggested, "Name:");
    auto* field = window->getTextEditor ("text");
    field->setSelectAllWhenFocused (true);

    juce::Component::SafePointer<LoudnessPresetManager> self (this);
    // The window belongs to the modal state once released and is deleted when dismissed, so the
    // callback reaches it through a SafePointer. The row is captured now, so the new entry goes
    // below the row that was selected when the dialog opened.
    juce::Component::SafePointer<juce::AlertWindow> alert (window.get());
    window.release()->enterModalState (true, juce::ModalCallbackFunction::create ([self, alert, row] (int result)
    {
        if (result == 0 || self == nullptr || alert == nullptr)
            return;
        self->saveNamed (alert->getTextEditorContents ("text"), row);
    }), true);
    // Taking the focus also selects the suggested name, so typing replaces it. JUCE expects a
    // component to be showing before it grabs the focus.
    if (field->isShowing())
        field->grabKeyboardFocus();
}

void LoudnessPresetManager::saveNamed (const juce::String& name, int selectedRow)
{
    // Until the editor follows a binding made on another thread, the engine it names may have
    // gone with its target: nothing is saved of it.
    juce::var entry;
    if (! actOnEngine ([this, &entry, &name] (Loudness&) { entry = entryFromParameters (name, true, false); }))
        return;

    auto list = listCopy();
    auto* entries = list.getArray();

    // The first visible entry with exactly this name is replaced in place. Hidden entries are not
    // compared, so saving under the name of one adds a separate entry.
    for (int position = hiddenEntries; position < entries->size(); ++position)
        if (entries->getReference (position)["name"].toString() == name)
        {
            entries->set (position, entry);
            setList (list);
            commitList();
            return;
        }

    if (selectedRow < 0)
    {
        entries->add (entry);
        setList (list);
        commitList();
        // Selecting comes after commitList because the list box refuses rows beyond the count it
        // knows, and that count is updated there.
        selectOnly (getNumRows() - 1);
    }
    else
    {
        // Directly below the selected row: with one hidden entry, row 2 is position 3, so the new
        // entry goes to position 4 and shows as row 3.
        entries->insert (selectedRow + hiddenEntries + 1, entry);
        setList (list);
        commitList();
        selectOnly (selectedRow + 1);
    }
    getList().scrollToEnsureRowIsOnscreen (getList().getSelectedRow());
}

void LoudnessPresetManager::askSaveAsDefault()
{
    askThen (juce::MessageBoxIconType::NoIcon, "Save as default?",
             "Save the current settings as the default for all instances? You can always restore the "
             "original defaults using the Factory Reset button.",
             &LoudnessPresetManager::saveAsDefault);
}

// Asks first and runs the given member function from the dialog's callback. Without a
// look-and-feel manager there is no way to ask, so the action does not run at all.
void LoudnessPresetManager::askThen (juce::MessageBoxIconType icon, const juce::String& title,
                                     const juce::String& message, void (LoudnessPresetManager::*action)())
{
    if (lookAndFeelManager == nullptr)
        return;

    juce::Component::SafePointer<LoudnessPresetManager> self (this);
    lookAndFeelManager->showDialog (1, icon, title, message, "OK", "Cancel", this, [self, action]
                                    {
                                        if (self != nullptr)
                                            (self.getComponent()->*action)();
                                    });
}

void LoudnessPresetManager::saveAsDefault()
{
    // In theme mode the default holds the colour floats and no other values. If the engine has
    // gone, nothing is saved and the views stay as they are.
    if (! actOnEngine ([this] (Loudness& shown)
                       { shown.setDefaultPreset (entryFromParameters ("default", false, mode == PRESET_TYPE_THEME)); }))
        return;

    askEditorToReselect();
    commitList();
}

void LoudnessPresetManager::askEditorToReselect()
{
    if (guiStandard == nullptr)
        return;
    if (mode == PRESET_TYPE_PRESET)
        guiStandard->updatePresets (true);
    else
        guiStandard->syncTheme (true);
}

void LoudnessPresetManager::factoryReset()
{
    const juce::String what = mode == PRESET_TYPE_PRESET ? "presets" : "themes";
    askThen (juce::MessageBoxIconType::WarningIcon, "Factory reset?",
             "Reset to the factory set of " + what + "? Every user entry of this list and the saved "
             "default settings are deleted.",
             &LoudnessPresetManager::finishFactoryReset);
}

void LoudnessPresetManager::finishFactoryReset()
{
    // Done first so that a missing engine stops the reset before the list is touched. Both modes
    // clear the same default preset, while the list reset below affects the mode's own list.
    if (! actOnEngine ([] (Loudness& shown) { shown.clearDefaultPreset(); }))
        return;

    if (mode == PRESET_TYPE_PRESET)
        LoudnessPresetStore::instance().resetPresetsToFactory();
    else
        LoudnessPresetStore::instance().resetThemesToFactory();

    askEditorToReselect();
    commitList();
}

//==================================================================================================
void LoudnessPresetManager::showError (const juce::String& title, const juce::String& message)
{
    // Logged as well, so the failure leaves a trace even when no dialog can be shown.
    juce::Logger::writeToLog (title + ": " + message);
    if (lookAndFeelManager != nullptr)
        lookAndFeelManager->showDialog (1, juce::MessageBoxIconType::WarningIcon, title, message, "OK", {}, this, nullptr);
}

bool LoudnessPresetManager::isValidEntry (const juce::var& element)
{
    // An array counts as an object to the variant type; only a real object will do.
    if (element.getDynamicObject() == nullptr || ! element["name"].isString())
        return false;
    // A missing member is accepted, but one that is present must be an object: "parametersInt":
    // [1, 2] fails the whole entry.
    for (const char* member : parameterMembers)
        if (element.hasProperty (member) && element[member].getDynamicObject() == nullptr)
            return false;
    return true;
}

void LoudnessPresetManager::importFile()
{
    juce::Component::SafePointer<LoudnessPresetManager> self (this);
    launchChooser ("Select a file to import", mode == PRESET_TYPE_PRESET ? "*.preset" : "*.theme", false,
                   [self] (const juce::File& file)
                   {
                       // An empty file means the chooser was cancelled.
                       if (self != nullptr && file != juce::File())
                           self->importFrom (file);
                   });
}

void LoudnessPresetManager::importFrom (const juce::File& file)
{
    const juce::String title = "Import failed";
    juce::MemoryBlock block;
    const auto status = PluginSafeFile::read (file, maxImportBytes, block);
    if (status != PluginSafeFile::ReadStatus::ok)
    {
        showError (title, "Could not read \"" + file.getFullPathName() + "\": " + readFailure (status) + ".");
        return;
    }

    const auto parsed = PluginNestingLimit::parseJson (block.toString());
    if (! parsed.isArray())
    {
        juce::Logger::writeToLog ("Failed to parse JSON data");
        showError (title, "Could not import \"" + file.getFullPathName() + "\": the file holds no list of entries (Failed to "
                          "parse JSON data).");
        return;
    }

    auto list = listCopy();
    int skipped = 0;
    for (const auto& element : *parsed.getArray())
    {
        // Valid entries go to the end in file order and are not compared with existing names, so
        // importing the same file twice gives each entry twice.
        if (isValidEntry (element))
            list.append (element);
        else
            ++skipped;
    }

    // Stored only if at least one entry was taken. With 2 bad elements out of 5, three are added
    // and the message says "2 of 5"; an empty array changes nothing and shows no message.
    if (skipped != parsed.size())
    {
        setList (list);
        commitList();
    }
    if (skipped > 0)
        showError ("Import incomplete", juce::String (skipped) + " of " + juce::String (parsed.size()) + " elements of \""
                                            + file.getFullPathName()
                                            + "\" were skipped: each entry must be an object with a text \"name\" and "
                                              "object-valued parameter members.");
}

void LoudnessPresetManager::exportSelected()
{
    // Collected before the chooser opens, so a later change of selection does not alter what is
    // written. The result is an array even for one entry, the form importFrom requires.
    const auto entries = selectedEntries();
    if (entries.size() == 0)
        return;

    juce::Component::SafePointer<LoudnessPresetManager> self (this);
    launchChooser ("Select a file to export", mode == PRESET_TYPE_PRESET ? "*.preset" : "*.theme", true,
                   [self, entries] (const juce::File& file)
                   {
                       if (self != nullptr && file != juce::File())
                           self->exportTo (file, entries);
                   });
}

void LoudnessPresetManager::exportTo (const juce::File& file, const juce::var& entries)
{
    // Up to 15 decimal places, because the floats are held as doubles: 0.1f is written as about
    // 0.100000001490116 and reads back as the same float.
    const auto text = juce::JSON::toString (entries, false, 15);
    const auto result = PluginSafeFile::writeText (file, text);
    if (result.failed())
        showError ("Export failed", "Could not write \"" + file.getFullPathName() + "\": " + result.getErrorMessage());
}
