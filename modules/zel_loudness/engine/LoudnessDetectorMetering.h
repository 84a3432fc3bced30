#pragma once

// The detector meter set's measurement of an export's render calls, made on a thread of its own
// ahead of the block processing. A detector block's readings depend on the detector samples
// alone, and a call holds all of its blocks' samples from its start, so the thread can measure
// them while the call's thread runs the gain stage of the blocks before: the call copies its
// detector samples here, start hands over the meter set, and each block takes its readings
// (readingsOf, waiting while the thread is behind) where it would have measured them. The set
// is fed the same blocks in the same order and read the same way, so its readings and its state
// are what the call's thread would have made of them; the call's thread leaves it alone until
// finish, which the call reaches before it lets go of the engine's mutexes.
//
// One call at a time. prepare sizes the samples and readings for the job's calls, so that the
// calls only copy; a call that does not fit measures on its own thread as before. The thread
// runs only where the process may run on four processors or more, as the history writer's
// measurement does: with fewer, the threads would take turns (isApart says which).

#include "dsp/LoudnessMeterSet.h"
#include "dsp/MeasurementType.h"
#include "engine/LoudnessHelperThread.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <vector>

class LoudnessDetectorMetering
{
public:
    LoudnessDetectorMetering() = default;

    LoudnessDetectorMetering (const LoudnessDetectorMetering&) = delete;
    LoudnessDetectorMetering& operator= (const LoudnessDetectorMetering&) = delete;

    // Whether the measurement has a thread of its own; without one nothing here is used.
    bool isApart() const noexcept { return thread.isApart(); }

    // Room for calls of up to samplesPerRow samples on each of rows rows, in blocks of
    // blockLength, each with readingsPerBlock readings. Only between calls.
    void prepare (int rows, int samplesPerRow, int blockLength, int readingsPerBlock);

    // The channels of each type in measurementTypeOrder that a block reads, one reading each.
    using ChannelCounts = std::array<int, LOUDNESS_TYPE_COUNT>;

    // Whether a call of that many blocks fits the prepared room.
    bool fits (int rows, int blocks, int blockLength, const ChannelCounts& channels) const noexcept;

    // Where the call copies row's samples of its blocks, before start.
    float* samplesOf (int row) noexcept;

    // Starts measuring the call's blocks on the thread: the copied samples of each row, block by
    // block, into set, then each block's readings of every type and channel as the timeline
    // records them. The set is the thread's until finish.
    void start (LoudnessMeterSet& set, int rows, int blocks, int blockLength, const ChannelCounts& channels) noexcept;

    // The readings of the call's block (counted from 0, in order), waiting until they are made.
    const float* readingsOf (int block) noexcept;

    // Waits until the thread has measured every block of the call.
    void finish() noexcept { thread.wait(); }

private:
    void measureCall() noexcept;

    // The call, written by its thread before it is posted.
    LoudnessMeterSet* set = nullptr;
    int rows = 0;
    int blocks = 0;
    int blockLength = 0;
    int perBlock = 0;
    ChannelCounts channels {};
    std::size_t rowRoom = 0;
    std::vector<float> samples;  // row after row, rowRoom each
    std::vector<float> readings; // block after block, perBlock each

    alignas (64) std::atomic<int> measured { 0 }; // blocks of the call done
    LoudnessHelperThread thread { 4 };
};
