#include "engine/LoudnessWeightingAhead.h"

#include "dsp/LoudnessMeterSet.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

LoudnessWeightingAhead::LoudnessWeightingAhead (LoudnessMeterSet& twinToUse, std::vector<const float*> channelSamples, std::int64_t frameCount,
                                                int blockSizeToUse, std::int64_t blockCount, const std::atomic<bool>& stopFlag,
                                                std::size_t ringBytes)
    : twin (twinToUse),
      sources (std::move (channelSamples)),
      frames (std::max<std::int64_t> (0, frameCount)),
      channels (std::max (1, static_cast<int> (sources.size()))),
      blockSize (std::max (1, blockSizeToUse)),
      blocks (std::max<std::int64_t> (0, blockCount)),
      stop (stopFlag),
      batchFrames (static_cast<std::size_t> (batchBlocks) * static_cast<std::size_t> (blockSize)),
      ringBatches (std::max<std::int64_t> (4, static_cast<std::int64_t> (ringBytes / (batchFrames * static_cast<std::size_t> (channels) * sizeof (double))))),
      ring (static_cast<std::size_t> (ringBatches) * batchFrames * static_cast<std::size_t> (channels)),
      zeros (static_cast<std::size_t> (blockSize), 0.0f),
      inputs (static_cast<std::size_t> (channels), nullptr),
      outputs (static_cast<std::size_t> (channels), nullptr),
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
    const auto batch = static_cast<std::size_t> ((block / batchBlocks) % ringBatches);
    return ring.data() + batch * batchFrames * static_cast<std::size_t> (channels)
           + static_cast<std::size_t> (block % batchBlocks) * static_cast<std::size_t> (blockSize);
}

void LoudnessWeightingAhead::filterAll()
{
    // As the measuring thread would have filtered them.
    const juce::ScopedNoDenormals noDenormals;
    std::int64_t block = 0;

    // A batch the thread could not filter ends the filtering there.
    try
    {
        for (; block < blocks && ! stop.load(); block += batchBlocks)
        {
            {
                // A batch is handed over whole; the next one waits for room in the ring.
                std::unique_lock<std::mutex> lock (mutex);
                published = block;
                changed.notify_all();
                changed.wait (lock, [this, block] { return leaving || block - released < batchBlocks * (ringBatches - 1); });

                if (leaving)
                    break;
            }

            if (! filterBatch (block))
                break;
        }
    }
    catch (...)
    {
    }

    const std::lock_guard<std::mutex> lock (mutex);
    published = std::min (block, blocks);
    ended = true;
    changed.notify_all();
}

// Every channel's samples of the batch from block on, straight from the recording up to its end
// and zeros after it.
bool LoudnessWeightingAhead::filterBatch (std::int64_t block)
{
    const auto start = block * blockSize;
    const auto count = std::min (batchBlocks, blocks - block) * blockSize;
    const auto real = std::clamp<std::int64_t> (frames - start, 0, count);
    auto* const out = slot (block);

    const auto filterRun = [this, out] (std::int64_t offset, std::int64_t length, auto&& inputAt)
    {
        for (int c = 0; c < channels; ++c)
        {
            inputs[static_cast<std::size_t> (c)] = inputAt (c);
            outputs[static_cast<std::size_t> (c)] = out + static_cast<std::size_t> (c) * batchFrames + static_cast<std::size_t> (offset);
        }

        return twin.filterFiniteChannels (inputs.data(), static_cast<int> (length), outputs.data());
    };

    if (real > 0 && ! filterRun (0, real, [this, start] (int c) { return sources[static_cast<std::size_t> (c)] + start; }))
        return false;

    for (auto offset = real; offset < count; offset += blockSize)
        if (! filterRun (offset, std::min<std::int64_t> (blockSize, count - offset), [this] (int) { return zeros.data(); }))
            return false;

    return true;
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
        pointers[static_cast<std::size_t> (c)] = data + static_cast<std::size_t> (c) * batchFrames;

    return pointers.data();
}
