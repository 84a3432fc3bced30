#pragma once

// How the optimisation job shares the timeline and histogram mutexes with the block processing:
// the length of the slices it holds them for, the block calls waiting for them between two
// slices, and what is counted of both. A part of the engine (Loudness); every member is an atomic,
// read and written from any thread: the job's thread writes the slices' counts, the block
// processing the waiting calls'.

#include <atomic>
#include <chrono>
#include <cstdint>

class LoudnessAnalysisLockSlicing
{
public:
    // How long the optimisation job holds the timeline and histogram mutexes at a time while it
    // copies and writes back a long timeline (250 µs unless set): the audio thread takes both
    // with blocking locks, so each slice is a wait it may have to sit out.
    void setAnalysisLockSlice (std::chrono::nanoseconds slice) noexcept { analysisLockSlice.store (slice); }
    std::chrono::nanoseconds getAnalysisLockSlice() const noexcept { return analysisLockSlice.load(); }

    // Between two slices: returns once no block processing waits for the timeline mutex (or
    // after a few milliseconds, should a waiter be held up elsewhere; that gives up on it and is
    // counted), so that a job which takes the mutex straight back does not keep a waiting block out.
    void letWaitingBlocksThrough() noexcept;
    std::int64_t getWaitingBlocksPassedOver() const noexcept { return waitingBlocksPassedOver.load(); }

    // The most processor time the optimisation job has spent in one slice under those mutexes
    // since the last reset: the work a waiting block sits out, whatever the scheduler adds.
    std::chrono::nanoseconds getLongestAnalysisLockHold() const noexcept { return longestAnalysisLockHold.load(); }
    void resetLongestAnalysisLockHold() noexcept { longestAnalysisLockHold.store (std::chrono::nanoseconds (0)); }
    // Called by the job as a slice ends, while it still holds the mutexes: the slice is counted
    // and its processor time kept if it is the longest.
    void noteAnalysisLockHold (std::chrono::nanoseconds hold) noexcept;
    // How many slices the optimisation job has held the mutexes for.
    std::int64_t getAnalysisLockSlices() const noexcept { return analysisLockSlices.load(); }

    // The most slices of the job that one block processing call has sat out waiting for the
    // timeline and histogram mutexes, since the last reset: one at most while no waiting block
    // was passed over.
    std::int64_t getMostAnalysisSlicesWaited() const noexcept { return mostAnalysisSlicesWaited.load(); }
    void resetMostAnalysisSlicesWaited() noexcept { mostAnalysisSlicesWaited.store (0); }

protected:
    std::atomic<std::chrono::nanoseconds> analysisLockSlice { std::chrono::microseconds (250) };
    // Block processing calls about to take the timeline mutex.
    std::atomic<std::int32_t> blocksWaitingForAnalysis { 0 };
    std::atomic<std::int64_t> waitingBlocksPassedOver { 0 };
    std::atomic<std::chrono::nanoseconds> longestAnalysisLockHold { std::chrono::nanoseconds (0) };
    std::atomic<std::int64_t> analysisLockSlices { 0 };
    std::atomic<std::int64_t> mostAnalysisSlicesWaited { 0 };
    void noteAnalysisSlicesWaited (std::int64_t slices) noexcept;
};
