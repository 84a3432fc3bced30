/*
 * Exercises the table display of the test harness: its layout, the rows that follow queued tests,
 * and its refresh, sorting, column sizing and painting. The fixture points the JUnit report into a
 * temporary folder of its own. Some tests queue work and wait for it, while others call addTest
 * directly, so that rows exist without anything running. Column ids are 1 for the suite, 2 for the
 * test name and 3 for the status.
 */
#include "HarnessTestSupport.h"

#include "PluginTests/PluginTestGui.h"
#include "PluginTests/PluginTestGuiStandard.h"
#include "gui/PluginLookAndFeel.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
class TestTable : public ::testing::Test
{
protected:
    juce::StringArray arguments (std::vector<std::string> extra = {})
    {
        // Without this argument the report would go to standard output, so it is added to whatever
        // the test asks for.
        extra.push_back ("--test-junit-path=" + folder.file ("run.xml").getFullPathName().toStdString());
        return harnessArguments (extra);
    }

    static std::vector<std::string> column (PluginTestGuiStandard& table, int columnId)
    {
        std::vector<std::string> texts;
        // An id other than 1 or 2 yields the status, so a mistyped id shows up as wrong texts and
        // not as an error.
        for (const auto& row : table.getRows())
            texts.push_back (columnId == 1 ? row.test : columnId == 2 ? row.subtest : row.status);
        return texts;
    }

    // As a fixture member it outlives the locals of a test body, so the folder still exists while
    // a table shuts down.
    ScopedTempFolder folder { "zel-harness-table" };
};

TEST_F (TestTable, LayoutOfTheTableAndItsHolder)
{
    PluginTestGui gui (arguments());
    auto& table = gui.getStandard();
    auto& header = table.getTable().getHeader();

    EXPECT_EQ (gui.getWidth(), 1280);
    EXPECT_EQ (gui.getHeight(), 720);
    EXPECT_EQ (table.getBounds(), gui.getLocalBounds());
    EXPECT_EQ (table.getTable().getBounds(), table.getLocalBounds());

    ASSERT_EQ (header.getNumColumns (true), 3);
    const std::tuple<int, const char*, int> columns[] = { { 1, "Test", 240 }, { 2, "Subtest", 400 }, { 3, "Status", 100 } };
    for (const auto& [id, title, width] : columns)
    {
        EXPECT_EQ (header.getColumnName (id), title);
        EXPECT_EQ (header.getColumnWidth (id), width);
    }
}

TEST_F (TestTable, RowsFollowEveryTestThroughItsRun)
{
    RecordingHarness<PluginTestGuiStandard> table (arguments ({ "--test-thread-count=2" }));

    table.queueTest ("Suite", "passes", [] {}, true);
    table.queueTest ("Suite", "fails", [] { throw std::runtime_error ("seeded"); }, true);
    table.queueTest ("SQLite test", "SQLite", [] {}, false);

    // Ids are row numbers; the synchronous test has already run.
    EXPECT_EQ (column (table, 3)[2], "Success");

    table.setTestsQueued();
    ASSERT_TRUE (table.waitUntilFinished());

    EXPECT_EQ (column (table, 2), (std::vector<std::string> { "passes", "fails", "SQLite" }));
    EXPECT_EQ (column (table, 3), (std::vector<std::string> { "Success", "Failure", "Success" }));
    EXPECT_EQ (table.getNumRows(), 3);
    // The thrown std::runtime_error is the one failure, and the synchronous test counts among the
    // three.
    EXPECT_TRUE (juce::File (table.getJunitPath()).loadFileAsString().contains ("tests=\"3\" failures=\"1\""));
}

TEST_F (TestTable, DestroyingTheTableWaitsForEveryQueuedTest)
{
    // Declared outside the inner block because queued tests still increment it while the table is
    // being destroyed.
    std::atomic<int> ran { 0 };
    {
        PluginTestGuiStandard table (arguments ({ "--test-thread-count=1" }));
        TestGate gate;

        // The only worker is held at the gate, so the five later tests are still waiting when it
        // opens. A count of 6 therefore needs the destructor to run the queue to its end and not
        // drop it.
        table.queueTest ("Suite", "first", [&] { gate.wait(); ++ran; }, true);
        for (int i = 0; i < 5; ++i)
            table.queueTest ("Suite", "later " + std::to_string (i), [&ran] { ++ran; }, true);
        gate.open();
    }

    EXPECT_EQ (ran.load(), 6);
}

TEST_F (TestTable, RefreshRequestsCollapseIntoOnePendingMessage)
{
    PluginTestGuiStandard table (arguments());
    EXPECT_FALSE (table.isUpdatePending());

    table.addTest ("Suite", "one");
    EXPECT_TRUE (table.isUpdatePending());
    table.addTest ("Suite", "two");
    EXPECT_TRUE (table.isUpdatePending());

    // Messages are handed over directly, without a message loop. Number 1 is not the refresh and
    // leaves the request pending; number 0 carries it out and clears the flag, so that the list
    // shows both rows and the next addTest can ask again.
    table.handleCommandMessage (1);
    EXPECT_TRUE (table.isUpdatePending());

    table.handleCommandMessage (0);
    EXPECT_FALSE (table.isUpdatePending());
    EXPECT_EQ (table.getTable().getNumRows(), 2);

    table.addTest ("Suite", "three");
    EXPECT_TRUE (table.isUpdatePending());
}

TEST_F (TestTable, SortingIsDescendingWhateverTheDirection)
{
    PluginTestGuiStandard table (arguments());
    table.addTest ("b suite", "Zeta");
    table.addTest ("C suite", "alpha");
    table.addTest ("a suite", "Beta");

    // Id 0 belongs to no column, so sorting by it must keep the order in which the rows were
    // added.
    const auto unsorted = column (table, 1);
    table.sortOrderChanged (0, true);
    EXPECT_EQ (column (table, 1), unsorted);

    // Capitals rank below small letters. Column 1 descending is therefore b, a, C, and column 2
    // descending is alpha, Zeta, Beta, which belong to the C, b and a suites.
    const std::pair<int, std::vector<std::string>> cases[] = {
        { 1, { "b suite", "a suite", "C suite" } },
        { 2, { "C suite", "b suite", "a suite" } },
    };

    for (const auto& [columnId, order] : cases)
        for (const auto forwards : { true, false, true })
        {
            // Going from forwards to backwards and back must give the same rows each time, so
            // neither the flag nor a repeated sort may reverse them.
            table.sortOrderChanged (columnId, forwards);
            EXPECT_EQ (column (table, 1), order) << columnId << " " << forwards;
        }
}

TEST_F (TestTable, AutoSizeWidthStartsAtFiftyPlusEight)
{
    PluginTestGuiStandard table (arguments());
    // With no rows every id gives the minimum of 50 plus 8 pixels, even 4, which is no column of
    // the table.
    for (const auto columnId : { 1, 2, 3, 4 })
        EXPECT_EQ (table.getColumnAutoSizeWidth (columnId), 58);

    table.addTest ("S", "a long test name that needs far more room than fifty pixels");
    // A single letter is narrower than the minimum, so column 1 stays at 58 while the long name
    // widens column 2.
    EXPECT_EQ (table.getColumnAutoSizeWidth (1), 58);
    EXPECT_GT (table.getColumnAutoSizeWidth (2), 100);
    EXPECT_EQ (table.getColumnAutoSizeWidth (4), 58);
}

// The table measures (and draws) in the product's embedded text face at 11 points, not in the
// framework's default sans.
TEST_F (TestTable, TheTableWritesInTheProductsTextFace)
{
    PluginTestGuiStandard table (arguments());
    const juce::String name ("a long test name that needs far more room than fifty pixels");
    table.addTest ("S", name.toStdString());

    const auto widthIn = [&] (const juce::Font& font)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, name, 0.0f, 0.0f);
        // Repeats the table's own sum: the width of the whole line rounded up, plus 8. A text
        // 250.3 pixels wide gives 251 + 8 = 259.
        return static_cast<int> (std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth())) + 8;
    };
    const auto embedded = PluginLookAndFeel::createTextFont (11.0f).withPointHeight (11.0f);
    const auto framework = juce::Font().withPointHeight (11.0f);
    // If both fonts gave the same width, the last comparison would hold with either of them and
    // prove nothing.
    ASSERT_NE (widthIn (embedded), widthIn (framework)) << "the two faces must tell apart";
    EXPECT_EQ (table.getColumnAutoSizeWidth (2), widthIn (embedded));
}

TEST (PluginTestGuiStandardColours, StatusColourPrefersSuccess)
{
    const auto text = juce::Colour (0xff123456);
    // The third text holds both words and must come out green, so Success wins over Failure. A
    // status with neither word keeps the text colour passed in.
    const std::pair<const char*, juce::Colour> cases[] = {
        { "Success", juce::Colour (0, 255, 0) },
        { "Failure", juce::Colour (255, 0, 0) },
        { "Failure after Success", juce::Colour (0, 255, 0) },
        { "Queued", text },
        { "Running...", text },
    };

    for (const auto& [status, colour] : cases)
        EXPECT_EQ (PluginTestGuiStandard::statusColour (status, text), colour) << status;
}

TEST_F (TestTable, RowBackgroundsAlternateAndSelectionIsLightBlue)
{
    PluginTestGuiStandard table (arguments());
    table.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    table.setColour (juce::ListBox::textColourId, juce::Colour (0xffffffff));

    const auto paintedColour = [&table] (int row, bool selected)
    {
        // The image starts out cleared to transparent, so an alpha of 0 afterwards means that the
        // row painted nothing.
        juce::Image image (juce::Image::ARGB, 4, 4, true);
        juce::Graphics g (image);
        table.paintRowBackground (g, row, 4, 4, selected);
        return image.getPixelAt (1, 1);
    };

    EXPECT_EQ (paintedColour (0, false).getAlpha(), 0);
    // Odd rows take 3 percent of the text colour into the background. From black towards white
    // that is 0.03 * 255, or about 7.65 per channel before rounding.
    EXPECT_EQ (paintedColour (1, false), juce::Colour (0xff000000).interpolatedWith (juce::Colour (0xffffffff), 0.03f));
    EXPECT_EQ (paintedColour (2, false).getAlpha(), 0);
    // Selection decides before the alternation does, so an even and an odd row get the same
    // colour.
    EXPECT_EQ (paintedColour (2, true), juce::Colour (0xffadd8e6));
    EXPECT_EQ (paintedColour (3, true), juce::Colour (0xffadd8e6));
}
} // namespace
