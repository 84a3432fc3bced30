#pragma once

// What one engine does with the entries of one preset kind (presets or themes): writes them into
// its parameters and remembers which entry was applied or matched last. Every engine is one of
// each; the presets instance's forceLoadPresetRanges is the option of the preset applied last,
// which keeps the range updates from replacing the ranges that preset brought.
//
// Entries are the JSON objects of LoudnessPresetStore. Applying works on a private copy of the
// entry: an entry of the first format gains the current parameter identifiers and version 2 in
// that copy, which then replaces the store's entry (so the next settings save keeps the
// translation), while every copy others hold stays as it was.
//
// Nothing here takes a lock of its own; the store and settings mutexes are taken only to copy a
// value. The parameter writes notify the engine's parameter listeners on the calling thread.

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

    // Writes the entry's parameters into the engine; a void entry changes nothing. With
    // respectLoadRules the user's preset-load settings decide which parameters a preset may
    // change (and a theme changes only the twelve colour channels). "Full Reset" resets every
    // parameter and then loads the default preset. A preset that would change what the current
    // analysis was computed with resets the engine first. The listeners get one parameters-reset
    // notification at the end.
    void applyPreset (const juce::var& entry, bool respectLoadRules);

    // Applies the user's saved default preset without load rules; without one only takes the
    // factory default's name and clears forceLoadPresetRanges.
    void loadDefaultPreset();

    // Whether applying the entry would change the measurement type, the loudness contour, an
    // analysis window (by 0.01 ms or more) or analyzeAll of a finished analysis.
    bool presetChangesAnalysis (const juce::var& entry) const;

    // Position + 1 in the store's list of this kind of the entry the current parameters
    // represent, 0 for none; also kept as currentIndex. Among several matching entries the one
    // named currentName wins; several without it count as none.
    int findMatchingEntry();

    Loudness* const engine;
    // Position of the entry the last match found in the store's list of this kind; 0 for none.
    int currentIndex = 0;
    bool forceLoadPresetRanges = false;
    // Name of the entry applied last; empty before the first.
    juce::String currentName;

private:
    // The theme instance's "Full Reset" loads the default preset into the presets instance.
    template <PresetType>
    friend class LoudnessPresets;

    // applyPreset without the final notification.
    void applyQuietly (const juce::var& entry, bool respectLoadRules);
    // loadDefaultPreset without the final notification.
    void loadDefaultQuietly();
    void writeParameters (const juce::var& preset, int version, bool scale, bool forced, bool respectLoadRules);
};

extern template class LoudnessPresets<PRESET_TYPE_PRESET>;
extern template class LoudnessPresets<PRESET_TYPE_THEME>;
