#pragma once

// An overlay for picking one entry out of a flat catalogue: it covers its whole parent, may dim
// it, and draws a rounded panel with a search field, a column of categories, a column of items,
// an information strip, an Open button, an optional footer action button, an optional
// "Manage..." menu of actions and a close button. It knows nothing about what the entries are:
// the owner hands it the items and four callbacks each time it is shown, may say where the panel
// sits, and is told what the user opened or chose.
//
// Callbacks are dropped when the browser closes, so none fires after a close; the two that may
// close the browser (onOpen, onAction) are called through a local copy. The "Manage..." menu is
// shown asynchronously through showMenu, which tests may replace to answer it.
//
// Message thread only.

#include "gui/PluginPlainTextEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

class PluginCatalogBrowser : public juce::Component
{
public:
    struct Item
    {
        juce::String id;          // handed back to the owner; compared exactly
        juce::String name;        // first line of the row
        juce::String category;    // second line and information strip; grouping fallback
        juce::String group;       // grouping key; category when empty
        juce::String tags;
        juce::String description; // information strip; name when empty
        int order = 0;            // sort key of the item's category
        bool current = false;     // the owner's current entry: bold, tinted
    };

    struct Category
    {
        juce::String name;
        int order = 0;
    };

    struct Action
    {
        juce::String id;
        juce::String label;
        bool enabled = true;
        bool needsSelection = false;
        bool separatorBefore = false;
        juce::String tooltip;
    };

    struct Options
    {
        juce::String title;
        juce::String searchPlaceholder { "Search" };
        juce::String openButtonText { "Open" };
        juce::String emptyText { "No matching items" };
        bool openOnSingleClick = false;
        bool wrapNavigation = false;
        bool dimBackground = true;
        bool showHoverInfo = false;
        int categoryRowHeight = 24;
        int itemRowHeight = 36;
        int categoryListWidth = 154; // 0 or less: automatic
        int infoHeight = 56;
        int headerAccessoryWidth = 0; // room right of the search field for a subclass
        int footerOptionsHeight = 0;  // a strip at the panel bottom for a subclass
        juce::String footerActionId;
    };

    using OpenCallback = std::function<void (const juce::String& id)>;
    using ActionsCallback = std::function<std::vector<Action> (const juce::String& selectedId)>;
    using ActionCallback = std::function<void (const Action& action, const juce::String& selectedId)>;
    using ClosedCallback = std::function<void()>;
    // Shows the menu at anchor and calls done with the chosen item id (0 for none), later.
    using MenuShower = std::function<void (const juce::PopupMenu& menu, juce::Component& anchor,
                                           std::function<void (int result)> done)>;

    PluginCatalogBrowser();
    ~PluginCatalogBrowser() override;

    void show (const Options& options, std::vector<Item> items, const juce::String& currentId, OpenCallback onOpen,
               ActionsCallback getActions, ActionCallback onAction, ClosedCallback onClosed);
    void close();

    // Where the panel goes; empty: the default place.
    void setPanelBounds (juce::Rectangle<int> requested);
    void setItems (std::vector<Item> items, const juce::String& currentId);
    void setCurrentItem (const juce::String& id);
    void moveSelection (int delta);
    void openSelectedItem (bool closeAfter);

    std::optional<Item> getItemForRow (int row) const;
    std::optional<Item> getSelectedItem() const;
    std::optional<Item> getInfoItem() const;
    juce::String getSelectedItemId() const;
    juce::String getSelectedCategoryName() const;
    void selectItemById (const juce::String& id);
    static juce::String itemCategoryName (const Item& item);
    void setHoveredRow (int row);

    const std::vector<Category>& getCategories() const noexcept { return categories; }
    const std::vector<int>& getVisibleItems() const noexcept { return visibleItems; }
    const std::vector<Item>& getItems() const noexcept { return items; }
    const Options& getOptions() const noexcept { return options; }
    int getSelectedCategory() const noexcept { return selectedCategory; }
    int getHoveredRow() const noexcept { return hoveredRow; }
    juce::Rectangle<int> getPanel() const noexcept { return panel; }
    juce::Rectangle<int> getInfoArea() const noexcept { return infoArea; }

    juce::TextEditor& getSearchField() noexcept { return search; }
    juce::ListBox& getCategoryList() noexcept { return categoryList; }
    juce::ListBox& getItemList() noexcept { return itemList; }
    juce::TextButton& getOpenButton() noexcept { return openButton; }
    juce::TextButton& getFooterButton() noexcept { return footerButton; }
    juce::TextButton& getManageButton() noexcept { return manageButton; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    MenuShower showMenu;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

protected:
    juce::Rectangle<int> getHeaderAccessoryArea() const noexcept { return headerAccessoryArea; }
    juce::Rectangle<int> getFooterOptionsArea() const noexcept { return footerOptionsArea; }

private:
    class SearchEditor : public PluginPlainTextEditor
    {
    public:
        explicit SearchEditor (PluginCatalogBrowser& owner);
        bool keyPressed (const juce::KeyPress& key) override;

    private:
        PluginCatalogBrowser& browser;
    };

    class CategoryListModel : public juce::ListBoxModel
    {
    public:
        explicit CategoryListModel (PluginCatalogBrowser& owner) : browser (owner) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void selectedRowsChanged (int lastRowSelected) override;

    private:
        PluginCatalogBrowser& browser;
    };

    class ItemListModel : public juce::ListBoxModel
    {
    public:
        explicit ItemListModel (PluginCatalogBrowser& owner) : browser (owner) {}
        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;
        void listBoxItemDoubleClicked (int row, const juce::MouseEvent& e) override;
        void selectedRowsChanged (int lastRowSelected) override;
        void returnKeyPressed (int lastRowSelected) override;

    private:
        PluginCatalogBrowser& browser;
    };

    class ItemHoverTracker : public juce::MouseListener
    {
    public:
        explicit ItemHoverTracker (PluginCatalogBrowser& owner) : browser (owner) {}
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;

    private:
        PluginCatalogBrowser& browser;
    };

    void rebuildCategories (const juce::String& previousName);
    void applyFilter();
    void updateActionButtons();
    void showManageMenu();
    void runFooterAction();
    void runAction (const Action& action);
    std::vector<Action> currentActions() const;
    bool actionRunnable (const Action& action) const;
    juce::Colour rowBaseColour() const;
    void paintItemRow (int row, juce::Graphics& g, int width, int height, bool selected);
    void paintCategoryRow (int row, juce::Graphics& g, int width, int height, bool selected);

    CategoryListModel categoryModel { *this };
    ItemListModel itemModel { *this };
    ItemHoverTracker hoverTracker { *this };

    SearchEditor search { *this };
    juce::ListBox categoryList { "Catalog categories", &categoryModel };
    juce::ListBox itemList { "Catalog items", &itemModel };
    juce::TextButton openButton { "Open" };
    juce::TextButton footerButton;
    juce::TextButton manageButton { "Manage..." };
    juce::TextButton closeButton;

    Options options;
    std::vector<Item> items;
    std::vector<Category> categories;
    std::vector<int> visibleItems;
    juce::String currentId;
    OpenCallback onOpen;
    ActionsCallback getActions;
    ActionCallback onAction;
    ClosedCallback onClosed;
    juce::Rectangle<int> requestedPanel, panel, infoArea, headerAccessoryArea, footerOptionsArea;
    int selectedCategory = 0;
    int hoveredRow = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginCatalogBrowser)
};
