/*
 * Keeps one block stamp per parameter in a single flat array, grouped by kind. Noting a delivery
 * stamps the entry with the number of the coming block, and a query measures how far the block
 * count has moved past that stamp.
 */
#include "processor/LoudnessHostPushLanes.h"

#include <algorithm>

LoudnessHostPushLanes::LoudnessHostPushLanes (int floatCount, int intCount, int boolCount)
    : counts { std::max (floatCount, 0), std::max (intCount, 0), std::max (boolCount, 0) },
      lastDelivery (std::make_unique<std::atomic<std::uint32_t>[]> (static_cast<std::size_t> (counts[0] + counts[1] + counts[2])))
{
    for (int i = 0; i < counts[0] + counts[1] + counts[2]; ++i)
        lastDelivery[static_cast<std::size_t> (i)].store (0);
}

std::atomic<std::uint32_t>* LoudnessHostPushLanes::entryOf (LoudnessDeferredReactions::Kind kind, int index) const noexcept
{
    const int k = static_cast<int> (kind);
    int first = 0;

    for (int before = 0; before < k; ++before)
        first += counts[before];

    // An index outside its kind gives null, so a delivery for it is dropped and a query answers
    // false.
    return index >= 0 && index < counts[k] ? &lastDelivery[static_cast<std::size_t> (first + index)] : nullptr;
}

void LoudnessHostPushLanes::noteDelivery (LoudnessDeferredReactions::Kind kind, int index) noexcept
{
    // Block numbers wrap; 0 stays "never".
    if (auto* entry = entryOf (kind, index))
        entry->store (std::max<std::uint32_t> (blocks.load (std::memory_order_acquire) + 1, 1), std::memory_order_release);
}

bool LoudnessHostPushLanes::isAutomated (LoudnessDeferredReactions::Kind kind, int index) const noexcept
{
    const auto* entry = entryOf (kind, index);
    const auto delivered = entry != nullptr ? entry->load (std::memory_order_acquire) : 0u;
    // A delivery noted at block count 10 stores 11; it counts as automated up to count 266 (267 -
    // 11 = 256) and no longer at 267.
    return delivered != 0 && blocks.load (std::memory_order_acquire) + 1 - delivered <= laneBlocks;
}
