#pragma once

// The page on which the user keeps the stored preset list or the stored theme list: it lists the
// entries and offers load, edit with commit or cancel, save, delete, move up and down, import,
// export, save as default and factory reset. One class serves both lists; the type given at
// construction chooses. In preset mode the first entry ("Full Reset" in the factory data) is
// never shown, so row r shows list position r + hiddenEntries.
//
// Every change works on a deep copy of the store's list and hands it back whole (setList), so
// an entry the store shares with other holders never changes under them. While an entry is
// edited, the parameters that change are only marked (on whatever thread changed them); the
// manager records their values into the edited copy on the message thread, from its timer and
// before a commit. The two output floats (gainReduction, gainChangeWrite) are never recorded.
//
// Dialogs and file choosers open asynchronously and act only while the manager still exists;
// the choosers go through launchChooser, which tests may replace. Failures are shown in a
// themed alert that names the file and the reason.
//
// Message thread, apart from the parameter hooks.

#include "engine/LoudnessPresets.h"
#include "gui/PluginFileChooserHolder.h"
#include "gui/editor/LoudnessGuiChangeMarks.h"
#include "gui/pages/LoudnessGuiTab.h"
#include "params/PluginParamsListener.h"

#include <atomic>
#include <functional>

class LoudnessAudioProcessorEditor;

class LoudnessPresetManager : public LoudnessGuiTab, public PluginParamsListener, public juce::ListBoxModel
{
public:
    // Shows the chooser and later calls done with the chosen file, or with juce::File() when the
    // user cancelled.
    using ChooserLauncher = std::function<void (const juce::String& title, const juce::String& pattern, bool forSaving,
                                                std::function<void (const juce::File&)> done)>;

    LoudnessPresetManager (LoudnessAudioProcessor& processor, LoudnessAudioProcessorEditor* editor, PresetType mode);
    ~LoudnessPresetManager() override;

    PresetType getMode() const noexcept { return mode; }
    int getHiddenEntries() const noexcept { return hiddenEntries; }
    bool isEditing() const noexcept { return editedEntry.isObject(); }
    const juce::var& getEditedEntry() const noexcept { return editedEntry; }
    juce::ListBox& getList();

    //==============================================================================================
    // Observer and parameter hooks

    void interfacesChanging() override;
    void interfacesChanged() override;
    void managerDetached (LoudnessInterfaceManager* manager) override;

    void floatParameterChanged (int index, bool internal, float oldValue, float newValue) override;
    void intParameterChanged (int index, int oldValue, int newValue, bool internal) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, bool internal) override;
    void parametersReset() override {}

    // Records the marked parameters into the edited entry.
    void timerCallback() override;
    void recordMarkedChanges();

    //==============================================================================================
    // List

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;

    void resized() override;

    //==============================================================================================
    // Operations on the selection

    void loadSelected();
    void editSelected();
    void cancelEdit();
    void commitEdit();
    void deleteSelected();
    void moveSelectedUp();
    void moveSelectedDown();

    // Writes the settings file and refreshes the list, the editor's box and the layout.
    void commitList();
    // The entries of the selected rows, in selection order.
    juce::var selectedEntries() const;
    // The hidden entries, then those of the rows not selected, in list order.
    juce::var unselectedEntries() const;

    //==============================================================================================
    // Entries from the parameters, files and settings

    void savePresetDialog();
    void askSaveAsDefault();
    void saveAsDefault();
    // Asks first; on OK every user entry of this list goes and the saved default is cleared.
    void factoryReset();
    void importFile();
    void exportSelected();

    // What the chooser returned, done: appends the file's valid entries; writes the entries.
    void importFrom (const juce::File& file);
    void exportTo (const juce::File& file, const juce::var& entries);

    // An entry holding the current parameters: every one with a host parameter, the two output
    // floats left out; with coloursOnly the twelve colour floats only.
    juce::var entryFromParameters (const juce::String& name, bool user, bool coloursOnly) const;

    // Whether an imported element can be an entry: an object with a text "name" whose parameter
    // members, where present, are objects.
    static bool isValidEntry (const juce::var& element);

    ChooserLauncher launchChooser;

private:
    juce::var listCopy() const;
    void setList (const juce::var& list);
    void selectOnly (int row);
    void showError (const juce::String& title, const juce::String& message);
    void saveNamed (const juce::String& name, int selectedRow);
    void finishFactoryReset();
    // The editor's preset (or theme) choice is taken up again by its next header refresh.
    void askEditorToReselect();
    // The themed OK/Cancel question; OK runs action while the manager still exists.
    void askThen (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                  void (LoudnessPresetManager::*action)());
    void leaveEngine();

    const PresetType mode;
    const int hiddenEntries;
    juce::var editedEntry;
    // Raised while an entry is edited; the parameter hooks mark only then.
    std::atomic<bool> recording { false };
    LoudnessGuiChangeMarks changes;
    Loudness* listenedEngine = nullptr;
    PluginFileChooserHolder choosers;

    JUCE_DECLARE_NON_COPYABLE (LoudnessPresetManager)
};
