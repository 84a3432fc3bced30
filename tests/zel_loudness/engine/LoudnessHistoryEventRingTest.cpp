/*
 * Pushes numbered deltas into the ring and checks which come back out, in what order and under
 * which stamp. delta() stores a number in an entry, the ring hands entries to Applied when it
 * applies them, and Applied turns them back into numbers. Comparing its record with range() makes
 * a lost, repeated or reordered entry visible as a differing vector. Emptying without applying is
 * checked the same way, by a record that stays as it was.
 */
#include "engine/LoudnessHistoryEventRing.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

namespace
{
using DeltaRing = LoudnessHistoryEventRing<LoudnessHistoryDelta>;
constexpr auto capacity = DeltaRing::capacity;

// The third member carries n itself and is the one Applied reads back as predicted. The remainders
// only keep the first two members small; for a negative n they are negative or zero, so delta (-5)
// starts with -5 and -5.
LoudnessHistoryDelta delta (int n)
{
    return { n % 8, n % 12, static_cast<float> (n), -static_cast<float> (n) };
}

// Handed to the ring through std::ref, because a copy of it would collect into its own vectors and
// leave the ones the test looks at empty.
struct Applied
{
    std::vector<int> order;
    std::vector<double> stamps;

    void operator() (const DeltaRing::Stamped& e)
    {
        order.push_back (static_cast<int> (e.entry.predicted));
        stamps.push_back (e.stamp);
    }
};

std::vector<int> range (int first, int end)
{
    std::vector<int> values;
    for (int n = first; n < end; ++n)
        values.push_back (n);
    return values;
}
} // namespace

TEST (LoudnessHistoryEventRing, FlushingAnEmptyRingOnlySetsTheStamp)
{
    DeltaRing ring;
    Applied applied;
    ring.flush (true, 1234.5, std::ref (applied));
    EXPECT_TRUE (applied.order.empty());
    EXPECT_EQ (ring.getLastStamp(), 1234.5);
    EXPECT_EQ (ring.size(), 0u);
}

TEST (LoudnessHistoryEventRing, EventsCloserThanTheSpacingShareAStamp)
{
    DeltaRing ring;
    ring.setSpacing (512.0);
    Applied applied;
    // A push opens a new stamp only when its time lies more than 512 past the last stamp: 600 - 0
    // does, 1112 - 600 = 512 does not, 1112.5 - 600 = 512.5 does. Time 50 lies before the last
    // stamp and takes that stamp, so the stamps do not run backwards.
    const struct
    {
        double time;
        double stamp;
    } pushes[] = { { 100.0, 0.0 }, { 600.0, 600.0 }, { 1112.0, 600.0 }, { 1112.5, 1112.5 }, { 50.0, 1112.5 } };

    for (std::size_t i = 0; i < std::size (pushes); ++i)
        ring.push (delta (static_cast<int> (i)), pushes[i].time, false, std::ref (applied));

    for (std::size_t i = 0; i < std::size (pushes); ++i)
        EXPECT_EQ (ring.at (i).stamp, pushes[i].stamp) << "push " << i;

    ring.advance();
    EXPECT_EQ (ring.getLastStamp(), 1112.5 + 512.0);
    EXPECT_TRUE (applied.order.empty()) << "pushing into a ring with room applies nothing";
}

TEST (LoudnessHistoryEventRing, FlushAppliesInPushOrderAlsoAfterWrapping)
{
    DeltaRing ring;
    Applied applied;

    // Move the read position near the end of the storage, then wrap past it.
    for (int n = 0; n < static_cast<int> (capacity) - 3; ++n)
        ring.push (delta (n), 0.0, false, std::ref (applied));
    ring.flush (false, 10.0, std::ref (applied));
    EXPECT_TRUE (applied.order.empty()) << "an unapplied flush drops";
    EXPECT_EQ (ring.size(), 0u);

    // Eleven entries follow, more than the three slots left at the end of the storage, so they
    // continue at its start.
    ring.push (delta (-1), 20.0, false, std::ref (applied));
    EXPECT_EQ (ring.size(), 1u) << "the next push starts from an empty ring";
    for (int n = 0; n < 10; ++n)
        ring.push (delta (n), 20.0, false, std::ref (applied));

    ring.flush (true, 30.0, std::ref (applied));
    auto expected = range (0, 10);
    expected.insert (expected.begin(), -1);
    EXPECT_EQ (applied.order, expected);
    EXPECT_EQ (ring.getLastStamp(), 30.0);
}

// A push into a full ring flushes it first, applied only while playing.
TEST (LoudnessHistoryEventRing, PushIntoAFullRingFlushesItFirst)
{
    for (bool playing : { true, false })
    {
        DeltaRing ring;
        Applied applied;

        for (int n = 0; n < static_cast<int> (capacity); ++n)
            ring.push (delta (n), 0.0, playing, std::ref (applied));
        EXPECT_EQ (ring.size(), capacity);
        EXPECT_TRUE (applied.order.empty());

        // The flush has to come before the new entry is stored: otherwise -5 would be applied
        // together with the old entries, or would take the place of the oldest one.
        ring.push (delta (-5), 7000.0, playing, std::ref (applied));
        EXPECT_EQ (ring.size(), 1u);
        EXPECT_EQ (ring.at (0).entry.predicted, -5.0f);
        EXPECT_EQ (ring.at (0).stamp, 7000.0) << "the flush restamped the ring at the push time";
        EXPECT_EQ (applied.order, playing ? range (0, static_cast<int> (capacity)) : std::vector<int> {});
    }
}

// A full ring whose oldest entry lies anywhere in the storage (read and write positions then
// coincide) is applied once all the way round, oldest first, and is empty afterwards.
TEST (LoudnessHistoryEventRing, AFullWrappedRingIsAppliedOnceAllTheWayRound)
{
    for (const auto offset : { std::size_t { 1 }, capacity / 2, capacity - 1 })
    {
        DeltaRing ring;
        Applied applied;

        for (std::size_t n = 0; n < offset; ++n)
            ring.push (delta (-1), 0.0, false, std::ref (applied));
        // Empties the ring without calling the callback, so a -1 turning up in the applied order
        // would be a padding entry that survived.
        ring.drop();

        for (int n = 0; n < static_cast<int> (capacity); ++n)
            ring.push (delta (n), 0.0, false, std::ref (applied));
        ASSERT_EQ (ring.size(), capacity) << offset;

        ring.flush (true, 5.0, std::ref (applied));
        EXPECT_EQ (applied.order, range (0, static_cast<int> (capacity))) << offset;
        EXPECT_EQ (ring.size(), 0u) << offset;

        ring.push (delta (99), 6.0, false, std::ref (applied));
        EXPECT_EQ (ring.size(), 1u) << offset;
        EXPECT_EQ (ring.at (0).entry.predicted, 99.0f) << offset;
    }
}

// Releasing takes the due entries from the front, in push order also across the end of the
// storage, and stops at the first one stamped later; the last stamp stays.
TEST (LoudnessHistoryEventRing, ReleaseTakesTheDueEntriesInPushOrder)
{
    DeltaRing ring;
    Applied applied;

    // Leaves two slots before the end of the storage: entries 0 and 1 land there and 2 to 5 at the
    // start, so the release below crosses the edge.
    for (std::size_t n = 0; n < capacity - 2; ++n)
        ring.push (delta (-1), 0.0, false, std::ref (applied));
    ring.drop();

    for (int n = 0; n < 6; ++n)
        ring.push (delta (n), 100.0 * n, false, std::ref (applied));

    // The limit is inclusive: the entry stamped 300 goes out, the one stamped 400 stays.
    ring.releaseUpTo (300.0, std::ref (applied));
    EXPECT_EQ (applied.order, range (0, 4));
    EXPECT_EQ (applied.stamps, (std::vector<double> { 0.0, 100.0, 200.0, 300.0 }));
    ASSERT_EQ (ring.size(), 2u);
    EXPECT_EQ (ring.at (0).entry.predicted, 4.0f);
    EXPECT_EQ (ring.getLastStamp(), 500.0);

    ring.releaseUpTo (1.0e9, std::ref (applied));
    EXPECT_EQ (applied.order, range (0, 6));
    EXPECT_EQ (ring.size(), 0u);

    ring.push (delta (7), 600.0, false, std::ref (applied));
    ring.discard (900.0);
    EXPECT_EQ (ring.size(), 0u);
    EXPECT_EQ (ring.getLastStamp(), 900.0);
    EXPECT_EQ (applied.order, range (0, 6)) << "discarding applies nothing";
}
