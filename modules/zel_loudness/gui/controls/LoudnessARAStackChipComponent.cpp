/*
 * Turns the processor's chosen level and selected targets into a list of three chips, and a click
 * on a chip back into a level change. Painting and hit testing use the stored list, which a
 * rebuilt one replaces only if it differs. Tooltip text is instead worked out from the processor
 * at the moment it is asked for, by way of the owner. The click path calls out to code that can
 * delete the component, so it checks after each such call.
 */
#include "gui/controls/LoudnessARAStackChipComponent.h"

#include "ara/ARATargetLevelName.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "gui/PluginLookAndFeelManager.h"
#include "processor/LoudnessARATargetSelection.h"
#include "processor/LoudnessAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// Left to right: the source, the clip on it, the track that holds the clip.
constexpr int chipLevels[] { ARA_TARGET_MODE_AUDIO_SOURCE, ARA_TARGET_MODE_PLAYBACK_REGION,
                             ARA_TARGET_MODE_REGION_SEQUENCE };
} // namespace

juce::String LoudnessARAStackChipComponent::Owner::describeARALevel (int level)
{
    return LoudnessARAStackChipComponent::describeLevel (getARAStackProcessor(), level);
}

LoudnessARAStackChipComponent::LoudnessARAStackChipComponent (Owner& ownerToUse) : owner (ownerToUse)
{
    // The first list is read through the owner, which must already be able to return its processor
    // when it creates the chips.
    chips = buildChipEntries();
}

juce::String LoudnessARAStackChipComponent::levelLabel (int level, bool frozen, bool failed)
{
    const auto name = araTargetLevelLabel (level);
    // Spelled out as UTF-8 because juce::String expects a bare char literal to be ASCII.
    const juce::String dot (juce::CharPointer_UTF8 ("\xc2\xb7"));
    return failed ? name + " " + dot + " Failed" : frozen ? name + " " + dot + " Frozen" : name;
}

// Goes from the most to the least pressing case: no target, a stalled load, then what the level
// plays. What the listener hears is added only for a started target, with a current selection and
// a selected clip to ask.
juce::String LoudnessARAStackChipComponent::describeLevel (const LoudnessAudioProcessor& processor, int level)
{
    const auto name = araTargetLevelName (level);
    auto* target = processor.getARATargetSelection (level);
    if (target == nullptr)
        return "There is no " + name + " to edit";

    if (target->isLoadStalled())
        return "Edit the " + name + " level, whose load stopped making progress: the offline render failed";

    const bool started = target->isARATargetStarted();
    // Frozen counts only on a started target; one not started is described as passing its input
    // through, whatever isShownFrozen says.
    const bool frozen = started && target->isShownFrozen();
    const juce::String verb = frozen ? "plays its frozen render" : started ? "plays its settings live" : "passes its input through";
    const auto base = "Edit the " + name + " level, which " + verb;

    // The clip is the one that knows the playing level, whichever level is described. dynamic_cast
    // passes null through, so a missing clip ends at the base text too.
    auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (processor.getARATargetSelection (ARA_TARGET_MODE_PLAYBACK_REGION));
    if (clip == nullptr || ! processor.isARATargetSelectionCurrent() || ! started)
        return base;

    const int playing = clip->getPlayingARATargetMode();
    // The count is no level, so there is nothing to name as heard.
    if (playing == ARA_TARGET_MODE_COUNT)
        return base;

    if (playing == level)
        return base + ". You hear this level.";

    // With the source described and the clip playing, a frozen source gives the first text. An
    // unfrozen one gives the second at the committed stage and the third at any other.
    const juce::String above = frozen ? "builds on this level's render."
                               : target->getARATargetStage() == ARA_TARGET_STAGE_COMMITTED
                                   ? "builds on this level's last frozen render until you freeze it again."
                                   : "hears this level only once you freeze it.";
    return base + ". You hear the " + araTargetLevelName (playing) + " level above, which " + above;
}

// Asks the owner rather than the static form, so that an owner overriding describeARALevel decides
// the text.
juce::String LoudnessARAStackChipComponent::describeLevel (int level) const
{
    return owner.describeARALevel (level);
}

LoudnessChipRow LoudnessARAStackChipComponent::buildChipEntries() const
{
    const auto& processor = owner.getARAStackProcessor();
    LoudnessChipRow entries;
    for (const int level : chipLevels)
    {
        auto* target = processor.getARATargetSelection (level);
        // The fields active and hasToggle keep their false defaults, so the painter draws no
        // toggle area and uses the fainter inactive tints.
        LoudnessChip chip;
        chip.id = level;
        chip.label = levelLabel (level, target != nullptr && target->isShownFrozen(), target != nullptr && target->isLoadStalled());
        // Compared without regard to the target, so a chip can be ringed and dimmed at once.
        chip.selected = processor.getARATargetMode() == level;
        chip.available = target != nullptr;
        entries.push_back (chip);
    }
    return entries;
}

bool LoudnessARAStackChipComponent::replaceChips (LoudnessChipRow next)
{
    if (next == chips)
        return false;

    chips = std::move (next);
    repaint();
    return true;
}

juce::Font LoudnessARAStackChipComponent::chipFont() const
{
    auto* manager = owner.getARAStackProcessor().getInterfaces().lookAndFeelManager;
    return manager != nullptr ? manager->getFontA (12.0f) : juce::Font (12.0f);
}

float LoudnessARAStackChipComponent::getPreferredWidth() const
{
    const auto font = chipFont();
    float widest = 0.0f;
    for (const int level : chipLevels)
        widest = std::max ({ widest, font.getStringWidthFloat (levelLabel (level, true)),
                             font.getStringWidthFloat (levelLabel (level, false, true)) });

    // Chips share one width, so the widest label sets all three; the 3 must match the length of
    // chipLevels. A widest label of 60 px asks for 3 * 76 = 228 px.
    return 3.0f * (widest + 16.0f);
}

// Splits the width without leaving out the gaps between painted chips, unlike chipHitAt. With
// three chips on 300 px, x = 100 lies in the gap between the first two and still gives index 1.
// The clamp guards against rounding at the right edge.
int LoudnessARAStackChipComponent::chipPositionAt (juce::Point<float> position) const
{
    const auto bounds = getLocalBounds().toFloat();
    if (! bounds.contains (position) || chips.empty())
        return -1;

    const int count = static_cast<int> (chips.size());
    const float width = bounds.getWidth() / static_cast<float> (count);
    if (! (width > 0.0f))
        return -1;

    const int index = static_cast<int> (std::floor ((position.x - bounds.getX()) / width));
    return std::clamp (index, 0, count - 1);
}

juce::String LoudnessARAStackChipComponent::getTooltipAt (juce::Point<int> position) const
{
    const int index = chipPositionAt (position.toFloat());
    return index >= 0 ? describeLevel (chips[static_cast<std::size_t> (index)].id) : juce::String();
}

juce::String LoudnessARAStackChipComponent::getTooltip()
{
    return getTooltipAt (getMouseXYRelative());
}

void LoudnessARAStackChipComponent::paint (juce::Graphics& g)
{
    auto* manager = owner.getARAStackProcessor().getInterfaces().lookAndFeelManager;
    // Without a manager there are no colours and nothing is drawn; the fallback in chipFont then
    // serves only getPreferredWidth.
    if (manager != nullptr)
        paintChipRow (g, getLocalBounds().toFloat(), chips, manager->colourFor (1), manager->colourFor (3), chipFont());
}

void LoudnessARAStackChipComponent::rebuildChips (LoudnessARATargetSelection& selection, LoudnessARATargetPages* pages)
{
    selection.reconcileLevels (pages);
}

void LoudnessARAStackChipComponent::chipClicked (LoudnessARATargetSelection& selection, int level, LoudnessARATargetPages* pages)
{
    selection.takeLevelChoice (level);
    auto& processor = selection.getProcessor();
    // Compares the target at the processor's chosen level, which need not be the level clicked,
    // and only after the choice is taken.
    if (processor.getARATargetSelection (processor.getARATargetMode()) != processor.getARATargetAttached())
        selection.bindChosenTarget (pages);
}

void LoudnessARAStackChipComponent::mouseDown (const juce::MouseEvent& e)
{
    const int index = chipPositionAt (e.position);
    if (index < 0 || ! chips[static_cast<std::size_t> (index)].available)
        return;

    // Both the level change and the binding may rebuild the page that owns this component (and
    // is its owner): once it is gone, neither is touched again.
    const juce::Component::SafePointer<LoudnessARAStackChipComponent> self (this);
    auto& stackOwner = owner;
    // Copied so that a chip list replaced during the calls below cannot change which level was
    // clicked.
    const int level = chips[static_cast<std::size_t> (index)].id;

    auto& processor = stackOwner.getARAStackProcessor();
    processor.setARATargetMode (level);
    if (self == nullptr)
        return;

    // The mode is set before this and the binding comes last, because bindEditorToARATarget binds
    // the target of the chosen level.
    processor.getARASelection().takeLevelChoice (level);
    stackOwner.bindEditorToARATarget();
    if (self == nullptr)
        return;

    refreshChips();
}
