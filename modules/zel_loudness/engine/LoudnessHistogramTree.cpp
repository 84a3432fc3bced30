/*
 * Keeps a count per bin beside two Fenwick trees, one of the counts and one of bin times count, so
 * that a change, a prefix sum and a rank search each take a logarithmic number of steps. Tree
 * slots are 1-based: bin b enters at slot b + 1 and slot 0 stays zero.
 */
#include "engine/LoudnessHistogramTree.h"

#include <algorithm>

namespace
{
// What assign (size, 0) does, writing only the values that are not zero, so that the pages never
// counted into stay untouched; storage too small is given back first, so that nothing is copied
// into the fresh one.
template <typename Values>
void zero (Values& values, std::size_t size)
{
    if (values.capacity() < size)
        Values().swap (values);

    values.resize (size);

    for (auto& value : values)
        if (value != 0)
            value = 0;
}
} // namespace

void LoudnessHistogramTree::allocate (int binCount)
{
    const auto bins = static_cast<std::size_t> (std::max (binCount, 0));
    zero (counts, bins);
    zero (countTree, bins + 1);
    zero (weightTree, bins + 1);
    total = 0;
    weightedTotal = 0;
    cachedValue = -std::numeric_limits<float>::infinity();
    dirty = true;
}

void LoudnessHistogramTree::clear()
{
    Counts().swap (counts);
    Tree().swap (countTree);
    Tree().swap (weightTree);
    total = 0;
    weightedTotal = 0;
    cachedValue = -std::numeric_limits<float>::infinity();
    dirty = true;
}

// The bin must lie within the allocated range; it is not checked here.
void LoudnessHistogramTree::add (int bin, int delta) noexcept
{
    const auto weight = static_cast<std::int64_t> (bin) * delta;

    counts[static_cast<std::size_t> (bin)] += delta;
    total += delta;
    weightedTotal += weight;
    dirty = true;

    const auto size = countTree.size();

    // Adding the lowest set bit leads to the next slot whose range covers the bin: bin 4 updates
    // slots 5, 6, 8, 16 and so on.
    for (auto i = static_cast<std::size_t> (bin) + 1; i < size; i += i & (~i + 1))
    {
        countTree[i] += delta;
        weightTree[i] += weight;
    }
}

void LoudnessHistogramTree::addIfNonZero (int bin, int delta) noexcept
{
    if (delta != 0)
        add (bin, delta);
}

std::int64_t LoudnessHistogramTree::walkPrefix (const Tree& tree, std::int64_t k) noexcept
{
    if (k <= 0 || tree.empty())
        return 0;

    // A k past the last bin gives the sum over all bins.
    auto i = static_cast<std::size_t> (std::min (k, static_cast<std::int64_t> (tree.size() - 1)));
    std::int64_t sum = 0;

    // Clearing the lowest set bit steps to the range just before: k = 6 adds slot 6 (bins 4 and
    // 5), then slot 4 (bins 0 to 3).
    for (; i > 0; i &= i - 1)
        sum += tree[i];

    return sum;
}

std::int64_t LoudnessHistogramTree::prefixCount (std::int64_t k) const noexcept
{
    return walkPrefix (countTree, k);
}

std::int64_t LoudnessHistogramTree::weightedPrefix (std::int64_t k) const noexcept
{
    return walkPrefix (weightTree, k);
}

std::int64_t LoudnessHistogramTree::countUpTo (std::int64_t b) const noexcept
{
    return b < 0 ? 0 : prefixCount (b + 1);
}

// Finds the bin holding the k-th smallest counted value, k from 1. searchStep must be a power of
// two and more than half the bin count, and no count may be negative. With counts 2, 0, 3 and k =
// 3, step 2 passes two bins holding 2 values, step 1 would reach 5, so the result is bin 2.
int LoudnessHistogramTree::findRank (std::int64_t k, int searchStep) const noexcept
{
    const auto bins = getBinCount();

    if (k <= 0)
        return 0;

    if (k > total)
        return std::max (bins - 1, 0);

    int pos = 0;
    std::int64_t acc = 0;

    for (auto step = searchStep; step > 0; step >>= 1)
    {
        const auto next = pos + step;

        if (next <= bins && acc + countTree[static_cast<std::size_t> (next)] < k)
        {
            pos = next;
            acc += countTree[static_cast<std::size_t> (pos)];
        }
    }

    return std::min (pos, bins - 1);
}
