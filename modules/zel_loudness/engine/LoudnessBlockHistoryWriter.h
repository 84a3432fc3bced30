#pragma once

// The history writes of an export's output blocks, made on threads of their own while the
// export's thread goes on with the blocks after them: the output meter set's measurement of the
// blocks on one, and on the next the history's events, its records and histograms, and the
// Target and Output values the blocks store into the analysis. Nothing the block processing
// computes for later blocks reads what these writes change, so the render stays what it was; each
// thread makes its part of the writes one after another in block order, the second only after
// the first has made its part of that block, so the meters, the history and the analysis end up
// as they would have without the threads.
//
// One processing call at a time: start hands over how to measure and write a block, next and
// publish queue the call's writes in their order, and finish waits until all of them are made,
// before the call lets go of the engine's mutexes (whose holder the writes stand in for). The
// queue has room for many calls' blocks, so a publish seldom waits; between calls the threads
// sleep on semaphores, which a publish posts without taking a lock.
//
// prepare sizes every slot for the job's blocks before its first call, so that the calls fill the
// slots without allocating; a block larger than prepared still grows its slot. next waits (by
// yielding) while the queue is full.
//
// The measurement has a thread of its own only where the process may run on four processors or
// more (the render, the two stages and the file's writer each keep one busy); with fewer, the
// threads would take turns, and one thread makes both parts of each block.

#include "engine/LoudnessThreadSleep.h"
#include "engine/LoudnessTimeline.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

class LoudnessBlockHistoryWriter
{
public:
    // One write, as the block processing would have made it at that point: a discontinuity
    // mark at stamp, or one output block's history.
    struct Block
    {
        bool discontinuity = false;
        double stamp = 0.0;
        int segment = -1; // the analysed block it belongs to
        int mode = 0;     // the processing mode of that block
        LoudnessTimeline current;
        std::vector<std::array<float, LOUDNESS_TYPE_COUNT>> levels; // each channel's level by type

        // With outputMetered, the block's output samples, channel after channel, for the output
        // meter set, which the write then feeds before it reads its readings into current.
        bool outputMetered = false;
        int outputChannels = 0;
        int outputLength = 0;
        std::vector<float> output;

        // Takes channel's output samples (the next channel after the ones kept so far), in
        // single precision as the meter set reads them.
        template <typename Sample>
        void keepOutput (int channel, const Sample* samples, int count)
        {
            outputChannels = channel + 1;
            outputLength = count;

            // The slot only grows: shrinking it for the first channel would fill it anew for the next.
            const auto needed = static_cast<std::size_t> (outputChannels) * static_cast<std::size_t> (count);

            if (output.size() < needed)
                output.resize (needed);

            auto* destination = output.data() + static_cast<std::size_t> (channel) * static_cast<std::size_t> (count);
            std::copy_n (samples, count, destination);
        }
    };

    using Write = std::function<void (Block&)>;

    LoudnessBlockHistoryWriter();
    ~LoudnessBlockHistoryWriter();

    LoudnessBlockHistoryWriter (const LoudnessBlockHistoryWriter&) = delete;
    LoudnessBlockHistoryWriter& operator= (const LoudnessBlockHistoryWriter&) = delete;

    // Sizes every slot for blocks shaped like current, with levels for that many channels and
    // outputChannels of outputLength samples. Only while nothing is queued.
    void prepare (const LoudnessTimeline& current, std::size_t levelChannels, int outputChannels, int outputLength);

    // How the blocks published until finish are measured (on the first thread; none leaves the
    // block as it is) and then written (on the second). Only while nothing is queued.
    void start (Write writeBlock, Write measureBlock = {});

    // The slot for the next write; waits while the queue is full.
    Block& next() noexcept;

    // Queues the slot next gave.
    void publish();

    // Waits until every queued write is made; rethrows what a write threw.
    void finish();

    // The same without the rethrow, for a call that ends by an exception of its own.
    void waitUntilWritten() noexcept;

private:
    // One of the two threads: it makes its part of the writes of the blocks its predecessor (the
    // publishing thread, or the first stage) is done with.
    struct Stage
    {
        alignas (64) std::atomic<std::uint64_t> done { 0 };
        LoudnessThreadSleep sleep;
        Write work;
        std::exception_ptr failure; // written by the thread before the count that covers it
        // The block whose part failed: the next stage skips it and those after it.
        std::atomic<std::uint64_t> failedAt { std::numeric_limits<std::uint64_t>::max() };
        std::thread thread;
    };

    void run (Stage& stage, const std::atomic<std::uint64_t>& ready, Stage* successor);

    static constexpr std::size_t slotCount = 512;

    std::vector<Block> slots = std::vector<Block> (slotCount);
    alignas (64) std::atomic<std::uint64_t> published { 0 };
    std::atomic<bool> quit { false };
    const bool measuresApart;
    Stage measuring; // its thread runs only with measuresApart
    Stage writing;
};
