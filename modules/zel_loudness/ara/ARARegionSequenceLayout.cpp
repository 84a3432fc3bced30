#include "ara/ARARegionSequenceLayout.h"

#include "LoudnessARATest/ARATestFaults.h"

#include <algorithm>

void ARARegionSequenceLayout::sortCanonically()
{
    std::sort (entries.begin(), entries.end(), ARARegionLayoutEntry::canonicallyBefore);
}

bool ARARegionSequenceLayout::hasEntriesOf (const ARARegionSequenceLayout& other) const noexcept
{
    return isValid() && entries.size() == other.entries.size()
           && std::equal (entries.begin(), entries.end(), other.entries.begin(),
                          [] (const ARARegionLayoutEntry& a, const ARARegionLayoutEntry& b) { return a.matches (b); });
}

bool ARARegionSequenceLayout::matches (const ARARegionSequenceLayout& other) const noexcept
{
    return name == other.name && orderIndex == other.orderIndex && hasEntriesOf (other);
}

int ARARegionSequenceLayout::score (const ARARegionSequenceLayout& live, const ARARegionSequenceLayout& stored) noexcept
{
    if (! live.hasEntriesOf (stored))
        return -1;

    // Only the self-tests' fault run weighs the order index above the name.
    const bool orderFirst = ARATestFaults::isActive (ARATestFaults::ORDER_MATCHED_TRACKS);
    return (live.name == stored.name ? (orderFirst ? 1 : 2) : 0) + (live.orderIndex == stored.orderIndex ? (orderFirst ? 2 : 1) : 0);
}
