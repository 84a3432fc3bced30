#pragma once

// The installed reference distribution as the editor's menus see it: the name of the recording
// it was read from, and "Clear reference file". The engine installs a reference under its
// timeline and histogram mutexes, because the block processing maps its targets through the
// record under the first and the target histograms are built from it under the second; reading
// and clearing here hold the same mutexes, so no block ever sees half a record.

#include <juce_core/juce_core.h>

class Loudness;

class LoudnessInstalledReference
{
public:
    // Empty while no reference is installed.
    static juce::String name (Loudness& engine);

    // Empties the reference record (its name too); then the current loudness type's target
    // histograms follow and every listener of the engine is asked for a refresh. Message thread.
    static void clear (Loudness& engine);
};
