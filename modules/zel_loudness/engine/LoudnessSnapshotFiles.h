#pragma once

// The snapshot files a user imports into and exports from a panel. A file comes from outside,
// so it is read whole through the safe reader, bounded, and checked completely (XML, the
// "Snapshots" shape) before anything of the engine changes; every failure says why. Writing goes
// through the safe writer, so a failed export leaves the target as it was.
//
// The engine's file dialogs hand the user's choice to importChosen and exportChosen, which show
// a themed alert naming the file and the reason when it fails. Message thread for those two.

#include <juce_data_structures/juce_data_structures.h>

class Loudness;
class LoudnessSnapshots;

class LoudnessSnapshotFiles
{
public:
    // The file as the tree that a one-kind LoudnessSnapshots::read takes. Fails, leaving tree as
    // it was, for a file that is missing, not a regular file, too large, not complete XML, or
    // refused by LoudnessSnapshots::checkXml or by the shape checks of the read.
    static juce::Result readFile (const juce::File& file, juce::ValueTree& tree);

    // The one-kind tree of kind as XML, replacing file. Fails, writing nothing, when the kind
    // holds no snapshot or the file cannot be written.
    static juce::Result writeFile (const LoudnessSnapshots& snapshots, int kind, const juce::File& file);

    // writeFile of the engine's snapshots, under its snapshot mutex.
    static juce::Result exportFrom (Loudness& engine, int kind, const juce::File& file);

    // Nothing for a cancelled choice (an empty file); otherwise the engine's import or the
    // export, and on a failure the alert.
    static void importChosen (Loudness& engine, int kind, const juce::File& file);
    static void exportChosen (Loudness& engine, int kind, const juce::File& file);
};
