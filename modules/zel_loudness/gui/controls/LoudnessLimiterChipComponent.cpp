/*
 * Shows the limiter's chips in two rows and turns clicks into either an engine parameter write or
 * a change of selection. Row rectangles come from outside; a point is matched to a position in a
 * row, and that position is mapped to a chip id, the key for labels, state and selection. Painting
 * builds its chips afresh from the engine and the stored selection, so a change of either shows
 * only after a repaint. While the chips are disabled, the rows count as empty, nothing is painted
 * and the mouse passes through.
 */
#include "gui/controls/LoudnessLimiterChipComponent.h"

#include "engine/Loudness.h"
#include "gui/PluginLookAndFeelManager.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterChoices.h"
#include "params/PluginParameterIndex.h"

#include <cmath>

namespace
{
// Row 0 left to right.
constexpr int kindOrder[LoudnessLimiterChipComponent::kindCount] { 5, 1, 0, 2, 4, 3 };
constexpr int panelOrder[] { LoudnessLimiterChipComponent::gainAndResponseChip, LoudnessLimiterChipComponent::compensationChip };

constexpr int kindParameter (int kind) noexcept
{
    // Relies on the six enable parameters being consecutive and in id order, so kind 3 is the
    // momentary index plus 3. Callers check isKind first, since nothing here limits the range.
    return PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY + kind;
}

constexpr bool isKind (int id) noexcept
{
    return id >= 0 && id < LoudnessLimiterChipComponent::kindCount;
}
} // namespace

// Keeps a reference, so the owner must outlive this component. Engine and manager are fetched
// through it at each use, which lets either be swapped or become null between calls.
LoudnessLimiterChipComponent::LoudnessLimiterChipComponent (Owner& ownerToUse) : owner (ownerToUse)
{
    setInterceptsMouseClicks (true, true);
}

void LoudnessLimiterChipComponent::setOuterBounds (juce::Rectangle<float> next)
{
    if (frame == next)
        return;

    frame = next;
    repaint();
}

void LoudnessLimiterChipComponent::setRowBounds (juce::Rectangle<float> row0, juce::Rectangle<float> row1)
{
    if (rows[0] == row0 && rows[1] == row1)
        return;

    rows = { row0, row1 };
    repaint();
}

void LoudnessLimiterChipComponent::setChipsEnabled (bool enabled)
{
    if (chipsEnabled == enabled)
        return;

    chipsEnabled = enabled;
    repaint();
}

void LoudnessLimiterChipComponent::setSelectedChip (int id)
{
    const int next = id >= 0 && id <= compensationChip ? id : -1;
    // Leaves onChipSelected uncalled, so a handler of that callback can set the selection without
    // calling itself again.
    if (selectedChip == next)
        return;

    selectedChip = next;
    repaint();
}

void LoudnessLimiterChipComponent::setSelectedChipNotifying (int id)
{
    const int next = id >= 0 && id <= compensationChip ? id : -1;
    if (selectedChip == next)
        return;

    // Stored before the callback: a handler that passes the same id back finds it unchanged and
    // returns at once.
    selectedChip = next;
    if (onChipSelected)
        onChipSelected (selectedChip);
}

juce::Rectangle<float> LoudnessLimiterChipComponent::rowBounds (int row) const noexcept
{
    return row == 0 || row == 1 ? rows[static_cast<std::size_t> (row)] : juce::Rectangle<float>();
}

int LoudnessLimiterChipComponent::chipCount (int row) const noexcept
{
    if (! chipsEnabled)
        return 0;

    return row == 0 ? kindCount : row == 1 ? static_cast<int> (std::size (panelOrder)) : 0;
}

int LoudnessLimiterChipComponent::chipId (int row, int position) const noexcept
{
    // Position and id differ here: position 0 gives id 5 and position 2 gives id 0. Unlike
    // chipCount, this ignores the enabled flag.
    if (row == 0 && position >= 0 && position < kindCount)
        return kindOrder[position];

    if (row == 1 && position >= 0 && position < static_cast<int> (std::size (panelOrder)))
        return panelOrder[position];

    return -1;
}

LoudnessChipAt LoudnessLimiterChipComponent::chipAt (juce::Point<float> point) const
{
    for (int row = 0; row < 2; ++row)
    {
        // The hit carries a position within the row, which must go through chipId before it can be
        // compared with a selection or a kind.
        const auto hit = chipHitAt (rowBounds (row), chipCount (row), rowHasToggles (row), point);
        if (hit.isHit())
            return { chipId (row, hit.index), hit.part };
    }

    return {};
}

bool LoudnessLimiterChipComponent::isKindEnabled (int kind) const
{
    const auto* engine = owner.engine;
    // The order matters: the range check and the null check must both pass before the parameter is
    // read.
    return isKind (kind) && engine != nullptr && engine->getBool (kindParameter (kind));
}

bool LoudnessLimiterChipComponent::isChipActive (int id) const
{
    if (isKind (id))
        return isKindEnabled (id);

    const auto* engine = owner.engine;
    // "Gain & Response" ends here too, so it never shows as active.
    if (id != compensationChip || engine == nullptr)
        return false;

    // A gain that is not a number counts as set: the learnt correction is unusable, not absent.
    const float delta = engine->getFloat (PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB);
    // Without learning, a delta of 0.005 dB reads as inactive and -0.5 dB as active. Rewriting the
    // negated test as >= would make NaN inactive.
    return engine->getBool (PLUGIN_PARAM_BOOL_COMPENSATION_LEARN) || ! (std::abs (delta) < 0.01f);
}

juce::String LoudnessLimiterChipComponent::chipLabel (int id)
{
    if (isKind (id))
        return meterTypeName (meterTypeWithLink (id, false));

    if (id == gainAndResponseChip)
        return "Gain & Response";

    return id == compensationChip ? "Compensation" : "";
}

bool LoudnessLimiterChipComponent::setKindEnabled (int kind, bool value)
{
    auto* engine = owner.engine;
    // An unchanged value returns before the write, so listeners get no notice for it.
    if (! isKind (kind) || engine == nullptr || engine->getBool (kindParameter (kind)) == value)
        return false;

    engine->setBoolChecked (kindParameter (kind), value, false);
    // Sent after the write, so that listeners who read the engine find the new value.
    engine->notifyStateChanged();
    return true;
}

bool LoudnessLimiterChipComponent::hitTest (int x, int y)
{
    if (! chipsEnabled || frame.isEmpty())
        return false;

    const juce::Point<float> point (static_cast<float> (x), static_cast<float> (y));
    return rows[0].expanded (2.0f).contains (point) || rows[1].expanded (2.0f).contains (point);
}

LoudnessChipRow LoudnessLimiterChipComponent::buildRow (int row) const
{
    LoudnessChipRow chips;
    for (int position = 0; position < chipCount (row); ++position)
    {
        LoudnessChip chip;
        chip.id = chipId (row, position);
        chip.label = chipLabel (chip.id);
        // Ids are unique across both rows, so at most one chip is marked selected.
        chip.selected = chip.id == selectedChip;
        chip.active = isChipActive (chip.id);
        chip.hasToggle = rowHasToggles (row);
        chips.push_back (chip);
    }
    return chips;
}

void LoudnessLimiterChipComponent::paint (juce::Graphics& g)
{
    auto* manager = owner.lookAndFeelManager;
    if (frame.isEmpty() || ! chipsEnabled || manager == nullptr)
        return;

    g.setColour (manager->colourFor (3).withAlpha (0.26f));
    g.drawRoundedRectangle (frame, 8.0f, 1.0f);

    // An empty row is skipped on its own; the frame and the other row are still drawn.
    for (int row = 0; row < 2; ++row)
        if (! rows[static_cast<std::size_t> (row)].isEmpty())
            paintChipRow (g, rows[static_cast<std::size_t> (row)], buildRow (row), manager->colourFor (1),
                          manager->colourFor (3), manager->getFontA (12.0f));
}

void LoudnessLimiterChipComponent::storeSelection (int id)
{
    // With 6 selected, a click on 6 gives -1 and a click on 7 gives 7.
    selectedChip = id == selectedChip ? -1 : id;
    if (onChipSelected)
        onChipSelected (selectedChip);
    // Runs after the callback, so the handler must not delete this component.
    repaint();
}

void LoudnessLimiterChipComponent::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown() || ! chipsEnabled)
        return;

    const auto hit = chipAt (e.position);
    if (hit.id < 0)
        return;

    // A toggle click leaves the selection alone and does not call onChipSelected; any other hit on
    // a chip goes on to storeSelection.
    if (hit.part == LoudnessChipHit::toggle && isKind (hit.id))
    {
        setKindEnabled (hit.id, ! isKindEnabled (hit.id));
        repaint();
        return;
    }

    storeSelection (hit.id);
}
