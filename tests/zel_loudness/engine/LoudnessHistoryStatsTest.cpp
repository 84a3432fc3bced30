/*
 * Checks a sliding minimum that keeps, per row, only the values which can still become the
 * minimum, each with its running index. Adding a value removes kept ones that are not smaller and
 * those too old for the window, so the first pair is the minimum. The minimum of all time is kept
 * apart from the window.
 */
#include "engine/LoudnessHistoryStats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using Pairs = std::vector<std::pair<float, std::uint64_t>>;

Pairs pairsOf (const LoudnessHistoryStats& stats, int row)
{
    Pairs result;
    for (const auto& entry : stats.getEntries (row))
        result.emplace_back (entry.value, entry.index);
    return result;
}

struct AddCase
{
    float value;
    std::size_t kept;
    Pairs pairs;
    float minimum;
};
} // namespace

TEST (LoudnessHistoryStats, KeepsTheRisingPairsOfItsWindow)
{
    LoudnessHistoryStats stats (2, 3);

    // Rows build on each other. Adding 3 removes the 5, which can no longer be the minimum; the 4
    // stays behind the 3 because it will outlive it.
    const AddCase cases[] = {
        { 5.0f, 1, { { 5.0f, 1 } }, 5.0f },
        { 3.0f, 1, { { 3.0f, 2 } }, 3.0f },
        { 4.0f, 2, { { 3.0f, 2 }, { 4.0f, 3 } }, 3.0f },
        { 6.0f, 3, { { 3.0f, 2 }, { 4.0f, 3 }, { 6.0f, 4 } }, 3.0f },
        { 7.0f, 3, { { 4.0f, 3 }, { 6.0f, 4 }, { 7.0f, 5 } }, 4.0f }, // 5 - 2 >= 3: the 3 leaves
        { 2.0f, 1, { { 2.0f, 6 } }, 2.0f },                            // at or below every kept value
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (stats.add (1, c.value), c.kept) << "adding " << c.value;
        EXPECT_EQ (pairsOf (stats, 1), c.pairs) << "adding " << c.value;
        EXPECT_EQ (stats.getMinimum (1), c.minimum) << "adding " << c.value;
    }

    EXPECT_EQ (stats.getAllTimeMinimum (1), 2.0f);
    EXPECT_EQ (stats.getMinimum (0), std::numeric_limits<float>::infinity()); // the other row saw nothing
}

TEST (LoudnessHistoryStats, ShorterWindowDropsPairsThatAreTooOld)
{
    LoudnessHistoryStats stats (1, 6);

    for (float v : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
        stats.add (0, v);

    // The newest index is 5: index 4 is 1 behind and stays, index 3 is 2 behind and goes.
    stats.setWindowLength (2); // only 4 and 5 are younger than two values
    EXPECT_EQ (pairsOf (stats, 0), (Pairs { { 4.0f, 4 }, { 5.0f, 5 } }));
    EXPECT_EQ (stats.getEntries (0).capacity(), 2u);

    stats.setWindowLength (6); // nothing dropped comes back
    EXPECT_EQ (stats.getMinimum (0), 4.0f);
    EXPECT_EQ (stats.getAllTimeMinimum (0), 1.0f);
}

TEST (LoudnessHistoryStats, RowWithoutStorageKeepsNothing)
{
    // With a window of 0 the value still takes part in the minimum of all time.
    LoudnessHistoryStats stats (1, 0);
    EXPECT_EQ (stats.add (0, 1.0f), 0u);
    EXPECT_EQ (stats.getMinimum (0), std::numeric_limits<float>::infinity());
    EXPECT_EQ (stats.getAllTimeMinimum (0), 1.0f);
}
