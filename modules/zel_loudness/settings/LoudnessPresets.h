#pragma once

// What one engine remembers of the entries of one preset kind (presets or themes) that were
// applied or matched last. Every engine is one of each; the presets instance's
// forceLoadPresetRanges is the option of the preset applied last, which keeps the range updates
// from replacing the ranges that preset brought.

#include <juce_core/juce_core.h>

class Loudness;

enum PresetType
{
    PRESET_TYPE_PRESET = 0,
    PRESET_TYPE_THEME = 1
};

template <PresetType type>
class LoudnessPresets
{
public:
    explicit LoudnessPresets (Loudness* owner) noexcept : engine (owner) {}
    virtual ~LoudnessPresets() = default;

    LoudnessPresets (const LoudnessPresets&) = delete;
    LoudnessPresets& operator= (const LoudnessPresets&) = delete;

    Loudness* const engine;
    // Position of the entry the last match found in the store's list of this kind; 0 for none.
    int currentIndex = 0;
    bool forceLoadPresetRanges = false;
    // Name of the entry applied last; empty before the first.
    juce::String currentName;
};
