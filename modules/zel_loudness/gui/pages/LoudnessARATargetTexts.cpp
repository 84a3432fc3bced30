/*
 * Turns the state of the ARA targets into the sentences their controls show.
 * LoudnessARATargetFacts::read() copies what is needed from the processor while it holds the
 * targets, and the text functions then work only from that record or from plain arguments. An
 * empty string from noTargetText() or describeLevelsAbove() means there is nothing to say, and
 * freezeHint() relies on this when it decides whether to append a second sentence.
 */
#include "gui/pages/LoudnessARATargetTexts.h"

#include "ara/ARATargetLevelName.h"
#include "ara/LoudnessARATarget.h"
#include "ara/LoudnessARATargetHold.h"
#include "processor/LoudnessAudioProcessor.h"

#include <cmath>

namespace
{
const juce::String optimize ("optimize");
const juce::String optimized ("optimized");
// Begins with a full stop because it is appended to sentences that don't end with one.
const juce::String clipsOnly (". ARA processes the clips on a track, not audio routed into it");
} // namespace

LoudnessARATargetFacts LoudnessARATargetFacts::read (const LoudnessAudioProcessor& processor, LoudnessARATarget* target)
{
    // Stays alive to the end of the function, so the target and the three selections are read
    // under one hold.
    const auto hold = holdARATargets (processor);
    LoudnessARATargetFacts facts;
    facts.level = processor.getARATargetMode();
    facts.levelOffersTargets = ! processor.getARATargets (facts.level).empty();
    facts.hasTarget = target != nullptr;
    // Without a target the defaults remain, ready and hasContentToProcess being true, so test
    // hasTarget before either.
    if (target != nullptr)
    {
        facts.hasContentToProcess = target->hasLoadableContent();
        facts.ready = target->collectDependencies();
        facts.loadStalled = target->isLoadStalled();
    }
    for (int level = 0; level < 3; ++level)
    {
        // All three levels are read, whichever is chosen, because a freeze hint speaks of levels
        // other than the chosen one.
        auto* selected = processor.getARATargetSelection (level);
        facts.holdsResultOrStage[static_cast<size_t> (level)] = selected != nullptr && selected->isARATargetStarted();
    }
    return facts;
}

// The first reason that applies wins, so the order of the tests decides which text is shown.
juce::String LoudnessARATargetTexts::noTargetText (const LoudnessARATargetFacts& facts)
{
    if (facts.hasTarget)
    {
        if (! facts.hasContentToProcess)
            return "This track has no clips to " + optimize + clipsOnly;

        // Tested before readiness, or a stalled target that isn't ready would only be told to
        // wait.
        if (facts.loadStalled)
            return "Loading the selected ARA target stopped making progress, so the offline render failed";

        return facts.ready ? juce::String() : juce::String ("Wait for the selected ARA target to finish loading");
    }

    if (! facts.levelOffersTargets)
        return "Nothing to " + optimize + " here: the track has no clips" + clipsOnly;

    return "Select an ARA target first";
}

juce::String LoudnessARATargetTexts::describeLevelsAbove (const LoudnessARATargetFacts& facts, bool unfreeze)
{
    if (! facts.levelOffersTargets)
        return {};

    // Above a source lie its clip and that clip's track; above a clip its track.
    juce::StringArray names;
    // Walks from the nearest level to the farthest: level 2 looks at 1, then 0, and level 0 looks
    // at none. The upper limit on the level keeps the index inside the three flags.
    for (int above = facts.level - 1; above >= 0 && facts.level <= 2; --above)
        if (facts.holdsResultOrStage[static_cast<size_t> (above)])
            names.add (araTargetLevelName (above));

    if (names.isEmpty())
        return {};

    // Verb and noun follow the count: one name gives "level above rebuilds", two give "levels
    // above rebuild".
    const bool one = names.size() == 1;
    const juce::String ending = unfreeze ? juce::String (one ? "keeps" : "keep") + " building on its frozen render until you freeze this level again."
                                         : juce::String (one ? "rebuilds" : "rebuild") + " from the new render.";
    return "The " + names.joinIntoString (" and ") + (one ? " level above " : " levels above ") + ending;
}

juce::String LoudnessARATargetTexts::freezeHint (bool unfreeze, bool enabled, const juce::String& levelsAbove)
{
    // While the button is disabled the reason to wait replaces the whole hint, and levelsAbove is
    // dropped.
    if (! enabled)
        return unfreeze ? "Wait for the frozen render to load" : "Wait for the selected ARA target to finish loading";

    const juce::String base = unfreeze
                                  ? juce::String ("Unfreeze the ARA target to resume live processing and adjust its settings")
                                  : "Freeze the ARA target to render its " + optimized + " audio for playback and lock its processing settings";
    return levelsAbove.isEmpty() ? base : base + ". " + levelsAbove;
}

juce::String LoudnessARATargetTexts::taskButtonText (double progress)
{
    // Rounds to the nearest percent, so 0.426 shows 43% and 0.996 already shows 100%.
    return "Cancel " + juce::String (static_cast<int> (std::lround (progress * 100.0))) + "%";
}

juce::String LoudnessARATargetTexts::taskButtonTooltip (const juce::String& status)
{
    return status.isEmpty() ? juce::String ("Cancel") : "Cancel: " + status;
}

// Walks the menu in order and remembers the last section heading passed, which is the one the
// selected item is listed under.
juce::String LoudnessARATargetTexts::selectorTooltip (const juce::PopupMenu& menu, int selectedId)
{
    juce::String heading;
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        const auto& item = items.getItem();
        // An id of 0 means no selection, so it must not match an item.
        if (item.isSectionHeader)
            heading = item.text;
        else if (selectedId != 0 && item.itemID == selectedId)
            return heading.isEmpty() ? item.text : heading + " :: " + item.text;
    }
    // Reached with no selection, and also when the selected id is no longer in the menu.
    return "Select target for ARA processing";
}
