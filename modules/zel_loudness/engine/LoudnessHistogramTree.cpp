#include "engine/LoudnessHistogramTree.h"

#include <algorithm>

void LoudnessHistogramTree::allocate (int binCount)
{
    const auto bins = static_cast<std::size_t> (std::max (binCount, 0));
    counts.assign (bins, 0);
    countTree.assign (bins + 1, 0);
    weightTree.assign (bins + 1, 0);
    total = 0;
    weightedTotal = 0;
    cachedValue = -std::numeric_limits<float>::infinity();
    dirty = true;
}

void LoudnessHistogramTree::clear()
{
    std::vector<std::int32_t>().swap (counts);
    std::vector<std::int64_t>().swap (countTree);
    std::vector<std::int64_t>().swap (weightTree);
    total = 0;
    weightedTotal = 0;
    cachedValue = -std::numeric_limits<float>::infinity();
    dirty = true;
}

void LoudnessHistogramTree::add (int bin, int delta) noexcept
{
    const auto weight = static_cast<std::int64_t> (bin) * delta;

    counts[static_cast<std::size_t> (bin)] += delta;
    total += delta;
    weightedTotal += weight;
    dirty = true;

    const auto size = countTree.size();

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

std::int64_t LoudnessHistogramTree::walkPrefix (const std::vector<std::int64_t>& tree, std::int64_t k) noexcept
{
    if (k <= 0 || tree.empty())
        return 0;

    auto i = static_cast<std::size_t> (std::min (k, static_cast<std::int64_t> (tree.size() - 1)));
    std::int64_t sum = 0;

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
