#pragma once

// The level-stack chip beside the editor's main action button: one segment per level entry, left
// to right source, clip, track. Its tooltip says, for the level under the mouse, what that level
// plays and which level the listener hears.

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessAudioProcessor;

class LoudnessARAStackChipComponent : public juce::Component,
                                      public juce::TooltipClient
{
public:
    explicit LoudnessARAStackChipComponent (LoudnessAudioProcessor& processor);

    // The lower-cased name of a level ("track", "clip", "source"); any other value is "track".
    static juce::String levelName (int level);

    // How many levels the chip shows (its first n segments: source, clip, track).
    void setLevelCount (int count);
    int getLevelCount() const noexcept { return levelCount; }

    // The text of one level, from the processor's selected target of that level.
    juce::String describeLevel (int level) const;

    // The level text of the segment under position (relative to the chip); empty outside it.
    juce::String getTooltipAt (juce::Point<int> position) const;
    juce::String getTooltip() override;

private:
    LoudnessAudioProcessor& processor;
    int levelCount = 3;
};
