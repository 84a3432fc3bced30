// The Update and About pages' content on a real editor: the update table and its model fed by a
// stand-in feed (no network), the check's button action, and a host that deletes the editor while
// the check's window waits; the About rows, logo and badge by deliverable.

#include "gui/editor/LoudnessGuiStandard.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/visualization/LoudnessVisualizationComponent.h"
#include "util/PluginHostKind.h"
#include "processor/LoudnessAudioProcessor.h"

#include "BrowserRecorder.h"
#include "QuietProgress.h"
#include "ReviewImages.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
using Row = LoudnessGuiTab::UpdateRow;

// The options pass this address to the checker, and the failure row is expected to show the same
// one, so that comparison proves the link comes from the configuration and not from the feed.
constexpr const char* webSite = "https://www.zelsoftware.example";
constexpr const char* endpoint = "https://updates.zelsoftware.example/";

// Answers every fetch with a fixed body or error, running an optional step first.
class FixedFetcher : public LoudnessUpdateFetcher
{
public:
    FixedFetcher (juce::String bodyText, juce::String errorText) : body (std::move (bodyText)), error (std::move (errorText)) {}

    // The address, limits and exit check are ignored, so repeated checks get the same answer. The
    // count goes up before the optional step runs, and the answer is returned only after that step
    // ends, which lets a test change the world in the middle of a check.
    Response fetch (const juce::String&, const Limits&, const ShouldExit&) override
    {
        ++fetches;
        if (during)
            during();
        return { body, error };
    }

    juce::String body, error;
    std::function<void()> during;
    int fetches = 0;
};

// The first and last names differ only in case, and the list is not in alphabetical order.
// Together they show whether rows are matched, merged or sorted on the way to the table.
const juce::String threeProducts = R"({"projects":[
    {"name":"Vantorin","version":"6.2.0","download":"https://www.zelsoftware.example/vantorin/"},
    {"name":"Brelmar","version":"2.10.1","download":"https://www.zelsoftware.example/brelmar/"},
    {"name":"vantorin","version":"1.0","download":"https://www.zelsoftware.example/old/"}]})";

// Flattens the rows into one string each, so a whole table can be compared at once. The texts come
// from updateCellText and not from the row's fields, so placeholders count too: a product with no
// installed version gives "Brelmar | - | 2.10.1 | ..." with the dash in column 2.
std::vector<std::string> cells (LoudnessGuiTab& tab)
{
    std::vector<std::string> result;
    for (const auto& row : tab.getUpdateRows())
    {
        std::string line;
        for (int column = 1; column <= 4; ++column)
            line += (column > 1 ? " | " : "") + LoudnessGuiTab::updateCellText (row, column).toStdString();
        result.push_back (line);
    }
    return result;
}

// Builds a real processor and editor for each test and gives it the tab inside. Tests set the feed
// first, then trigger a check, then read the rows.
struct UpdateAboutFixture : testing::Test
{
    explicit UpdateAboutFixture (bool standaloneProgram = true)
    {
        // The processor member is already constructed when this body runs, but the editor is not.
        // The flag has to be set before createEditor so that whatever the editor decides while it
        // is built sees the right kind of program.
        setPluginRunsStandalone (standaloneProgram);
        processor.prepareToPlay (48000.0, 512);
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        // A borrowed pointer into the editor, which owns the tab. It dangles as soon as the editor
        // is reset.
        gui = &editor->getGui()->getStandard();
    }

    ~UpdateAboutFixture() override
    {
        // Member order would destroy the editor before the processor anyway. Resetting it here
        // also makes it go while the flag still has the value it was built with; the flag is then
        // put back because it outlives the fixture.
        editor.reset();
        setPluginRunsStandalone (false);
    }

    // The fetcher and the receiver are handed over by address, so both must live until the last
    // check that uses them has returned. A second call replaces the feed for later checks.
    void useFeed (FixedFetcher& fetcher, const PluginProgressWindow::Receiver* progress)
    {
        LoudnessUpdateChecker::Options options;
        options.config = { endpoint, webSite, "https://docs.zelsoftware.example" };
        options.fetcher = &fetcher;
        options.receiver = progress;
        gui->setUpdateCheckOptions (options);
    }

    PluginLookAndFeelManager& theme() { return processor.getLoudness()->getLookAndFeelManager(); }

    // Declared before the editor on purpose: members are destroyed in reverse order, and an editor
    // must not outlive its processor.
    LoudnessAudioProcessor processor { "ZELTest" };
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessGuiStandard* gui = nullptr;
    const PluginProgressWindow::Receiver receiver = quietProgressReceiver();
};

// The same set-up with the standalone flag off, for what a plug-in shows when no VST wrapper is
// around it.
struct PlugInUpdateAboutFixture : UpdateAboutFixture
{
    PlugInUpdateAboutFixture() : UpdateAboutFixture (false) {}
};
} // namespace

//==================================================================================================
// Update

TEST_F (UpdateAboutFixture, ACheckFillsTheRowsInFeedOrderAndAFailedOneLeavesTheSingleFailureRow)
{
    EXPECT_TRUE (gui->getUpdateRows().empty());
    gui->getRowsUpdate();
    ASSERT_NE (gui->getUpdateTable(), nullptr);
    // The tab is itself the table's model, which is why the tests can call getNumRows, paintCell
    // and the other model methods straight on it.
    EXPECT_EQ (gui->getUpdateTable()->getModel(), gui);
    // Before any check, sorting has nothing to move.
    gui->sortOrderChanged (1, true);
    EXPECT_EQ (gui->getNumRows(), 0);

    FixedFetcher feed (threeProducts, {});
    useFeed (feed, &receiver);
    // triggerClick only posts a message, so nothing happens until the loop below has run. The
    // direct call to checkForUpdates further down needs no loop, as its rows are in place when it
    // returns.
    gui->findOrCreateButton (LoudnessGuiTab::checkForUpdatesText, "").triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (feed.fetches, 1);
    // Only the exact name "Vantorin" gets the installed version 6.1.6. The lower-case "vantorin"
    // counts as another product, shows a dash and keeps its own row.
    EXPECT_EQ (cells (*gui), (std::vector<std::string> {
                                 "Vantorin | 6.1.6 | 6.2.0 | https://www.zelsoftware.example/vantorin/",
                                 "Brelmar | - | 2.10.1 | https://www.zelsoftware.example/brelmar/",
                                 "vantorin | - | 1.0 | https://www.zelsoftware.example/old/",
                             }));
    EXPECT_EQ (gui->getUpdateTable()->getNumRows(), 3);

    // The Download cell holds a link to the row's address, themed by the selection.
    auto* link = dynamic_cast<juce::HyperlinkButton*> (gui->refreshComponentForCell (1, 4, false, nullptr));
    // With no existing component passed in, the call makes a new one that the caller has to look
    // after. Here no smart pointer holds it: the last call of this block, for column 1, disposes
    // of it, so the link must not be used after that.
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->getButtonText(), "https://www.zelsoftware.example/brelmar/");
    EXPECT_EQ (link->getURL().toString (false), "https://www.zelsoftware.example/brelmar/");
    // Look 3 for an unselected row and look 1 for a selected one match the text colours that
    // paintCell uses for the other columns, so the link stays readable on either background.
    EXPECT_EQ (&link->getLookAndFeel(), &theme().getLookAndFeel (3));
    // Passing the existing link back must reuse it: the same pointer returns, moved from row 1 to
    // row 0 and from the unselected to the selected look.
    EXPECT_EQ (gui->refreshComponentForCell (0, 4, true, link), link);
    EXPECT_EQ (link->getButtonText(), "https://www.zelsoftware.example/vantorin/");
    EXPECT_EQ (&link->getLookAndFeel(), &theme().getLookAndFeel (1));
    // Other columns hold no component; an existing one goes.
    EXPECT_EQ (gui->refreshComponentForCell (0, 1, false, link), nullptr);

    // An unreachable feed: one row that offers the maker's web site.
    FixedFetcher offline ({}, LoudnessUpdateFetcher::connectFailedText);
    useFeed (offline, &receiver);
    gui->checkForUpdates();
    // The failed check replaces the three earlier rows instead of adding to them.
    EXPECT_EQ (cells (*gui), std::vector<std::string> { std::string ("update check failed | - | - | ") + webSite });
    EXPECT_EQ (gui->getUpdateTable()->getNumRows(), 1);

    // A rebuilt page shows the last result in a new table.
    juce::Component::SafePointer<juce::Component> old (gui->getUpdateTable());
    // The safe pointer turns null only when the old table is really deleted, not just hidden. The
    // new table still has one row because the rows belong to the tab and not to the table.
    gui->getRowsUpdate();
    EXPECT_EQ (old.getComponent(), nullptr);
    EXPECT_EQ (gui->getUpdateTable()->getNumRows(), 1);
    EXPECT_EQ (gui->getUpdateTable()->getHeader().getNumColumns (true), 4);
}

TEST_F (UpdateAboutFixture, ADownloadLinkReachesTheBrowserAsItsOneArgumentAndAHostileFeedRunsNoCommand)
{
    const BrowserRecorder browser;
    const auto marker = browser.marker().getFullPathName();
    const juce::String good = "https://www.zelsoftware.example/vantorin/6.2.0/download?os=linux#notes";
    // The first address has a query and a fragment, which must arrive unchanged. Each of the
    // others would create the marker file if a shell ever expanded it: by $( ), by backticks, or
    // by closing a double quote.
    const juce::String links[] = {
        good,
        "https://x.example/$(touch " + marker + ")",
        "https://x.example/`touch " + marker + "`",
        "https://x.example/\"; touch " + marker + "; \"",
    };

    juce::Array<juce::var> projects;
    for (const auto& link : links)
    {
        // A DynamicObject is reference counted, and the var that wraps it below takes the
        // reference, so no delete is needed.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", "Product " + juce::String (projects.size()));
        entry->setProperty ("version", "9.0");
        entry->setProperty ("download", link);
        projects.add (juce::var (entry));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("projects", projects);

    // The text is made by the JSON writer and not by hand because the last link holds double
    // quotes, which must be escaped for the feed to parse at all.
    FixedFetcher feed (juce::JSON::toString (juce::var (root)), {});
    useFeed (feed, &receiver);
    gui->getRowsUpdate();
    gui->checkForUpdates();

    // Every Download link the page shows is clicked, as a user would.
    const auto rows = gui->getUpdateRows();
    // The loop runs over the rows the page offers, not over the links put in, so the expected
    // number of browser calls follows from what a user could click.
    for (int row = 0; row < static_cast<int> (rows.size()); ++row)
    {
        // The test owns the new cell here. It must stay alive until the loop below has delivered
        // the click, since deleting it earlier would drop the pending message.
        std::unique_ptr<juce::Component> cell (gui->refreshComponentForCell (row, 4, false, nullptr));
        auto* link = dynamic_cast<juce::Button*> (cell.get());
        ASSERT_NE (link, nullptr);
        link->triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    // The browser call may finish after the click has returned, so the test waits for the expected
    // number before it reads the record.
    ASSERT_TRUE (browser.waitForCalls (static_cast<int> (rows.size())));
    const auto calls = browser.recorded();
    ASSERT_EQ (calls.size(), static_cast<int> (rows.size()));
    // The arguments are joined with a line break, so an address split into two arguments would
    // contain one and fail the comparison.
    for (int row = 0; row < calls.size(); ++row)
        EXPECT_EQ (calls[row].joinIntoString ("\n").toStdString(), rows[static_cast<size_t> (row)].download.toStdString());

    EXPECT_FALSE (juce::File (marker).exists()) << "a command in a link ran";
    ASSERT_EQ (rows.size(), 1u) << "links that are not plain https addresses are not offered";
    EXPECT_EQ (rows[0].download, good);
}

TEST_F (UpdateAboutFixture, SortingOrdersTheShownTextsNaturallyWithoutCaseAndColumnZeroLeavesThem)
{
    gui->setUpdateRows ({
        { "Product 10", "1.10", "https://b.example" },
        { "Vantorin", "1.9", "https://C.example" },
        { "product 9", "1.2", "https://a.example" },
    });
    // Reads the shown text of one column in the current row order, so the checks cover what the
    // user sees, including the dash for products without an installed version.
    const auto column = [this] (int id)
    {
        std::vector<std::string> texts;
        for (const auto& row : gui->getUpdateRows())
            texts.push_back (LoudnessGuiTab::updateCellText (row, id).toStdString());
        return texts;
    };

    struct Case
    {
        int column;
        std::vector<std::string> ascending;
    };
    // Numbers inside a text compare by value: 1.9 comes before 1.10 because 9 is less than 10,
    // where plain character order would put 1.10 first. Case is ignored, so C.example follows
    // b.example instead of leading the list.
    const Case cases[] {
        { 1, { "product 9", "Product 10", "Vantorin" } },
        { 2, { "-", "-", "6.1.6" } },
        { 3, { "1.2", "1.9", "1.10" } },
        { 4, { "https://a.example", "https://b.example", "https://C.example" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.column);
        gui->sortOrderChanged (c.column, true);
        EXPECT_EQ (column (c.column), c.ascending);
        gui->sortOrderChanged (c.column, false);
        // Descending must be the exact reverse. The two equal dashes in column 2 do not disturb
        // this, as the texts are compared and not the rows behind them.
        EXPECT_EQ (column (c.column), std::vector<std::string> (c.ascending.rbegin(), c.ascending.rend()));
    }

    // The last sort was column 4 descending, so the names now stand as Vantorin, Product 10,
    // product 9. Column 0 means no sort column, and that order must survive it.
    const auto before = column (1);
    gui->sortOrderChanged (0, true);
    EXPECT_EQ (column (1), before);
}

TEST_F (UpdateAboutFixture, AutomaticWidthsAreTheWidestTextPlusEightAndNeverBelowFiftyEight)
{
    // With no rows there is no text to measure, and the minimum applies.
    EXPECT_EQ (gui->getColumnAutoSizeWidth (1), 58);
    gui->setUpdateRows ({ { "A", "1", "" }, { "A product with a long name", "2", "" } });

    // This must be the font the width is measured with. The text width is rounded up before the 8
    // is added, so a fraction of a pixel never cuts off the last letter.
    const auto font = theme().getFontB (13.0f);
    EXPECT_EQ (gui->getColumnAutoSizeWidth (1),
               static_cast<int> (std::ceil (font.getStringWidthFloat ("A product with a long name"))) + 8);
    EXPECT_EQ (gui->getColumnAutoSizeWidth (2), 58); // "-" is narrow
    EXPECT_EQ (gui->getColumnAutoSizeWidth (4), 58); // empty texts count for nothing
    // An id that belongs to no column also gets the minimum.
    EXPECT_EQ (gui->getColumnAutoSizeWidth (9), 58);
}

TEST_F (UpdateAboutFixture, RowsAndCellsPaintInTheThemeColours)
{
    gui->setUpdateRows ({ { "Vantorin", "6.2.0", "https://a.example" } });
    const auto normal = theme().colourFor (1);
    const auto output = theme().colourFor (3);
    // A colour chosen to stand out from the theme, so a row that paints nothing can be told from
    // one that paints its own background.
    const auto background = juce::Colours::magenta;

    const auto paintRow = [&] (int row, bool selected)
    {
        juce::Image image (juce::Image::ARGB, 100, 22, true);
        juce::Graphics g (image);
        g.fillAll (background);
        gui->paintRowBackground (g, row, 100, 22, selected);
        return image;
    };
    // Even rows leave the background alone, odd rows get a tenth of the output colour mixed in,
    // and selection overrides both. Row 1 is not in the one-row model, so the stripe depends on
    // the index alone.
    EXPECT_EQ (paintRow (0, false).getPixelAt (50, 10), background);
    EXPECT_EQ (paintRow (1, false).getPixelAt (50, 10), normal.interpolatedWith (output, 0.1f));
    EXPECT_EQ (paintRow (0, true).getPixelAt (50, 10), output);

    const auto paintCell = [&] (bool selected)
    {
        juce::Image image (juce::Image::ARGB, 120, 22, true);
        juce::Graphics g (image);
        gui->paintCell (g, 0, 1, 120, 22, selected);
        return image;
    };
    // Text is smoothed at its edges: its solid pixels have the colour and full coverage.
    const auto countOf = [] (const juce::Image& image, juce::Colour colour, int right)
    {
        // Counts pixels that are nearly opaque and within 16 of the colour in each channel, which
        // leaves out the smoothed edges. The right limit keeps the column line out of the count.
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < right; ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += c.getAlpha() > 200 && std::abs (c.getRed() - colour.getRed()) < 16
                     && std::abs (c.getGreen() - colour.getGreen()) < 16 && std::abs (c.getBlue() - colour.getBlue()) < 16;
            }
        return n;
    };

    for (const bool selected : { false, true })
    {
        SCOPED_TRACE (selected ? "selected" : "unselected");
        const auto image = paintCell (selected);
        // Selection fills the row with the output colour, so the text changes to the normal colour
        // to stay visible and the line takes over the output colour.
        const auto text = selected ? normal : output;
        const auto line = selected ? output : normal.interpolatedWith (output, 0.1f);
        // The line is the last pixel column, x = 119 in a cell 120 wide, and runs the full height
        // so that it joins up from row to row.
        for (int y = 0; y < 22; ++y)
            EXPECT_EQ (image.getPixelAt (119, y), line) << y;
        EXPECT_GT (countOf (image, text, 118), 2);
        // Nothing is drawn behind the text, so the row background shows.
        EXPECT_EQ (image.getPixelAt (110, 2).getAlpha(), 0);
    }
}

TEST (LoudnessGuiTabUpdateWindow, AnEditorDeletedWhileTheCheckWaitsIsNotTouchedAfterwards)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    setPluginRunsStandalone (true);
    LoudnessAudioProcessor processor { "ZELTest" };
    processor.prepareToPlay (48000.0, 512);
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    auto* gui = &editor->getGui()->getStandard();
    // The raw pointer dangles once the editor is gone, so after the check only this safe pointer
    // may be read.
    juce::Component::SafePointer<LoudnessGuiStandard> tab (gui);

    // The host closes the editor while the check's window keeps the message loop running.
    FixedFetcher feed (threeProducts, {});
    juce::WaitableEvent deleted;
    // The step runs inside fetch, away from the message thread. It posts the deletion to the
    // message thread and blocks until it is done, so the answer arrives when the tab no longer
    // exists. On the message thread the wait would hold up the very call it waits for; the time
    // limit keeps such a case from hanging.
    feed.during = [&]
    {
        juce::MessageManager::callAsync ([&]
                                         {
                                             editor.reset();
                                             deleted.signal();
                                         });
        deleted.wait (20000);
    };
    LoudnessUpdateChecker::Options options;
    options.config = { endpoint, webSite, "https://docs.zelsoftware.example" };
    // No receiver is set here, unlike in useFeed, so the check opens its real window, which is why
    // the test needs a display.
    options.fetcher = &feed;
    gui->setUpdateCheckOptions (options);
    gui->getRowsUpdate();

    // The tab is deleted during this call, so on return the method must not touch its own members,
    // and the window must close although its owner is gone.
    gui->checkForUpdates();

    EXPECT_EQ (feed.fetches, 1);
    EXPECT_EQ (tab.getComponent(), nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    setPluginRunsStandalone (false);
}

//==================================================================================================
// About

TEST (LoudnessGuiTabAbout, TheBadgeFollowsTheDeliverable)
{
    using Badge = LoudnessGuiTab::Badge;
    using Processor = juce::AudioProcessor;
    struct Case
    {
        Processor::WrapperType wrapper;
        bool standalone;
        Badge badge;
    };
    // A VST wrapper wins over the standalone flag: VST3 with true is still vst. With an undefined
    // wrapper the flag decides, asio for true and none for false.
    const Case cases[] {
        { Processor::wrapperType_VST3, false, Badge::vst },      { Processor::wrapperType_VST, false, Badge::vst },
        { Processor::wrapperType_VST3, true, Badge::vst },       { Processor::wrapperType_Standalone, true, Badge::asio },
        { Processor::wrapperType_Undefined, true, Badge::asio }, { Processor::wrapperType_Undefined, false, Badge::none },
        { Processor::wrapperType_AudioUnit, false, Badge::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (LoudnessGuiTab::badgeFor (c.wrapper, c.standalone), c.badge) << c.wrapper << " " << c.standalone;

    // The compiled-in pictures have their sizes.
    EXPECT_EQ (LoudnessGuiTab::loadLogo().getBounds(), juce::Rectangle<int> (256, 256));
    EXPECT_EQ (LoudnessGuiTab::loadBadge (Badge::asio).getBounds(), juce::Rectangle<int> (474, 443));
    EXPECT_EQ (LoudnessGuiTab::loadBadge (Badge::vst).getBounds(), juce::Rectangle<int> (474, 443));
    EXPECT_FALSE (LoudnessGuiTab::loadBadge (Badge::none).isValid());
}

TEST_F (UpdateAboutFixture, TheAboutColumnCentresTheTextsAndPutsLogoAndBadgeSideBySideAboveTheLinks)
{
    ASSERT_NE (gui->getLogoImage(), nullptr);
    ASSERT_NE (gui->getBadgeImage(), nullptr);
    EXPECT_EQ (gui->getBadgeImage()->getImage().getBounds(), juce::Rectangle<int> (474, 443));
    EXPECT_FLOAT_EQ (gui->getLogoImage()->getAlpha(), 0.6f);

    const juce::Rectangle<int> area (8, 51, 1000, 500);
    // startPage comes before the rows are requested, as for a page change. Building twice must
    // leave the label and link counts the same, which shows that components are reused and not
    // piled up at each visit.
    const auto build = [&]
    {
        gui->getRows().startPage();
        gui->getRowsAbout().performLayout (area);
    };
    build();
    const auto labels = gui->getNumComponents (GUI_COMPONENT_KIND_LABEL);
    const auto links = gui->getNumComponents (GUI_COMPONENT_KIND_LINK);
    build();
    EXPECT_EQ (gui->getNumComponents (GUI_COMPONENT_KIND_LABEL), labels);
    EXPECT_EQ (gui->getNumComponents (GUI_COMPONENT_KIND_LINK), links);

    auto& description = gui->getLabel ("About:Description", "");
    EXPECT_EQ (description.getText(), "ZEL Vantorin v6.1.6");
    EXPECT_EQ (description.getJustificationType(), juce::Justification::centred);
    // With this area the centre is 8 + 500 = 508, so the label starts at x = 308 and y = 51 + 14 =
    // 65.
    EXPECT_EQ (description.getBounds(), juce::Rectangle<int> (area.getCentreX() - 200, area.getY() + 14, 400, 22));
    auto& notice = gui->getLabel ("About:Copyright", "");
    EXPECT_EQ (notice.getText(), LoudnessGuiTab::noticeText);
    EXPECT_EQ (notice.getY(), description.getBottom() + 4);

    // Logo left of the centre, badge right of it, 200 high, halfway down the free space.
    const auto logo = gui->getLogoImage()->getBounds();
    const auto badge = gui->getBadgeImage()->getBounds();
    EXPECT_EQ (logo.getHeight(), 200);
    EXPECT_EQ (badge.getY(), logo.getY());
    EXPECT_LT (logo.getRight(), area.getCentreX());
    EXPECT_GT (badge.getX(), area.getCentreX());
    EXPECT_NEAR (badge.getX() - logo.getRight(), 18, 1); // the 10 px gap and four margins of 2

    // The links at the bottom: the web site left, the documentation right.
    juce::HyperlinkButton* site = nullptr;
    juce::HyperlinkButton* documentation = nullptr;
    // The links are told apart by position, left or right of x = 508. Hidden ones are skipped
    // because the tab may keep links that are not part of this page. The conditional picks which
    // of the two pointers is assigned.
    for (auto* child : gui->getChildren())
        if (auto* link = dynamic_cast<juce::HyperlinkButton*> (child); link != nullptr && link->isVisible())
            (link->getX() < area.getCentreX() ? site : documentation) = link;
    ASSERT_NE (site, nullptr);
    ASSERT_NE (documentation, nullptr);
    EXPECT_EQ (site->getURL().toString (false), LoudnessUpdateConfig::standard().webSite);
    EXPECT_EQ (documentation->getURL().toString (false), LoudnessUpdateConfig::standard().documentationSite);
    // The area ends at 551, so the links sit at y = 517. They start at x = 41 and end at 975, the
    // same 33 pixels in from each side.
    EXPECT_EQ (site->getY(), area.getBottom() - 12 - 22);
    EXPECT_EQ (site->getX(), area.getX() + 33); // two margins, the 25 px spacer, two margins
    EXPECT_EQ (documentation->getRight(), area.getRight() - 33);
    EXPECT_EQ (documentation->getY(), site->getY());
    // The two flexible spacers share the free height: the logo row sits halfway.
    EXPECT_NEAR (logo.getY() - notice.getBottom(), site->getY() - 12 - logo.getBottom(), 4);

    // For review: the content alone, without the page frame that will hold it, over the theme.
    if (auto* visualization = gui->getVisualization())
        visualization->setVisible (false);
    juce::Image image (juce::Image::ARGB, gui->getWidth(), gui->getHeight(), true);
    {
        // The inner block ends the Graphics object before the image is written, so all drawing has
        // reached the pixels by then.
        juce::Graphics g (image);
        g.fillAll (theme().backgroundColour());
        gui->paintEntireComponent (g, true);
    }
    const auto folder = reviewImageFolder ("about");
    folder.createDirectory();
    EXPECT_TRUE (writePng (image, folder.getChildFile ("about-content.png")));
}

TEST_F (PlugInUpdateAboutFixture, APlugInOutsideAVstHostShowsOnlyTheLogo)
{
    ASSERT_NE (gui->getLogoImage(), nullptr);
    EXPECT_EQ (gui->getBadgeImage(), nullptr);

    gui->getRows().startPage();
    auto& row = gui->getRowAboutLogos();
    // This counts layout items and not pictures: the logo is one of the three, and the missing
    // badge adds none.
    EXPECT_EQ (row.items.size(), 3);
}
