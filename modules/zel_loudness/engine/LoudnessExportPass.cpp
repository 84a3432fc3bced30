// What an export prepares in the engine before each of its render passes, so that the passes'
// render calls allocate nothing.

#include "engine/Loudness.h"

#include <algorithm>

void Loudness::prepareExportPass (std::int64_t blocks, bool measuring)
{
    const std::lock_guard<std::shared_mutex> streamLock (defaultStream.mutex);
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
    const auto& state = defaultStream.blockState;
    const auto blockSize = std::max (1, getBlockSizeSamples());

    if (blockHistoryWriter != nullptr)
        blockHistoryWriter->prepare (state.currentBlock, defaultStream.channelRecords.size(),
                                     std::max (0, state.settings.outputChannels), blockSize);

    // The measurement ahead takes as many detector samples as the rows hold once a call has
    // sized them for the job's calls, and every reading a block records.
    if (measuring && detectorMetering != nullptr)
    {
        const auto& rows = state.sidechainRows;
        const auto length = rows.getBlockLength();
        auto room = static_cast<std::int64_t> (std::max (1, getMaximumBlockSize())) + std::max (length, state.settings.sidechainExtent);
        auto perBlock = 0;

        for (int c = 0; c < rows.getNumRows(); ++c)
            room = std::max (room, static_cast<std::int64_t> (rows.getRow (c).samples.capacity()));

        for (const auto type : measurementTypeOrder)
            perBlock += defaultStream.ringTimeline.getChannelCount (type);

        detectorMetering->prepare (rows.getNumRows(), static_cast<int> (std::min<std::int64_t> (room, 1 << 24)), length, perBlock);
    }

    // The detector set keeps the loudness type and the limiter's peak type, each a reading per
    // channel at most; the pass also renders its lead-in blocks.
    if (measuring && detectorReplay != nullptr)
    {
        auto widest = 1;

        for (const auto type : measurementTypeOrder)
            widest = std::max (widest, defaultStream.ringTimeline.getChannelCount (type));

        const auto leadIn = std::max (0, getLatencySamples()) / blockSize + 4;
        detectorReplay->keep (static_cast<std::size_t> (std::max<std::int64_t> (0, blocks) + leadIn) * 2u
                              * static_cast<std::size_t> (widest));
    }
}
