#include "engine/LoudnessWeightingAhead.h"

#include "dsp/LoudnessMeterSet.h"

#include <algorithm>

LoudnessWeightingAhead::LoudnessWeightingAhead (LoudnessMeterSet& twinToUse, int channelCount, int blockSizeToUse, std::int64_t blockCount,
                                                BlockSamples blockSamples, const std::atomic<bool>& stopFlag, std::size_t ringBytes)
    : twin (twinToUse),
      channels (std::max (1, channelCount)),
      blockSize (std::max (1, blockSizeToUse)),
      blocks (std::max<std::int64_t> (0, blockCount)),
      samples (std::move (blockSamples)),
      stop (stopFlag),
      ringBatches (std::max<std::int64_t> (4, static_cast<std::int64_t> (ringBytes / (static_cast<std::size_t> (batchBlocks) * static_cast<std::size_t> (channels)
                                                                                  * static_cast<std::size_t> (blockSize) * sizeof (double))))),
      ring (static_cast<std::size_t> (batchBlocks * ringBatches) * static_cast<std::size_t> (channels) * static_cast<std::size_t> (blockSize)),
      pointers (static_cast<std::size_t> (channels), nullptr)
{
    thread = std::thread ([this] { filterAll(); });
}

LoudnessWeightingAhead::~LoudnessWeightingAhead()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        leaving = true;
    }

    changed.notify_all();
    thread.join();
}

double* LoudnessWeightingAhead::slot (std::int64_t block) noexcept
{
    const auto index = static_cast<std::size_t> (block % (batchBlocks * ringBatches));
    return ring.data() + index * static_cast<std::size_t> (channels) * static_cast<std::size_t> (blockSize);
}

void LoudnessWeightingAhead::filterAll()
{
    std::vector<const float*> sources;
    std::vector<float> padded;
    const auto frames = static_cast<std::size_t> (blockSize);
    std::int64_t block = 0;

    // A block the thread could not filter (its memory) ends the filtering there, as a refusal does.
    try
    {
        filterFrom (block, sources, padded, frames);
    }
    catch (...)
    {
    }

    const std::lock_guard<std::mutex> lock (mutex);
    published = block;
    ended = true;
    changed.notify_all();
}

void LoudnessWeightingAhead::filterFrom (std::int64_t& block, std::vector<const float*>& sources, std::vector<float>& padded, std::size_t frames)
{
    for (; block < blocks && ! stop.load(); ++block)
    {
        // A batch is handed over whole; the next one waits for room in the ring.
        if (block % batchBlocks == 0)
        {
            std::unique_lock<std::mutex> lock (mutex);
            published = block;
            changed.notify_all();
            changed.wait (lock, [this, block] { return leaving || block - released < batchBlocks * (ringBatches - 1); });

            if (leaving)
                break;
        }

        if (! twin.filterChannels (samples (block, sources, padded), blockSize))
            break;

        auto* const out = slot (block);

        for (int c = 0; c < channels; ++c)
        {
            const auto* filtered = twin.getFilteredChannel (c);
            std::copy (filtered, filtered + frames, out + static_cast<std::size_t> (c) * frames);
        }
    }
}

const double* const* LoudnessWeightingAhead::filtered (std::int64_t block)
{
    // Done with the batch before this one: the thread may fill it again.
    if (block % batchBlocks == 0 && block > 0)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            released = block;
        }

        changed.notify_all();
    }

    // The mutex only where the blocks handed over last have all been taken.
    if (block >= known)
    {
        std::unique_lock<std::mutex> lock (mutex);
        changed.wait (lock, [this, block] { return block < published || ended; });
        known = published;

        if (block >= known)
            return nullptr;
    }

    auto* const data = slot (block);

    for (int c = 0; c < channels; ++c)
        pointers[static_cast<std::size_t> (c)] = data + static_cast<std::size_t> (c) * static_cast<std::size_t> (blockSize);

    return pointers.data();
}
