/*
 * Enables the destination slot, then copies the source's bins channel by channel under the
 * snapshot mutex.
 */
#include "processor/LoudnessSnapshotCopy.h"

#include "engine/Loudness.h"

void LoudnessSnapshotCopy::copySnapshot (Loudness& engine, int sourceSlot, int destinationSlot)
{
    // Before the snapshot mutex: the enable parameter's own reaction takes it.
    engine.setSnapshotEnable (destinationSlot, true);

    if (sourceSlot == destinationSlot)
        return;

    // Held across the bin count, the reads and the writes, so that the count still fits the bins
    // copied.
    const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
    auto& snapshots = engine.getSnapshots();
    const int binCount = snapshots.getSnapshotBinCount (sourceSlot);

    // A channel without a source snapshot is skipped.
    for (int channel = 0; channel < snapshots.getChannelCount(); ++channel)
        if (const auto* bins = snapshots.getSnapshot (sourceSlot, channel))
            snapshots.setChannelBuckets (destinationSlot, channel, binCount, bins, true);
}
