#pragma once

// The engine's histogram mutex, with what a real-time block needs to know of its holder.
//
// Two kinds of holders take it. One may change what a block reads beside the history (a
// preparation, a reset, an analysis, an optimisation's write-back, an export's start and end):
// it locks the mutex itself (lock, try_lock), and a real-time block that finds it busy then
// passes through, counted, as before. The other touches the history alone (the visualisation's
// frames, the meters' and threshold handles' reads, a jump's reset of the analysis histograms,
// the reactions that reshape the history or rebuild its histograms): it locks historyOnly(), and
// a block that finds the mutex held so goes on without it, keeping its history writes for its
// next call (LoudnessHistoryBacklog). No block's output reads the history, so what it plays is
// the same whichever history its kept writes then reach.
//
// A holder of the first kind says so before it waits for the mutex, and once it has it waits
// until no block that went on without the mutex is still running; a block asks beginKeeping only
// after its try-lock failed. Both flags are sequentially consistent: a block that saw no such
// holder is seen by that holder's wait, so it never finds one that went on without the mutex.

#include <atomic>
#include <mutex>

class LoudnessHistogramMutex
{
public:
    // For a holder that may change what a block reads (Lockable).
    void lock();
    bool try_lock();
    void unlock() noexcept;

    // For a holder that touches the history alone, and for the block processing itself.
    std::mutex& historyOnly() noexcept { return mutex; }

    // On the audio thread, after a try-lock of historyOnly() failed: whether the block may go on
    // without the mutex (no holder of the first kind holds it or waits for it), until endKeeping.
    bool beginKeeping() noexcept;
    void endKeeping() noexcept;

private:
    void waitForKeepingBlocks() const noexcept;

    std::mutex mutex;
    std::atomic<int> announced { 0 };
    std::atomic<int> keepingBlocks { 0 };
};
