#pragma once

// The base of the editor's pages. Here: the ARA texts a page shows beside its main action
// button, the hint when no usable target is selected and the confirmation before settings are
// applied that would discard a target's analysis.

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessAudioProcessor;
class LoudnessARATarget;

class LoudnessGuiTab : public juce::Component
{
public:
    explicit LoudnessGuiTab (LoudnessAudioProcessor& processor);

    // Empty when target can start; otherwise what it waits for, or why nothing can start.
    juce::String araTargetHint (LoudnessARATarget* target) const;

    // The question before settings are applied; empty when nothing would be lost.
    juce::String applyARASettingsPrompt() const;

protected:
    LoudnessAudioProcessor& processor;
};
