/*
 * Keeps holders that announce themselves and blocks running without the mutex apart, by two
 * counters that each side raises before reading the other's.
 */
#include "engine/LoudnessHistogramMutex.h"

#include <thread>

void LoudnessHistogramMutex::lock()
{
    announced.fetch_add (1);
    mutex.lock();
    waitForKeepingBlocks();
}

bool LoudnessHistogramMutex::try_lock()
{
    announced.fetch_add (1);

    if (mutex.try_lock())
    {
        waitForKeepingBlocks();
        return true;
    }

    announced.fetch_sub (1);
    return false;
}

void LoudnessHistogramMutex::unlock() noexcept
{
    mutex.unlock();
    announced.fetch_sub (1);
}

void LoudnessHistogramMutex::waitForKeepingBlocks() const noexcept
{
    // Such a block is short and waits for nothing.
    while (keepingBlocks.load() != 0)
        std::this_thread::yield();
}

bool LoudnessHistogramMutex::beginKeeping() noexcept
{
    // Counted before announced is read, the reverse of lock's order, so that when both overlap at
    // least one sees the other and gives way.
    keepingBlocks.fetch_add (1);

    if (announced.load() == 0)
        return true;

    keepingBlocks.fetch_sub (1);
    return false;
}

void LoudnessHistogramMutex::endKeeping() noexcept
{
    keepingBlocks.fetch_sub (1);
}
