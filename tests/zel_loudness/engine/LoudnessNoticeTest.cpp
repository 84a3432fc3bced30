#include "engine/LoudnessNotice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace
{
using namespace std::chrono_literals;

// A notice built at steady moment `built`, marked only after its settling time.
const LoudnessNotice::TimePoint built {};
const LoudnessNotice::TimePoint settled = built + LoudnessNotice::settlingTime;

void expectNone (const LoudnessNotice& notice)
{
    EXPECT_EQ (notice.getKind(), LoudnessNotice::noKind);
    EXPECT_EQ (notice.getValue(), LoudnessNotice::noValue);
}
} // namespace

TEST (LoudnessNotice, StartsWithoutANoticeAtItsConstructionTime)
{
    LoudnessNotice notice (1234.9, built);

    expectNone (notice);
    EXPECT_EQ (notice.getStartMs(), 1234);
    EXPECT_EQ (notice.getDeadlineMs(), 1234);
    EXPECT_EQ (notice.activeValue (1, 1000.0), -1);
}

TEST (LoudnessNotice, AnswersItsKindUntilTheDeadlineThenEnds)
{
    LoudnessNotice notice (0.0, built);
    notice.mark (3, 42, 2000.0, settled);
    ASSERT_EQ (notice.getDeadlineMs(), 5000);

    struct Query
    {
        int kind;
        double nowMs;
        int expected;
    };

    // In time order: the notice ends at the first query at or after its deadline, whatever kind
    // that query asks for.
    const Query queries[] = {
        { 3, 2000.0, 42 },
        { 1, 3000.0, -1 },
        { 2, 4999.0, -1 },
        { 3, 4999.0, 42 },
        { 3, 4999.99, 42 }, // truncated to 4999 for the comparison
        { 1, 5000.0, -1 },
        { 3, 4000.0, -1 }, // ended: an earlier time does not bring it back
    };

    for (const auto& q : queries)
    {
        SCOPED_TRACE (testing::Message() << "kind " << q.kind << " at " << q.nowMs);
        EXPECT_EQ (notice.activeValue (q.kind, q.nowMs), q.expected);
    }

    expectNone (notice);
}

TEST (LoudnessNotice, MarkingAgainRefreshesTheDeadlineAndKeepsTheStartOfTheSameKind)
{
    struct Case
    {
        int kind;
        int value;
        double nowMs;
        int expectedKind;
        int expectedValue;
        std::int64_t expectedStart;
        std::int64_t expectedDeadline;
    };

    // One notice marked in this order.
    const Case cases[] = {
        { 1, 7, 1000.0, 1, 7, 1000, 4000 },
        { 1, 8, 2500.5, 1, 8, 1000, 5500 },  // same kind, another parameter: the start stays
        { 2, 8, 3000.0, 2, 8, 3000, 6000 },  // another kind starts anew
        { 2, -1, 3500.0, 0, -1, 3000, 3500 }, // value -1 clears at once
        { 2, 9, 4000.0, 2, 9, 4000, 7000 },  // after a clear the start is new even for the same kind
        { 0, 9, 4100.0, 0, -1, 4000, 4100 }, // kind 0 clears too
    };

    LoudnessNotice notice (0.0, built);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "mark (" << c.kind << ", " << c.value << ") at " << c.nowMs);
        notice.mark (c.kind, c.value, c.nowMs, settled);

        EXPECT_EQ (notice.getKind(), c.expectedKind);
        EXPECT_EQ (notice.getValue(), c.expectedValue);
        EXPECT_EQ (notice.getStartMs(), c.expectedStart);
        EXPECT_EQ (notice.getDeadlineMs(), c.expectedDeadline);
    }

    EXPECT_EQ (notice.activeValue (2, 4099.0), -1);
}

TEST (LoudnessNotice, IgnoresEveryMarkWhileSettling)
{
    LoudnessNotice notice (100.0, built);

    // Neither a notice nor a clear, which would move the deadline to its own time.
    notice.mark (1, 5, 200.0, built);
    notice.mark (1, -1, 300.0, built + LoudnessNotice::settlingTime - 1ns);
    expectNone (notice);
    EXPECT_EQ (notice.getDeadlineMs(), 100);

    notice.mark (1, 5, 400.0, settled);
    EXPECT_EQ (notice.activeValue (1, 400.0), 5);
}

TEST (LoudnessNotice, KeepsCountingPastThirtyTwoBits)
{
    // A plug-in left loaded for 25 days: its steady clock is past 2^31 ms.
    constexpr double lateMs = 2200000000.0;
    LoudnessNotice notice (lateMs, built);

    notice.mark (3, 11, lateMs, settled);
    EXPECT_EQ (notice.getDeadlineMs(), 2200003000);
    EXPECT_EQ (notice.activeValue (3, lateMs + 2999.0), 11);
    EXPECT_EQ (notice.activeValue (3, lateMs + 3000.0), -1);

    // At the end of the clock's range the deadline saturates instead of wrapping into the past.
    notice.mark (3, 12, 9.3e18, settled);
    EXPECT_EQ (notice.getDeadlineMs(), std::numeric_limits<std::int64_t>::max());
}
