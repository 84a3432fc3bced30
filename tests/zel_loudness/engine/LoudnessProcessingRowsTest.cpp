/*
 * Drives LoudnessProcessingRows through its public calls and checks each row as two views of one
 * queue: the samples, and the runs of positions that say where they came from, with -1 for
 * silence. Adding grows both views and advancing consumes both from the front; what was read may
 * linger before readOffset and segmentCursor until it is compacted away. The helpers therefore
 * start at those two marks and turn a row into plain vectors. Small tables pin single rules, and a
 * seeded random sequence compares both views with a simple model after every step.
 */
#include "engine/LoudnessProcessingRows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
// The unread samples of a row as the segments describe them: one position per sample, -1 for
// silence.
template <typename Sample>
std::vector<std::int64_t> expandSegments (const typename LoudnessProcessingRows<Sample>::Row& row)
{
    // Expanding hides where one run ends and the next begins, so a comparison holds whether or not
    // neighbours were merged: { 1000, 3 }, { -1, 2 } gives 1000, 1001, 1002, -1, -1.
    std::vector<std::int64_t> positions;

    // Runs before the cursor are consumed but may still be in the list, so counting from 0 would
    // report samples that were already read.
    for (auto i = static_cast<std::size_t> (row.segmentCursor); i < row.segments.size(); ++i)
        for (std::int32_t k = 0; k < row.segments[i].length; ++k)
            positions.push_back (row.segments[i].position < 0 ? -1 : row.segments[i].position + k);

    return positions;
}

// Copies the samples from readOffset on; those before it are already read. Sample cannot be
// deduced from the nested Row type, so callers have to name it, as in unreadSamples<TypeParam>
// (row).
template <typename Sample>
std::vector<Sample> unreadSamples (const typename LoudnessProcessingRows<Sample>::Row& row)
{
    return { row.samples.begin() + row.readOffset, row.samples.end() };
}

// Keeps the run boundaries that expandSegments loses, so a test can tell one run of 1024 from two
// runs of 512.
std::vector<std::pair<std::int64_t, std::int32_t>> pending (const LoudnessProcessingRows<float>::Row& row)
{
    std::vector<std::pair<std::int64_t, std::int32_t>> result;

    for (auto i = static_cast<std::size_t> (row.segmentCursor); i < row.segments.size(); ++i)
        result.emplace_back (row.segments[i].position, row.segments[i].length);

    return result;
}

// Holds no state: it only lets the typed tests run once with float and once with double, each
// building its own rows.
template <typename Sample>
class LoudnessProcessingRowsTypedTest : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (LoudnessProcessingRowsTypedTest, SampleTypes);
} // namespace

// Row 1 is dirtied before the second configure because it survives the change from three rows to
// two; anything left over in it would show up in the loop over both rows.
TEST (LoudnessProcessingRowsTest, ConfigureEmptiesRowsAndReserves)
{
    LoudnessProcessingRows<float> rows;
    rows.configure (3, 64, 200);
    const std::vector<float> data (10, 1.0f);
    rows.processRow (1, data.data(), 0, 10, 1.0f);
    rows.getRow (1).expectedTag = 77;

    rows.configure (2, 32, 0);

    EXPECT_EQ (rows.getNumRows(), 2);
    EXPECT_EQ (rows.getBlockLength(), 32);

    for (int r = 0; r < 2; ++r)
    {
        const auto& row = rows.getRow (r);
        EXPECT_TRUE (row.samples.empty());
        EXPECT_EQ (row.readOffset, 0);
        EXPECT_TRUE (row.segments.empty());
        // Room for runs is reserved as well as room for samples, so the first 16 runs of a row
        // need no allocation.
        EXPECT_GE (row.segments.capacity(), 16u);
        EXPECT_EQ (row.segmentCursor, 0);
        EXPECT_EQ (row.appended, 0.0f);
        // The tag set to 77 above has to fall back to -1, not to 0, which is a valid position.
        EXPECT_EQ (row.expectedTag, -1);
        EXPECT_EQ (row.blockCounter, 0);
    }

    // A capacity below 1 reserves one block.
    LoudnessProcessingRows<float> blockOnly;
    blockOnly.configure (1, 48, 0);
    EXPECT_GE (blockOnly.getRow (0).samples.capacity(), 48u);

    LoudnessProcessingRows<float> large;
    large.configure (1, 64, 1000);
    // A capacity above the block length is reserved in full, here 1000 samples for a block of 64.
    EXPECT_GE (large.getRow (0).samples.capacity(), 1000u);
}

TEST (LoudnessProcessingRowsTest, ProcessRowCopiesScalesOrFillsZeros)
{
    // Values whose products round: a gain of 1 must not touch them at all.
    const std::vector<float> source { 0.1f, -0.7f, 1.0e-38f, 3.3f };

    LoudnessProcessingRows<float> rows;
    rows.configure (1, 64, 64);

    // The return value is the running total appended to the row, not the count of this call: 4,
    // then 8, then 10.
    EXPECT_EQ (rows.processRow (0, source.data(), 100, 4, 1.0f), 4.0f);
    EXPECT_EQ (rows.processRow (0, source.data(), 104, 4, 0.5f), 8.0f);
    // A null source appends zeros but keeps its position, so these two samples extend the run at
    // 100 instead of becoming silence at -1.
    EXPECT_EQ (rows.processRow (0, nullptr, 108, 2, 0.5f), 10.0f);

    const auto& samples = rows.getRow (0).samples;
    ASSERT_EQ (samples.size(), 10u);

    for (std::size_t i = 0; i < 4; ++i)
    {
        // Comparing the bytes proves an untouched copy. 1.0e-38f lies below the smallest normal
        // float, so even a flush to zero would be noticed.
        EXPECT_EQ (std::memcmp (&samples[i], &source[i], sizeof (float)), 0) << i;
        EXPECT_EQ (samples[4 + i], source[i] * 0.5f) << i;
    }

    EXPECT_EQ (samples[8], 0.0f);
    EXPECT_EQ (samples[9], 0.0f);
    // Three contiguous calls are one run.
    EXPECT_EQ (pending (rows.getRow (0)), (std::vector<std::pair<std::int64_t, std::int32_t>> { { 100, 10 } }));
}

TEST (LoudnessProcessingRowsTest, RunsMergeOnlyWhatContinues)
{
    using Runs = std::vector<std::pair<std::int64_t, std::int32_t>>;

    // One call on the row: atFront selects addSegment at the reading end, otherwise appendRun adds
    // at the back. Runs merge when one ends where the next starts, as 990 + 10 = 1000 does in the
    // front case.
    struct Step
    {
        std::int64_t position;
        int length;
        bool atFront;
    };

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        Runs expected;
    };

    // clang-format off
    const Case cases[] = {
        { "joined positions merge",           { { 1000, 512, false }, { 1512, 512, false } }, { { 1000, 1024 } } },
        { "a gap starts a new run",           { { 1000, 512, false }, { 2000, 512, false } }, { { 1000, 512 }, { 2000, 512 } } },
        { "silence merges with silence",      { { -1, 256, false }, { -1, 256, false } },     { { -1, 512 } } },
        { "silence after a run is its own",   { { 1000, 10, false }, { -1, 5, false } },      { { 1000, 10 }, { -1, 5 } } },
        { "a run after silence is its own",   { { -1, 5, false }, { 4, 10, false } },         { { -1, 5 }, { 4, 10 } } },
        // A run ending at -1 is no silence and does not swallow it.
        { "negative positions stay apart",    { { -11, 10, false }, { -1, 5, false } },       { { -11, 10 }, { -1, 5 } } },
        { "at front ahead of pending runs",   { { 1000, 10, false }, { 50, 5, true } },       { { 50, 5 }, { 1000, 10 } } },
        { "at front joining the next run",    { { 1000, 10, false }, { 990, 10, true } },     { { 990, 20 } } },
        { "at front silence joins silence",   { { -1, 10, false }, { -1, 3, true } },         { { -1, 13 } } },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        // New rows for each case, so no run of the previous case can merge with the first step.
        LoudnessProcessingRows<float> rows;
        rows.configure (1, 64, 64);

        for (const auto& s : c.steps)
        {
            if (s.atFront)
                rows.addSegment (0, s.position, s.length, true);
            else
                rows.appendRun (0, s.position, s.length);
        }

        EXPECT_EQ (pending (rows.getRow (0)), c.expected) << c.name;
    }
}

// A consumed run must not take part in merging, or a new run could be joined to samples that are
// already gone.
TEST (LoudnessProcessingRowsTest, ConsumedSegmentsRestartTheList)
{
    using Runs = std::vector<std::pair<std::int64_t, std::int32_t>>;

    struct Case
    {
        const char* name;
        std::int64_t tag;
        bool atFront;
    };

    // The next tag continues the consumed runs, jumps, or is silence: either way the fully
    // consumed list starts over with it alone, at the back or at the front.
    const Case cases[] = { { "continuing", 72, false }, { "jumping", 9000, false }, { "silence", -1, false },
                           { "at front", 9000, true }, { "silence at front", -1, true } };

    for (const auto& c : cases)
    {
        LoudnessProcessingRows<float> rows;
        rows.configure (1, 64, 256);
        // The leading silence is exactly one block long, so the first advance consumes this run
        // whole and ends on a run boundary.
        rows.addItem (0, 64);
        rows.processRow (0, nullptr, 5000, 64, 1.0f);
        rows.addItem (0, 8);

        // Consuming a whole first run compacts the list (half of it passed).
        EXPECT_EQ (rows.advance (0), 0) << c.name;
        EXPECT_EQ (pending (rows.getRow (0)), (Runs { { 5000, 64 }, { -1, 8 } })) << c.name;

        // 72 is all that is left, 64 positioned samples and 8 of silence, so the list has to come
        // out empty and not merely have its cursor at the end.
        rows.advanceBy (0, 72);
        EXPECT_TRUE (rows.getRow (0).segments.empty()) << c.name;

        // Both ways of adding have to cope with an empty list, where there is no neighbour to
        // compare with.
        if (c.atFront)
            rows.addSegment (0, c.tag, 3, true);
        else
            rows.appendRun (0, c.tag, 3);

        EXPECT_EQ (pending (rows.getRow (0)), (Runs { { c.tag, 3 } })) << c.name;
    }
}

// The first run covers 1000 to 1099. One block of 64 moves its start to 1064 and leaves 36; the
// next 46 samples take those 36 and 10 of the 20 silent ones.
TEST (LoudnessProcessingRowsTest, AdvanceShortensAPartlyConsumedSegment)
{
    LoudnessProcessingRows<float> rows;
    rows.configure (1, 64, 256);
    rows.processRow (0, nullptr, 1000, 100, 1.0f);
    rows.addItem (0, 20);

    EXPECT_EQ (rows.advance (0), 0);
    EXPECT_EQ (pending (rows.getRow (0)), (std::vector<std::pair<std::int64_t, std::int32_t>> { { 1064, 36 }, { -1, 20 } }));

    // Silence shortens without a position.
    rows.advanceBy (0, 46);
    EXPECT_EQ (pending (rows.getRow (0)), (std::vector<std::pair<std::int64_t, std::int32_t>> { { -1, 10 } }));
}

TEST (LoudnessProcessingRowsTest, AddItemReturnsTheNewSilenceToWrite)
{
    LoudnessProcessingRows<float> rows;
    rows.configure (1, 64, 64);
    rows.addItem (0, 4);

    // The pointer addresses the three new samples, not the start of the row. It points into a
    // vector, so write through it before anything else grows the row.
    auto* item = rows.addItem (0, 3);
    item[0] = 1.0f;
    item[2] = 3.0f;

    const auto& row = rows.getRow (0);
    EXPECT_EQ (row.samples, (std::vector<float> { 0, 0, 0, 0, 1, 0, 3 }));
    EXPECT_EQ (row.appended, 7.0f);
    // Writing values into the item does not change its run: the samples still count as silence at
    // -1 and merge with the four before them.
    EXPECT_EQ (pending (row), (std::vector<std::pair<std::int64_t, std::int32_t>> { { -1, 7 } }));
}

TYPED_TEST (LoudnessProcessingRowsTypedTest, AdvanceCompactsSamplesOnlyPastHalf)
{
    struct Case
    {
        int advance;
        std::int64_t readOffset;
        std::size_t held;
    };

    // 100 samples 0..99: half or more read moves the rest down; all read empties the row.
    const Case cases[] = { { 40, 40, 100 }, { 49, 49, 100 }, { 50, 0, 50 }, { 99, 0, 1 }, { 100, 0, 0 }, { 150, 0, 0 } };

    for (const auto& c : cases)
    {
        std::vector<TypeParam> data (100);

        // Each value equals its index, so the first unread sample has to equal the number of
        // samples advanced.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<TypeParam> (i);

        LoudnessProcessingRows<TypeParam> rows;
        rows.configure (1, 64, 128);
        rows.processRow (0, data.data(), 0, 100, 1.0f);
        // Advancing by 150 asks for more than the 100 samples held; it stops at the end and leaves
        // an empty row.
        rows.advanceBy (0, c.advance);

        const auto& row = rows.getRow (0);
        EXPECT_EQ (row.readOffset, c.readOffset) << c.advance;
        ASSERT_EQ (row.samples.size(), c.held) << c.advance;

        // An emptied row has no sample at readOffset to look at.
        if (c.held > 0)
        {
            EXPECT_EQ (row.samples[static_cast<std::size_t> (row.readOffset)], TypeParam (c.advance)) << c.advance;
        }
    }
}

TYPED_TEST (LoudnessProcessingRowsTypedTest, AdvanceByZeroAdvancesOneBlock)
{
    LoudnessProcessingRows<TypeParam> rows;
    rows.configure (1, 64, 256);
    // A null source still records positions from 0, which lets the run's start be checked after
    // the advances.
    rows.processRow (0, nullptr, 0, 200, 1.0f);

    rows.advanceBy (0, 0);
    EXPECT_EQ (rows.getUnreadCount (0), 136);
    rows.advance (0);
    EXPECT_EQ (rows.getUnreadCount (0), 72);
    // Two blocks of 64 put the first unread sample at position 128, although the samples
    // themselves have been moved down by then.
    EXPECT_EQ (rows.getRow (0).segments[static_cast<std::size_t> (rows.getRow (0).segmentCursor)].position, 128);

    // Negative counts consume nothing.
    rows.advanceBy (0, -5);
    EXPECT_EQ (rows.getUnreadCount (0), 72);
}

TYPED_TEST (LoudnessProcessingRowsTypedTest, InsertAtReadOffsetIsReadFirst)
{
    std::vector<TypeParam> data (100);

    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<TypeParam> (i);

    LoudnessProcessingRows<TypeParam> rows;
    rows.configure (1, 64, 128);
    rows.processRow (0, data.data(), 0, 100, 1.0f);
    // Ten of 100 is less than half, so nothing is compacted and the reading position stays at 10,
    // distinct from the start of the storage.
    rows.advanceBy (0, 10);

    const TypeParam front[] = { -1, -2, -3 };
    // The three samples go in at index 10, ahead of the 90 unread ones, and are scaled by 2. They
    // count as appended although they are not at the end, hence 103.
    EXPECT_EQ (rows.insertSamples (0, front, 500, 3, true, 0, 2.0f), TypeParam (103));

    const auto& row = rows.getRow (0);
    ASSERT_EQ (row.readOffset, 10);
    EXPECT_EQ (row.samples[10], TypeParam (-2));
    EXPECT_EQ (row.samples[12], TypeParam (-6));
    EXPECT_EQ (row.samples[13], TypeParam (10));
    EXPECT_EQ (rows.getUnreadCount (0), 93);
    EXPECT_EQ (row.segments[static_cast<std::size_t> (row.segmentCursor)].position, 500);

    // A null source inserts the fill value; appended grows by the count every time.
    EXPECT_EQ (rows.insertSamples (0, nullptr, -1, 3, false, TypeParam (0.25), 1.0f), TypeParam (106));
    EXPECT_EQ (std::vector<TypeParam> (row.samples.end() - 3, row.samples.end()), std::vector<TypeParam> (3, TypeParam (0.25)));

    // A NaN gain scales like any other gain that is not 1.
    rows.insertSamples (0, front, 0, 1, false, 0, std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (std::isnan (row.samples.back()));
}

// The silence added first is the delay: each pull returns the block pushed one call earlier, and
// the first pull returns that silence.
TYPED_TEST (LoudnessProcessingRowsTypedTest, PushPullReadsOldestBlock)
{
    LoudnessProcessingRows<TypeParam> rows;
    rows.configure (1, 4, 16);
    rows.addItem (0, 4); // a delay of one block

    const TypeParam first[] = { 1, 2, 3, 4 };
    const TypeParam second[] = { 5, 6, 7, 8 };
    // Filled with nines so that the zeros of the first pull must really have been written.
    TypeParam out[4] = { 9, 9, 9, 9 };

    rows.pushPull (0, first, out, 4);
    EXPECT_EQ (std::vector<TypeParam> (out, out + 4), (std::vector<TypeParam> { 0, 0, 0, 0 }));

    rows.pushPull (0, second, out, 4);
    EXPECT_EQ (std::vector<TypeParam> (out, out + 4), (std::vector<TypeParam> { 1, 2, 3, 4 }));
    // The 4 samples of initial silence and the two pushed blocks of 4 make 12.
    EXPECT_EQ (rows.getRow (0).appended, TypeParam (12));

    // Count 0 pulls a block without pushing.
    rows.pushPull (0, nullptr, out, 0);
    EXPECT_EQ (std::vector<TypeParam> (out, out + 4), (std::vector<TypeParam> { 5, 6, 7, 8 }));
    EXPECT_EQ (rows.getUnreadCount (0), 0);

    // Too few unread samples leave the destination alone.
    out[0] = 42;
    rows.pushPull (0, nullptr, out, 0);
    EXPECT_EQ (out[0], TypeParam (42));
}

// The seed is fixed and std::mt19937 is specified to give the same numbers everywhere, so a
// reported step can be reproduced.
TYPED_TEST (LoudnessProcessingRowsTypedTest, SegmentsDescribeUnreadSamplesThroughUnevenOperations)
{
    // Every operation on uneven lengths, checked against a plain list of (value, position) for
    // the unread samples.
    std::mt19937 random (7);
    // A block of 37 is no multiple of the usual sizes, and counts of 0 to 52 fall on both sides of
    // it.
    LoudnessProcessingRows<TypeParam> rows;
    rows.configure (1, 37, 4096);

    // Both lists hold only unread samples, the oldest first, and must be changed together.
    std::vector<TypeParam> model;
    std::vector<std::int64_t> modelPositions;
    std::int64_t nextPosition = 0;
    // Every stream sample gets its own whole number, at most 600 * 52 = 31200 in all, which float
    // holds exactly. The fill value 0.5 can therefore not be mistaken for one.
    TypeParam nextValue = 1;

    for (int step = 0; step < 600; ++step)
    {
        const auto count = static_cast<int> (random() % 53);
        std::vector<TypeParam> source (static_cast<std::size_t> (count));

        for (auto& s : source)
            s = nextValue++;

        // Sometimes the stream continues, sometimes it jumps.
        const auto position = random() % 3 == 0 ? nextPosition + 1000 : nextPosition;
        std::vector<std::int64_t> positions;

        for (int i = 0; i < count; ++i)
            positions.push_back (position + i);

        switch (random() % 6)
        {
            case 0:
                rows.processRow (0, source.data(), position, count, 1.0f);
                model.insert (model.end(), source.begin(), source.end());
                modelPositions.insert (modelPositions.end(), positions.begin(), positions.end());
                // Only processRow moves the stream on, and it does so from the position actually
                // used, so a jump lasts. Front insertions borrow a position without advancing it.
                nextPosition = position + count;
                break;
            case 1:
            {
                auto* item = rows.addItem (0, count);
                std::copy (source.begin(), source.end(), item);
                model.insert (model.end(), source.begin(), source.end());
                // The values come from the source, but the positions stay -1 because addItem
                // recorded silence.
                modelPositions.insert (modelPositions.end(), static_cast<std::size_t> (count), -1);
                break;
            }
            case 2:
                rows.insertSamples (0, source.data(), position, count, true, 0, 1.0f);
                model.insert (model.begin(), source.begin(), source.end());
                modelPositions.insert (modelPositions.begin(), positions.begin(), positions.end());
                break;
            case 3:
                rows.insertSamples (0, nullptr, -1, count, false, TypeParam (0.5), 1.0f);
                model.insert (model.end(), static_cast<std::size_t> (count), TypeParam (0.5));
                modelPositions.insert (modelPositions.end(), static_cast<std::size_t> (count), -1);
                break;
            default:
            {
                // A count of 0 stands for one block, 37 samples, and no more can be consumed than
                // the row holds.
                const auto consumed = std::min (model.size(), static_cast<std::size_t> (count == 0 ? 37 : count));
                rows.advanceBy (0, count);
                model.erase (model.begin(), model.begin() + static_cast<std::ptrdiff_t> (consumed));
                modelPositions.erase (modelPositions.begin(), modelPositions.begin() + static_cast<std::ptrdiff_t> (consumed));
                break;
            }
        }

        const auto& row = rows.getRow (0);
        // The total is checked first, so a wrong run length is reported as a number before whole
        // lists are compared.
        std::int64_t runTotal = 0;

        for (auto i = static_cast<std::size_t> (row.segmentCursor); i < row.segments.size(); ++i)
            runTotal += row.segments[i].length;

        ASSERT_EQ (runTotal, rows.getUnreadCount (0)) << "step " << step;
        ASSERT_EQ (unreadSamples<TypeParam> (row), model) << "step " << step;
        ASSERT_EQ (expandSegments<TypeParam> (row), modelPositions) << "step " << step;
        // Fails if read samples pile up past half of the storage; the extra 1 allows for halving
        // an odd size. With 99 samples held an offset of 50 passes (100 <= 100) and 51 fails.
        ASSERT_LE (row.readOffset * 2, static_cast<std::int64_t> (row.samples.size()) + 1) << "step " << step;
    }
}
