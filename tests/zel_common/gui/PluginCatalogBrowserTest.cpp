// The catalog browser without an owner of its own: where the panel goes, which categories and
// rows a catalogue and a query give, how the selection moves, and that each callback fires only
// while the browser is open, the menu's answer included.

#include "gui/PluginCatalogBrowser.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
using Item = PluginCatalogBrowser::Item;

Item item (const char* id, const char* name, const char* category, int order, const char* tags = "",
           const char* description = "", const char* group = "")
{
    Item i;
    i.id = id;
    i.name = name;
    i.category = category;
    i.group = group;
    i.tags = tags;
    i.description = description;
    i.order = order;
    return i;
}

std::vector<Item> catalogue()
{
    return {
        item ("1", "Full Reset", "Utility", 0, "reset, init", "Every parameter to its default"),
        item ("2", "Podcast Voice", "Purpose", 100, "speech", "Spoken word at -16 LUFS"),
        item ("3", "Broadcast", "purpose", 100, "ebu", "Full programme reset of the broadcast chain"),
        item ("4", "Master", "Mixing & Mastering", 300, "", "Loud and clear"),
        item ("5", "Mine", "Own", -1000, "", "", "User"),
        item ("id7", "Odd one", "  ", 50),
    };
}

std::vector<juce::String> visibleIds (const PluginCatalogBrowser& browser)
{
    std::vector<juce::String> ids;
    for (const int index : browser.getVisibleItems())
        ids.push_back (browser.getItems()[static_cast<size_t> (index)].id);
    return ids;
}

std::vector<juce::String> categoryNames (const PluginCatalogBrowser& browser)
{
    std::vector<juce::String> names;
    for (const auto& c : browser.getCategories())
        names.push_back (c.name);
    return names;
}

// The field reports a text change through a posted message.
void type (PluginCatalogBrowser& browser, const juce::String& text)
{
    browser.getSearchField().setText (text, true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

// A browser shown over a parent of the given size with the catalogue and an opener.
struct Shown
{
    explicit Shown (int width = 1000, int height = 800, PluginCatalogBrowser::Options options = {})
    {
        parent.setSize (width, height);
        parent.addChildComponent (browser);
        browser.setBounds (parent.getLocalBounds());
        browser.show (options, catalogue(), {}, [this] (const juce::String& id) { opened.push_back (id); }, nullptr,
                      nullptr, [this] { ++closed; });
    }

    juce::Component parent;
    PluginCatalogBrowser browser;
    std::vector<juce::String> opened;
    int closed = 0;
};
} // namespace

TEST (PluginCatalogBrowser, WithoutARequestThePanelSitsCentredOrTwentyFourPixelsIn)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> panel;
    };
    const Case cases[] {
        { 600, 400, { 24, 24, 552, 352 } },
        { 1000, 800, { 190, 205, 620, 390 } },
        { 668, 438, { 24, 24, 620, 390 } },
        { 30, 20, { 24, 24, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        Shown shown (c.width, c.height);
        EXPECT_EQ (shown.browser.getPanel(), c.panel) << c.width << " x " << c.height;
    }

    Shown requested;
    requested.browser.setPanelBounds ({ 300, 56, 620, 390 });
    EXPECT_EQ (requested.browser.getPanel(), juce::Rectangle<int> (300, 56, 620, 390));
    // Inside the panel: the header row, the lists over the information strip, nothing outside.
    auto& b = requested.browser;
    for (auto* child : std::initializer_list<juce::Component*> { &b.getSearchField(), &b.getCategoryList(), &b.getItemList(),
                                                                 &b.getCloseButton() })
        EXPECT_TRUE (b.getPanel().contains (child->getBounds())) << child->getName();
    EXPECT_EQ (b.getCategoryList().getWidth(), 154);
    EXPECT_EQ (b.getInfoArea().getHeight(), 56);
    EXPECT_LE (b.getItemList().getBottom(), b.getInfoArea().getY());
}

TEST (PluginCatalogBrowser, CategoriesSortByTheirSmallestOrderThenByNameIgnoringCaseWithAllFirst)
{
    Shown shown;
    // "purpose" and "Purpose" are two categories of equal order; blank names gather under
    // "Uncategorized"; a group wins over the category.
    const std::vector<juce::String> expected { "All", "User", "Utility", "Uncategorized", "Purpose", "purpose",
                                               "Mixing & Mastering" };
    EXPECT_EQ (categoryNames (shown.browser), expected);
    EXPECT_EQ (shown.browser.getCategories().front().order, std::numeric_limits<int>::min());

    auto lower = catalogue();
    lower.push_back (item ("8", "Late", "Mixing & Mastering", -5000));
    shown.browser.setItems (lower, {});
    EXPECT_EQ (categoryNames (shown.browser)[1], "Mixing & Mastering") << "the category takes its items' smallest order";
    EXPECT_EQ (categoryNames (shown.browser)[0], "All");

    // Choosing a category shows its rows only, and a new list keeps it by name.
    shown.browser.getCategoryList().selectRow (1);
    EXPECT_EQ (visibleIds (shown.browser), (std::vector<juce::String> { "4", "8" }));
    shown.browser.setItems (catalogue(), {});
    EXPECT_EQ (shown.browser.getSelectedCategoryName(), "Mixing & Mastering");
    EXPECT_EQ (visibleIds (shown.browser), (std::vector<juce::String> { "4" }));
}

TEST (PluginCatalogBrowser, TheQueryIsOneTrimmedCaseBlindSubstringOfEverythingButTheId)
{
    struct Case
    {
        const char* query;
        std::vector<juce::String> ids;
    };
    const Case cases[] {
        { "", { "1", "2", "3", "4", "5", "id7" } },
        { "FULL", { "1", "3" } },
        { "full reset", { "1" } },
        { "reset full", {} },
        { "   reset  ", { "1", "3" } },
        { "id7", {} },
        { "spoken WORD", { "2" } },
        { "ebu", { "3" } },
        { "user", { "5" } },
    };
    Shown shown;
    for (const auto& c : cases)
    {
        type (shown.browser, c.query);
        EXPECT_EQ (visibleIds (shown.browser), c.ids) << '"' << c.query << '"';
    }

    // Nothing matches: no selection, a disabled Open button and the empty text.
    type (shown.browser, "nothing like it");
    EXPECT_FALSE (shown.browser.getSelectedItem().has_value());
    EXPECT_FALSE (shown.browser.getOpenButton().isEnabled());
}

TEST (PluginCatalogBrowser, TheCurrentItemIsSelectedWhereShownElseTheFirstRow)
{
    Shown shown;
    shown.browser.setItems (catalogue(), "3");
    EXPECT_EQ (shown.browser.getSelectedItemId(), "3");
    type (shown.browser, "podcast");
    EXPECT_EQ (shown.browser.getSelectedItemId(), "2");

    type (shown.browser, {});
    shown.browser.setCurrentItem ("4");
    EXPECT_EQ (shown.browser.getSelectedItemId(), "4");
    int current = 0;
    for (const auto& i : shown.browser.getItems())
        current += i.current ? 1 : 0;
    EXPECT_EQ (current, 1);
}

TEST (PluginCatalogBrowser, MovesClampOrWrapAtTheEnds)
{
    struct Case
    {
        bool wrap;
        int start; // -1: nothing selected
        int delta;
        int expected;
    };
    const Case cases[] {
        { false, 0, -1, 0 }, { true, 0, -1, 5 }, { false, 5, 1, 5 }, { true, 5, 1, 0 },
        { false, -1, 1, 1 }, { true, -1, -1, 5 }, { false, 2, 10, 5 }, { true, 2, 10, 0 },
    };
    for (const auto& c : cases)
    {
        PluginCatalogBrowser::Options options;
        options.wrapNavigation = c.wrap;
        Shown shown (1000, 800, options);
        auto& list = shown.browser.getItemList();
        if (c.start < 0)
            list.deselectAllRows();
        else
            list.selectRow (c.start);
        shown.browser.moveSelection (c.delta);
        EXPECT_EQ (list.getSelectedRow(), c.expected) << "wrap " << c.wrap << " from " << c.start << " by " << c.delta;
    }
}

TEST (PluginCatalogBrowser, OnClosedFiresOncePerCloseOfAVisibleBrowserAndCallbacksDieWithIt)
{
    Shown shown;
    auto& browser = shown.browser;

    browser.openSelectedItem (false);
    EXPECT_EQ (shown.opened, (std::vector<juce::String> { "1" }));
    EXPECT_TRUE (browser.isVisible()) << "opening without closing keeps the browser";
    EXPECT_EQ (shown.closed, 0);

    browser.getItemList().selectRow (1);
    browser.openSelectedItem (true);
    EXPECT_EQ (shown.opened.back(), "2");
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (shown.closed, 1);

    // Hidden: another close calls nobody, and the dropped opener never runs.
    browser.close();
    browser.openSelectedItem (true);
    EXPECT_EQ (shown.closed, 1);
    EXPECT_EQ (shown.opened.size(), 2u);

    // Each path that closes: Escape, the close button, a press outside the panel (not inside).
    const auto reopen = [&]
    {
        browser.show ({}, catalogue(), {}, [&] (const juce::String& id) { shown.opened.push_back (id); }, nullptr, nullptr,
                      [&] { ++shown.closed; });
    };
    reopen();
    EXPECT_TRUE (browser.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (shown.closed, 2);
    reopen();
    browser.getCloseButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (shown.closed, 3);

    reopen();
    const auto press = [&] (juce::Point<float> at)
    {
        const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &browser, &browser, juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
        browser.mouseDown (e);
    };
    press (browser.getPanel().getCentre().toFloat());
    EXPECT_TRUE (browser.isVisible());
    press ({ 2.0f, 2.0f });
    EXPECT_FALSE (browser.isVisible());
    EXPECT_EQ (shown.closed, 4);
}

TEST (PluginCatalogBrowser, TheManageMenuAnswersLaterAndRunsOnlyWhileTheBrowserIsOpen)
{
    using Action = PluginCatalogBrowser::Action;
    juce::Component parent;
    parent.setSize (800, 600);
    auto browser = std::make_unique<PluginCatalogBrowser>();
    parent.addChildComponent (*browser);
    browser->setBounds (parent.getLocalBounds());

    std::function<void (int)> answer;
    juce::PopupMenu shownMenu;
    browser->showMenu = [&] (const juce::PopupMenu& menu, juce::Component&, std::function<void (int)> done)
    {
        shownMenu = menu;
        answer = std::move (done);
    };

    std::vector<juce::String> ran;
    int closed = 0;
    const auto showIt = [&]
    {
        browser->show ({}, catalogue(), {}, nullptr,
                       [] (const juce::String&)
                       {
                           return std::vector<Action> { { "rename", "Rename", true, true, false, "" },
                                                        { "off", "Disabled", false, false, true, "" },
                                                        { "new", "New", true, false, false, "" } };
                       },
                       [&] (const Action& a, const juce::String& id) { ran.push_back (a.id + ":" + id); }, [&] { ++closed; });
    };

    showIt();
    EXPECT_TRUE (browser->getManageButton().isVisible());
    EXPECT_TRUE (browser->getManageButton().isEnabled());
    EXPECT_FALSE (browser->getOpenButton().isVisible()) << "no opener, no Open button";

    browser->getManageButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_TRUE (answer != nullptr) << "the menu is shown, not run in place";
    EXPECT_TRUE (browser->isVisible());
    int items = 0;
    for (juce::PopupMenu::MenuItemIterator it (shownMenu); it.next();)
        if (! it.getItem().isSeparator)
            ++items;
    EXPECT_EQ (items, 3);

    answer (2); // disabled: nothing
    EXPECT_TRUE (ran.empty());
    answer (1);
    EXPECT_EQ (ran, (std::vector<juce::String> { "rename:1" }));
    EXPECT_FALSE (browser->isVisible());
    EXPECT_EQ (closed, 1);

    // An answer that arrives after a close, or after the browser went, runs nothing.
    showIt();
    browser->getManageButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    auto late = answer;
    browser->close();
    late (3);
    showIt();
    browser->getManageButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    late = answer;
    browser.reset();
    late (3);
    EXPECT_EQ (ran.size(), 1u);
}

TEST (PluginCatalogBrowser, ThePanelIsPaintedOverADimmedParent)
{
    juce::LookAndFeel_V4 look;
    Shown shown (600, 400);
    shown.browser.setLookAndFeel (&look);
    const auto image = shown.browser.createComponentSnapshot (shown.browser.getLocalBounds(), true, 1.0f);
    shown.browser.setLookAndFeel (nullptr);

    const auto outside = image.getPixelAt (5, 5);
    EXPECT_EQ (outside.getAlpha(), juce::Colours::black.withAlpha (0.58f).getAlpha());
    const auto panel = shown.browser.getPanel();
    const auto inside = image.getPixelAt (panel.getX() + 12, panel.getBottom() - 12);
    EXPECT_GT (inside.getAlpha(), 240) << "the panel is nearly opaque";
    EXPECT_NE (inside, outside);
}
