#pragma once

// The content of the file-check window: a target profile or custom limits, a table with one row
// per checked WAV or FLAC file (its result and five measurements, coloured by verdict, with a
// tooltip for every value), and the actions that add, recheck, remove, clear and save the list
// as an HTML or CSV report. Files arrive through "Add files ...", drag and drop or checkFiles.
//
// Measuring runs behind a progress window on its worker thread and fills a list of its own,
// which the message thread merges into the table afterwards; everything else is message
// thread only. A change of the profile or the limits re-judges the listed results; they are
// never measured again implicitly.

#include "filecheck/LoudnessFileCheck.h"
#include "gui/PluginProgressWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>
#include <vector>

class PluginLookAndFeelManager;

class LoudnessFileCheckDialog : public juce::Component,
                                public juce::TableListBoxModel,
                                public juce::FileDragAndDropTarget
{
public:
    static constexpr int dialogWidth = 1152;
    static constexpr int dialogHeight = 648;

    enum Action
    {
        addFilesAction,
        recheckAllAction,
        removeAction,
        clearAction,
        saveHtmlAction,
        saveCsvAction,
        actionCount
    };

    // With a profile, it is listed before the built-in ones and selected.
    LoudnessFileCheckDialog (PluginLookAndFeelManager& manager,
                             const std::optional<LoudnessFileCheck::Profile>& leadingProfile = std::nullopt);
    ~LoudnessFileCheckDialog() override;

    // Measures the paths (relative ones against the working folder) and merges the results by
    // file: a file listed already keeps its row, unless the new result is a cancellation. A
    // cancelled check keeps what it measured before. Does nothing while a check runs.
    void checkFiles (const juce::StringArray& paths);

    // Asks for a target file and writes the report of every listed result under the current
    // profile. Never over one of the listed files, by whatever name; a failed save leaves the
    // file that stood there.
    void saveReport (bool asHtml);

    // Re-reads the profile from the target choice and the custom limits, then the texts, the
    // enabled actions, the table and the layout.
    void refreshProfile();

    //==============================================================================================
    // Component

    void lookAndFeelChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Any non-empty drop while no check runs; unsupported files come back as failed rows.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================================
    // Table model

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics& g, int row, int column, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int column, bool selected, juce::Component* existing) override;
    juce::String getCellTooltip (int row, int column) override;

    // The cell's text: file name, result, seconds, then the five metric values (columns 4 to 8).
    juce::String cellText (int row, int column) const;
    // Within range, outside range or neither, as the cell is coloured.
    LoudnessFileCheck::Status cellStatus (int row, int column) const;

    //==============================================================================================

    const std::vector<LoudnessFileCheck::Result>& getResults() const noexcept { return results; }
    const LoudnessFileCheck::Profile& getProfile() const noexcept { return profile; }
    bool areLimitsValid() const noexcept { return limitsValid; }
    bool isBusy() const noexcept { return busy; }

    juce::ComboBox& getTargetCombo() noexcept { return targetCombo; }
    juce::ComboBox& getLoudnessCombo() noexcept { return loudnessCombo; }
    juce::TextEditor& getLimitEditor (int index) noexcept { return limitEditors[static_cast<size_t> (index)]; }
    juce::TextButton& getButton (Action action) noexcept { return buttons[static_cast<size_t> (action)]; }
    juce::TableListBox& getTable() noexcept { return table; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::TextEditor& getNoteEditor() noexcept { return noteEditor; }

    // Null outside tests: a receiver in place of the progress window (the job then runs on the
    // calling thread). The caller keeps it alive while checks run.
    const PluginProgressWindow::Receiver* progressReceiver = nullptr;

    static constexpr int limitCount = 5;

    // The file check's windows and dialogs all take the look-and-feel of key 1.
    static void applyTheme (PluginLookAndFeelManager& manager, juce::Component& component);

private:
    bool isCustomSelected() const;
    void addFiles();
    void removeSelected();
    void clearResults();
    void layOutCustomRow (juce::Rectangle<int> row);
    juce::String metricLine (const LoudnessFileCheck::Result& result, LoudnessFileCheck::Metric metric) const;
    const LoudnessFileCheck::Result* resultAt (int row) const;

    PluginLookAndFeelManager& manager;

    juce::Label titleLabel, subtitleLabel, targetLabel;
    juce::ComboBox targetCombo;
    juce::TextEditor noteEditor;
    juce::Label loudnessLabel;
    juce::ComboBox loudnessCombo;
    std::array<juce::Label, limitCount> limitLabels;
    std::array<juce::TextEditor, limitCount> limitEditors;
    std::array<juce::TextButton, actionCount> buttons;
    juce::TableListBox table;
    juce::Label statusLabel;

    std::vector<LoudnessFileCheck::Profile> profiles;
    LoudnessFileCheck::Profile profile;
    bool limitsValid = true;
    bool busy = false;
    std::vector<LoudnessFileCheck::Result> results;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessFileCheckDialog)
};
