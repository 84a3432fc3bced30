/*
 * Finds overlapping spans by two binary searches over a list sorted by start. The ends in that
 * list need not ascend, so a running maximum of them is kept for the second search.
 */
#include "ara/ARARegionLookup.h"

#include <algorithm>

ARARegionLookup::ARARegionLookup (const std::vector<SampleRange>& spans) : numSpans (static_cast<int> (spans.size()))
{
    byStart.reserve (spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i)
        if (! spans[i].isEmpty())
            byStart.push_back ({ spans[i].getStart(), spans[i].getEnd(), static_cast<int> (i) });

    std::sort (byStart.begin(), byStart.end(), [] (const Span& a, const Span& b) { return a.start < b.start; });

    furthestEnd.reserve (byStart.size());
    for (const auto& span : byStart)
        furthestEnd.push_back (furthestEnd.empty() ? span.end : std::max (furthestEnd.back(), span.end));
}

int ARARegionLookup::findOverlapping (SampleRange block, int* found) const noexcept
{
    if (block.isEmpty() || byStart.empty())
        return 0;

    // Spans starting at or after the block's end cannot reach it, nor those before the first whose
    // run of ends passes the block's start.
    const auto last = std::lower_bound (byStart.begin(), byStart.end(), block.getEnd(),
                                        [] (const Span& span, juce::int64 end) { return span.start < end; });
    // Take spans [0, 100), [10, 20), [50, 60) and block [30, 55): the running ends are 100, 100,
    // 100, so all three are candidates, and the end test below drops the second, leaving indices 0
    // and 2.
    const auto first = std::upper_bound (furthestEnd.begin(), furthestEnd.end(), block.getStart());

    int count = 0;
    for (auto at = byStart.begin() + (first - furthestEnd.begin()); at < last; ++at)
        if (at->end > block.getStart())
            found[count++] = at->index;

    std::sort (found, found + count);
    return count;
}
