/*
 * Measures a call's detector blocks on a helper thread while the calling thread picks up the
 * readings block by block. A call goes through fits, copying into samplesOf, start, readingsOf and
 * finish, in that order, within the room that prepare made. The helper publishes its progress
 * through measured, whose release store makes a block's readings visible to the acquire load in
 * readingsOf.
 */
#include "engine/LoudnessDetectorMetering.h"

#include "engine/LoudnessRecordedMeasurement.h"

#include <algorithm>

void LoudnessDetectorMetering::prepare (int rowCount, int samplesPerRow, int blockLengthToUse, int readingsPerBlock)
{
    // The helper reads samples and writes readings, so it must be idle before assign may
    // reallocate them.
    finish();
    rowRoom = static_cast<std::size_t> (std::max (0, samplesPerRow));
    samples.assign (static_cast<std::size_t> (std::max (0, rowCount)) * rowRoom, 0.0f);

    // Counts whole blocks: 1024 samples per row in blocks of 256 with 6 readings each give room
    // for 4 blocks and 24 readings.
    const auto blockRoom = static_cast<std::size_t> (blockLengthToUse > 0 ? samplesPerRow / blockLengthToUse : 0);
    readings.assign (blockRoom * static_cast<std::size_t> (std::max (0, readingsPerBlock)), 0.0f);
}

bool LoudnessDetectorMetering::fits (int rowCount, int blockCount, int blockLengthToUse,
                                     const ChannelCounts& channelCounts) const noexcept
{
    if (! isApart() || rowCount <= 0 || blockCount <= 0 || blockLengthToUse <= 0 || rowRoom == 0)
        return false;

    std::size_t readingsPerBlock = 0;

    for (const auto count : channelCounts)
        readingsPerBlock += static_cast<std::size_t> (std::max (0, count));

    const auto length = static_cast<std::size_t> (blockCount) * static_cast<std::size_t> (blockLengthToUse);
    // Rows are counted at the full rowRoom rather than at length, because samplesOf spaces them
    // that far apart even for a shorter call.
    return length <= rowRoom && static_cast<std::size_t> (rowCount) * rowRoom <= samples.size()
           && static_cast<std::size_t> (blockCount) * readingsPerBlock <= readings.size();
}

// Does not wait for the helper, so the previous call must be finished before its samples are
// overwritten.
float* LoudnessDetectorMetering::samplesOf (int row) noexcept
{
    return samples.data() + static_cast<std::size_t> (row) * rowRoom;
}

void LoudnessDetectorMetering::start (LoudnessMeterSet& setToFeed, int rowCount, int blockCount, int blockLengthToUse,
                                      const ChannelCounts& channelCounts) noexcept
{
    finish();
    set = &setToFeed;
    rows = rowCount;
    blocks = blockCount;
    blockLength = blockLengthToUse;
    channels = channelCounts;
    perBlock = 0;

    for (const auto count : channels)
        perBlock += std::max (0, count);

    // Must be back at 0 before the job is posted, or readingsOf would take the previous call's
    // count for this one's and return old readings.
    measured.store (0, std::memory_order_relaxed);
    thread.start ([] (void* metering, std::size_t, std::size_t) noexcept
                  { static_cast<LoudnessDetectorMetering*> (metering)->measureCall(); },
                  this, 0, 0);
}

// measured counts finished blocks, so block 2 is ready once it reads 3. Asking for a block at or
// beyond the count given to start would wait forever.
const float* LoudnessDetectorMetering::readingsOf (int block) noexcept
{
    // Yielding, not spinning, so that a machine with fewer free processors than threads still
    // runs the measurement.
    while (measured.load (std::memory_order_acquire) <= block)
        std::this_thread::yield();

    return readings.data() + static_cast<std::size_t> (block) * static_cast<std::size_t> (perBlock);
}

void LoudnessDetectorMetering::measureCall() noexcept
{
    for (int block = 0; block < blocks; ++block)
    {
        const auto offset = static_cast<std::size_t> (block) * static_cast<std::size_t> (blockLength);

        for (int row = 0; row < rows; ++row)
            set->process (row, samplesOf (row) + offset, blockLength);

        auto* out = readings.data() + static_cast<std::size_t> (block) * static_cast<std::size_t> (perBlock);

        // The reader must walk the readings in this same order, type by type and then channel by
        // channel. A negative channel count writes nothing and adds nothing to perBlock, so the
        // blocks stay evenly spaced.
        for (std::size_t t = 0; t < measurementTypeOrder.size(); ++t)
            for (int channel = 0; channel < channels[t]; ++channel)
                *out++ = recordedMeasurement (*set, channel, measurementTypeOrder[t]);

        measured.store (block + 1, std::memory_order_release);
    }
}
