#pragma once

// A thread that does one part of its caller's work beside it: start hands it the part, the
// caller does its own, and wait returns once the thread's part is done. For work split into
// parts that touch disjoint data, so that the result is that of doing them one after the other.
//
// Between parts the thread looks for the next by yielding for a few milliseconds before it
// sleeps, long enough to stay awake from one of an export's render calls (or history flushes) to
// the next; it runs only where the process may run on at least the processors given (isApart
// says whether it does).
//
// start and wait allocate nothing and take no lock; wait yields until the part is done.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "engine/LoudnessThreadSleep.h"

class LoudnessHelperThread
{
public:
    // The part: context and the range [first, end) it is given.
    using Work = void (*) (void* context, std::size_t first, std::size_t end) noexcept;

    explicit LoudnessHelperThread (int processorsNeeded);
    ~LoudnessHelperThread();

    LoudnessHelperThread (const LoudnessHelperThread&) = delete;
    LoudnessHelperThread& operator= (const LoudnessHelperThread&) = delete;

    bool isApart() const noexcept { return apart; }

    // Starts work on the thread (only where isApart, and after the last part's wait).
    void start (Work work, void* context, std::size_t first, std::size_t end) noexcept;

    // Waits until the part started last is done.
    void wait() noexcept;

private:
    void run();

    const bool apart;
    Work work = nullptr;
    void* context = nullptr;
    std::size_t first = 0;
    std::size_t end = 0;

    alignas (64) std::atomic<std::uint64_t> posted { 0 };
    alignas (64) std::atomic<std::uint64_t> done { 0 };
    std::atomic<bool> quit { false };
    LoudnessThreadSleep sleep;
    std::thread thread;
};
