#pragma once

// Derives the parameters whose identifiers changed meaning, and those an earlier version did
// not save, from a parameter tree that has just been read into an engine. Each rule looks at
// which keys the tree has and writes the engine through its checked setters with the caller's
// internal flag; the tree is not changed. A rule whose parameter is not stored is skipped.

#include <juce_data_structures/juce_data_structures.h>

class Loudness;

class LoudnessLegacyMigration
{
public:
    static void migrate (const juce::ValueTree& tree, Loudness& engine, bool internal);

private:
    // percent := ratio × 100 when the tree has the ratio key and not the percent key.
    static void migrateRatioToPercent (const juce::ValueTree& tree, Loudness& engine, bool internal, int ratioIndex,
                                       int percentIndex);
};
