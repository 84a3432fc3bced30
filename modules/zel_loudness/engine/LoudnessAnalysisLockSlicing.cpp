/*
 * Makes the job yield between slices while block calls wait, and keeps running maxima of lock
 * holds and slices waited, all through atomics without a lock.
 */
#include "engine/LoudnessAnalysisLockSlicing.h"

#include <thread>

void LoudnessAnalysisLockSlicing::letWaitingBlocksThrough() noexcept
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (5);

    while (blocksWaitingForAnalysis.load() > 0)
    {
        if (std::chrono::steady_clock::now() >= giveUp)
        {
            waitingBlocksPassedOver.fetch_add (1);
            return;
        }

        std::this_thread::yield();
    }
}

namespace
{
template <typename Value>
void raiseTo (std::atomic<Value>& longest, Value value) noexcept
{
    auto current = longest.load();

    // A failed exchange reloads current, so the loop ends once a value at least as large stands:
    // over a stored 5, 3 changes nothing and 8 replaces it.
    while (value > current && ! longest.compare_exchange_weak (current, value))
    {
    }
}
} // namespace

void LoudnessAnalysisLockSlicing::noteAnalysisSlicesWaited (std::int64_t slices) noexcept
{
    raiseTo (mostAnalysisSlicesWaited, slices);
}

void LoudnessAnalysisLockSlicing::noteAnalysisLockHold (std::chrono::nanoseconds hold) noexcept
{
    analysisLockSlices.fetch_add (1);
    raiseTo (longestAnalysisLockHold, hold);
}
