/*
 * Checks a histogram that keeps its prefix sums in trees against a plain vector of counts. The
 * first test applies the same random additions and removals to both, then compares prefix counts,
 * index-weighted prefixes and rank lookups. The second follows one tree from unallocated through
 * allocation, changes and a second allocation to cleared, watching its totals, dirty flag and
 * cached value.
 */
#include "engine/LoudnessHistogramTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
int largestPowerOfTwoUpTo (int n)
{
    int step = 1;
    // Comparing with n / 2 keeps the doubling from passing n or overflowing. For 9002 the step
    // 4096 is within 4501 and becomes 8192, which is not; for 1 the loop never runs and 1 is
    // returned.
    while (step <= n / 2)
        step *= 2;
    return step;
}
} // namespace

TEST (LoudnessHistogramTree, PrefixSumsAndRanksMatchBruteForceAfterRandomAddsAndRemoves)
{
    for (const int bins : { 1, 2, 7, 64, 1000, 9002 })
    {
        SCOPED_TRACE (bins);

        LoudnessHistogramTree tree;
        tree.allocate (bins);
        std::vector<std::int64_t> reference (static_cast<size_t> (bins), 0);

        std::mt19937 random (static_cast<unsigned> (bins));
        std::uniform_int_distribution<int> pickBin (0, bins - 1);

        for (int step = 0; step < 4000; ++step)
        {
            const auto bin = pickBin (random);
            // A removal needs an entry in the bin, so no reference count falls below zero.
            const auto remove = random() % 3 == 0 && reference[static_cast<size_t> (bin)] > 0;
            const auto delta = remove ? -1 : static_cast<int> (1 + random() % 3);
            tree.add (bin, delta);
            reference[static_cast<size_t> (bin)] += delta;
        }

        std::int64_t count = 0, weight = 0;

        for (int k = 0; k <= bins; ++k)
        {
            // The sums are compared before bin k joins them, so prefixCount (k) covers bins 0 to k
            // - 1, the same bins as countUpTo (k - 1).
            ASSERT_EQ (tree.prefixCount (k), count) << "k " << k;
            ASSERT_EQ (tree.weightedPrefix (k), weight) << "k " << k;
            ASSERT_EQ (tree.countUpTo (k - 1), count) << "k " << k;

            if (k < bins)
            {
                ASSERT_EQ (tree.countAt (k), reference[static_cast<size_t> (k)]);
                count += reference[static_cast<size_t> (k)];
                weight += k * reference[static_cast<size_t> (k)];
            }
        }

        EXPECT_EQ (tree.getTotal(), count);
        EXPECT_EQ (tree.getWeightedTotal(), weight);
        EXPECT_EQ (tree.prefixCount (bins + 50), count);
        EXPECT_EQ (tree.prefixCount (-3), 0);
        EXPECT_EQ (tree.countUpTo (-1), 0);

        // The bin of the k-th entry is the first whose cumulative count reaches k.
        const auto step = largestPowerOfTwoUpTo (bins);
        std::int64_t cumulative = 0;
        int expectedBin = 0;

        for (std::int64_t k = 1; k <= count; ++k)
        {
            // Empty bins are stepped over: with counts 2, 0, 3 the third entry passes bins 0 and 1
            // and lies in bin 2. The index stays in range because k never exceeds the total.
            while (cumulative + reference[static_cast<size_t> (expectedBin)] < k)
                cumulative += reference[static_cast<size_t> (expectedBin++)];

            ASSERT_EQ (tree.findRank (k, step), expectedBin) << "k " << k;
        }

        // Ranks below 1 give the first bin, ranks beyond the total the last.
        EXPECT_EQ (tree.findRank (0, step), 0);
        EXPECT_EQ (tree.findRank (-5, step), 0);
        EXPECT_EQ (tree.findRank (count + 1, step), bins - 1);
    }
}

TEST (LoudnessHistogramTree, StatesAfterAllocateClearAndChanges)
{
    LoudnessHistogramTree tree;
    EXPECT_FALSE (tree.isAllocated());
    EXPECT_EQ (tree.findRank (1, 1), 0);
    EXPECT_EQ (tree.prefixCount (10), 0);

    tree.allocate (5);
    EXPECT_TRUE (tree.isAllocated());
    EXPECT_EQ (tree.getCounts().size(), 5u);
    EXPECT_EQ (tree.getCountTree().size(), 6u);
    EXPECT_EQ (tree.getWeightTree().size(), 6u);
    EXPECT_TRUE (tree.isDirty());
    EXPECT_TRUE (std::isinf (tree.getCachedValue()) && tree.getCachedValue() < 0.0f);

    tree.setDirty (false);
    // Adding zero must not mark the tree dirty.
    tree.addIfNonZero (3, 0);
    EXPECT_FALSE (tree.isDirty());
    EXPECT_EQ (tree.getTotal(), 0);

    tree.addIfNonZero (3, 2);
    tree.setCachedValue (4.0f);
    EXPECT_TRUE (tree.isDirty());
    EXPECT_EQ (tree.getTotal(), 2);
    EXPECT_EQ (tree.getWeightedTotal(), 6);
    EXPECT_EQ (tree.getCountTree()[0], 0);

    // A second allocation zeroes everything again.
    tree.setDirty (false);
    tree.allocate (5);
    EXPECT_EQ (tree.getTotal(), 0);
    EXPECT_EQ (tree.getWeightedTotal(), 0);
    EXPECT_EQ (tree.prefixCount (5), 0);
    EXPECT_EQ (tree.countAt (3), 0);
    EXPECT_TRUE (tree.isDirty());
    EXPECT_LT (tree.getCachedValue(), -1.0e30f);

    tree.add (1, 1);
    tree.clear();
    EXPECT_FALSE (tree.isAllocated());
    EXPECT_TRUE (tree.getCounts().empty());
    // Clearing gives the memory back, not only the contents.
    EXPECT_EQ (tree.getCounts().capacity(), 0u);
    EXPECT_EQ (tree.getTotal(), 0);
    EXPECT_EQ (tree.getWeightedTotal(), 0);
    EXPECT_TRUE (tree.isDirty());
}
