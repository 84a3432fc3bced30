// The standard GUI's header combo boxes and the preset selection they carry. The preset and
// theme boxes only record a choice as pending: the header refresh acts on it, so that every
// path that picks a preset (keys, wheel, browser, a confirmed question) loads it the same way.

#include "gui/editor/LoudnessGuiStandard.h"

#include "engine/Loudness.h"
#include "engine/LoudnessPresetStore.h"
#include "gui/PluginGuiParameterComponents.h"
#include "gui/PluginLookAndFeelManager.h"
#include "util/PluginHostKind.h"
#include "params/PluginParameterIndex.h"
#include "processor/LoudnessAudioProcessor.h"
#include "processor/LoudnessHeldARATarget.h"
#include "settings/LoudnessProgramLoader.h"
#include "settings/PluginUiScale.h"

namespace
{
// The texts one header box is created with. They are plain pointers to literals, so the table
// below can be constexpr and nothing has to free them.
struct ComboLook
{
    const char* name;
    const char* nothingSelected;
    const char* tooltip;
};
// Indexed by HeaderCombo, so the rows must keep the enum's order. A surplus row fails to compile,
// but a forgotten one compiles and leaves null texts in the last row.
constexpr ComboLook comboLooks[LoudnessGuiStandard::headerComboCount] {
    { "Preset combo box", "Presets ...", "Parameter presets" },
    { "Color scheme combo box", "Color schemes ...", "Theme presets (changes color scheme only)" },
    { "Bits per pixel combo box", "Default Quality", "Rendering bits per pixel, saved with user scope" },
    { "Source range combo box", "Ranges ..", "Ranges .." },
    { "Target range combo box", "Target ranges ..", "Target ranges .." },
    { "Visual range combo box", "Visual ranges ..", "Visual ranges .." },
    { "Reference SPL combo box", "Reference SPL presets ..", "Reference SPL presets .." },
    { "Target SPL combo box", "Target SPL presets ..", "Target SPL presets .." },
    { "Scale factor combo box", "UI scale factor ...", "User interface scaling factor" },
    { "Scale factor axis combo box", "Axis scale factor ...", "Axis scaling factor" },
};

// A range box shows its list's title once the list has entries.
constexpr const char* rangeListTitles[LoudnessGuiStandard::rangeKindCount] {
    "Source range presets", "Target range presets", "Visual range presets", "Reference SPL presets", "Target SPL presets"
};

// The engine converts to both preset lists. Naming the list type here decides whether
// findMatchingEntry compares the parameters with the presets or the colours with the themes.
LoudnessPresets<PRESET_TYPE_PRESET>& presetsOf (Loudness& engine) { return engine; }
LoudnessPresets<PRESET_TYPE_THEME>& themesOf (Loudness& engine) { return engine; }
} // namespace

//==================================================================================================
void LoudnessGuiStandard::createComboBoxes()
{
    // Only the quality and the two scale boxes get their items here. The range boxes stay empty
    // until reloadGlobalPresetsComboboxes fills them, and no box has a change handler yet.
    for (int i = 0; i < headerComboCount; ++i)
    {
        const auto& look = comboLooks[i];
        auto box = PluginGuiParameterComponents::createComboBox();
        box->setName (look.name);
        // A wheel turn over a box changes its selection like a click in its list, so it also
        // reaches the box's onChange.
        box->setScrollWheelEnabled (true);
        box->setTextWhenNothingSelected (look.nothingSelected);
        box->setTooltip (look.tooltip);

        if (i == bitsPerPixelCombo)
        {
            // Item ids start at 1 because a JUCE combo box keeps 0 for "nothing selected".
            box->addItem ("8-Bit Int", 1);
            box->addItem ("16-Bit Float", 2);
            box->addItem ("32-Bit Float", 3);
            box->addSeparator();
        }
        else if (i == scaleFactorCombo)
        {
            PluginUiScale::addScaleItems (*box, "UI Scaling");
        }
        else if (i == scaleFactorAxisCombo)
        {
            PluginUiScale::addScaleItems (*box, "Axis Scaling");
        }

        // The header shows the presets button in place of the preset box.
        if (i == presetCombo)
            addChildComponent (*box);
        else
            addAndMakeVisible (*box);

        // The array becomes the owner; the GUI as parent component holds only a plain pointer to
        // the box.
        combos[static_cast<size_t> (i)] = std::move (box);
    }
}

void LoudnessGuiStandard::installComboHandlers()
{
    // createComboBoxes must have run, as the boxes are used here without a null check. The range
    // boxes get their handlers in reloadGlobalPresetsComboboxes instead.
    combos[presetCombo]->onChange = [this]
    {
        // The mark is set before the refresh is asked for, so that the refresh finds it however
        // soon it runs.
        presetSelectionPending = true;
        updateHeaderActions();
    };
    combos[themeCombo]->onChange = [this] { syncTheme (true); };
}

juce::ComboBox* LoudnessGuiStandard::getRangeCombo (int kind) const noexcept
{
    // This relies on the five range boxes being neighbours in HeaderCombo: kind 0 gives index 3,
    // the source range, and kind 4 gives index 7, the target SPL. The result is also null before
    // the boxes exist.
    return juce::isPositiveAndBelow (kind, rangeKindCount) ? combos[static_cast<size_t> (sourceRangeCombo + kind)].get()
                                                           : nullptr;
}

//==================================================================================================
void LoudnessGuiStandard::finishPresetSelection()
{
    // The callers select silently, so the box's onChange does not run; this does its work for them
    // and also brings the presets button up to date.
    presetSelectionPending = true;
    updateHeaderActions();
    updatePresetsButton();
}

void LoudnessGuiStandard::stepPresetSelection (int delta)
{
    auto* box = combos[presetCombo].get();
    if (box == nullptr)
        return;

    const int n = box->getNumItems();
    if (n <= 0)
        return;

    const int selected = box->getSelectedItemIndex();
    // Adding n before the second remainder is needed because % keeps the sign of a negative left
    // side. With 5 presets, -1 from index 0 gives (-1 + 5) % 5 = 4, and +1 from index 4 gives 5 %
    // 5 = 0.
    const int index = selected >= 0 ? ((selected + delta) % n + n) % n : (delta < 0 ? n - 1 : 0);
    box->setSelectedId (box->getItemId (index), juce::dontSendNotification);
    finishPresetSelection();
}

void LoudnessGuiStandard::selectPresetByName (const juce::String& name, const Loudness* askedFor)
{
    auto* box = combos[presetCombo].get();
    if (box == nullptr)
        return;

    for (int i = 0; i < box->getNumItems(); ++i)
        if (box->getItemText (i) == name)
        {
            // A question answered for another engine asks again for the one shown now.
            if (askedFor == engine)
                lastPresetName = name;
            // The choice becomes pending whether or not the name counted as confirmed; without the
            // confirmation updatePresets may ask its question.
            box->setSelectedId (box->getItemId (i), juce::dontSendNotification);
            finishPresetSelection();
            return;
        }
}

void LoudnessGuiStandard::selectPresetByNumber (const juce::String& text)
{
    auto* box = combos[presetCombo].get();
    // Digits only rules out signs and spaces, and at most nine of them keep the value at or below
    // 999999999, which fits an int. Leading zeros are accepted: "007" is preset 7.
    if (box == nullptr || text.isEmpty() || text.length() > 9 || ! text.containsOnly ("0123456789"))
        return;

    const int number = text.getIntValue();
    if (number <= 0 || number > box->getNumItems())
        return;

    box->setSelectedId (box->getItemId (number - 1), juce::dontSendNotification);
    finishPresetSelection();
}

//==================================================================================================
void LoudnessGuiStandard::syncTheme (bool request)
{
    if (request)
    {
        themeSelectionPending = true;
        updateHeaderActions();
        return;
    }

    auto* box = combos[themeCombo].get();
    auto* shown = engine;
    if (box == nullptr || shown == nullptr)
        return;

    if (themeSelectionPending)
    {
        const int id = box->getSelectedId();
        selectThemeByName (box->getItemText (box->indexOfItemId (id)));
        // Recording the applied id keeps the next refresh from touching the box when the colours
        // match this theme.
        currentThemeId = id;
        themeSelectionPending = false;
        shown->requestRefresh();
        return;
    }

    // While the user has the list open, the box is left alone.
    const int matching = themesOf (*shown).findMatchingEntry();
    // currentThemeId also keeps its old value while the list is open, so the first refresh after
    // it closes still sees the difference and updates the box.
    if (matching != currentThemeId && ! box->isPopupActive())
    {
        currentThemeId = matching;
        box->setSelectedId (matching, juce::dontSendNotification);
    }
}

//==================================================================================================
void LoudnessGuiStandard::reloadGlobalPresetsComboboxes()
{
    auto* shown = engine;
    if (shown == nullptr)
        return;

    for (int kind = 0; kind < rangeKindCount; ++kind)
    {
        auto* box = getRangeCombo (kind);
        if (box == nullptr)
            continue;

        // Silent, as are the selections below, so that refilling a box never counts as a user's
        // choice.
        box->clear (juce::dontSendNotification);
        const int count = shown->getNumRangePresets (kind);
        for (int i = 0; i < count; ++i)
        {
            // The box refuses an item without text; such an entry cannot be chosen.
            const auto name = shown->getRangePreset (kind, i)["name"].toString();
            // The id stays tied to the position in the engine's list even where an entry is
            // skipped: with the second of three entries unnamed, the ids are 1 and 3, and
            // rangePresetSelected turns 3 back into list index 2.
            if (name.isNotEmpty())
                box->addItem (name, i + 1);
        }
        if (count > 0)
            box->setTooltip (rangeListTitles[kind]);

        const int matching = shown->findMatchingRangePreset (kind);
        if (matching != box->getSelectedId())
            box->setSelectedId (matching, juce::dontSendNotification);
        rangePresetShown[static_cast<size_t> (kind)] = matching;

        // Assigning replaces the handler of an earlier reload, so repeated reloads do not stack
        // up. kind is captured by value because the loop variable is gone when the handler runs.
        box->onChange = [this, kind]
        {
            rangePresetPending[static_cast<size_t> (kind)] = true;
            updateHeaderActions();
        };
    }
}

void LoudnessGuiStandard::rangePresetSelected (int kind)
{
    auto* box = getRangeCombo (kind);
    // Held until the method returns, so that it covers both the check and the changes to the
    // engine. When it does not show the current engine, the method leaves a pending choice marked
    // for a later call.
    const LoudnessHeldARATarget held (processor);
    auto* shown = engine;
    if (box == nullptr || shown == nullptr || ! held.shows (shown))
        return;

    const auto k = static_cast<size_t> (kind);
    if (rangePresetPending[k])
    {
        const int id = box->getSelectedId();
        shown->applyRangePreset (shown->getRangePreset (kind, id - 1), kind);
        // Choosing a source or target range also switches that side's learn parameter off; the
        // other three kinds change no learn parameter here.
        if (kind == 0)
            shown->setBoolChecked (PLUGIN_PARAM_BOOL_LEARN_SOURCE, false, false);
        else if (kind == 1)
            shown->setBoolChecked (PLUGIN_PARAM_BOOL_LEARN_TARGET, false, false);
        rangePresetShown[k] = id;
        rangePresetPending[k] = false;
        shown->requestRefresh();
        return;
    }

    const int matching = shown->findMatchingRangePreset (kind);
    // Compared with the entry last shown, so the box is written only when the match has changed.
    if (matching != rangePresetShown[k])
    {
        rangePresetShown[k] = matching;
        box->setSelectedId (matching, juce::dontSendNotification);
    }
}

//==================================================================================================
void LoudnessGuiStandard::updatePresets (bool force)
{
    if (force)
    {
        presetSelectionPending = true;
        updateHeaderActions();
        return;
    }

    auto* box = combos[presetCombo].get();
    const LoudnessHeldARATarget held (processor);
    auto* shown = engine;
    if (box == nullptr || shown == nullptr || ! held.shows (shown))
        return;

    if (! presetSelectionPending)
    {
        const int matching = presetsOf (*shown).findMatchingEntry();
        if (matching != currentPresetId)
        {
            currentPresetId = matching;
            box->setSelectedId (matching, juce::dontSendNotification);
            updatePresetsButton();
        }
        return;
    }

    const int id = box->getSelectedId();
    // Without a selected item there is nothing to load; the mark is dropped, or every later
    // refresh would end up here again.
    if (id <= 0)
    {
        presetSelectionPending = false;
        updatePresetsButton();
        return;
    }

    const auto name = box->getItemText (box->indexOfItemId (id));
    const auto preset = LoudnessPresetStore::instance().findPreset (name);
    // The confirmation is read and cleared before any of the returns below, so it cannot carry
    // over to a later choice of the same preset.
    const bool confirmed = lastPresetName == name;
    lastPresetName.clear();

    // A name the store no longer knows loads nothing: the header keeps the preset in force and
    // the host hears of no program change.
    if (preset.isVoid())
    {
        box->setSelectedId (currentPresetId, juce::dontSendNotification);
        presetSelectionPending = false;
        updatePresetsButton();
        return;
    }

    const bool resetOnLoad = LoudnessGlobals::getResetOnPresetLoad();
    // The question is skipped when it was already answered, when loading resets anyway, or when
    // the preset leaves the analysis as it is.
    if (! confirmed && ! resetOnLoad && presetsOf (*shown).presetChangesAnalysis (preset))
    {
        // The header shows the preset in force while the question is open.
        box->setSelectedId (currentPresetId, juce::dontSendNotification);
        presetSelectionPending = false;
        updatePresetsButton();

        // Kept only to be compared with the engine shown at the time of the answer. It is never
        // dereferenced, so it does no harm if that engine is gone by then.
        const Loudness* askedFor = shown;
        // Becomes null if the GUI is deleted while the question is open. Otherwise "Load Preset"
        // goes through selectPresetByName, which remembers the name and marks the choice pending,
        // and the next header refresh comes back here with confirmed true and loads it.
        juce::Component::SafePointer<LoudnessGuiStandard> self (this);
        shown->getLookAndFeelManager().showDialog (1, juce::MessageBoxIconType::QuestionIcon, "Load preset?",
                                                   presetScopeNote(), "Load Preset", "Cancel", this,
                                                   [self, name, askedFor]
                                                   {
                                                       if (self != nullptr)
                                                           self->selectPresetByName (name, askedFor);
                                                   });
        return;
    }

    loadPreset (id, preset);
}

void LoudnessGuiStandard::loadPreset (int id, const juce::var& preset)
{
    // The shown engine may be the bound target's, which stays while its preset loads.
    const LoudnessHeldARATarget held (processor);
    // Returning here leaves the choice pending, so a later header refresh takes it up again.
    if (engine == nullptr || ! held.shows (engine))
        return;
    auto& shown = *engine;
    // preset is captured by reference, so the callback must not be kept beyond this call.
    processor.runPresetLoad (held, [&preset] (Loudness& loading) { LoudnessProgramLoader::loadPresetWithTheme (loading, preset); });

    currentPresetId = id;
    presetSelectionPending = false;
    // The host is told only after the load, with the new id already recorded and the pending mark
    // cleared.
    processor.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));
    shown.requestRefresh();
    updatePresetsButton();
}
