#pragma once

// The on-screen report of a self-test run: the harness itself, shown as a table with one row per
// queued test whose status changes live while the tests run. Rows live under the harness mutex;
// refresh requests from any thread collapse into one pending command message. Destroying the
// panel waits until every queued test has run.

#include "PluginTests/PluginTests.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

class PluginTestGuiStandard : public juce::Component,
                              public juce::TableListBoxModel,
                              public PluginTests
{
public:
    struct Row
    {
        std::string test;    // suite name
        std::string subtest; // test name
        std::string status;  // "Queued", "Running...", "Success" or "Failure"
    };

    PluginTestGuiStandard();
    // Reads the harness options from the given arguments instead of the process's own.
    explicit PluginTestGuiStandard (const juce::StringArray& arguments);
    ~PluginTestGuiStandard() override;

    //==============================================================================
    void paint (juce::Graphics& g) override;
    void resized() override;
    void handleCommandMessage (int commandId) override;

    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    int getColumnAutoSizeWidth (int columnId) override;

    int addTest (const std::string& suite, const std::string& name) override;
    void testStarted (const std::string& suite, const std::string& name, int id) override;
    void testFinished (const std::string& suite, const std::string& name, int id, bool passed, int64_t elapsedMs,
                       const std::string& message) override;

    //==============================================================================
    // A copy of the rows, taken under the harness mutex.
    std::vector<Row> getRows();
    juce::TableListBox& getTable() noexcept { return table; }
    bool isUpdatePending() const noexcept { return updatePending.load(); }

    // Colours and texts the table draws, for the cell and row painters.
    static juce::Colour statusColour (const std::string& status, juce::Colour textColour);

private:
    void setUp();
    void setStatus (int id, const char* status);
    void requestRefresh();

    juce::TableListBox table;
    std::vector<Row> rows;
    juce::Font font;
    std::atomic<bool> updatePending { false };
};
