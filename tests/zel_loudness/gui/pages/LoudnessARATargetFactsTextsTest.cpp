// The ARA target controls' words as functions of the selection record, without a host: the
// no-target texts, the freeze and unfreeze hints with the levels above, the task on the button,
// and the selector's tooltip with and without a heading.
#include "gui/pages/LoudnessARATargetTexts.h"

#include <gtest/gtest.h>

namespace
{
using namespace LoudnessARATargetTexts;

// Builds the record for a level that has a target selected. The slots of holds follow the level
// numbers, 0 track, 1 clip, 2 source, so { true, true, false } means the track and clip levels
// hold work. Left out, holds is all false and the level offers targets. Fields not set here keep
// the struct's own defaults.
LoudnessARATargetFacts facts (int level, std::array<bool, 3> holds = {}, bool offers = true)
{
    LoudnessARATargetFacts f;
    f.level = level;
    f.levelOffersTargets = offers;
    f.hasTarget = true;
    f.holdsResultOrStage = holds;
    return f;
}

// Starts with a full stop and ends without one, because it is appended as a second sentence to
// texts that carry no closing stop themselves.
const juce::String clipsOnly = ". ARA processes the clips on a track, not audio routed into it";
const juce::String freezeBase = "Freeze the ARA target to render its optimized audio for playback and lock its processing settings";
const juce::String unfreezeBase = "Unfreeze the ARA target to resume live processing and adjust its settings";
} // namespace

TEST (LoudnessARATargetFactsTexts, TheNoTargetTextSaysWhyNothingCanStart)
{
    struct Case
    {
        const char* what;
        bool hasTarget, content, ready, offers;
        juce::String text;
    };
    // The rows fix the precedence. Missing clips win over a target that is not ready, since
    // waiting would not help: content false with ready false still gives the no-clips text.
    // Without a target, content and ready are both true, so the wording can only come from
    // hasTarget and offers. An empty text means nothing blocks the start.
    const Case cases[] {
        { "a ready target", true, true, true, true, "" },
        { "a target still loading", true, true, false, true, "Wait for the selected ARA target to finish loading" },
        { "a track without clips", true, false, true, true, "This track has no clips to optimize" + clipsOnly },
        { "a track without clips, not ready either", true, false, false, true, "This track has no clips to optimize" + clipsOnly },
        { "no target on a level that offers some", false, true, true, true, "Select an ARA target first" },
        { "no target on a level without any", false, true, true, false, "Nothing to optimize here: the track has no clips" + clipsOnly },
    };
    for (const auto& c : cases)
    {
        LoudnessARATargetFacts f;
        f.hasTarget = c.hasTarget;
        f.hasContentToProcess = c.content;
        f.ready = c.ready;
        f.levelOffersTargets = c.offers;
        // EXPECT_EQ does not stop the loop, so the remaining rows still run after a failure and
        // c.what tells which one failed.
        EXPECT_EQ (noTargetText (f), c.text) << c.what;
    }
}

TEST (LoudnessARATargetFactsTexts, TheFreezeHintNamesTheLevelsAboveThatHoldWork)
{
    // These match the slots of holdsResultOrStage, and a smaller number is a higher level: above
    // source (2) lie clip (1) and track (0).
    constexpr int track = 0, clip = 1, source = 2;
    struct Case
    {
        const char* what;
        LoudnessARATargetFacts facts;
        bool unfreeze, enabled;
        juce::String hint;
    };
    // Only slots below the selected level count. A source with { true, false, true } names just
    // the track, as its own slot is ignored, and a track with all three set names nothing. Two
    // levels are listed nearest first and switch the verb to the plural. When enabled is false, a
    // wait text replaces the whole hint, even if levels above hold work.
    const Case cases[] {
        { "freeze, nothing above holds work", facts (source), false, true, freezeBase },
        { "freeze a source under an analysed clip and track", facts (source, { true, true, false }), false, true,
          freezeBase + ". The clip and track levels above rebuild from the new render." },
        { "freeze a source under an analysed track only", facts (source, { true, false, true }), false, true,
          freezeBase + ". The track level above rebuilds from the new render." },
        { "freeze a clip under an analysed track", facts (clip, { true, true, true }), false, true,
          freezeBase + ". The track level above rebuilds from the new render." },
        { "a track has nothing above it", facts (track, { true, true, true }), false, true, freezeBase },
        { "unfreeze a clip under an analysed track", facts (clip, { true, false, false }), true, true,
          unfreezeBase + ". The track level above keeps building on its frozen render until you freeze this level again." },
        { "unfreeze a source under an analysed clip and track", facts (source, { true, true, false }), true, true,
          unfreezeBase + ". The clip and track levels above keep building on its frozen render until you freeze this level again." },
        { "a level without targets names nothing", facts (source, { true, true, false }, false), false, true, freezeBase },
        { "freeze while not ready", facts (source, { true, true, false }), false, false,
          "Wait for the selected ARA target to finish loading" },
        { "unfreeze while the render loads", facts (source, { true, true, false }), true, false, "Wait for the frozen render to load" },
    };
    // The same unfreeze flag goes into both calls, so the base sentence and the sentence about the
    // levels above speak of the same action.
    for (const auto& c : cases)
        EXPECT_EQ (freezeHint (c.unfreeze, c.enabled, describeLevelsAbove (c.facts, c.unfreeze)), c.hint) << c.what;
}

TEST (LoudnessARATargetFactsTexts, ARunningTaskShowsItsRoundedProgressAndWhatCancellingStops)
{
    struct Case
    {
        double progress;
        const char* text;
    };
    // Progress is a fraction from 0 to 1, rounded to the nearest percent: 0.426 is 42.6 and shows
    // 43, 0.004 shows 0. At 0.995 the button already reads 100% although the task is still
    // running.
    for (const auto& c : { Case { 0.426, "Cancel 43%" }, Case { 0.0, "Cancel 0%" }, Case { 0.004, "Cancel 0%" },
                           Case { 0.995, "Cancel 100%" }, Case { 1.0, "Cancel 100%" } })
        EXPECT_EQ (taskButtonText (c.progress), c.text) << c.progress;

    EXPECT_EQ (taskButtonTooltip ("rendering frozen audio ..."), "Cancel: rendering frozen audio ...");
    // With no status text the colon goes too, leaving the bare word.
    EXPECT_EQ (taskButtonTooltip (""), "Cancel");
}

TEST (LoudnessARATargetFactsTexts, TheSelectorTooltipNamesTheItemUnderItsHeading)
{
    juce::PopupMenu menu;
    // Added before any section header, so its tooltip is the name alone.
    menu.addItem (1, "Unlisted");
    menu.addSectionHeader ("Tracks");
    menu.addItem (2, "Lead");
    menu.addSeparator();
    // A later header takes over from the earlier one: item 3 reads Clips, not Tracks.
    menu.addSectionHeader ("Clips");
    menu.addItem (3, "Vocal");
    juce::PopupMenu nested;
    // Item 4 exists only inside the submenu, and the lookup is expected not to find it there.
    nested.addItem (4, "Hidden");
    menu.addSubMenu ("More", nested);

    struct Case
    {
        int selected;
        const char* tooltip;
    };
    // Ids 0, 4 and 9 match no item on the menu's top level, so all three fall back to the general
    // prompt.
    for (const auto& c : { Case { 3, "Clips :: Vocal" }, Case { 2, "Tracks :: Lead" }, Case { 1, "Unlisted" },
                           Case { 0, "Select target for ARA processing" }, Case { 4, "Select target for ARA processing" },
                           Case { 9, "Select target for ARA processing" } })
        EXPECT_EQ (selectorTooltip (menu, c.selected), c.tooltip) << c.selected;
}
