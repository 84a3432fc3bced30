/*
 * Compares layouts entry by entry at equal positions, so both must be sorted canonically first;
 * the same regions listed in another order would not match.
 */
#include "ara/ARARegionSequenceLayout.h"

#include <algorithm>

void ARARegionSequenceLayout::sortCanonically()
{
    std::sort (entries.begin(), entries.end(), ARARegionLayoutEntry::canonicallyBefore);
}

bool ARARegionSequenceLayout::hasEntriesOf (const ARARegionSequenceLayout& other) const noexcept
{
    // Equal sizes extend the validity check to other as well.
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

    // The name outweighs the order index: a fit in name only gives 2, in index only 1, in both 3.
    return (live.name == stored.name ? 2 : 0) + (live.orderIndex == stored.orderIndex ? 1 : 0);
}
