/*
 * Shows the stored presets in a searchable catalogue and hands the user's choice to the owner's
 * preset box. That box is the one source for the current preset: items carry their 1-based
 * position in the store's list as id, the same number the box uses, so both must follow the same
 * order. Opening or reloading rebuilds the items from the store and marks the box's selection. The
 * three load options mirror global settings, which are read when the browser is made or shown and
 * written back on each click.
 */
#include "gui/presets/LoudnessPresetBrowser.h"

#include "engine/Loudness.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "gui/PluginIconGlyphs.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginThemeHelpers.h"
#include "gui/editor/LoudnessAudioProcessorEditor.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "processor/LoudnessAudioProcessor.h"

#include <algorithm>

namespace
{
void makeIconButton (juce::TextButton& button, const char* icon, const char* tooltip)
{
    button.setButtonText (getIconGlyph (icon));
    button.getProperties().set ("themed", true);
    button.getProperties().set ("symbolic", true);
    button.setTooltip (tooltip);
}

PluginCatalogBrowser::Options browserOptions()
{
    PluginCatalogBrowser::Options options;
    options.title = "Presets";
    options.searchPlaceholder = "Search presets";
    options.openButtonText = "Load Preset";
    options.emptyText = "No matching presets";
    options.openOnSingleClick = true;
    options.wrapNavigation = true;
    options.dimBackground = false;
    options.showHoverInfo = true;
    // Exactly the room resized() needs for the header buttons: three of 28 and two gaps of 4 make
    // 92. Another button needs 32 more, or it ends up with no width.
    options.headerAccessoryWidth = 92;
    options.footerOptionsHeight = 26;
    return options;
}
} // namespace

LoudnessPresetBrowser::LoudnessPresetBrowser (LoudnessGuiStandard& ownerToUse) : owner (ownerToUse)
{
    // The icon table draws "<expand_more>" as the upward chevron: the previous preset is the
    // row above.
    makeIconButton (previousButton, "<expand_more>", "Load previous preset");
    makeIconButton (nextButton, "<expand_less>", "Load next preset");
    makeIconButton (fullResetButton, "<reset>", "Load Full Reset");
    resetOption.setTooltip ("Reset parameters before loading ordinary presets, saved with user scope");
    visualsOption.setTooltip ("Load associated theme and visualization settings when loading a preset, saved with user scope");
    rangesOption.setTooltip ("Load associated source/target ranges when loading a preset (if available), saved with user "
                             "scope. Loaded target ranges are retained after analysis. Factory Purpose presets always load "
                             "and retain their required ranges");

    for (auto* child : std::initializer_list<juce::Component*> { &previousButton, &nextButton, &fullResetButton,
                                                                 &resetOption, &visualsOption, &rangesOption })
        addAndMakeVisible (child);

    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    fullResetButton.onClick = [this] { loadFullReset(); };
    // The pointer is captured by value, so each handler keeps its own toggle after the loop has
    // moved on, and one function can serve all three.
    for (auto* toggle : { &resetOption, &visualsOption, &rangesOption })
        toggle->onClick = [this, toggle] { storeOption (*toggle); };

    syncLoadOptions();
}

LoudnessPresetBrowser::~LoudnessPresetBrowser() = default;

//==================================================================================================
void LoudnessPresetBrowser::syncLoadOptions()
{
    // Each getter takes the settings mutex, which is not recursive: read all three, then set.
    const bool reset = LoudnessGlobals::getResetOnPresetLoad();
    const bool visuals = LoudnessGlobals::getLoadPresetVisuals();
    const bool ranges = LoudnessGlobals::getLoadPresetRanges();
    // Set silently: a notification would count as a click and run storeOption, writing back the
    // setting that was just read.
    resetOption.setToggleState (reset, juce::dontSendNotification);
    visualsOption.setToggleState (visuals, juce::dontSendNotification);
    rangesOption.setToggleState (ranges, juce::dontSendNotification);
    rangesOption.setVisible (true);
}

void LoudnessPresetBrowser::storeOption (juce::ToggleButton& toggle)
{
    // The click has already flipped the toggle, so its state is the new value. The option is told
    // by the toggle's address, and whatever is not one of the first two is taken for the ranges; a
    // fourth toggle needs its own branch.
    const bool on = toggle.getToggleState();
    if (&toggle == &resetOption)
        LoudnessGlobals::setResetOnPresetLoad (on);
    else if (&toggle == &visualsOption)
        LoudnessGlobals::setLoadPresetVisuals (on);
    else
        LoudnessGlobals::setLoadPresetRanges (on);

    if (auto* engine = owner.getProcessor().getLoudness())
        engine->synchroniseMode0();
}

// Returns 0 for no preset, whether the box is missing, has nothing selected or reports a negative
// id. Real numbers start at 1.
int LoudnessPresetBrowser::currentPresetNumber() const
{
    auto* box = owner.getHeaderCombo (LoudnessGuiStandard::presetCombo);
    return box != nullptr ? std::max (0, box->getSelectedId()) : 0;
}

//==================================================================================================
std::vector<PluginCatalogBrowser::Item> LoudnessPresetBrowser::collectPresetItems() const
{
    // Kept in a local for the whole loop because entries points into it.
    const auto list = LoudnessPresetStore::instance().getList (PRESET_TYPE_PRESET);
    const int current = currentPresetNumber();

    std::vector<Item> result;
    const auto* entries = list.getArray();
    if (entries == nullptr)
        return result;

    result.reserve (static_cast<size_t> (entries->size()));
    for (int i = 0; i < entries->size(); ++i)
    {
        const auto& entry = entries->getReference (i);
        // Index 0 becomes preset 1, in step with the ids of the preset box; 0 stays free to mean
        // none.
        const int n = i + 1;
        const bool user = entry.getProperty ("user", false);

        Item item;
        item.id = juce::String (n);
        item.name = entry["name"].toString();
        // An unnamed entry still gets a visible row: the one at index 2 is shown as "Preset 3".
        if (item.name.isEmpty())
            item.name = "Preset " + juce::String (n);
        item.category = LoudnessGuiTab::presetCategory (entry).trim();
        // User presets share one group and one order value whatever their category, which is still
        // kept in the item. The others are grouped and ordered by category.
        item.group = user ? juce::String ("User") : item.category;
        item.tags = presetTagText (entry);
        item.description = LoudnessGuiTab::presetDescription (entry).trim();
        item.order = user ? -1000 : LoudnessGuiTab::presetCategoryOrder (entry);
        item.current = n == current;
        result.push_back (std::move (item));
    }
    return result;
}

void LoudnessPresetBrowser::reloadItems()
{
    const int current = currentPresetNumber();
    setItems (collectPresetItems(), current > 0 ? juce::String (current) : juce::String());
}

void LoudnessPresetBrowser::showBrowser()
{
    // The options are global, so they may have changed since the browser was made or last shown.
    syncLoadOptions();
    const int current = currentPresetNumber();

    // The closing callback can outlive the owner, so it holds a pointer that turns null with it
    // instead of using this.
    juce::Component::SafePointer<LoudnessGuiStandard> gui (&owner);
    show (browserOptions(), collectPresetItems(), current > 0 ? juce::String (current) : juce::String(),
          [this] (const juce::String& id) { loadByNumber (id); }, nullptr, nullptr,
          [gui]
          {
              if (gui == nullptr)
                  return;
              // Focus goes back to the presets button, or to the editor when the button is not on
              // screen; JUCE expects a component to be showing before it grabs the focus.
              if (auto* button = gui->getHeaderButton (LoudnessGuiStandard::presetsButton); button != nullptr && button->isShowing())
                  button->grabKeyboardFocus();
              else if (auto* editor = static_cast<juce::Component*> (gui->editor); editor != nullptr && editor->isShowing())
                  editor->grabKeyboardFocus();
          });
}

//==================================================================================================
void LoudnessPresetBrowser::loadByNumber (const juce::String& id)
{
    // The box turns the number into its pending choice; the header refresh loads it.
    owner.selectPresetByNumber (id);
}

// Moves the selection by one row, up for -1 and down for 1, and loads what it lands on.
void LoudnessPresetBrowser::step (int delta)
{
    moveSelection (delta);
    openSelectedItem (false);
    // Read back from the box after the load request, so the mark shows what the box accepted and
    // not merely the row that was stepped to.
    const int current = currentPresetNumber();
    setCurrentItem (current > 0 ? juce::String (current) : juce::String());
}

void LoudnessPresetBrowser::loadFullReset()
{
    // The full reset is the first entry of the list. With an empty box nothing is requested, but
    // the browser closes all the same.
    if (auto* box = owner.getHeaderCombo (LoudnessGuiStandard::presetCombo); box != nullptr && box->getNumItems() > 0)
        owner.selectPresetByNumber ("1");
    close();
}

//==================================================================================================
void LoudnessPresetBrowser::resized()
{
    // The base class goes first, so that the header and footer areas read below belong to the new
    // size.
    PluginCatalogBrowser::resized();

    auto header = getHeaderAccessoryArea();
    // The next x and the width still free. Each step takes at most what is left, so rest ends at 0
    // and never below: a header of 60 fits 28 + 4 + 28 and gives the third button a width of 0.
    int x = header.getX(), rest = header.getWidth();
    bool first = true;
    for (auto* button : { &previousButton, &nextButton, &fullResetButton })
    {
        if (! first)
        {
            const int gap = std::min (rest, 4);
            x += gap;
            rest -= gap;
        }
        first = false;
        const int width = std::min (rest, 28);
        button->setBounds (x, header.getY(), width, header.getHeight());
        x += width;
        rest -= width;
    }

    auto footer = getFooterOptionsArea();
    x = footer.getX();
    rest = footer.getWidth();
    // Unlike the header, the first item gets a gap as well, and the widths follow the toggles'
    // texts. When room runs short the last toggles are cut first.
    for (auto* toggle : { &resetOption, &visualsOption, &rangesOption })
    {
        const int gap = std::min (rest, 4);
        x += gap;
        rest -= gap;
        const int width = std::min (rest, PluginLookAndFeel::buttonPreferredWidth (*toggle));
        toggle->setBounds (x, footer.getY(), width, footer.getHeight());
        x += width;
        rest -= width;
    }
}
