#pragma once

// The preset and theme manager. Here only its theme colour editor: the colour selector of one
// theme role, opened from a picker button of the settings pages.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class LoudnessAudioProcessor;

class LoudnessPresetManager
{
public:
    // Opens a juce::ColourSelector named selectorName in a call-out box at anchor, starting from
    // the stored colour of role (0 source, 1 normal, 2 target, 3 output) of the processor's current
    // engine. While dark mode is on it first asks to leave it, keeping the dark colours as the
    // theme; Cancel opens nothing. The selector's changes reach listener only while anchor exists.
    static void darkModeCheck (juce::Button& anchor, int role, const juce::String& selectorName,
                               LoudnessAudioProcessor& processor, juce::ChangeListener* listener);
};
