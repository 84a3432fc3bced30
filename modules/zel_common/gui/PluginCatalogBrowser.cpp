/*
 * Shows a panel in which the user picks an item from a categorised, searchable list. show takes
 * options, items and callbacks; setItems turns the items into the category list and, through
 * applyFilter, into visibleItems, the indices through which both painting and selection find their
 * item. Selection, hover and filter changes end in updateActionButtons, which refreshes the
 * buttons and the info text. Opening an item or running an action copies its callback before
 * closing, because close clears the callbacks.
 */
#include "gui/PluginCatalogBrowser.h"

#include "gui/PluginIconGlyphs.h"
#include "gui/PluginLookAndFeel.h"

#include <algorithm>

namespace
{
// A transparent colour counts as not set.
juce::Colour themed (const juce::Component& component, int id, juce::Colour fallback)
{
    const auto colour = component.findColour (id, true);
    return colour.isTransparent() ? fallback : colour;
}

juce::Rectangle<float> shrunk (juce::Rectangle<float> r, float by)
{
    return { r.getX() + by, r.getY() + by, std::max (0.0f, r.getWidth() - 2.0f * by),
             std::max (0.0f, r.getHeight() - 2.0f * by) };
}

juce::String categoryLine (const PluginCatalogBrowser::Item& item)
{
    // Category "Synth" with tags "warm" gives "Synth  |  warm"; when one part is empty the other
    // stands alone without the bar, and with both empty the line is empty.
    if (item.tags.isEmpty())
        return item.category;
    return item.category.isEmpty() ? item.tags : item.category + "  |  " + item.tags;
}

constexpr int rowTextFontHeight = 13;
} // namespace

//==================================================================================================
PluginCatalogBrowser::SearchEditor::SearchEditor (PluginCatalogBrowser& owner) : browser (owner) {}

// Runs before the editor's own key handling. Up and Down are taken here so that the item list can
// be browsed while the caret stays in the search text; returning true keeps the key from going
// further.
bool PluginCatalogBrowser::SearchEditor::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        browser.close();
        return true;
    }
    if (key == juce::KeyPress::upKey)
    {
        browser.moveSelection (-1);
        return true;
    }
    if (key == juce::KeyPress::downKey)
    {
        browser.moveSelection (1);
        return true;
    }
    return PluginPlainTextEditor::keyPressed (key);
}

//==================================================================================================
int PluginCatalogBrowser::CategoryListModel::getNumRows()
{
    return static_cast<int> (browser.categories.size());
}

void PluginCatalogBrowser::CategoryListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                                bool selected)
{
    browser.paintCategoryRow (row, g, width, height, selected);
}

void PluginCatalogBrowser::CategoryListModel::selectedRowsChanged (int lastRowSelected)
{
    // A row of -1 means that nothing is selected and leaves the filter as it is. rebuildCategories
    // sets selectedCategory before it selects the row, so its own row change stops here and
    // setItems filters just once.
    if (lastRowSelected >= 0 && lastRowSelected != browser.selectedCategory)
    {
        browser.selectedCategory = lastRowSelected;
        browser.applyFilter();
    }
}

int PluginCatalogBrowser::ItemListModel::getNumRows()
{
    return static_cast<int> (browser.visibleItems.size());
}

void PluginCatalogBrowser::ItemListModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height,
                                                            bool selected)
{
    browser.paintItemRow (row, g, width, height, selected);
}

// The list selects the row before it reports the click, so the selected item is the clicked one.
// close clears onOpen, so a double click that follows finds nothing to open unless the browser was
// shown again.
void PluginCatalogBrowser::ItemListModel::listBoxItemClicked (int, const juce::MouseEvent&)
{
    if (browser.options.openOnSingleClick)
        browser.openSelectedItem (true);
}

void PluginCatalogBrowser::ItemListModel::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    browser.openSelectedItem (true);
}

void PluginCatalogBrowser::ItemListModel::selectedRowsChanged (int)
{
    browser.updateActionButtons();
}

void PluginCatalogBrowser::ItemListModel::returnKeyPressed (int)
{
    browser.openSelectedItem (true);
}

void PluginCatalogBrowser::ItemHoverTracker::mouseMove (const juce::MouseEvent& e)
{
    auto& list = browser.itemList;
    const auto at = e.getEventRelativeTo (&list).getPosition();
    browser.setHoveredRow (list.getRowContainingPosition (at.x, at.y));
}

void PluginCatalogBrowser::ItemHoverTracker::mouseExit (const juce::MouseEvent& e)
{
    auto& list = browser.itemList;
    const auto at = e.getEventRelativeTo (&list).getPosition();
    // Leaving into one of the list's own children is no exit.
    if (list.getLocalBounds().contains (at) || browser.hoveredRow == -1)
        return;

    browser.hoveredRow = -1;
    browser.updateActionButtons();
    list.repaint();
}

//==================================================================================================
PluginCatalogBrowser::PluginCatalogBrowser()
{
    // A replaceable member: the default shows the menu asynchronously at the anchor and hands done
    // the chosen item id, or 0 when the menu is dismissed. The menu is copied because showing it
    // is not a const operation.
    showMenu = [] (const juce::PopupMenu& menu, juce::Component& anchor, std::function<void (int)> done)
    {
        auto shown = menu;
        shown.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&anchor), std::move (done));
    };

    search.setMultiLine (false);
    search.onTextChange = [this] { applyFilter(); };
    search.onReturnKey = [this] { openSelectedItem (true); };
    search.onEscapeKey = [this] { close(); };
    addAndMakeVisible (search);

    categoryList.setRowHeight (24);
    categoryList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (categoryList);

    itemList.setRowHeight (36);
    itemList.setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    itemList.addMouseListener (&hoverTracker, true);
    addAndMakeVisible (itemList);

    openButton.onClick = [this] { openSelectedItem (true); };
    addAndMakeVisible (openButton);

    footerButton.setComponentID ("footer-action");
    footerButton.onClick = [this] { runFooterAction(); };
    addChildComponent (footerButton);

    manageButton.onClick = [this] { showManageMenu(); };
    addAndMakeVisible (manageButton);

    closeButton.setButtonText (getIconGlyph ("<close>"));
    closeButton.getProperties().set ("themed", true);
    closeButton.getProperties().set ("symbolic", true);
    closeButton.setTooltip ("Close browser");
    closeButton.onClick = [this] { close(); };
    addAndMakeVisible (closeButton);

    setWantsKeyboardFocus (true);
    setVisible (false);
}

PluginCatalogBrowser::~PluginCatalogBrowser()
{
    itemList.removeMouseListener (&hoverTracker);
}

//==================================================================================================
void PluginCatalogBrowser::show (const Options& newOptions, std::vector<Item> newItems, const juce::String& newCurrentId,
                                 OpenCallback newOnOpen, ActionsCallback newGetActions, ActionCallback newOnAction,
                                 ClosedCallback newOnClosed)
{
    // Options and callbacks go in before setItems, since filtering already asks getActions for the
    // actions and reads onOpen for the open button.
    options = newOptions;
    onOpen = std::move (newOnOpen);
    getActions = std::move (newGetActions);
    onAction = std::move (newOnAction);
    onClosed = std::move (newOnClosed);

    setName (options.title.isEmpty() ? juce::String ("Catalog browser") : options.title);
    search.setTextToShowWhenEmpty (options.searchPlaceholder, search.findColour (juce::TextEditor::textColourId).withAlpha (0.55f));
    openButton.setButtonText (options.openButtonText);
    openButton.setVisible (onOpen != nullptr && ! options.openOnSingleClick);
    manageButton.setVisible (getActions != nullptr);
    categoryList.setRowHeight (std::max (1, options.categoryRowHeight));
    itemList.setRowHeight (std::max (1, options.itemRowHeight));

    search.setText ({}, false);
    // Going to index 0 first makes setItems carry over "All" rather than the category of the last
    // visit. On the very first show there are no categories yet, the carried name is empty, and
    // the result is index 0 too.
    selectedCategory = 0;
    hoveredRow = -1;

    setItems (std::move (newItems), newCurrentId);

    setVisible (true);
    toFront (false);
    resized();
    if (search.isShowing())
        search.grabKeyboardFocus();
    search.selectAll();
    repaint();
}

void PluginCatalogBrowser::close()
{
    // A second close finds the browser hidden and reports nothing. onClosed is moved out and the
    // members are cleared before it is called, so a handler that calls show again keeps the
    // callbacks it has just installed; clearing afterwards would wipe them.
    const bool wasVisible = isVisible();
    auto closed = std::move (onClosed);
    setVisible (false);
    onOpen = nullptr;
    getActions = nullptr;
    onAction = nullptr;
    onClosed = nullptr;

    if (wasVisible && closed)
        closed();
}

void PluginCatalogBrowser::setPanelBounds (juce::Rectangle<int> requested)
{
    if (requested == requestedPanel)
        return;

    requestedPanel = requested;
    resized();
    repaint();
}

void PluginCatalogBrowser::setItems (std::vector<Item> newItems, const juce::String& newCurrentId)
{
    // Read before items and categories change, and as a name because the index of a category can
    // shift. visibleItems holds indices into the old items until applyFilter rebuilds it, so
    // nothing may look up a row in between.
    const auto previous = getSelectedCategoryName();
    items = std::move (newItems);
    currentId = newCurrentId;
    rebuildCategories (previous);
    applyFilter();
}

void PluginCatalogBrowser::setCurrentItem (const juce::String& id)
{
    // Marks every item with this id as current and clears the mark on the rest. If the filter
    // hides the item, selectItemById leaves no row selected; unlike applyFilter, this does not
    // fall back to the first row.
    currentId = id;
    for (auto& item : items)
        item.current = item.id == id;

    selectItemById (id);
    updateActionButtons();
    itemList.repaint();
}

//==================================================================================================
juce::String PluginCatalogBrowser::itemCategoryName (const Item& item)
{
    const auto name = (item.group.isNotEmpty() ? item.group : item.category).trim();
    return name.isEmpty() ? juce::String ("Uncategorized") : name;
}

void PluginCatalogBrowser::rebuildCategories (const juce::String& previousName)
{
    categories.clear();
    // "All" stays at index 0, which applyFilter reads as no category filter; the search and the
    // sort below start at index 1 and never touch it.
    categories.push_back ({ "All", std::numeric_limits<int>::min() });

    for (const auto& item : items)
    {
        const auto name = itemCategoryName (item);
        const auto found = std::find_if (categories.begin() + 1, categories.end(),
                                         [&name] (const Category& c) { return c.name == name; });
        // A category takes the lowest order of its items: with orders 30 and 10 it sorts as 10,
        // ahead of a category at 20.
        if (found == categories.end())
            categories.push_back ({ name, item.order });
        else
            found->order = std::min (found->order, item.order);
    }

    std::stable_sort (categories.begin() + 1, categories.end(), [] (const Category& a, const Category& b)
    {
        // Equal orders fall back to the name without regard to case; names that differ only in
        // case remain separate categories and, as the sort is stable, keep the order in which they
        // were first met.
        if (a.order != b.order)
            return a.order < b.order;
        return a.name.toUpperCase() < b.name.toUpperCase();
    });

    selectedCategory = 0;
    for (size_t i = 0; i < categories.size(); ++i)
        if (categories[i].name == previousName)
        {
            selectedCategory = static_cast<int> (i);
            break;
        }

    categoryList.updateContent();
    categoryList.selectRow (selectedCategory, true, true);
}

void PluginCatalogBrowser::applyFilter()
{
    const bool filtered = selectedCategory > 0 && selectedCategory < static_cast<int> (categories.size());
    const auto filter = filtered ? categories[static_cast<size_t> (selectedCategory)].name : juce::String();
    const auto query = search.getText().trim().toLowerCase();

    visibleItems.clear();
    hoveredRow = -1;

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        if (filtered && itemCategoryName (item) != filter)
            continue;
        if (query.isNotEmpty())
        {
            // The query is one plain substring of the joined fields, not a set of words: with name
            // "Warm Pad", category "Synth" and nothing else, "pad synth" matches and "synth pad"
            // does not.
            const auto text = (item.name + " " + item.category + " " + item.group + " " + item.tags + " " + item.description)
                                  .toLowerCase();
            if (! text.contains (query))
                continue;
        }
        visibleItems.push_back (static_cast<int> (i));
    }

    itemList.updateContent();
    // The current item is preferred, then the first row; an empty result leaves nothing selected.
    selectItemById (currentId);
    if (itemList.getSelectedRow() < 0 && ! visibleItems.empty())
        itemList.selectRow (0);
    // The same row number can now stand for another item without the list reporting a change, so
    // buttons, info text and rows are refreshed here in any case.
    updateActionButtons();
    itemList.repaint();
}

void PluginCatalogBrowser::selectItemById (const juce::String& id)
{
    for (size_t row = 0; row < visibleItems.size(); ++row)
        if (items[static_cast<size_t> (visibleItems[row])].id == id)
        {
            itemList.selectRow (static_cast<int> (row));
            return;
        }
    itemList.deselectAllRows();
}

void PluginCatalogBrowser::moveSelection (int delta)
{
    const int count = static_cast<int> (visibleItems.size());
    if (count == 0)
        return;

    const int selected = itemList.getSelectedRow();
    int target = selected >= 0 ? selected + delta : delta;
    // With 5 rows, Up from row 0 asks for row -1: wrapping gives ((-1 % 5) + 5) % 5 = 4, the last
    // row, while clamping stays at 0. Adding count is needed because % keeps the sign of a
    // negative value.
    target = options.wrapNavigation ? ((target % count) + count) % count : juce::jlimit (0, count - 1, target);
    itemList.selectRow (target);
}

void PluginCatalogBrowser::openSelectedItem (bool closeAfter)
{
    const auto id = getSelectedItemId();
    if (id.isEmpty() || ! onOpen)
        return;

    // close clears onOpen, so the callback is copied first, and the id was read above. With
    // closeAfter, onClosed runs before the item is opened.
    auto open = onOpen;
    if (closeAfter)
        close();
    open (id);
}

//==================================================================================================
std::optional<PluginCatalogBrowser::Item> PluginCatalogBrowser::getItemForRow (int row) const
{
    // Rejects -1, which the list gives for no selection, as well as rows past the end. The item is
    // returned by value, so it outlives a later setItems.
    if (! juce::isPositiveAndBelow (row, static_cast<int> (visibleItems.size())))
        return std::nullopt;
    return items[static_cast<size_t> (visibleItems[static_cast<size_t> (row)])];
}

std::optional<PluginCatalogBrowser::Item> PluginCatalogBrowser::getSelectedItem() const
{
    return getItemForRow (itemList.getSelectedRow());
}

std::optional<PluginCatalogBrowser::Item> PluginCatalogBrowser::getInfoItem() const
{
    if (options.showHoverInfo && hoveredRow >= 0)
        return getItemForRow (hoveredRow);
    return getSelectedItem();
}

juce::String PluginCatalogBrowser::getSelectedItemId() const
{
    const auto item = getSelectedItem();
    return item ? item->id : juce::String();
}

juce::String PluginCatalogBrowser::getSelectedCategoryName() const
{
    return juce::isPositiveAndBelow (selectedCategory, static_cast<int> (categories.size()))
               ? categories[static_cast<size_t> (selectedCategory)].name
               : juce::String();
}

void PluginCatalogBrowser::setHoveredRow (int row)
{
    const int next = options.showHoverInfo && juce::isPositiveAndBelow (row, static_cast<int> (visibleItems.size())) ? row : -1;
    if (next == hoveredRow)
        return;

    hoveredRow = next;
    // Needed for the info area, which it repaints; the buttons depend on the selection, not on the
    // hovered row.
    updateActionButtons();
    itemList.repaint();
}

//==================================================================================================
std::vector<PluginCatalogBrowser::Action> PluginCatalogBrowser::currentActions() const
{
    // Asked anew on each call, with an empty id when nothing is selected. updateActionButtons gets
    // here on selection, hover and filter changes, so getActions should be quick.
    return getActions ? getActions (getSelectedItemId()) : std::vector<Action>();
}

bool PluginCatalogBrowser::actionRunnable (const Action& action) const
{
    return action.enabled && (! action.needsSelection || getSelectedItem().has_value());
}

void PluginCatalogBrowser::updateActionButtons()
{
    const bool hasSelection = getSelectedItem().has_value();
    const auto actions = currentActions();

    const Action* footer = nullptr;
    if (options.footerActionId.isNotEmpty())
        for (const auto& action : actions)
            if (action.id == options.footerActionId)
            {
                footer = &action;
                break;
            }

    openButton.setEnabled (hasSelection && onOpen != nullptr);

    const bool footerWasVisible = footerButton.isVisible();
    const auto footerOldText = footerButton.getButtonText();
    footerButton.setVisible (footer != nullptr);
    footerButton.setButtonText (footer != nullptr ? footer->label : juce::String());
    footerButton.setTooltip (footer != nullptr ? footer->tooltip : juce::String());
    footerButton.setEnabled (footer != nullptr && footer->enabled && onAction != nullptr
                             && (! footer->needsSelection || hasSelection));

    bool others = false, anyRunnable = false;
    for (const auto& action : actions)
    {
        if (options.footerActionId.isNotEmpty() && action.id == options.footerActionId)
            continue;
        others = true;
        anyRunnable = anyRunnable || (action.enabled && (! action.needsSelection || hasSelection));
    }

    const bool manageWasVisible = manageButton.isVisible();
    // Without a footer action id the button stays visible even for an empty list, then disabled;
    // with one, it disappears when no other action is left.
    manageButton.setVisible (getActions != nullptr && (options.footerActionId.isEmpty() || others));
    manageButton.setEnabled (anyRunnable);

    // Button widths follow from text and visibility, so only a change in these needs a layout; a
    // plain move of the selection does without one.
    if (footerWasVisible != footerButton.isVisible() || footerOldText != footerButton.getButtonText()
        || manageWasVisible != manageButton.isVisible())
        resized();
    repaint (infoArea);
}

void PluginCatalogBrowser::showManageMenu()
{
    if (! getActions)
        return;

    const auto actions = currentActions();
    const bool hasSelection = getSelectedItem().has_value();
    juce::PopupMenu menu;
    for (size_t i = 0; i < actions.size(); ++i)
    {
        const auto& action = actions[i];
        if (options.footerActionId.isNotEmpty() && action.id == options.footerActionId)
            continue;
        if (action.separatorBefore)
            menu.addSeparator();
        // Ids are positions in the full list plus 1, since 0 stands for a dismissed menu. With
        // three actions and the footer action second, the menu holds ids 1 and 3, and 3 leads back
        // to actions[2].
        menu.addItem (static_cast<int> (i) + 1, action.label, action.enabled && (! action.needsSelection || hasSelection),
                      false);
    }

    // The menu answers later; by then the browser may be gone or closed.
    juce::Component::SafePointer<PluginCatalogBrowser> self (this);
    // actions is captured by value because the menu outlives this call; the selection is not
    // captured, so runAction uses and checks the one at the time of the answer.
    showMenu (menu, manageButton, [self, actions] (int result)
    {
        if (self == nullptr || ! self->isVisible() || ! juce::isPositiveAndNotGreaterThan (result, static_cast<int> (actions.size()))
            || result == 0)
            return;
        self->runAction (actions[static_cast<size_t> (result - 1)]);
    });
}

void PluginCatalogBrowser::runFooterAction()
{
    for (const auto& action : currentActions())
        if (action.id == options.footerActionId)
        {
            runAction (action);
            return;
        }
}

void PluginCatalogBrowser::runAction (const Action& action)
{
    if (! actionRunnable (action) || ! onAction)
        return;

    // Id and callback are taken before close clears onAction; onClosed thus runs before the
    // action.
    const auto id = getSelectedItemId();
    auto act = onAction;
    close();
    act (action, id);
}

//==================================================================================================
void PluginCatalogBrowser::mouseDown (const juce::MouseEvent& e)
{
    if (! panel.contains (e.getPosition()))
        close();
}

bool PluginCatalogBrowser::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }
    if (key == juce::KeyPress::returnKey)
    {
        openSelectedItem (true);
        return true;
    }
    return false;
}

void PluginCatalogBrowser::resized()
{
    const int W = getWidth(), H = getHeight();
    if (requestedPanel.getWidth() >= 1 && requestedPanel.getHeight() >= 1)
        panel = requestedPanel;
    else
    {
        // 668 is the 620 px panel plus a 24 px margin on both sides; 438 is the same for the
        // height of 390. At W 1000 the x is 24 + 476 - 310 = 190, which leaves 190 px on the right
        // as well. Smaller browsers keep the margins and shrink the panel.
        const int w = W >= 668 ? 620 : std::max (W - 48, 0);
        const int x = W >= 668 ? 24 + (W - 48) / 2 - 310 : 24;
        const int h = H >= 438 ? 390 : std::max (H - 48, 0);
        const int y = H >= 438 ? 24 + (H - 48) / 2 - 195 : 24;
        panel = { x, y, w, h };
    }

    // Here and below, pieces take the minimum of their wish and what is left, so in a tiny panel
    // sizes reach 0 instead of going negative. The default panel of 620 by 390 gives f 604 and d
    // 374.
    const int f = std::max (panel.getWidth() - 16, 0);
    const int d = std::max (panel.getHeight() - 16, 0);
    const int left = panel.getX() + 8, top = panel.getY() + 8;

    const int h1 = std::min (d, 26);
    const int closeWidth = std::min (f, 28);
    closeButton.setBounds (left + f - closeWidth, top, closeWidth, h1);
    int searchWidth = f - closeWidth - std::min (f - closeWidth, 6);

    if (options.headerAccessoryWidth > 0)
    {
        const int accessory = std::min (searchWidth, options.headerAccessoryWidth);
        headerAccessoryArea = { left + searchWidth - accessory, top, accessory, h1 };
        searchWidth -= accessory;
        searchWidth -= std::min (searchWidth, 6);
    }
    else
        headerAccessoryArea = {};
    search.setBounds (left, top, searchWidth, h1);

    const int bodyGap = std::min (d - h1, 8);
    const int bodyTop = top + h1 + bodyGap;
    int b = d - h1 - bodyGap;

    if (options.footerOptionsHeight > 0)
    {
        const int footer = std::min (b, options.footerOptionsHeight);
        footerOptionsArea = { left, top + d - footer, f, footer };
        b -= footer;
        b -= std::min (b, 6);
    }
    else
        footerOptionsArea = {};

    int listHeight = b;
    const bool anyButton = openButton.isVisible() || footerButton.isVisible() || manageButton.isVisible();
    if (anyButton)
    {
        int rowY = bodyTop, rowH = b;
        // With less than a button row's height left, the buttons take all of it and the lists get
        // none. Otherwise the row sits at the bottom of the body: a b of 340 puts it 314 px down
        // and leaves 308 for lists and info.
        if (b < 26)
            listHeight = 0;
        else
        {
            rowY = bodyTop + b - 26;
            rowH = 26;
            listHeight = b - 26 - std::min (b - 26, 6);
        }

        // Buttons are packed from the right: open outermost, then footer, then manage. right -
        // left equals available throughout, so when space runs out the later buttons shrink to
        // width 0.
        int available = f;
        int right = left + f;
        for (auto* button : { &openButton, &footerButton, &manageButton })
        {
            if (! button->isVisible())
            {
                button->setBounds ({});
                continue;
            }
            const int width = std::min (available, PluginLookAndFeel::compactButtonPreferredWidth (*button));
            button->setBounds (right - width, rowY, width, rowH);
            available -= width;
            const int gap = std::min (available, 8);
            available -= gap;
            right -= width + gap;
        }
    }
    else
    {
        for (auto* button : { &openButton, &footerButton, &manageButton })
            button->setBounds ({});
    }

    const int info = std::min (options.infoHeight, listHeight);
    infoArea = { left, bodyTop + listHeight - info, f, info };

    // A quarter of the width takes over where it exceeds 120 (484 / 4 = 121) and is capped at 170,
    // reached at 680; the default panel's 604 gives 151.
    int column = options.categoryListWidth > 0 ? options.categoryListWidth : (f <= 483 ? 120 : std::min (f / 4, 170));
    column = std::min (column, f);
    int lists = listHeight - info;
    lists -= std::min (lists, 6);
    categoryList.setBounds (left, bodyTop, column, lists);
    const int gap = std::min (f - column, 8);
    itemList.setBounds (left + column + gap, bodyTop, f - column - gap, lists);
}

//==================================================================================================
void PluginCatalogBrowser::paint (juce::Graphics& g)
{
    if (options.dimBackground)
        g.fillAll (juce::Colours::black.withAlpha (0.58f));

    const auto text = findColour (juce::ComboBox::textColourId, true);
    const auto background = themed (*this, juce::ComboBox::backgroundColourId, juce::Colours::black.withAlpha (0.94f));
    const auto outline = themed (*this, juce::ComboBox::outlineColourId, text.withAlpha (0.7f));
    const auto area = panel.toFloat();

    // Back to front: shadow moved 2 px down, panel, outer outline, thin inner line. Strokes are
    // centred on their path, so the inset of 0.75, half of 1.5, keeps the outline inside the
    // panel.
    g.setColour (juce::Colours::black.withAlpha (0.32f));
    g.fillRoundedRectangle (area.translated (0.0f, 2.0f), 6.0f);
    g.setColour (background.withAlpha (0.98f));
    g.fillRoundedRectangle (area, 6.0f);
    g.setColour (outline.withAlpha (0.96f));
    g.drawRoundedRectangle (shrunk (area, 0.75f), 6.0f, 1.5f);
    g.setColour (text.withAlpha (0.24f));
    g.drawRoundedRectangle (shrunk (area, 2.0f), 4.0f, 1.0f);

    juce::Graphics::ScopedSaveState clip (g);
    g.reduceClipRegion (infoArea);
    const auto textArea = juce::Rectangle<int> (infoArea.getX() + 8, infoArea.getY() + 3, std::max (0, infoArea.getWidth() - 16),
                                                std::max (0, infoArea.getHeight() - 6));
    g.setColour (text.withAlpha (0.9f));
    g.setFont (juce::Font (13.0f));

    if (const auto item = getInfoItem())
    {
        const int firstHeight = std::min (textArea.getHeight(), 14);
        g.drawFittedText (categoryLine (*item), textArea.withHeight (firstHeight), juce::Justification::topLeft, 1);
        g.drawFittedText (item->description.isNotEmpty() ? item->description : item->name,
                          textArea.withTrimmedTop (firstHeight), juce::Justification::topLeft, 3);
    }
    else
    {
        g.drawFittedText (options.emptyText, textArea, juce::Justification::centredLeft, 1);
    }
}

juce::Colour PluginCatalogBrowser::rowBaseColour() const
{
    return themed (*this, juce::ListBox::textColourId, findColour (juce::ComboBox::textColourId, true));
}

void PluginCatalogBrowser::paintCategoryRow (int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (! juce::isPositiveAndBelow (row, static_cast<int> (categories.size())))
        return;

    const auto base = rowBaseColour();
    if (selected)
    {
        g.setColour (base.withAlpha (0.18f));
        g.fillRoundedRectangle (juce::Rectangle<float> (2.0f, 2.0f, std::max (0.0f, width - 4.0f), std::max (0.0f, height - 4.0f)), 4.0f);
        g.setColour (base);
        g.setFont (juce::Font (static_cast<float> (rowTextFontHeight), juce::Font::bold));
    }
    else
    {
        g.setColour (base.withAlpha (0.82f));
        g.setFont (juce::Font (static_cast<float> (rowTextFontHeight)));
    }
    g.drawText (categories[static_cast<size_t> (row)].name, 8, 0, width - 12, height, juce::Justification::centredLeft, true);
}

void PluginCatalogBrowser::paintItemRow (int row, juce::Graphics& g, int width, int height, bool selected)
{
    const auto item = getItemForRow (row);
    if (! item)
        return;

    const auto base = rowBaseColour();
    const bool hovered = options.showHoverInfo && row == hoveredRow;
    // One tint per row, the strongest state first; a current item that is also selected is still
    // told apart by its bold name.
    const float tint = selected ? 0.2f : hovered ? 0.14f : item->current ? 0.11f : 0.0f;
    if (tint > 0.0f)
    {
        g.setColour (base.withAlpha (tint));
        g.fillRoundedRectangle (juce::Rectangle<float> (2.0f, 2.0f, std::max (0.0f, width - 4.0f), std::max (0.0f, height - 4.0f)), 4.0f);
    }

    const int nameHeight = std::max (0, std::min (height - 6, 17));
    g.setColour (item->current ? base : base.withAlpha (0.92f));
    g.setFont (juce::Font (13.5f, item->current ? juce::Font::bold : juce::Font::plain));
    g.drawText (item->name, 8, 3, width - 16, nameHeight, juce::Justification::centredLeft, true);

    g.setColour (base.withAlpha (0.58f));
    g.setFont (juce::Font (11.0f));
    g.drawText (categoryLine (*item), 8, 3 + nameHeight, width - 16, std::max (0, height - 3 - nameHeight - 3),
                juce::Justification::centredLeft, true);
}
