// The tab's side of presets and themes: filling the preset and theme boxes from the store, the
// "Presets ..." button's label, the question's wording and what the preset browser lists.

#include "gui/pages/LoudnessGuiTab.h"

#include "engine/Loudness.h"
#include "engine/LoudnessPresetStore.h"
#include "gui/editor/LoudnessGuiStandard.h"
#include "gui/pages/LoudnessPresetPanelPlacement.h"
#include "gui/presets/LoudnessPresetBrowser.h"
#include "processor/LoudnessAudioProcessor.h"
#include "settings/LoudnessProgramLoader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Ids are list positions + 1; an entry without a name cannot be shown (or chosen by name). The
// ids are unique by construction, so the items go into the box's menu directly: the box's own
// addItem, built with assertions, looks through every item so far for the new id, which for a
// list the user imported by the hundred thousand held the editor for minutes.
void fillFromList (juce::ComboBox& box, const juce::var& list, int selectedId)
{
    // Clearing and selecting send no notification, because refilling the list is not a choice by
    // the user and must not act like one.
    box.clear (juce::dontSendNotification);
    if (const auto* entries = list.getArray())
        for (int i = 0; i < entries->size(); ++i)
        {
            // Nameless entries are skipped but still use up their position: a list of "A", "" and
            // "B" gives the ids 1 and 3.
            const auto name = entries->getReference (i)["name"].toString();
            if (name.isNotEmpty())
                box.getRootMenu()->addItem (i + 1, name);
        }
    // An id without an item leaves the box blank, and getSelectedId then returns 0, which
    // updatePresetsButton takes as custom settings.
    box.setSelectedId (selectedId, juce::dontSendNotification);
}

// The rank for presets that give no usable order, shared by toInt and presetCategoryOrder.
constexpr int unorderedCategory = 100000;

// Converting a double outside the range of int is undefined, so the value is clamped first: 1e12
// becomes 2147483647 and 2.9 becomes 2. NaN needs its own test because no comparison in the clamp
// would catch it.
int toInt (double value)
{
    if (std::isnan (value))
        return unorderedCategory;
    return static_cast<int> (juce::jlimit (static_cast<double> (std::numeric_limits<int>::min()),
                                           static_cast<double> (std::numeric_limits<int>::max()), value));
}
} // namespace

void LoudnessGuiTab::reloadPresetsCombobox()
{
    if (guiStandard == nullptr)
        return;

    if (auto* box = guiStandard->getHeaderCombo (LoudnessGuiStandard::presetCombo))
        fillFromList (*box, LoudnessPresetStore::instance().getList (PRESET_TYPE_PRESET), guiStandard->getCurrentPresetId());
    // Has to follow the filling of the box, since the button takes its label from the box's
    // selected item.
    updatePresetsButton();
    if (auto* browser = guiStandard->getPresetBrowser())
        browser->reloadItems();
}

void LoudnessGuiTab::reloadThemesCombobox()
{
    if (guiStandard == nullptr)
        return;

    if (auto* box = guiStandard->getHeaderCombo (LoudnessGuiStandard::themeCombo))
        fillFromList (*box, LoudnessPresetStore::instance().getList (PRESET_TYPE_THEME), guiStandard->getCurrentThemeId());
}

void LoudnessGuiTab::selectThemeByName (const juce::String& name)
{
    if (engine != nullptr)
        LoudnessProgramLoader::selectThemeByName (*engine, name);
}

void LoudnessGuiTab::updatePresetsButton()
{
    if (guiStandard == nullptr)
        return;

    auto* button = guiStandard->getHeaderButton (LoudnessGuiStandard::presetsButton);
    auto* box = guiStandard->getHeaderCombo (LoudnessGuiStandard::presetCombo);
    if (button == nullptr || box == nullptr)
        return;

    // Covers both no selection and a selected id that the list no longer holds.
    const int id = box->getSelectedId();
    if (id <= 0)
    {
        button->setButtonText ("Custom Settings");
        button->setTooltip ("Open preset browser");
    }
    else
    {
        // Items are addressed by index, and the index can lie below id - 1 where nameless entries
        // were skipped, so the id is looked up first.
        const auto name = box->getItemText (box->indexOfItemId (id));
        button->setButtonText (name);
        button->setTooltip ("Open preset browser: " + name);
    }

    // A hidden browser is not updated here. An empty string tells a visible one that no preset is
    // current.
    if (auto* browser = guiStandard->getPresetBrowser(); browser != nullptr && browser->isVisible())
        browser->setCurrentItem (id > 0 ? juce::String (id) : juce::String());
}

void LoudnessGuiTab::placePresetBrowser()
{
    if (guiStandard == nullptr)
        return;

    auto* browser = guiStandard->getPresetBrowser();
    auto* button = guiStandard->getHeaderButton (LoudnessGuiStandard::presetsButton);
    if (browser == nullptr)
        return;

    auto& gui = *guiStandard;
    // The browser covers the whole GUI, and its panel is then placed inside it. Without a button
    // the browser is still sized and raised, and the panel bounds are left alone.
    browser->setBounds (gui.getLocalBounds());
    if (button != nullptr && button->getParentComponent() != nullptr)
    {
        // The button's bounds are relative to its parent, so they are converted to the GUI's
        // coordinates, which the placement works in.
        const auto at = gui.getLocalArea (button->getParentComponent(), button->getBounds());
        browser->setPanelBounds (presetPanelBounds ({ gui.getWidth(), gui.getHeight() }, at));
    }
    // Brings the browser to the front without taking the keyboard focus.
    browser->toFront (false);
}

// Places the panel below the button where it fits, otherwise above it, and keeps 8 pixels to the
// tab's edges. In a 1000 x 700 tab a button at x 20 with its bottom at 40 gives a 620 x 390 panel
// at (20, 44).
juce::Rectangle<int> presetPanelBounds (juce::Point<int> tabSize, juce::Rectangle<int> button)
{
    const int W = tabSize.x, H = tabSize.y;
    const int h = std::min (H - 16, 390);
    const int w = std::min (W - 16, 620);
    // With the bottom of a 30 pixel high button at 530 in that tab, 530 + 390 + 4 is not below
    // 693, so the panel goes above: 500 - 390 - 4 = 106.
    const int y = h + button.getBottom() + 4 < H - 7 ? button.getBottom() + 4 : button.getY() - h - 4;
    // A button at x 600 would put the right edge at 1220, so the panel moves to 1000 - 620 - 8 =
    // 372.
    const int x = w + button.getX() >= W - 7 ? W - w - 8 : button.getX();
    // Catches the case with no room on either side. In a tab 400 high the panel is 384 high, and
    // above a button at y 10 it would start at -378; it starts at 8 and covers the button.
    return { std::max (x, 8), std::max (y, 8), w, h };
}

juce::String LoudnessGuiTab::presetScopeNote() const
{
    // Without an attached ARA target the note speaks of the open file; otherwise it names the
    // level the preset would affect.
    if (processor.getARATargetAttached() == nullptr)
        return "This preset changes how the current audio file is analyzed. Loading it will close the file and discard "
               "its analysis and optimization.";

    static const char* const levels[] { "track", "clip", "source" };
    const int level = static_cast<int> (processor.getARATargetMode());
    // The mode indexes the names, 0 to 2; a value outside them falls back to "clip".
    const juce::String name = juce::isPositiveAndBelow (level, 3) ? levels[level] : levels[1];
    return "This preset changes how this " + name + " is analyzed. Loading it returns the " + name
           + " to passing its audio through unprocessed and discards its analysis, its optimization, and any frozen render.";
}

//==================================================================================================
juce::String LoudnessGuiTab::presetCategory (const juce::var& preset)
{
    // Trimmed first, so a category of blanks counts as missing and the user flag decides.
    const auto category = preset["category"].toString().trim();
    if (category.isNotEmpty())
        return category;
    return static_cast<bool> (preset["user"]) ? "User" : "Uncategorized";
}

int LoudnessGuiTab::presetCategoryOrder (const juce::var& preset)
{
    const auto order = preset["categoryOrder"];
    if (order.isInt() || order.isInt64() || order.isDouble())
        return toInt (static_cast<double> (order));
    // Text is read as a whole number, "12" as 12. Text without a leading number gives 0 and not
    // the unordered rank, which is kept for a missing, empty or otherwise typed value.
    if (order.isString() && order.toString().isNotEmpty())
        return order.toString().getIntValue();
    return unorderedCategory;
}

// A preset without a description gives an empty string.
juce::String LoudnessGuiTab::presetDescription (const juce::var& preset)
{
    return preset["description"].toString().trim();
}
