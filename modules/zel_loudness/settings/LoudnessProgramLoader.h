#pragma once

// Loading the stored presets and themes into an engine the way the host's program calls and the
// editor's preset and theme choices do. The store's preset list is the program list (program i is
// position i, "Full Reset" included); a preset names the theme it looks best with in
// "themeNameHint". Every load runs with the user's preset-load rules in force: first the engine's
// reset for a preset load, then the hinted theme while presets may load their visuals, then the
// preset, so that colours a preset carries override its theme's.
//
// Runs on the calling thread; the store and settings mutexes are held only to copy a list or read
// a setting, never while parameters are written (the writes notify listeners synchronously).

#include <juce_core/juce_core.h>

class Loudness;

class LoudnessProgramLoader
{
public:
    // The reset before a preset is applied: nothing for a void preset, the preset "Full Reset"
    // (it sets every parameter itself) or with resetOnPresetLoad off; otherwise a full reset
    // that spares what the preset-load rules keep.
    static void resetForPresetLoad (Loudness& engine, const juce::var& preset);

    // The load steps for one preset entry; a void entry changes nothing.
    static void loadPresetWithTheme (Loudness& engine, const juce::var& preset);

    // A host program change: the entry at index of the preset list (void outside it) through
    // loadPresetWithTheme, then the match of the current parameters. Returns the engine's current
    // program, the position the match found (0 when none).
    static int selectProgram (Loudness& engine, int index);

    // The first theme of that name, or the theme at that position of the theme list, applied to
    // the engine's colour channels; nothing when there is none.
    static void selectThemeByName (Loudness& engine, const juce::String& name);
    static void selectTheme (Loudness& engine, int position);
};
