#pragma once

// One level histogram: the count of every bin, with two Fenwick trees over the counts and over
// bin × count, so that counts, means and ranks over any bin range cost O(log binCount). Bin b
// lives at tree position b + 1; position 0 stays 0.
//
// A cleared tree has no storage; an allocated one holds binCount zero counts. Both have totals 0,
// cachedValue minus infinity and dirty set. The storage is zero pages: a tree costs resident
// memory only for the bins (and their tree nodes) that were ever counted into. add is the one mutator of the counts and allocates
// nothing; it sets dirty, which the owner clears once it has stored or restored the histogram.

#include "util/PluginZeroPageAllocator.h"

#include <cstdint>
#include <limits>
#include <vector>

class LoudnessHistogramTree
{
public:
    using Counts = std::vector<std::int32_t, PluginZeroPageAllocator<std::int32_t>>;
    using Tree = std::vector<std::int64_t, PluginZeroPageAllocator<std::int64_t>>;

    LoudnessHistogramTree() = default;

    // Zero counts for binCount bins (a negative count is taken as 0); reuses the storage it has.
    void allocate (int binCount);

    // Releases the storage.
    void clear();

    // Adds delta entries to bin; the caller guarantees 0 <= bin < getBinCount().
    void add (int bin, int delta) noexcept;
    void addIfNonZero (int bin, int delta) noexcept;

    // Entries, or the sum of bin × count, in bins 0 to k - 1 (0 for k <= 0).
    std::int64_t prefixCount (std::int64_t k) const noexcept;
    std::int64_t weightedPrefix (std::int64_t k) const noexcept;

    // Entries in bins 0 to b inclusive (0 for b < 0).
    std::int64_t countUpTo (std::int64_t b) const noexcept;

    // The bin holding the k-th entry, counting from 1: bin 0 for k <= 0, the last bin for k above
    // the total. searchStep is the largest power of two not above the bin count.
    int findRank (std::int64_t k, int searchStep) const noexcept;

    int getBinCount() const noexcept { return static_cast<int> (counts.size()); }
    bool isAllocated() const noexcept { return ! countTree.empty(); }

    const Counts& getCounts() const noexcept { return counts; }
    std::int32_t countAt (int bin) const noexcept { return counts[static_cast<std::size_t> (bin)]; }
    const Tree& getCountTree() const noexcept { return countTree; }
    const Tree& getWeightTree() const noexcept { return weightTree; }

    std::int64_t getTotal() const noexcept { return total; }
    std::int64_t getWeightedTotal() const noexcept { return weightedTotal; }

    float getCachedValue() const noexcept { return cachedValue; }
    void setCachedValue (float value) noexcept { cachedValue = value; }

    bool isDirty() const noexcept { return dirty; }
    void setDirty (bool shouldBeDirty) noexcept { dirty = shouldBeDirty; }

private:
    static std::int64_t walkPrefix (const Tree& tree, std::int64_t k) noexcept;

    Counts counts;
    Tree countTree;
    Tree weightTree;
    std::int64_t total = 0;
    std::int64_t weightedTotal = 0;
    float cachedValue = -std::numeric_limits<float>::infinity();
    bool dirty = true;
};
