/*
 * Checks the table that holds four values for every block, measurement type and channel, from its
 * shape and index layout through growth, copying and comparison to the histograms kept in step
 * with it. A block is a run of entries, six kinds for each channel followed by six linked ones, so
 * its stride is 6 × channels + 6. Many tests start from a table of distinct values, so that a
 * moved, lost or overwritten entry shows up in a comparison. Fresh entries are minus infinity,
 * which stands for silence. The histogram tests share a fixture and check that storing a value
 * updates the counts as well as the table.
 */
#include "engine/LoudnessTimeline.h"

#include "engine/LoudnessBlockState.h"
#include "engine/LoudnessHistograms.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();

// Demands exactly minus infinity, so a NaN counts as not silent. A table without entries passes,
// which is why callers check the shape too.
bool allSilent (const LoudnessTimeline& timeline)
{
    for (const auto& entry : timeline.getEntries())
        for (auto value : entry.values)
            if (value != -inf)
                return false;
    return true;
}

// A timeline of the given shape whose every value is distinct and above the silence floor of the
// gated comparison.
LoudnessTimeline numberedTimeline (int channels, int blocks)
{
    // Uses EXPECT_TRUE rather than ASSERT_TRUE because the latter needs a function that returns
    // void.
    LoudnessTimeline timeline;
    EXPECT_TRUE (timeline.initialize (channels, blocks));
    // Entry 2, value 1 gets -1 - 0.1 × 9 = -1.9. The largest tables built here have 168 entries
    // and end at -1 - 0.1 × 671 = -68.1. Beyond 172 entries the values would fall below -70 and
    // the gated comparison would treat them as silence.
    for (int i = 0; i < timeline.getMeasurementCount(); ++i)
        for (int v = 0; v < 4; ++v)
            timeline.entryAtFlatIndex (i).values[static_cast<size_t> (v)] = -1.0f - 0.1f * static_cast<float> (i * 4 + v);
    return timeline;
}

// A linked type has one channel whatever the channel count is, even with none, so the stride never
// falls below 6.
void expectShape (const LoudnessTimeline& timeline, int stride, int channels, int blocks)
{
    EXPECT_EQ (timeline.getStride(), stride);
    EXPECT_EQ (timeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY), channels);
    EXPECT_EQ (timeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY_LINKED), 1);
    EXPECT_EQ (timeline.getBlockCount(), blocks);
    EXPECT_EQ (timeline.getMeasurementCount(), stride * blocks);
}
} // namespace

//==============================================================================
TEST (LoudnessTimeline, InitializeRefusesImpossibleShapesAndKeepsTheTable)
{
    struct Case
    {
        int channels;
        int blocks;
    };

    // With -1 channels the stride would be 0, and no channels are refused as soon as a block is
    // asked for. At the channel limit, 6 × 357913941 + 6 = 2147483652 is just past the largest
    // int; one channel fewer gives 2147483646, which fits until it is multiplied by two blocks.
    const Case refused[] = {
        { -1, 0 },
        { 0, 1 },
        { 0, 7 },
        { 2, -1 },
        { INT_MAX, 1 },
        { 2, INT_MAX },
        { LoudnessTimeline::channelLimit, 0 },
        { 1, LoudnessTimeline::channelLimit },     // 12 × 357913941 overflows 32 bits
        { LoudnessTimeline::channelLimit - 1, 2 }, // stride fits, the table does not
    };

    for (const auto& c : refused)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, " << c.blocks << " blocks");
        // A new table for each case, so that damage done by one refused shape can't hide or cause
        // a failure in the next.
        auto timeline = numberedTimeline (2, 3);
        const auto before = timeline;

        EXPECT_FALSE (timeline.initialize (c.channels, c.blocks));
        expectShape (timeline, 18, 2, 3);
        EXPECT_TRUE (timeline == before);
    }

    LoudnessTimeline empty;
    // Starts from a filled shape so that the empty one has something to replace. No channels and
    // no blocks is a valid shape, and its stride keeps the 6 linked entries.
    ASSERT_TRUE (empty.initialize (3, 2));
    ASSERT_TRUE (empty.initialize (0, 0));
    expectShape (empty, 6, 0, 0);
}

TEST (LoudnessTimeline, AllocateGivesExactlyTheShapeInSilence)
{
    LoudnessTimeline timeline;
    // 3 channels give a stride of 24, and 24 × 5 = 120 entries is also the exact capacity
    // expected, with nothing held in reserve.
    ASSERT_TRUE (timeline.allocate (3, 5));
    expectShape (timeline, 24, 3, 5);
    EXPECT_EQ (timeline.getCapacity(), 120u);
    EXPECT_TRUE (allSilent (timeline));

    // A negative channel count would give a stride of 0 or less; refused like the other shapes.
    EXPECT_FALSE (timeline.allocate (-1, 0));
    expectShape (timeline, 24, 3, 5);
}

TEST (LoudnessTimeline, ResizeBlocksKeepsTheResetReserve)
{
    for (int channels : { 1, 2, 5 })
    {
        SCOPED_TRACE (channels);
        // Covers a reset that keeps the channel count as well as one that changes it.
        for (int previous : { channels, channels + 1 })
        {
            auto timeline = numberedTimeline (previous, 4);
            // The argument is a channel count, not a number of blocks. The blocks are dropped and
            // storage for the growth to come is held ready.
            timeline.resizeBlocks (channels);
            expectShape (timeline, channels * 6 + 6, channels, 0);
            EXPECT_GE (timeline.getCapacity(), static_cast<size_t> (LoudnessTimeline::resetReserveEntries));

            // Growing within the reserve does not reallocate.
            const auto* before = &timeline.firstBlock (LOUDNESS_TYPE_MOMENTARY, 0);
            // Block 1000 with 5 channels needs 36 × 1001 = 36036 entries. An unchanged address of
            // the first entry shows that the storage didn't move.
            timeline.blockAt (1000, LOUDNESS_TYPE_PEAK, 0);
            EXPECT_EQ (before, &timeline.getEntries().front());
        }
    }

    auto timeline = numberedTimeline (2, 4);
    // Without channels there is nothing to record per channel, so no reserve is kept either. A
    // negative count, below, drops blocks and storage as well but leaves the channel count and
    // stride as they were.
    timeline.resizeBlocks (0);
    expectShape (timeline, 6, 0, 0);
    EXPECT_EQ (timeline.getCapacity(), 0u);

    timeline = numberedTimeline (2, 4);
    timeline.resizeBlocks (-1);
    expectShape (timeline, 18, 2, 0);
    EXPECT_EQ (timeline.getCapacity(), 0u);
}

TEST (LoudnessTimeline, ResetToOneBlockAndClearStorage)
{
    auto timeline = numberedTimeline (2, 4);
    // The block count is 1 here, unlike after resizeBlocks, and the old values must not show
    // through in it.
    timeline.resetToOneBlock (3);
    expectShape (timeline, 24, 3, 1);
    EXPECT_TRUE (allSilent (timeline));

    // No channels means no block either, in line with the shapes that initialize accepts.
    timeline.resetToOneBlock (0);
    expectShape (timeline, 6, 0, 0);

    timeline = numberedTimeline (2, 4);
    // A negative count empties the table but keeps its two channels.
    timeline.resetToOneBlock (-2);
    expectShape (timeline, 18, 2, 0);

    timeline = numberedTimeline (2, 4);
    // Releases the entries and their storage; the stride and channel count survive, so the table
    // can grow again in the same shape.
    timeline.clearStorage();
    expectShape (timeline, 18, 2, 0);
    EXPECT_EQ (timeline.getCapacity(), 0u);
}

//==============================================================================
TEST (LoudnessTimeline, EveryTypeAndChannelHasItsOwnEntryAtTheDocumentedIndex)
{
    const int channels = 3;
    const int blocks = 4;
    LoudnessTimeline timeline;
    // Starts without blocks, so the accessor calls in the loop below also build the table.
    ASSERT_TRUE (timeline.initialize (channels, 0));
    const auto stride = timeline.getStride();

    std::set<int> seen;
    for (int b = 0; b < blocks; ++b)
    {
        for (int t = 0; t < LOUDNESS_TYPE_COUNT; ++t)
        {
            const auto type = static_cast<MeasurementType> (t);
            for (int c = 0; c < timeline.getChannelCount (type); ++c)
            {
                const auto index = timeline.indexOf (b, type, c);
                const auto kind = LoudnessTimeline::kindOf (t);
                // With a stride of 24, kind 2 on channel 1 of block 1 lies at 24 + 2 × 3 + 1 = 31,
                // and the linked entry of that kind at 24 + 18 + 2 = 44.
                const auto expected = LoudnessTimeline::isPerChannel (t) ? b * stride + kind * channels + c
                                                                        : b * stride + channels * 6 + kind;
                EXPECT_EQ (index, expected) << "type " << t << " channel " << c;
                EXPECT_TRUE (seen.insert (index).second) << "type " << t << " channel " << c;
                // Stamps the entry with its own index, so that the pass over the flat entries
                // below proves that access by type and access by position agree.
                timeline.blockAt (b, type, c).values[0] = static_cast<float> (index);
            }
        }
    }

    // The indices are distinct and there are 4 × 24 = 96 of them, as many as the table has
    // entries, so the layout has neither gaps nor overlaps.
    EXPECT_EQ (static_cast<int> (seen.size()), blocks * stride);
    EXPECT_EQ (timeline.getBlockCount(), blocks);
    for (int i = 0; i < timeline.getMeasurementCount(); ++i)
        EXPECT_EQ (timeline.getEntries()[static_cast<size_t> (i)].values[0], static_cast<float> (i));

    // The kinds of the types, and a linked type ignores the channel.
    const int kinds[] = { 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 5, 5 };
    // Types 0 to 4 and 5 to 9 repeat the same five kinds, and the last two types share kind 5.
    for (int t = 0; t < LOUDNESS_TYPE_COUNT; ++t)
        EXPECT_EQ (LoudnessTimeline::kindOf (t), kinds[t]) << t;
    EXPECT_EQ (timeline.indexOf (1, LOUDNESS_TYPE_PEAK_LINKED, 2), timeline.indexOf (1, LOUDNESS_TYPE_PEAK_LINKED, 0));
    EXPECT_TRUE (LoudnessTimeline::isPerChannel (LOUDNESS_TYPE_AUTO));
    EXPECT_FALSE (LoudnessTimeline::isPerChannel (12));

    // Values beyond the twelve types place as their kind and link say, like the types do.
    for (const int t : { -1, 12, 13, 14, 99 })
    {
        const auto kind = LoudnessTimeline::kindOf (t);
        const auto expected = LoudnessTimeline::isPerChannel (t) ? stride + kind * channels + 1 : stride + channels * 6 + kind;
        // Channel 1 is passed in each case; where the value counts as linked, the expected index
        // leaves the channel out.
        EXPECT_EQ (timeline.indexOf (1, static_cast<MeasurementType> (t), 1), expected) << "type " << t;
    }
}

TEST (LoudnessTimeline, GrowingAccessorsAppendSilentBlocks)
{
    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.initialize (2, 0));

    // Naming block 5 in an empty table creates blocks 0 to 5. The blocks skipped over must be
    // silent too, not just the one asked for.
    timeline.blockAt (5, LOUDNESS_TYPE_RMS, 1);
    expectShape (timeline, 18, 2, 6);
    EXPECT_TRUE (allSilent (timeline));

    // Block 2 already exists, so this is plain access and the count stays at 6.
    timeline.blockAt (2, LOUDNESS_TYPE_RMS, 1).values[0] = -12.0f;
    EXPECT_EQ (timeline.getBlockCount(), 6);
    EXPECT_EQ (timeline.entryAt (2, LOUDNESS_TYPE_RMS, 1).values[0], -12.0f);

    // Takes a block and a channel but no type; the entry it hands back is the Peak one of that
    // channel.
    timeline.growTo (7, 1).values[0] = -3.0f;
    EXPECT_EQ (timeline.getBlockCount(), 8);
    EXPECT_EQ (timeline.entryAt (7, LOUDNESS_TYPE_PEAK, 1).values[0], -3.0f);

    // Entry 18 × 9 + 4 lies in block 9.
    timeline.entryAtFlatIndex (18 * 9 + 4).values[1] = -1.0f;
    expectShape (timeline, 18, 2, 10);
    EXPECT_EQ (timeline.entryAt (9, LOUDNESS_TYPE_RMS, 0).values[1], -1.0f);

    LoudnessTimeline empty;
    ASSERT_TRUE (empty.initialize (1, 0));
    // With one channel the linked entries start at 6, and this type's kind is 5, so it is the last
    // entry of the block, 11.
    empty.firstBlock (LOUDNESS_TYPE_INTEGRATED_LINKED, 0).values[3] = -23.0f;
    expectShape (empty, 12, 1, 1);
    EXPECT_EQ (empty.getEntries()[11].values[3], -23.0f);
}

TEST (LoudnessTimeline, BoundsTestedAccessNeverGrows)
{
    auto timeline = numberedTimeline (2, 3);

    // Block 3 is one past the end. entryAt throws there, whereas blockAt would add the block; a
    // negative block or index makes both throw.
    EXPECT_THROW (timeline.entryAt (3, LOUDNESS_TYPE_MOMENTARY, 0), std::out_of_range);
    EXPECT_THROW (timeline.entryAt (-1, LOUDNESS_TYPE_MOMENTARY, 0), std::out_of_range);
    EXPECT_THROW (timeline.blockAt (-1, LOUDNESS_TYPE_MOMENTARY, 0), std::out_of_range);
    EXPECT_THROW (timeline.entryAtFlatIndex (-1), std::out_of_range);
    EXPECT_EQ (timeline.getBlockCount(), 3);

    // Growth past the entry limit is refused before anything is allocated.
    EXPECT_THROW (timeline.blockAt (INT_MAX - 1, LOUDNESS_TYPE_MOMENTARY, 0), std::length_error);
    EXPECT_EQ (timeline.getBlockCount(), 3);
}

//==============================================================================
TEST (LoudnessTimeline, KeepAndEraseBlocks)
{
    const auto original = numberedTimeline (1, 5);
    // One value per block is enough to recognise a block, since the numbered values are distinct.
    const auto valueOf = [] (const LoudnessTimeline& t, int block) { return t.entryAt (block, LOUDNESS_TYPE_PEAK, 0).values[0]; };

    auto kept = original;
    // The arguments are the first block and a count, so blocks 1, 2 and 3 remain and become 0, 1
    // and 2. The storage shrinks with them to 3 × 12 = 36 entries.
    kept.keepBlocks (1, 3);
    expectShape (kept, 12, 1, 3);
    EXPECT_EQ (kept.getCapacity(), 36u);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ (valueOf (kept, b), valueOf (original, b + 1));

    auto erased = original;
    // Removes blocks 1 and 2; blocks 3 and 4 move down behind block 0.
    erased.eraseBlocks (1, 2);
    expectShape (erased, 12, 1, 3);
    EXPECT_EQ (valueOf (erased, 0), valueOf (original, 0));
    EXPECT_EQ (valueOf (erased, 1), valueOf (original, 3));
    EXPECT_EQ (valueOf (erased, 2), valueOf (original, 4));

    auto refused = original;
    // A negative count is a length error for keepBlocks but out of range for eraseBlocks. From
    // block 3, three blocks would end at 6 in a table of 5, and from block 4 two would as well.
    EXPECT_THROW (refused.keepBlocks (0, -1), std::length_error);
    EXPECT_THROW (refused.keepBlocks (3, 3), std::out_of_range);
    EXPECT_THROW (refused.keepBlocks (-1, 1), std::out_of_range);
    EXPECT_THROW (refused.eraseBlocks (4, 2), std::out_of_range);
    EXPECT_THROW (refused.eraseBlocks (0, -1), std::out_of_range);
    // The same table went through all five calls, so none of them may have moved an entry before
    // throwing.
    EXPECT_TRUE (refused == original);
    EXPECT_EQ (refused.getBlockCount(), 5);
}

TEST (LoudnessTimeline, ReserveBlocksChangesOnlyTheCapacity)
{
    auto timeline = numberedTimeline (1, 2);
    const auto before = timeline;

    // One channel has a stride of 12, and 12 × 100 = 1200 entries.
    timeline.reserveBlocks (100);
    EXPECT_EQ (timeline.getCapacity(), 1200u);
    EXPECT_TRUE (timeline == before);
    EXPECT_EQ (timeline.getBlockCount(), 2);

    // Requests that are smaller, zero, negative or too large to satisfy are ignored without an
    // exception, and the storage never shrinks.
    for (int blocks : { 0, -5, 50, INT_MAX })
    {
        timeline.reserveBlocks (blocks);
        EXPECT_EQ (timeline.getCapacity(), 1200u) << blocks;
    }
}

TEST (LoudnessTimeline, ClearValueAndMaxValue)
{
    LoudnessTimeline timeline;
    ASSERT_TRUE (timeline.initialize (2, 0));
    // The second argument is the index of the value within an entry, not a channel; the maximum
    // runs over the channels and blocks of the type.
    EXPECT_EQ (timeline.maxValue (LOUDNESS_TYPE_PEAK, 0), -inf);

    timeline.blockAt (3, LOUDNESS_TYPE_SHORT_TERM, 1);
    EXPECT_EQ (timeline.maxValue (LOUDNESS_TYPE_PEAK, 0), -inf);

    // The NaN and the positive infinity below are passed over. Of -12 on channel 0 and -3 on
    // channel 1 the higher one wins, while the 5.0 lies in value 1 and the 1.0 in the linked type,
    // so neither affects value 0.
    timeline.blockAt (0, LOUDNESS_TYPE_PEAK, 0).values[0] = -12.0f;
    timeline.blockAt (2, LOUDNESS_TYPE_PEAK, 1).values[0] = -3.0f;
    timeline.blockAt (1, LOUDNESS_TYPE_PEAK, 1).values[0] = quietNaN;
    timeline.blockAt (1, LOUDNESS_TYPE_PEAK, 0).values[0] = inf;
    timeline.blockAt (3, LOUDNESS_TYPE_PEAK, 0).values[1] = 5.0f;
    timeline.blockAt (3, LOUDNESS_TYPE_PEAK_LINKED, 0).values[0] = 1.0f;
    EXPECT_EQ (timeline.maxValue (LOUDNESS_TYPE_PEAK, 0), -3.0f);
    EXPECT_EQ (timeline.maxValue (LOUDNESS_TYPE_PEAK, 1), 5.0f);
    EXPECT_EQ (timeline.maxValue (LOUDNESS_TYPE_PEAK_LINKED, 0), 1.0f);

    timeline.blockAt (2, LOUDNESS_TYPE_SHORT_TERM, 0).values[0] = -20.0f;
    // Clears one value of one type on both channels. The checks that follow make sure the other
    // value, the linked type and another type are left alone.
    timeline.clearValue (LOUDNESS_TYPE_PEAK, 0);
    EXPECT_EQ (timeline.maxValue (LOUDNESS_TYPE_PEAK, 0), -inf);
    EXPECT_EQ (timeline.maxValue (LOUDNESS_TYPE_PEAK, 1), 5.0f);
    EXPECT_EQ (timeline.maxValue (LOUDNESS_TYPE_PEAK_LINKED, 0), 1.0f);
    EXPECT_EQ (timeline.maxValue (LOUDNESS_TYPE_SHORT_TERM, 0), -20.0f);

    LoudnessTimeline noChannels;
    EXPECT_EQ (noChannels.maxValue (LOUDNESS_TYPE_PEAK, 0), -inf);
}

//==============================================================================
TEST (LoudnessTimeline, GatedAndPlainEntryComparison)
{
    struct Case
    {
        float a;
        float b;
        bool gated;
        bool expected;
    };

    // The cases pin down a tolerance between 0.0005 and 0.002, and a floor at -70. Gated, two
    // silent values are equal whatever they are, and one silent value never equals an audible one:
    // -70 against -70.0005 fails although the gap is within the tolerance. Plain, NaN equals
    // nothing, and infinities of the same sign are equal.
    const Case cases[] = {
        { -80.0f, -inf, true, true },
        { -80.0f, -75.0f, true, true },
        { -69.0f, -69.0005f, true, true },
        { -69.0f, -71.0f, true, false },
        { -80.0f, -inf, false, false },
        { -69.0f, -69.0005f, false, true },
        { -69.0f, -69.002f, true, false },
        { -70.0f, -69.9995f, true, true }, // the floor itself is not silence
        { -70.0f, -70.0005f, true, false },
        { -70.0f, -inf, true, false },
        { quietNaN, -inf, true, true },         // gated, a NaN is silence
        { quietNaN, quietNaN, false, false },
        { -inf, -inf, false, true },
        { inf, inf, false, true },
        { inf, -inf, true, true },         // not finite: silence
        { -10.0f, -inf, false, false },
    };

    for (const auto& c : cases)
    {
        // The case's pair is placed in each of the four values in turn, with the other three
        // equal, so a single differing value must decide the result.
        for (int index = 0; index < 4; ++index)
        {
            SCOPED_TRACE (testing::Message() << c.a << " vs " << c.b << (c.gated ? " gated" : " plain") << ", value " << index);
            LoudnessTimelineEntry first;
            LoudnessTimelineEntry second;
            first.values = { -20.0f, -20.0f, -20.0f, -20.0f };
            second.values = first.values;
            first.values[static_cast<size_t> (index)] = c.a;
            second.values[static_cast<size_t> (index)] = c.b;

            // Compared both ways round, because the outcome must not depend on which entry comes
            // first.
            EXPECT_EQ (LoudnessTimeline::entriesEqual (first, second, LOUDNESS_TYPE_PEAK, LOUDNESS_INC, c.gated), c.expected);
            EXPECT_EQ (LoudnessTimeline::entriesEqual (second, first, LOUDNESS_TYPE_PEAK, LOUDNESS_INC, c.gated), c.expected);
        }
    }
}

TEST (LoudnessTimeline, TimelinesAreEqualPerTypeOrAcrossAllTypes)
{
    auto a = numberedTimeline (2, 3);
    auto b = a;
    // The auto type stands for the comparison across the whole table.
    EXPECT_TRUE (a.equal (b, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true));

    // Different block counts are never equal, even where every shared block matches.
    auto longer = a;
    longer.blockAt (3, LOUDNESS_TYPE_MOMENTARY, 0);
    EXPECT_FALSE (a.equal (longer, LOUDNESS_TYPE_MOMENTARY, LOUDNESS_INC, true));
    EXPECT_FALSE (longer.equal (a, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, false));

    // A difference in one type shows in that type and in the all-types comparison only.
    for (auto type : measurementTypeOrder)
    {
        SCOPED_TRACE (static_cast<int> (type));
        auto changed = a;
        // The last channel of the type, which for a linked type is channel 0.
        const auto channel = changed.getChannelCount (type) - 1;
        // A change of 1.0 is well over the tolerance, and the value stays above the silence floor,
        // so the gated comparison can't overlook it.
        changed.entryAt (2, type, channel).values[2] += 1.0f;

        EXPECT_FALSE (a.equal (changed, type, LOUDNESS_INC, true));
        EXPECT_FALSE (a.equal (changed, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true));
        const auto other = type == LOUDNESS_TYPE_MOMENTARY ? LOUDNESS_TYPE_PEAK_LINKED : LOUDNESS_TYPE_MOMENTARY;
        EXPECT_TRUE (a.equal (changed, other, LOUDNESS_INC, true));
    }

    // Each side is read with its own stride, over this side's channels: the narrow table matches
    // the wide one on its single channel, the wide one also compares its second channel.
    LoudnessTimeline narrow;
    LoudnessTimeline wide;
    ASSERT_TRUE (narrow.initialize (1, 2));
    ASSERT_TRUE (wide.initialize (2, 2));
    // Set alike in both tables, so a match on the linked type comes from reading each side at its
    // own position: with a stride of 12 in one and 18 in the other, the entry has a different flat
    // index in each.
    narrow.entryAt (1, LOUDNESS_TYPE_RMS_LINKED, 0).values[0] = -18.0f;
    wide.entryAt (1, LOUDNESS_TYPE_RMS_LINKED, 0).values[0] = -18.0f;
    // Lies on a channel the narrow table doesn't have. The comparison started from the narrow side
    // never visits it, so equality between tables of different widths isn't symmetric.
    wide.entryAt (1, LOUDNESS_TYPE_RMS, 1).values[0] = -30.0f;
    EXPECT_TRUE (narrow.equal (wide, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true));
    EXPECT_TRUE (wide.equal (narrow, LOUDNESS_TYPE_RMS_LINKED, LOUDNESS_INC, true));
    EXPECT_FALSE (wide.equal (narrow, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true));

    // No channels: nothing per channel to compare.
    LoudnessTimeline none;
    EXPECT_TRUE (none.equalForType (none, LOUDNESS_TYPE_MOMENTARY, LOUDNESS_INC, true));
}

// The tolerant comparison the fast analysis is held to, on whole timelines: one value of one
// entry differs, everything else is equal.
TEST (LoudnessTimeline, EqualHoldsTheSilenceFloorAndFailsOnAShortTable)
{
    const struct
    {
        float own, other;
        bool floorSilence;
        bool expected;
    } cases[] = {
        { -75.0f, quietNaN, true, true },        // both silent
        { -69.9995f, -70.0f, true, true },       // within the tolerance, neither silent
        { -69.0f, -71.0f, true, false },         // only one silent
        { -inf, -inf, false, true },             // equal infinities
        { -75.0f, quietNaN, false, false },      // without the floor a NaN is never equal
        { quietNaN, quietNaN, false, false },
    };

    for (const auto& c : cases)
        for (auto type : { LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_PEAK_LINKED })
        {
            SCOPED_TRACE (testing::Message() << c.own << " vs " << c.other << (c.floorSilence ? " with" : " without")
                                             << " the floor, type " << static_cast<int> (type));
            // Both sides start as the same numbered table, so the one value changed in each is the
            // sole possible difference.
            auto own = numberedTimeline (2, 4);
            auto other = own;
            // Placed in the last block, so a comparison that stops early would miss it. Channel 0
            // exists for both types tried, the linked one included.
            own.entryAt (3, type, 0).values[1] = c.own;
            other.entryAt (3, type, 0).values[1] = c.other;

            EXPECT_EQ (own.equal (other, type, LOUDNESS_INC, c.floorSilence), c.expected);
            EXPECT_EQ (own.equal (other, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, c.floorSilence), c.expected);
        }

    // Different block counts: unequal for every type, even with no entry compared.
    const auto four = numberedTimeline (2, 4);
    const auto five = numberedTimeline (2, 5);
    for (auto type : measurementTypeOrder)
        EXPECT_FALSE (four.equal (five, type, LOUDNESS_INC, true)) << static_cast<int> (type);

    // A table with the block count but not all its entries (a copy in parts, cut short): the
    // comparison reaches past its end and says so instead of answering.
    LoudnessTimeline shorter;
    // Takes over the shape at once, so the block count is complete while entries are still
    // missing.
    shorter.startCopyOf (four);
    // Copies 71 of the 72 entries. The missing one, 3 × 18 + 12 + 5 = 71, is the linked Integrated
    // entry of the last block, which is why that type is used below.
    shorter.continueCopyOf (four, static_cast<std::size_t> (four.getMeasurementCount() - 1));
    ASSERT_EQ (shorter.getBlockCount(), four.getBlockCount());
    // The entries before the gap are equal, so the comparison does get as far as the missing one.
    // It throws whichever table is the short one.
    EXPECT_THROW (four.equal (shorter, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true), std::out_of_range);
    EXPECT_THROW (shorter.equal (four, LOUDNESS_TYPE_INTEGRATED_LINKED, LOUDNESS_INC, true), std::out_of_range);
}

TEST (LoudnessTimeline, EqualityOperatorComparesEntriesOnly)
{
    LoudnessTimeline a;
    LoudnessTimeline b;
    // Two blocks of 12 and one block of 24 hold the same number of entries. The operator ignores
    // how they are divided, unlike equal, which also looks at the block count.
    ASSERT_TRUE (a.initialize (1, 2)); // 24 entries
    ASSERT_TRUE (b.initialize (3, 1)); // 24 entries
    EXPECT_TRUE (a == b);

    a.entryAtFlatIndex (5).values[3] = -1.0f;
    EXPECT_TRUE (a != b);
    b.entryAtFlatIndex (5).values[3] = -1.0f;
    EXPECT_TRUE (a == b);

    // The two tables hold the same content, yet they differ, because a NaN isn't equal to itself.
    // A table with a NaN in it therefore can't be checked against its own copy with this operator.
    a.entryAtFlatIndex (7).values[0] = quietNaN;
    b.entryAtFlatIndex (7).values[0] = quietNaN;
    EXPECT_FALSE (a == b);

    LoudnessTimeline shorter;
    ASSERT_TRUE (shorter.initialize (1, 1));
    EXPECT_FALSE (shorter == b);
}

TEST (LoudnessTimeline, CopyFromTakesShapeAndEntriesAndStaysApart)
{
    const auto source = numberedTimeline (3, 5);
    // Has fewer channels but more blocks than the source, so old shape or leftover blocks would
    // show after the copy.
    auto copy = numberedTimeline (1, 9);
    copy.copyFrom (source);

    EXPECT_TRUE (copy == source);
    expectShape (copy, source.getStride(), 3, 5);

    // Writes to the copy alone; the source would change too if the two shared storage.
    copy.entryAt (4, LOUDNESS_TYPE_PEAK, 2).values[0] = 1.5f;
    EXPECT_NE (source.entryAt (4, LOUDNESS_TYPE_PEAK, 2).values[0], 1.5f);

    // From an empty table, and onto itself.
    copy.copyFrom (LoudnessTimeline());
    expectShape (copy, LoudnessTimeline().getStride(), 0, 0);
    // Copying onto itself must not empty the table first. It is compared with a newly built one
    // because there is no separate original.
    auto same = numberedTimeline (2, 3);
    same.copyFrom (same);
    EXPECT_TRUE (same == numberedTimeline (2, 3));
}

// In parts, the copy ends equal to a whole one; a source whose shape changed meanwhile shows.
TEST (LoudnessTimeline, ACopyInPartsEqualsAWholeOne)
{
    const auto source = numberedTimeline (2, 7);
    LoudnessTimeline copy;
    copy.startCopyOf (source);
    EXPECT_TRUE (copy.hasShapeOf (source));

    // 18 × 7 = 126 entries. In steps of 5 that makes 25 full parts and a last one with a single
    // entry, 26 in total.
    const auto total = static_cast<std::size_t> (source.getStride()) * 7;
    std::size_t parts = 0;

    for (auto missing = total; missing > 0; ++parts)
    {
        // Returns how many entries are still missing after this part, which the loop uses as its
        // condition to go on.
        const auto left = copy.continueCopyOf (source, 5);
        EXPECT_EQ (left, missing > 5 ? missing - 5 : 0);
        missing = left;
    }

    EXPECT_EQ (parts, (total + 4) / 5);
    EXPECT_TRUE (copy == source);
    // Going on after the end is harmless: it reports 0 missing again.
    EXPECT_EQ (0u, copy.continueCopyOf (source, 5));

    // A copy in progress can use this to notice a source that changed; a different block count or
    // a different channel count is enough.
    EXPECT_FALSE (copy.hasShapeOf (numberedTimeline (2, 8)));
    EXPECT_FALSE (copy.hasShapeOf (numberedTimeline (3, 7)));
}

// Growth without allocation reaches exactly as far as the storage already held.
TEST (LoudnessTimeline, GrowsInPlaceOnlyWithinItsStorage)
{
    LoudnessTimeline table;
    // Two channels, no blocks yet, and the reset reserve as storage to grow into.
    table.resizeBlocks (2);
    // How many whole blocks the storage holds. Block indices start at 0, so the last one that fits
    // is room - 1.
    const auto room = static_cast<int> (table.getCapacity() / static_cast<std::size_t> (table.getStride()));

    EXPECT_FALSE (table.growsInPlaceTo (-1));
    EXPECT_TRUE (table.growsInPlaceTo (0));
    EXPECT_TRUE (table.growsInPlaceTo (room - 1));
    EXPECT_FALSE (table.growsInPlaceTo (room));

    const auto capacity = table.getCapacity();
    // Actually grows to the last index that was promised, to show that the answer matches what
    // blockAt does.
    table.blockAt (room - 1, LOUDNESS_TYPE_MOMENTARY, 1);
    EXPECT_EQ (capacity, table.getCapacity());
    EXPECT_TRUE (table.growsInPlaceTo (room - 1));
}

TEST (LoudnessTimeline, SwapExchangesShapeAndEntries)
{
    auto a = numberedTimeline (1, 2);
    auto b = numberedTimeline (3, 4);
    // Copies taken before the swap, since afterwards neither table can serve as its own reference.
    const auto oldA = a;
    const auto oldB = b;

    a.swap (b);
    // The equality operator ignores the shape, so the shapes are checked apart from the entries.
    expectShape (a, 24, 3, 4);
    expectShape (b, 12, 1, 2);
    EXPECT_TRUE (a == oldB);
    EXPECT_TRUE (b == oldA);
}

//==============================================================================
class LoudnessTimelineHistograms : public testing::Test
{
protected:
    // The histograms are set up for the same two channels as the table, which starts without
    // blocks so that the tests also see it grow.
    void SetUp() override
    {
        histograms.configure (2, LoudnessHistogramFlags::all(), LoudnessHistograms::levelMinimum,
                              LoudnessHistograms::levelMaximum, LoudnessHistograms::levelBinWidth);
        ASSERT_TRUE (timeline.initialize (2, 0));
    }

    // Looks up the bin the level falls into, so a neighbouring level in the same bin would be
    // counted as well.
    std::int64_t count (int channel, MeasurementType type, int valueIndex, float level) const
    {
        return histograms.binCountAt (channel, type, valueIndex, histograms.binOf (false, level));
    }

    // The sum over the bins. Together with count it tells a value that was moved to another bin
    // from one that was added.
    std::int64_t total (int channel, MeasurementType type, int valueIndex) const
    {
        return histograms.totalCount (channel, type, valueIndex);
    }

    LoudnessHistograms histograms;
    LoudnessTimeline timeline;
};

TEST_F (LoudnessTimelineHistograms, StoreAllValuesReplacesFiniteValuesInTheHistograms)
{
    const float first[4] = { -20.0f, -30.0f, -40.0f, -50.0f };
    // Block 2 in an empty table makes three blocks; the store grows the table like blockAt does.
    timeline.storeAllValues (histograms, 2, LOUDNESS_TYPE_SHORT_TERM, 1, first);
    EXPECT_EQ (timeline.getBlockCount(), 3);
    EXPECT_EQ (timeline.entryAt (2, LOUDNESS_TYPE_SHORT_TERM, 1).values, (std::array<float, 4> { -20.0f, -30.0f, -40.0f, -50.0f }));
    for (int v = 0; v < 4; ++v)
    {
        EXPECT_EQ (total (1, LOUDNESS_TYPE_SHORT_TERM, v), 1) << v;
        EXPECT_EQ (count (1, LOUDNESS_TYPE_SHORT_TERM, v, first[v]), 1) << v;
    }

    // A finite value replaces the old one; a value that is not finite is stored but leaves the
    // histogram alone.
    const float second[4] = { -21.0f, quietNaN, -inf, -51.0f };
    // Values 0 and 3 are finite, so their old counts are taken out and the new ones put in. Values
    // 1 and 2 aren't, so the table loses -30 and -40 while the histograms keep them.
    timeline.storeAllValues (histograms, 2, LOUDNESS_TYPE_SHORT_TERM, 1, second);
    const auto& stored = timeline.entryAt (2, LOUDNESS_TYPE_SHORT_TERM, 1).values;
    EXPECT_EQ (stored[0], -21.0f);
    EXPECT_TRUE (std::isnan (stored[1]));
    EXPECT_EQ (stored[2], -inf);
    EXPECT_EQ (stored[3], -51.0f);

    EXPECT_EQ (count (1, LOUDNESS_TYPE_SHORT_TERM, 0, -20.0f), 0);
    EXPECT_EQ (count (1, LOUDNESS_TYPE_SHORT_TERM, 0, -21.0f), 1);
    EXPECT_EQ (count (1, LOUDNESS_TYPE_SHORT_TERM, 1, -30.0f), 1);
    EXPECT_EQ (count (1, LOUDNESS_TYPE_SHORT_TERM, 2, -40.0f), 1);
    EXPECT_EQ (count (1, LOUDNESS_TYPE_SHORT_TERM, 3, -51.0f), 1);
    // One removed and one added, or nothing touched: either way each total stays at 1.
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ (total (1, LOUDNESS_TYPE_SHORT_TERM, v), 1) << v;

    // A later finite value after a stored NaN adds without removing anything.
    const float third[4] = { -21.0f, -31.0f, -41.0f, -51.0f };
    // The table no longer knows the -30 and -40 it held before, so they can't be taken out. With
    // -31 and -41 added, the totals of values 1 and 2 become 2.
    timeline.storeAllValues (histograms, 2, LOUDNESS_TYPE_SHORT_TERM, 1, third);
    EXPECT_EQ (total (1, LOUDNESS_TYPE_SHORT_TERM, 1), 2);
    EXPECT_EQ (total (1, LOUDNESS_TYPE_SHORT_TERM, 2), 2);

    // Block −1 stores nothing.
    timeline.storeAllValues (histograms, -1, LOUDNESS_TYPE_SHORT_TERM, 0, first);
    EXPECT_EQ (timeline.getBlockCount(), 3);
    EXPECT_EQ (total (0, LOUDNESS_TYPE_SHORT_TERM, 0), 0);
}

TEST_F (LoudnessTimelineHistograms, StoreColumnStoresLikeStoreAllValuesBlockByBlock)
{
    // A source of another channel count, so that the two tables' strides differ.
    LoudnessTimeline source;
    ASSERT_TRUE (source.initialize (3, 4));
    // Mixes finite values with minus infinity, including a block that is wholly silent, so both
    // the replacing and the leaving alone of counts are exercised.
    const float levels[4][4] = { { -20.0f, 0.25f, -inf, -inf }, { -21.0f, 0.5f, -22.0f, -inf },
                                 { -inf, -inf, -inf, -inf }, { -23.0f, 1.0f, -24.0f, -25.0f } };

    for (int block = 0; block < 4; ++block)
        for (int v = 0; v < 4; ++v)
            source.entryAt (block, LOUDNESS_TYPE_SHORT_TERM, 1).values[static_cast<std::size_t> (v)] = levels[block][v];

    // What stands already is replaced in the histograms, and the table grows to the source's blocks.
    const float before[4] = { -30.0f, 0.75f, -31.0f, -32.0f };
    // Block 0 already holds values when the column arrives. Its values 2 and 3 are then
    // overwritten by minus infinity, so their counts for -31 and -32 remain.
    timeline.storeAllValues (histograms, 0, LOUDNESS_TYPE_SHORT_TERM, 1, before);

    LoudnessHistograms expectedHistograms;
    expectedHistograms.configure (2, LoudnessHistogramFlags::all(), LoudnessHistograms::levelMinimum,
                                  LoudnessHistograms::levelMaximum, LoudnessHistograms::levelBinWidth);
    LoudnessTimeline expected;
    ASSERT_TRUE (expected.initialize (2, 0));
    // The reference pair gets the same starting values, since these affect the histograms even
    // after the table has moved on.
    expected.storeAllValues (expectedHistograms, 0, LOUDNESS_TYPE_SHORT_TERM, 1, before);

    for (int block = 0; block < 4; ++block)
        expected.storeAllValues (expectedHistograms, block, LOUDNESS_TYPE_SHORT_TERM, 1,
                                 source.entryAt (block, LOUDNESS_TYPE_SHORT_TERM, 1).values.data());

    // The last two arguments are the channel and the number of blocks to take from the source.
    timeline.storeColumn (histograms, source, LOUDNESS_TYPE_SHORT_TERM, 1, 4);
    EXPECT_TRUE (timeline == expected);

    // Covers the finite levels stored in this test against each value index, so a count added
    // under the wrong value is noticed too.
    for (int v = 0; v < 4; ++v)
        for (const auto level : { -20.0f, -21.0f, -22.0f, -23.0f, -24.0f, -25.0f, -30.0f, -31.0f, -32.0f, 0.25f, 1.0f })
            EXPECT_EQ (count (1, LOUDNESS_TYPE_SHORT_TERM, v, level),
                       expectedHistograms.binCountAt (1, LOUDNESS_TYPE_SHORT_TERM, v, expectedHistograms.binOf (false, level)))
                << v << " " << level;

    // A source shorter than asked stores nothing.
    const auto stored = timeline;
    // Five blocks are asked of a source with four. The table must be as before, not filled with
    // the four that exist.
    EXPECT_THROW (timeline.storeColumn (histograms, source, LOUDNESS_TYPE_SHORT_TERM, 1, 5), std::out_of_range);
    EXPECT_TRUE (timeline == stored);
}

TEST_F (LoudnessTimelineHistograms, StoreTargetAndOutputWriteOneValue)
{
    LoudnessTimelineEntry source;
    // The first two values differ from silence, so copying the whole entry instead of one value
    // would show in the table.
    source.values = { -1.0f, -2.0f, -25.0f, -26.0f };

    // The last argument decides whether the histograms take part. With false the value goes to the
    // table alone.
    timeline.storeTarget (histograms, 1, LOUDNESS_TYPE_RMS, 0, source, false);
    timeline.storeOutput (histograms, 1, LOUDNESS_TYPE_RMS, 0, source, false);
    // Target comes from value 2 and output from value 3 of the source entry; source and normal
    // keep their initial silence.
    EXPECT_EQ (timeline.entryAt (1, LOUDNESS_TYPE_RMS, 0).values, (std::array<float, 4> { -inf, -inf, -25.0f, -26.0f }));
    for (int v = 0; v < 4; ++v)
        EXPECT_EQ (total (0, LOUDNESS_TYPE_RMS, v), 0) << v;

    source.values = { -1.0f, -2.0f, -27.0f, -28.0f };
    timeline.storeTarget (histograms, 1, LOUDNESS_TYPE_RMS, 0, source, true);
    timeline.storeOutput (histograms, 1, LOUDNESS_TYPE_RMS, 0, source, true);
    EXPECT_EQ (timeline.entryAt (1, LOUDNESS_TYPE_RMS, 0).values, (std::array<float, 4> { -inf, -inf, -27.0f, -28.0f }));
    EXPECT_EQ (count (0, LOUDNESS_TYPE_RMS, 2, -27.0f), 1);
    EXPECT_EQ (count (0, LOUDNESS_TYPE_RMS, 3, -28.0f), 1);
    EXPECT_EQ (total (0, LOUDNESS_TYPE_RMS, 0), 0);
    EXPECT_EQ (total (0, LOUDNESS_TYPE_RMS, 1), 0);
}

TEST_F (LoudnessTimelineHistograms, AdoptCountsSourceAndNormalOfEveryBlockAndSwaps)
{
    // Left-overs of an earlier analysis are reset.
    histograms.addValue (0, LOUDNESS_TYPE_MOMENTARY, 0, -10.0f);
    // Switched off for value 2 so that the check at the end can show that adopting resets this as
    // well.
    histograms.setRecording (false, 2);
    // Leaves eight blocks behind; the adopted table must replace them rather than be merged into
    // them.
    timeline.blockAt (7, LOUDNESS_TYPE_MOMENTARY, 0).values[0] = -10.0f;

    LoudnessTimeline adopted;
    ASSERT_TRUE (adopted.initialize (2, 2));
    adopted.entryAt (0, LOUDNESS_TYPE_MOMENTARY, 1).values = { -20.0f, -22.0f, -24.0f, -26.0f };
    adopted.entryAt (1, LOUDNESS_TYPE_MOMENTARY, 1).values = { -20.0f, -inf, -24.0f, -26.0f };
    adopted.entryAt (1, LOUDNESS_TYPE_INTEGRATED_LINKED, 0).values = { -23.0f, -inf, -inf, -inf };
    // Adopting empties the table handed in, so the comparison needs a copy made beforehand.
    const auto adoptedBefore = adopted;

    // Two blocks are handed over but three are announced, so the result gets one more block than
    // there was data for.
    timeline.adopt (adopted, 3, histograms);

    // The table grew to the block count it was announced with.
    expectShape (timeline, 18, 2, 3);
    for (int b = 0; b < 2; ++b)
        for (auto type : measurementTypeOrder)
            for (int c = 0; c < timeline.getChannelCount (type); ++c)
                EXPECT_EQ (timeline.entryAt (b, type, c).values, adoptedBefore.entryAt (b, type, c).values);
    EXPECT_EQ (adopted.getBlockCount(), 0);
    EXPECT_EQ (adopted.getMeasurementCount(), 0);

    EXPECT_EQ (total (0, LOUDNESS_TYPE_MOMENTARY, 0), 0);
    // -20 stands in both blocks and is counted twice. The normal value is finite in one block, so
    // it is counted once, and the target and output values aren't counted although they are
    // finite.
    EXPECT_EQ (count (1, LOUDNESS_TYPE_MOMENTARY, 0, -20.0f), 2);
    EXPECT_EQ (count (1, LOUDNESS_TYPE_MOMENTARY, 1, -22.0f), 1);
    EXPECT_EQ (total (1, LOUDNESS_TYPE_MOMENTARY, 1), 1);
    EXPECT_EQ (total (1, LOUDNESS_TYPE_MOMENTARY, 2), 0);
    EXPECT_EQ (total (1, LOUDNESS_TYPE_MOMENTARY, 3), 0);
    EXPECT_EQ (count (0, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, -23.0f), 1);
    EXPECT_TRUE (histograms.isRecording (2));
}

TEST (LoudnessTimeline, CurrentEntryFollowsTheRingPosition)
{
    LoudnessTimeline ring;
    ASSERT_TRUE (ring.initialize (2, 1));
    LoudnessBlockState state;
    state.ringPosition = 3;

    // The block comes from the state's ring position, and the table grows to reach it: position 3
    // in a table of one block makes four.
    ring.currentEntry (state, LOUDNESS_TYPE_TRUE_PEAK, 1).values[0] = -1.5f;
    EXPECT_EQ (ring.getBlockCount(), 4);
    EXPECT_EQ (ring.entryAt (3, LOUDNESS_TYPE_TRUE_PEAK, 1).values[0], -1.5f);
    // Reads the first value of the same entry. Channel 0 of that block was never written and is
    // still silent.
    EXPECT_EQ (ring.currentValue (state, LOUDNESS_TYPE_TRUE_PEAK, 1), -1.5f);
    EXPECT_EQ (ring.currentValue (state, LOUDNESS_TYPE_TRUE_PEAK, 0), -inf);
}

TEST (LoudnessTimelineEntry, StartsSilentAndNamesItsValues)
{
    const LoudnessTimelineEntry entry;
    const char* names[] = { "Source", "Normal", "Target", "Output" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (entry.getMeasurement (i), -inf);
        EXPECT_STREQ (LoudnessTimelineEntry::getValueName (i), names[i]);
    }
    // An index past the last value gives an empty name, whereas asking for the value itself
    // throws.
    EXPECT_STREQ (LoudnessTimelineEntry::getValueName (4), "");
    EXPECT_THROW (entry.getMeasurement (4), std::out_of_range);
}
