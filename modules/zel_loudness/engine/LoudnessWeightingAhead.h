#pragma once

// Filters the channels of a run of blocks on a thread of its own, ahead of the meter set that
// measures them (LoudnessMeterSet::filterFiniteChannels on a twin set), so that a run which must be
// measured in order from its start (the fast analysis's whole-recording item) takes the
// weighting filters' recursion off its own thread. The filtered blocks wait in a ring of fixed
// size, handed over a batch of blocks at a time; the thread runs at most the ring ahead. The
// ring holds a few milliseconds of either side's work (about 8 MiB), so that on a busy machine
// one side losing its processor for a while does not stall the other at once: with a ring of a
// quarter of a millisecond the measuring thread of an hour's analysis waited 0.8 s in 2.7.
//
// The thread reads the channels straight from the recording and filters a whole batch of blocks
// of every channel at a time into the ring, where the measuring thread reads them: the samples
// were found finite before, and the filters move exactly as block by block.
//
// The measuring thread asks for the blocks in order. The filtering ends at the run's end, when
// stop is set (read between batches), when the twin refuses a batch, or when this is destroyed;
// filtered() then gives null for every block not filtered.

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class LoudnessMeterSet;

class LoudnessWeightingAhead
{
public:
    static constexpr std::size_t defaultRingBytes = std::size_t { 8 } << 20;

    // twin is prepared and configured as the measuring set is and stays the thread's until this
    // is destroyed. channelSamples[c] holds channel c's samples from the run's first block on,
    // frames of them, every one finite; the run's samples beyond them (the rest of a last,
    // partial block) are zeros, as the measuring set is fed them. The ring takes about ringBytes,
    // at least four batches. Starts the thread; throws what starting it or the ring's allocation
    // throws.
    LoudnessWeightingAhead (LoudnessMeterSet& twin, std::vector<const float*> channelSamples, std::int64_t frames, int blockSize,
                            std::int64_t blocks, const std::atomic<bool>& stop, std::size_t ringBytes = defaultRingBytes);
    ~LoudnessWeightingAhead();

    LoudnessWeightingAhead (const LoudnessWeightingAhead&) = delete;
    LoudnessWeightingAhead& operator= (const LoudnessWeightingAhead&) = delete;

    // Channel c's filtered samples of block, at [c], waiting until they are there; valid until the
    // next call. Blocks are asked for in order from 0. Null once the filtering ended before block.
    const double* const* filtered (std::int64_t block);

    // Blocks handed over at a time.
    static constexpr std::int64_t batchBlocks = 256;

private:
    void filterAll();
    bool filterBatch (std::int64_t block);
    double* slot (std::int64_t block) noexcept;

    LoudnessMeterSet& twin;
    const std::vector<const float*> sources;
    const std::int64_t frames;
    const int channels;
    const int blockSize;
    const std::int64_t blocks;
    const std::atomic<bool>& stop;
    const std::size_t batchFrames;
    const std::int64_t ringBatches; // at least 4

    std::vector<double> ring; // batch by batch, in each channel by channel
    std::vector<float> zeros; // a block of them, for the part of a last block past the samples
    std::vector<const float*> inputs;
    std::vector<double*> outputs;
    std::vector<const double*> pointers;

    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t published = 0; // blocks filtered and handed over
    std::int64_t released = 0;  // blocks the measuring thread is done with
    std::int64_t known = 0;     // published as the measuring thread last read it
    bool ended = false;         // no block beyond published comes
    bool leaving = false;

    std::thread thread;
};
