#pragma once

// The words of the ARA target controls: why the main action cannot start, the hint of the Freeze
// and Unfreeze button, which levels above a freeze touches, the running task on the button, and
// the selector's tooltip. All of them are functions of a small record read from the processor at
// one moment, so they follow the selection without a host or an editor.
//
// Message thread only (reading the record takes the targets' own locks).

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class LoudnessAudioProcessor;
class LoudnessARATarget;

struct LoudnessARATargetFacts
{
    // The chosen level: 0 track, 1 clip, 2 source.
    int level = 1;
    // The chosen level's list holds at least one target.
    bool levelOffersTargets = false;
    // About the target the texts speak of; the rest is meaningless without one.
    bool hasTarget = false;
    bool hasContentToProcess = true;
    bool ready = true;
    // An offline render gave up on the target's load, which had stopped making progress.
    bool loadStalled = false;
    // Per level: its selected target holds a result or a stage (false without a target).
    std::array<bool, 3> holdsResultOrStage {};

    // The processor's chosen level and selected targets, speaking of target (may be null).
    static LoudnessARATargetFacts read (const LoudnessAudioProcessor& processor, LoudnessARATarget* target);
};

namespace LoudnessARATargetTexts
{
// Empty when the target can start; otherwise what it waits for, or why nothing can start.
juce::String noTargetText (const LoudnessARATargetFacts& facts);

// Which of the levels above the chosen one hold work that the freeze or unfreeze changes for
// them; empty when none does.
juce::String describeLevelsAbove (const LoudnessARATargetFacts& facts, bool unfreeze);

// The tooltip of the Freeze and Unfreeze button; levelsAbove is appended as its own sentence.
juce::String freezeHint (bool unfreeze, bool enabled, const juce::String& levelsAbove);

// A running task on the main action button: "Cancel 43%", and what cancelling stops.
juce::String taskButtonText (double progress);
juce::String taskButtonTooltip (const juce::String& status);

// The selected item of a selector's menu with the section heading it is listed under
// ("Clips :: Vocal"); a prompt when nothing is selected.
juce::String selectorTooltip (const juce::PopupMenu& menu, int selectedId);
} // namespace LoudnessARATargetTexts
