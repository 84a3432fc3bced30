#pragma once

// Filters the channels of a run of blocks on a thread of its own, ahead of the meter set that
// measures them (LoudnessMeterSet::filterChannels on a twin set), so that a run which must be
// measured in order from its start (the fast analysis's whole-recording item) takes the
// weighting filters' recursion off its own thread. The filtered blocks wait in a ring of fixed
// size, handed over a batch of blocks at a time; the thread runs at most the ring ahead. The
// ring holds a few milliseconds of either side's work (about 8 MiB), so that on a busy machine
// one side losing its processor for a while does not stall the other at once: with a ring of a
// quarter of a millisecond the measuring thread of an hour's analysis waited 0.8 s in 2.7.
//
// The measuring thread asks for the blocks in order. The filtering ends at the run's end, when
// stop is set (read between blocks), when the twin refuses a block, or when this is destroyed;
// filtered() then gives null for every block not filtered.

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LoudnessMeterSet;

class LoudnessWeightingAhead
{
public:
    // Block b's samples of every channel, as the measuring set is given them; sources and padded
    // are the filtering thread's own, kept from block to block.
    using BlockSamples = std::function<const float* const* (std::int64_t block, std::vector<const float*>& sources, std::vector<float>& padded)>;

    static constexpr std::size_t defaultRingBytes = std::size_t { 8 } << 20;

    // twin is prepared and configured as the measuring set is and stays the thread's until this
    // is destroyed. The ring takes about ringBytes, at least four batches. Starts the thread;
    // throws what starting it or the ring's allocation throws.
    LoudnessWeightingAhead (LoudnessMeterSet& twin, int channels, int blockSize, std::int64_t blocks, BlockSamples samples,
                            const std::atomic<bool>& stop, std::size_t ringBytes = defaultRingBytes);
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
    void filterFrom (std::int64_t& block, std::vector<const float*>& sources, std::vector<float>& padded, std::size_t frames);
    double* slot (std::int64_t block) noexcept;

    LoudnessMeterSet& twin;
    const int channels;
    const int blockSize;
    const std::int64_t blocks;
    const BlockSamples samples;
    const std::atomic<bool>& stop;
    const std::int64_t ringBatches; // at least 4

    std::vector<double> ring;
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
