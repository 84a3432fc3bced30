#pragma once

// Which of a set of spans on the timeline a host block reaches, for the audio thread: built once
// from the spans (host samples, half-open), then only read. A query costs a binary search and the
// spans near the block, however many there are.

#include <juce_core/juce_core.h>

#include <vector>

class ARARegionLookup
{
public:
    using SampleRange = juce::Range<juce::int64>;

    ARARegionLookup() = default;
    // Span i keeps its index i; empty spans are never found.
    explicit ARARegionLookup (const std::vector<SampleRange>& spans);

    // Writes into found (room for getNumSpans() entries), in ascending order, the indices of the
    // spans that overlap block, and returns how many. Never allocates.
    int findOverlapping (SampleRange block, int* found) const noexcept;

    int getNumSpans() const noexcept { return numSpans; }

private:
    struct Span
    {
        juce::int64 start = 0;
        juce::int64 end = 0;
        int index = 0;
    };

    // By start; furthestEnd[i] is the largest end among the first i + 1, so that the spans that
    // may still reach a block start where it passes the block's start.
    std::vector<Span> byStart;
    std::vector<juce::int64> furthestEnd;
    int numSpans = 0;
};
