#pragma once

// The snapshot menu's copy from one slot (0 Source, 2 Target, 3 Output; 1 Normal) to another:
// the destination's snapshot is switched on, then every channel with a source snapshot is
// copied into it as a private copy, so freeing the source later leaves the copy intact.
// Copying a slot onto itself only switches it on.

class Loudness;

class LoudnessSnapshotCopy
{
public:
    static void copySnapshot (Loudness& engine, int sourceSlot, int destinationSlot);
};
