/*
 * Keeps a row for each queued test and draws the rows in a table. Adding a test or changing its
 * status edits the rows under the harness mutex, then asks for a refresh once the mutex is free.
 * The refresh travels as a command message, so the table is updated on the message thread and not
 * by the thread that ran the test.
 */
#include "PluginTests/PluginTestGuiStandard.h"

#include "gui/PluginLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int refreshCommand = 0;
constexpr int minimumColumnWidth = 50;

// Returns a reference into the row, so callers hold the harness mutex while they use it. The
// static empty string gives an unknown column something that outlives the call.
const std::string& columnText (const PluginTestGuiStandard::Row& row, int columnId)
{
    static const std::string empty;

    switch (columnId)
    {
        case 1: return row.test;
        case 2: return row.subtest;
        case 3: return row.status;
        default: return empty;
    }
}
} // namespace

PluginTestGuiStandard::PluginTestGuiStandard()
{
    setUp();
}

PluginTestGuiStandard::PluginTestGuiStandard (const juce::StringArray& arguments) : PluginTests (arguments)
{
    setUp();
}

void PluginTestGuiStandard::setUp()
{
    // The product's own text face, as everywhere else in the editor.
    font = PluginLookAndFeel::createTextFont (11.0f).withPointHeight (11.0f);

    // Pool threads post refreshes through a weak reference to the panel; creating the shared
    // part of it here, on the message thread, keeps them from racing to create it.
    const juce::WeakReference<juce::Component> primed (this);

    table.setModel (this);
    table.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff000000));
    table.setColour (juce::ListBox::textColourId, juce::Colour (0xff000000));
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    table.setOutlineThickness (1);

    auto& header = table.getHeader();
    // The ids 1, 2 and 3 are the ones columnText and paintCell expect; a maximum width of -1 sets
    // no limit.
    header.addColumn ("Test", 1, 240, minimumColumnWidth, -1);
    header.addColumn ("Subtest", 2, 400, minimumColumnWidth, -1);
    header.addColumn ("Status", 3, 100, minimumColumnWidth, -1);

    setSize (800, 420);
    addAndMakeVisible (table);
    table.setBounds (0, 0, getWidth(), getHeight());
}

PluginTestGuiStandard::~PluginTestGuiStandard()
{
    // Every queued test runs to its end before the rows, the table and the harness go.
    waitForAllQueuedTests();
    // The table is declared before the rows and so is destroyed after them; without a model it
    // can't ask for rows that are gone.
    table.setModel (nullptr);
}

//==================================================================================================
void PluginTestGuiStandard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff323e44));
}

void PluginTestGuiStandard::resized()
{
    table.setBounds (getLocalBounds());
}

void PluginTestGuiStandard::handleCommandMessage (int commandId)
{
    if (commandId != refreshCommand)
        return;

    // The flag is cleared before the table is updated. A change that arrives during the update
    // then posts a new message; clearing afterwards could swallow that request and leave an old
    // status on screen.
    if (updatePending.exchange (false))
    {
        table.updateContent();
        table.repaint();
    }
}

//==================================================================================================
int PluginTestGuiStandard::getNumRows()
{
    // Rows are appended only on the message thread, the thread that asks.
    return static_cast<int> (rows.size());
}

void PluginTestGuiStandard::paintRowBackground (juce::Graphics& g, int rowNumber, int, int, bool rowIsSelected)
{
    if (rowIsSelected)
    {
        g.fillAll (juce::Colour (0xffadd8e6));
        return;
    }

    // Odd rows get a tint, 3 percent of the way from the background to the text colour; even rows
    // paint nothing here.
    if (rowNumber % 2 != 0)
        g.fillAll (findColour (juce::ListBox::backgroundColourId)
                       .interpolatedWith (findColour (juce::ListBox::textColourId), 0.03f));
}

juce::Colour PluginTestGuiStandard::statusColour (const std::string& status, juce::Colour textColour)
{
    // Matches by substring, so a longer text containing the word is coloured too. "Queued" and
    // "Running..." contain neither word and keep the text colour.
    if (status.find ("Success") != std::string::npos)
        return juce::Colour (0, 255, 0);

    if (status.find ("Failure") != std::string::npos)
        return juce::Colour (255, 0, 0);

    return textColour;
}

void PluginTestGuiStandard::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height, bool)
{
    // Held for the whole cell, because a pool thread may replace the status text while it is being
    // drawn.
    const std::lock_guard<std::mutex> lock (getMutex());

    g.setFont (font);

    if (rowNumber >= 0 && rowNumber < static_cast<int> (rows.size()) && columnId >= 1 && columnId <= 3)
    {
        const auto& row = rows[static_cast<size_t> (rowNumber)];
        const auto textColour = findColour (juce::ListBox::textColourId);

        g.setColour (columnId == 3 ? statusColour (row.status, textColour) : textColour);
        // The text starts 2 pixels in and is 4 narrower than the cell, which leaves 2 free on each
        // side: a 100 pixel cell gives it 96.
        g.drawText (juce::String (columnText (row, columnId)), 2, 0, width - 4, height,
                    juce::Justification::centredLeft, true);
    }

    // Draws the column divider in the last pixel column, also for cells that failed the range
    // check above.
    g.setColour (findColour (juce::ListBox::backgroundColourId));
    g.fillRect (width - 1, 0, 1, height);
}

void PluginTestGuiStandard::sortOrderChanged (int newSortColumnId, bool)
{
    // Column id 0 means that no column is chosen for sorting, so the rows keep their order.
    if (newSortColumnId == 0)
        return;

    const auto column = newSortColumnId == 1 || newSortColumnId == 2 ? newSortColumnId : 3;

    const std::lock_guard<std::mutex> lock (getMutex());
    std::sort (rows.begin(), rows.end(),
               [column] (const Row& a, const Row& b) { return columnText (a, column) > columnText (b, column); });
}

int PluginTestGuiStandard::getColumnAutoSizeWidth (int columnId)
{
    const std::lock_guard<std::mutex> lock (getMutex());

    // Starting from the minimum gives an empty table 50 + 8 = 58. A widest text of 120.3 pixels is
    // rounded up to 121 and gives 129.
    int widest = minimumColumnWidth;

    for (const auto& row : rows)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, juce::String (columnText (row, columnId)), 0.0f, 0.0f);
        const auto width = static_cast<int> (std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth()));
        widest = std::max (widest, width);
    }

    return widest + 8;
}

//==================================================================================================
int PluginTestGuiStandard::addTest (const std::string& suite, const std::string& name)
{
    int id = 0;

    {
        const std::lock_guard<std::mutex> lock (getMutex());
        // The id is the row count before the append, so the first test gets 0. Reading the count
        // and appending under one lock keeps two callers from getting the same id.
        id = static_cast<int> (rows.size());
        rows.push_back ({ suite, name, "Queued" });
    }

    requestRefresh();
    return id;
}

void PluginTestGuiStandard::testStarted (const std::string& suite, const std::string& name, int id)
{
    // The harness handles the event first, then the row shows it. setStatus takes the mutex
    // itself, so it must not be called with the mutex held.
    PluginTests::testStarted (suite, name, id);
    setStatus (id, "Running...");
}

void PluginTestGuiStandard::testFinished (const std::string& suite, const std::string& name, int id, bool passed,
                                          int64_t elapsedMs, const std::string& message)
{
    PluginTests::testFinished (suite, name, id, passed, elapsedMs, message);
    setStatus (id, passed ? "Success" : "Failure");
}

void PluginTestGuiStandard::setStatus (int id, const char* status)
{
    {
        const std::lock_guard<std::mutex> lock (getMutex());
        // An id outside the rows changes nothing, though a refresh is still requested.
        if (id >= 0 && id < static_cast<int> (rows.size()))
            rows[static_cast<size_t> (id)].status = status;
    }

    requestRefresh();
}

void PluginTestGuiStandard::requestRefresh()
{
    // exchange returns the old value, so only the caller that turns the flag from false to true
    // posts. Ten changes before the message is handled cost one message and one repaint, which
    // shows all ten.
    if (! updatePending.exchange (true))
        postCommandMessage (refreshCommand);
}

std::vector<PluginTestGuiStandard::Row> PluginTestGuiStandard::getRows()
{
    // The lock lasts until the copy is made, so the caller can read the result without the mutex
    // while tests go on.
    const std::lock_guard<std::mutex> lock (getMutex());
    return rows;
}
