// The preset browser of a real editor over the factory store: what it lists and how, that a
// click, a step and "Load Full Reset" load through the editor's preset box, where it opens at
// the presets button, and what it looks like open in the window.

#include "gui/presets/LoudnessPresetBrowser.h"

#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGui.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"

#include "AsStandaloneProgram.h"
#include "ReviewImages.h"
#include "ScopedPresetRules.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace
{
// Each test gets a processor and a real editor of its own, but the preset store is one instance
// for the whole process, so a list set by a test is seen by whatever reads the store next. Members
// are built in declaration order: program exists before the processor and outlives it.
struct BrowserFixture : testing::Test
{
    void SetUp() override
    {
        // The optional lets the scope begin here and end in TearDown. It has to start before the
        // editor is created, since the editor may read the presets while it is built.
        rules.emplace();

        // createEditor() hands over ownership through a base class pointer, and the static_cast
        // does not check the type.
        editor.reset (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
        gui = &editor->getGui()->getStandard();
        // A fatal failure in SetUp keeps the test body from running, so browser() can dereference
        // the pointer without a check of its own.
        ASSERT_NE (gui->getPresetBrowser(), nullptr);
    }

    void TearDown() override
    {
        // The editor goes while the rules and the processor still exist. From here on gui points
        // into a deleted editor.
        editor.reset();
        rules.reset();
    }

    static LoudnessPresetStore& store() { return LoudnessPresetStore::instance(); }
    LoudnessPresetBrowser& browser() { return *gui->getPresetBrowser(); }
    juce::ComboBox& presetBox() { return *gui->getHeaderCombo (LoudnessGuiStandard::presetCombo); }

    // The factory list with entries of the user's appended.
    void appendPresets (const char* json)
    {
        // Copies of a juce::var share one array, so appending without clone() could change the
        // store's list behind its back instead of through setList().
        auto list = store().getList (PRESET_TYPE_PRESET).clone();
        const auto added = juce::JSON::parse (juce::String (json));
        // getArray() returns null for anything but an array, so json must be an array even for a
        // single entry.
        for (const auto& entry : *added.getArray())
            list.append (entry);
        // The store takes the list first and the GUI reloads after it; the other way round the GUI
        // would still hold the old entries.
        store().setList (PRESET_TYPE_PRESET, list);
        gui->reloadPresetsCombobox();
    }

    std::vector<juce::String> categoryNames()
    {
        std::vector<juce::String> names;
        for (const auto& c : browser().getCategories())
            names.push_back (c.name);
        return names;
    }

    const AsStandaloneProgram program;
    std::optional<ScopedPresetRules> rules;
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor;
    LoudnessGuiStandard* gui = nullptr;
};
} // namespace

TEST_F (BrowserFixture, FactoryCategoriesSortInTheirOrderWithUserPresetsFirst)
{
    browser().showBrowser();
    EXPECT_EQ (categoryNames(), (std::vector<juce::String> { "All", "Utility", "Purpose", "Mixing & Mastering" }));
    // The browser counts "Full Reset" among the 36, unlike the preset manager, which hides it and
    // shows 35 rows.
    EXPECT_EQ (browser().getVisibleItems().size(), 36u);
    EXPECT_EQ (browser().getName(), "Presets");
    EXPECT_FALSE (browser().getOpenButton().isVisible()) << "one click loads";
    EXPECT_FALSE (browser().getManageButton().isVisible());

    // A user preset sorts under "User" whatever its own category, which its row still shows.
    appendPresets (R"([
        { "name": "Mine", "user": true },
        { "name": "Loud one", "user": true, "category": " Loud ", "tags": [ " big ", "", 7 ], "description": " Very loud " },
        { "name": "", "categoryOrder": "250", "category": "Odd" },
        { "name": "Stray", "categoryOrder": "" }
    ])");
    // Categories go by rising order after "All": "User" at -1000 leads, "Odd" at 250 falls between
    // "Purpose" and "Mixing & Mastering", and "Uncategorized" at 100000 ends the list.
    EXPECT_EQ (categoryNames(), (std::vector<juce::String> { "All", "User", "Utility", "Purpose", "Odd", "Mixing & Mastering",
                                                             "Uncategorized" }));

    // The items keep the store's order, not the categories': the 36 factory entries are 0 to 35
    // and the four appended ones 36 to 39.
    const auto items = browser().collectPresetItems();
    ASSERT_EQ (items.size(), 40u);
    EXPECT_EQ (items[36].category, "User");
    EXPECT_EQ (items[37].category, "Loud");
    EXPECT_EQ (items[37].group, "User");
    EXPECT_EQ (items[37].order, -1000);
    // Tags are trimmed, the empty one is dropped and the number becomes text, so " big ", "" and 7
    // give "big, 7".
    EXPECT_EQ (items[37].tags, "big, 7");
    EXPECT_EQ (items[37].description, "Very loud");
    // An empty name is replaced by one made from the one-based position: index 38 gives "Preset
    // 39". Its order is the string "250", read as a number.
    EXPECT_EQ (items[38].name, "Preset 39");
    EXPECT_EQ (items[38].order, 250);
    // "Stray" has no category and an empty order string, which counts as no order instead of as 0.
    EXPECT_EQ (items[39].category, "Uncategorized");
    EXPECT_EQ (items[39].order, 100000);
    // Ids are one-based list positions as text. They match the preset box, where JUCE reserves id
    // 0 for no selection.
    EXPECT_EQ (items[0].id, "1");
    EXPECT_EQ (items[0].name, "Full Reset");
}

TEST_F (BrowserFixture, SearchingResetFindsFullResetByNameAndEveryPresetTaggedReset)
{
    appendPresets (R"([ { "name": "Clean slate", "user": true, "tags": [ "Reset" ] } ])");
    browser().showBrowser();
    // The search ignores case: "reset" finds "Full Reset" by name and "Clean slate" by its tag
    // "Reset".
    browser().getSearchField().setText ("reset", true);
    // The text editor posts its change as a message, so the rows are filtered only once messages
    // have run.
    dispatch();

    std::vector<juce::String> names;
    // Visible items are indices into getItems(), not items or ids.
    for (const int index : browser().getVisibleItems())
        names.push_back (browser().getItems()[static_cast<size_t> (index)].name);
    EXPECT_EQ (names, (std::vector<juce::String> { "Full Reset", "Clean slate" }));
}

// Presets told apart by their attack rate.
constexpr const char* steppedPresets = R"([
    { "name": "First", "category": "Utility", "categoryOrder": 0, "options": { "version": 2 }, "parametersFloat": { "attackRate": 20 } },
    { "name": "One", "category": "Purpose", "categoryOrder": 100, "options": { "version": 2 }, "parametersFloat": { "attackRate": 30 } },
    { "name": "Two", "category": "Purpose", "categoryOrder": 100, "options": { "version": 2 }, "parametersFloat": { "attackRate": 40 } },
    { "name": "Three", "category": "Mixing", "categoryOrder": 300, "options": { "version": 2 }, "parametersFloat": { "attackRate": 50 } }
])";

TEST_F (BrowserFixture, AClickLoadsThePresetAndStepsWrapThroughTheShownRows)
{
    // The whole list is replaced, so the ids are 1 to 4 and the attack rates 20, 30, 40 and 50
    // tell which preset was loaded.
    store().setList (PRESET_TYPE_PRESET, juce::JSON::parse (juce::String (steppedPresets)));
    gui->reloadPresetsCombobox();
    auto& engine = *processor.getLoudness();
    // The pair joins the GUI's id with the engine's value, so a step that moved the selection
    // without loading the preset would fail.
    const auto loaded = [&] { return std::pair (gui->getCurrentPresetId(), engine.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_RATE)); };

    browser().showBrowser();
    ASSERT_TRUE (browser().isVisible());

    // Open row 2 (preset 3) as the click does: the box holds it, the header loaded it.
    browser().getItemList().selectRow (2);
    // No dispatch follows: the browser has closed, the box has changed and the engine holds the
    // new value by the time the call returns.
    browser().openSelectedItem (true);
    EXPECT_FALSE (browser().isVisible());
    EXPECT_EQ (presetBox().getSelectedId(), 3);
    EXPECT_EQ (loaded(), std::pair (3, 40.0f));
    EXPECT_FALSE (gui->isPresetSelectionPending());

    // Reopened, the current preset is bold and selected; from the last row "next" wraps.
    browser().showBrowser();
    EXPECT_EQ (browser().getSelectedItemId(), "3");
    ASSERT_TRUE (browser().getSelectedItem()->current);
    // Stepping starts from the selected row, not from the loaded preset. From preset 3 "next"
    // would give 4; from row 3, the last, it wraps to row 0, which is preset 1.
    browser().getItemList().selectRow (3);
    // triggerClick() only posts the click, so each step needs a dispatch before its result can be
    // checked.
    browser().getNextButton().triggerClick();
    dispatch();
    EXPECT_TRUE (browser().isVisible()) << "stepping keeps the browser open";
    EXPECT_EQ (browser().getSelectedItemId(), "1");
    EXPECT_EQ (loaded(), std::pair (1, 20.0f));
    // Backwards from the first row wraps to the last, preset 4 with rate 50. That preset is
    // outside "Purpose", which the category step below relies on.
    browser().getPreviousButton().triggerClick();
    dispatch();
    EXPECT_EQ (loaded(), std::pair (4, 50.0f));
    EXPECT_TRUE (browser().getSelectedItem()->current) << "the bold mark follows the load";

    // Within a category only its rows are stepped through.
    browser().getCategoryList().selectRow (2); // "Purpose": One and Two
    // The loaded preset 4 is not in this category, so the selection falls on the category's first
    // row, preset 2.
    ASSERT_EQ (browser().getSelectedItemId(), "2");
    browser().getNextButton().triggerClick();
    dispatch();
    EXPECT_EQ (loaded(), std::pair (3, 40.0f));
    // From preset 3 the step wraps to 2 and does not go on to 4, which the category hides.
    browser().getNextButton().triggerClick();
    dispatch();
    EXPECT_EQ (loaded(), std::pair (2, 30.0f));
}

TEST_F (BrowserFixture, FullResetLoadsTheFirstEntryAndCloses)
{
    store().setList (PRESET_TYPE_PRESET, juce::JSON::parse (juce::String (steppedPresets)));
    gui->reloadPresetsCombobox();
    // The synchronous notification has the preset loaded before the next line checks it.
    presetBox().setSelectedId (3, juce::sendNotificationSync);
    ASSERT_EQ (gui->getCurrentPresetId(), 3);
    browser().showBrowser();
    browser().getFullResetButton().triggerClick();
    dispatch();
    EXPECT_FALSE (browser().isVisible());
    // The button goes by position, not by name: this list has no "Full Reset", and its first entry
    // is loaded.
    EXPECT_EQ (gui->getCurrentPresetId(), 1);
    EXPECT_EQ (presetBox().getText(), "First");
    EXPECT_EQ (processor.getLoudness()->getFloat (PLUGIN_PARAM_FLOAT_ATTACK_RATE), 20.0f);
}

TEST_F (BrowserFixture, TheOptionTogglesShowAndStoreTheirSettings)
{
    LoudnessGlobals::setLoadPresetRanges (true);
    browser().showBrowser();
    EXPECT_TRUE (browser().getRangesOption().getToggleState());
    EXPECT_FALSE (browser().getResetOption().getToggleState());
    EXPECT_FALSE (browser().getVisualsOption().getToggleState());

    // One option goes from on to off and the other from off to on, so both directions of storing
    // are covered.
    browser().getRangesOption().triggerClick();
    browser().getVisualsOption().triggerClick();
    dispatch();
    EXPECT_FALSE (LoudnessGlobals::getLoadPresetRanges());
    EXPECT_TRUE (LoudnessGlobals::getLoadPresetVisuals());
}

TEST_F (BrowserFixture, ThePanelOpensAtTheButtonFlippingAboveItAndStayingInside)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> button;
        juce::Rectangle<int> panel;
    };
    // A gap of 4 px to the button and a margin of 8 px to the edges give the numbers. Below: 4 +
    // 22 + 4 = 30. Pulled left: 1024 - 8 - 620 = 396. Above: 520 - 4 - 390 = 126, as 546 + 390
    // would pass the bottom. In the small editor the panel shrinks to 400 - 16 by 300 - 16.
    const Case cases[] {
        { 1024, 576, { 20, 4, 160, 22 }, { 20, 30, 620, 390 } },           // below, at the button's left
        { 1024, 576, { 700, 4, 160, 22 }, { 396, 30, 620, 390 } },         // pulled left of the right edge
        { 1024, 576, { 300, 520, 160, 22 }, { 300, 126, 620, 390 } },      // above: no room below
        { 400, 300, { 300, 260, 80, 22 }, { 8, 8, 384, 284 } },            // a small editor: 8 px in
    };
    for (const auto& c : cases)
    {
        // Resizing lays the GUI out again, so the button gets its bounds afterwards and the
        // browser opens last, reading them.
        gui->setSize (c.width, c.height);
        gui->getHeaderButton (LoudnessGuiStandard::presetsButton)->setBounds (c.button);
        gui->showPresetBrowser();
        // The browser covers the whole GUI and the panel is a rectangle inside it, so panel
        // coordinates are the GUI's own.
        EXPECT_EQ (browser().getBounds(), gui->getLocalBounds());
        EXPECT_EQ (browser().getPanel(), c.panel) << c.width << " x " << c.height << " at " << c.button.toString();
        browser().close();
    }
}

TEST (LoudnessPresetBrowserWindow, OpenBelowThePresetsButtonItShowsCategoriesSearchCurrentPresetAndOptions)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    const AsStandaloneProgram program;
    const juce::PropertySet none;
    // Loading from an empty property set puts the factory list back, whatever earlier tests left
    // in the store.
    LoudnessPresetStore::instance().loadFromSettings (none);
    LoudnessAudioProcessor processor;
    std::unique_ptr<LoudnessAudioProcessorEditor> editor (static_cast<LoudnessAudioProcessorEditor*> (processor.createEditor()));
    // isShowing() is true only of components inside a window on the desktop, so the checks below
    // need a real one.
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_EQ (editor->getWidth(), 1024);
    ASSERT_EQ (editor->getHeight(), 576);
    auto& gui = editor->getGui()->getStandard();
    auto* button = gui.getHeaderButton (LoudnessGuiStandard::presetsButton);
    auto* box = gui.getHeaderCombo (LoudnessGuiStandard::presetCombo);
    box->setSelectedId (24, juce::sendNotificationSync);
    dispatch (100);

    // Where the header places the button at this size.
    button->setBounds (340, 4, 200, 22);
    button->setVisible (true);
    button->triggerClick();
    dispatch (300);

    auto& browser = *gui.getPresetBrowser();
    ASSERT_TRUE (browser.isShowing());
    // The panel is in the browser's coordinates; it is converted to the editor's, which are also
    // those of the snapshot.
    const auto panel = editor->getLocalArea (&browser, browser.getPanel());
    EXPECT_EQ (panel.getWidth(), 620);
    EXPECT_EQ (panel.getHeight(), 390);
    EXPECT_TRUE (editor->getLocalBounds().contains (panel));
    EXPECT_EQ (panel.getY(), editor->getLocalArea (button->getParentComponent(), button->getBounds()).getBottom() + 4);
    EXPECT_EQ (browser.getSearchField().getTextToShowWhenEmpty(), "Search presets");
    EXPECT_EQ (browser.getSelectedItemId(), "24");
    for (auto* toggle : { &browser.getResetOption(), &browser.getVisualsOption(), &browser.getRangesOption() })
    {
        EXPECT_TRUE (toggle->isShowing()) << toggle->getButtonText();
        // Both rectangles are in the browser's coordinates, which holds as long as the toggles are
        // its direct children.
        EXPECT_TRUE (browser.getPanel().contains (toggle->getBounds())) << toggle->getButtonText();
        EXPECT_GT (toggle->getWidth(), 60) << toggle->getButtonText();
    }

    // At scale 1 a pixel of the image is a point of the editor, so the areas computed here index
    // the image directly.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    const auto folder = reviewImageFolder ("presets");
    folder.createDirectory();
    EXPECT_TRUE (writePng (image, folder.getChildFile ("preset-browser.png")));

    // The panel is painted opaque over the GUI, its rows in the theme's text colour.
    const auto inside = image.getPixelAt (panel.getX() + 20, panel.getY() + 100);
    EXPECT_GT (inside.getAlpha(), 240);
    // Text is found by contrast with the sampled background: a pixel counts when its brightness
    // differs by more than 0.25 either way, which suits dark and light themes. The 72 px scanned
    // are two rows.
    int inked = 0;
    const auto rows = editor->getLocalArea (&browser.getItemList(), browser.getItemList().getLocalBounds());
    for (int y = rows.getY(); y < rows.getY() + 72; ++y)
        for (int x = rows.getX(); x < rows.getRight(); ++x)
            inked += std::abs (image.getPixelAt (x, y).getBrightness() - inside.getBrightness()) > 0.25f ? 1 : 0;
    EXPECT_GT (inked, 100) << "the first two rows have text";

    browser.close();
    editor->removeFromDesktop();
}
