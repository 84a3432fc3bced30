#pragma once

// The two preset values a saved state keeps on its root: the name of the preset the setting was
// last matched against ("presetMatchHint") and whether that preset forces its ranges
// ("loadedPresetForcesLoadPresetRanges"). Reading also takes over two switches that earlier
// versions saved per state: a saved "loadPresetVisuals" false turns the user's setting off, a
// saved "loadPresetRanges" true turns it on; no other value touches the user's settings, and
// both keys leave the tree.

#include <juce_data_structures/juce_data_structures.h>

class Loudness;

class LoudnessPresetHints
{
public:
    static void writePresetHints (juce::ValueTree& tree, const Loudness& engine,
                                  juce::ValueTree::Listener* listenerToExclude);
    static void readPresetHints (juce::ValueTree& tree, Loudness& engine);
};
