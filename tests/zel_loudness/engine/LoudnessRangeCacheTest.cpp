/*
 * Checks the low and high that a LoudnessRangeCache holds for each row and measurement type: what
 * reads return, what the two resizes keep and fill, and which slots a setter touches. The writing
 * tests share one scheme: distinctCache fills a cache, contents copies it into plain Rows, the
 * test edits that copy by hand as the operation should, runs the operation, and expectSame
 * compares every slot. A write that strays into a neighbouring row or type therefore fails as well
 * as one that is lost.
 */
#include "engine/LoudnessRangeCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Rows = std::vector<LoudnessRangeCache::Row>;

// Every (row, type) gets its own low and high, so that a write to the wrong slot shows.
LoudnessRangeCache distinctCache (int rows)
{
    LoudnessRangeCache cache;
    // The rows must exist before the writes, since setters do not create rows.
    cache.resize (rows);

    for (int row = 0; row < rows; ++row)
        for (auto type : measurementTypeOrder)
        {
            // Type 3 in row 2 is given -59 here and -15 as its high. A linked type is written to
            // every row by each call, so the last row's values remain in all of them: with three
            // rows, -62 + type and -18 + type.
            cache.setMinFrom (type, row, -60.0f + static_cast<float> (type) - static_cast<float> (row));
            cache.setMaxFrom (type, row, -20.0f + static_cast<float> (type) + static_cast<float> (row));
        }

    return cache;
}

// Takes the snapshot through getMin and getMax only, so it sees what a caller of the cache sees.
// The inner index is the value of the type, not its position in measurementTypeOrder.
Rows contents (const LoudnessRangeCache& cache)
{
    Rows rows (static_cast<std::size_t> (cache.getNumRows()));

    for (int row = 0; row < cache.getNumRows(); ++row)
        for (auto type : measurementTypeOrder)
            rows[static_cast<std::size_t> (row)][static_cast<std::size_t> (type)]
                = { cache.getMin (type, row), cache.getMax (type, row) };

    return rows;
}

void expectSame (const Rows& actual, const Rows& expected, const std::string& where)
{
    // A size mismatch returns from this helper before the loops index expected with the bounds of
    // actual. Only the helper ends; the calling test goes on.
    ASSERT_EQ (actual.size(), expected.size()) << where;

    for (std::size_t row = 0; row < actual.size(); ++row)
        for (std::size_t type = 0; type < actual[row].size(); ++type)
        {
            // The comparison is exact, because the ranges are stored and read back without
            // arithmetic.
            EXPECT_EQ (actual[row][type].low, expected[row][type].low) << where << ": row " << row << ", type " << type;
            EXPECT_EQ (actual[row][type].high, expected[row][type].high) << where << ": row " << row << ", type " << type;
        }
}
} // namespace

//==================================================================================================
TEST (LoudnessRangeCache, ReadsFallBackToTheMeterRangeWhereThereIsNoRow)
{
    LoudnessRangeCache cache;
    cache.resize (2);
    cache.setMinFrom (LOUDNESS_TYPE_SHORT_TERM, 0, -30.0f);
    cache.setMaxFrom (LOUDNESS_TYPE_SHORT_TERM, 0, -10.0f);
    cache.setMinFrom (LOUDNESS_TYPE_SHORT_TERM, 1, -25.0f);
    cache.setMaxFrom (LOUDNESS_TYPE_SHORT_TERM, 1, -5.0f);
    // Never resized, so each read of it has to answer with the default range.
    const LoudnessRangeCache empty;

    const struct Case
    {
        const char* name;
        // The table refers to the two caches above instead of copying them, so they must be
        // declared first and outlive it.
        const LoudnessRangeCache& cache;
        int type;
        int row;
        float min;
        float max;
    } cases[] = {
        { "no rows, row 0", empty, LOUDNESS_TYPE_SHORT_TERM, 0, -70.0f, 0.0f },
        { "no rows, row -1", empty, LOUDNESS_TYPE_SHORT_TERM, -1, -70.0f, 0.0f },
        { "row 0", cache, LOUDNESS_TYPE_SHORT_TERM, 0, -30.0f, -10.0f },
        { "row 1", cache, LOUDNESS_TYPE_SHORT_TERM, 1, -25.0f, -5.0f },
        { "row -1: over all rows", cache, LOUDNESS_TYPE_SHORT_TERM, -1, -30.0f, -5.0f },
        { "row at the row count", cache, LOUDNESS_TYPE_SHORT_TERM, 2, -70.0f, 0.0f },
        { "row beyond the row count", cache, LOUDNESS_TYPE_SHORT_TERM, 7, -70.0f, 0.0f },
        { "row below -1", cache, LOUDNESS_TYPE_SHORT_TERM, -2, -70.0f, 0.0f },
        { "a type never written", cache, LOUDNESS_TYPE_PEAK, 1, -70.0f, 0.0f },
        { "type 12", cache, LOUDNESS_TYPE_COUNT, 0, -70.0f, 0.0f },
        { "type 13", cache, LOUDNESS_TYPE_AUTO, -1, -70.0f, 0.0f },
        { "negative type", cache, -1, 0, -70.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.cache.getMin (c.type, c.row), c.min) << c.name;
        EXPECT_EQ (c.cache.getMax (c.type, c.row), c.max) << c.name;
    }

    // These give the same extremes as a read of row -1: the lower of -30 and -25, and the higher
    // of -10 and -5.
    EXPECT_EQ (cache.minOf (LOUDNESS_TYPE_SHORT_TERM), -30.0f);
    EXPECT_EQ (cache.maxOf (LOUDNESS_TYPE_SHORT_TERM), -5.0f);
    EXPECT_EQ (empty.minOf (LOUDNESS_TYPE_SHORT_TERM), -70.0f);
    EXPECT_EQ (empty.maxOf (LOUDNESS_TYPE_SHORT_TERM), 0.0f);
}

// The extremes over the rows also hold when they lie outside the default range.
TEST (LoudnessRangeCache, MinOfAndMaxOfAreNotBoundByTheDefaultRange)
{
    LoudnessRangeCache cache;
    cache.resize (3);
    // The lows become -10, -10, -12 and the highs -40, -35, -40. A search that started from the
    // default range would return -70 and 0 instead of -12 and -35. The low also lies above the
    // high here, and the setters store both as given.
    cache.setMin (LOUDNESS_TYPE_RMS, -10.0f);
    cache.setMax (LOUDNESS_TYPE_RMS, -40.0f);
    cache.setMinFrom (LOUDNESS_TYPE_RMS, 2, -12.0f);
    cache.setMaxFrom (LOUDNESS_TYPE_RMS, 1, -35.0f);

    EXPECT_EQ (cache.minOf (LOUDNESS_TYPE_RMS), -12.0f);
    EXPECT_EQ (cache.maxOf (LOUDNESS_TYPE_RMS), -35.0f);
}

// Both resizes keep the leading rows and drop the surplus; they differ in what a new row holds:
// the full meter range, or a copy of the first row (the full range when there is none).
TEST (LoudnessRangeCache, ResizeKeepsRowsAndFillsNewOnesByItsRule)
{
    const struct Case
    {
        const char* name;
        // A member pointer lets both resizes run through the same steps, so that only the fill
        // rule differs between the cases.
        void (LoudnessRangeCache::*resize) (int);
        bool repeatsFirstRow;
    } cases[] = {
        { "resize", &LoudnessRangeCache::resize, false },
        { "resizeRepeatingFirstRow", &LoudnessRangeCache::resizeRepeatingFirstRow, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto cache = distinctCache (3);
        auto expected = contents (cache);

        (cache.*c.resize) (2);
        // Going from three rows to two drops row 2 and leaves rows 0 and 1 as they were.
        expected.pop_back();
        expectSame (contents (cache), expected, "shrunk");

        (cache.*c.resize) (5);
        // The first row is copied by value before expected grows, because growing the vector may
        // move its elements. Rows 2 to 4 are the new ones; the values row 2 held before the
        // shrinking must not come back.
        const auto newRow = c.repeatsFirstRow ? expected.front() : LoudnessRangeCache::Row {};
        expected.resize (5, newRow);
        expectSame (contents (cache), expected, "grown");

        LoudnessRangeCache empty;
        (empty.*c.resize) (2);
        expectSame (contents (empty), Rows (2), "without a first row: the default range");

        (cache.*c.resize) (-1);
        // A negative count is taken as no rows at all.
        EXPECT_FALSE (cache.hasRows());
    }

    // The default range is the full meter range.
    EXPECT_EQ (LoudnessRangeCache::Row {}[LOUDNESS_TYPE_MOMENTARY].low, -70.0f);
    EXPECT_EQ (LoudnessRangeCache::Row {}[LOUDNESS_TYPE_MOMENTARY].high, 0.0f);
}

//==================================================================================================
TEST (LoudnessRangeCache, EveryRowSettersWriteTheSelectedTypesInAllRows)
{
    const struct Case
    {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers and the table
        // needs no std::function.
        void (*write) (LoudnessRangeCache&);
        int type; // LOUDNESS_TYPE_AUTO: every type
        bool low;
        float value;
    } cases[] = {
        { "setMin one type", [] (LoudnessRangeCache& c) { c.setMin (LOUDNESS_TYPE_TRUE_PEAK, -1.5f); },
          LOUDNESS_TYPE_TRUE_PEAK, true, -1.5f },
        { "setMax one linked type", [] (LoudnessRangeCache& c) { c.setMax (LOUDNESS_TYPE_INTEGRATED_LINKED, -9.0f); },
          LOUDNESS_TYPE_INTEGRATED_LINKED, false, -9.0f },
        { "setMin every type", [] (LoudnessRangeCache& c) { c.setMin (LOUDNESS_TYPE_AUTO, -44.0f); },
          LOUDNESS_TYPE_AUTO, true, -44.0f },
        { "fillMin", [] (LoudnessRangeCache& c) { c.fillMin (-33.0f); }, LOUDNESS_TYPE_AUTO, true, -33.0f },
        { "fillMax", [] (LoudnessRangeCache& c) { c.fillMax (3.0f); }, LOUDNESS_TYPE_AUTO, false, 3.0f },
        { "setMin of type 12 writes nothing", [] (LoudnessRangeCache& c) { c.setMin (LOUDNESS_TYPE_COUNT, 9.0f); },
          LOUDNESS_TYPE_COUNT, true, 9.0f },
    };

    for (const auto& c : cases)
    {
        auto cache = distinctCache (2);
        auto expected = contents (cache);

        // The same write is done on the snapshot by hand. Type 12 equals no type in the loop, so
        // the last case edits nothing and its write must leave the cache unchanged. The 3.0 of
        // fillMax is expected back as it is, which shows that values above the meter range are not
        // clamped.
        for (auto& row : expected)
            for (auto type : measurementTypeOrder)
                if (c.type == LOUDNESS_TYPE_AUTO || c.type == type)
                    (c.low ? row[type].low : row[type].high) = c.value;

        c.write (cache);
        expectSame (contents (cache), expected, c.name);
    }
}

// A row setter writes one channel's range; linked types, which share one range, change in every
// row all the same.
TEST (LoudnessRangeCache, RowSettersWriteOneRowExceptForLinkedTypes)
{
    const struct Case
    {
        const char* name;
        int type;
        int row;
        bool low;
        std::vector<int> typesWritten;
        std::vector<int> rowsWritten; // for per-channel types; linked types go to every row
    } cases[] = {
        { "Momentary, row 1", LOUDNESS_TYPE_MOMENTARY, 1, true, { LOUDNESS_TYPE_MOMENTARY }, { 1 } },
        { "Momentary (Linked), row 1", LOUDNESS_TYPE_MOMENTARY_LINKED, 1, true, { LOUDNESS_TYPE_MOMENTARY_LINKED }, { 1 } },
        { "Integrated (Linked) max, row 0", LOUDNESS_TYPE_INTEGRATED_LINKED, 0, false,
          { LOUDNESS_TYPE_INTEGRATED_LINKED }, { 0 } },
        { "Peak max, row -1", LOUDNESS_TYPE_PEAK, -1, false, { LOUDNESS_TYPE_PEAK }, { 0, 1, 2 } },
        { "every type, row -1", LOUDNESS_TYPE_AUTO, -1, true, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, { 0, 1, 2 } },
        { "every type max, row 2", LOUDNESS_TYPE_AUTO, 2, false, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }, { 2 } },
    };

    for (const auto& c : cases)
    {
        auto cache = distinctCache (3);
        auto expected = contents (cache);

        for (auto type : c.typesWritten)
        {
            // The expectation works out for itself which types are linked. In the case "every type
            // max, row 2" an unlinked type changes in row 2 only, while a linked one changes in
            // rows 0, 1 and 2.
            const auto linked = (type >= LOUDNESS_TYPE_MOMENTARY_LINKED && type <= LOUDNESS_TYPE_PEAK_LINKED)
                                || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
            const auto rows = linked ? std::vector<int> { 0, 1, 2 } : c.rowsWritten;

            for (auto row : rows)
            {
                auto& range = expected[static_cast<std::size_t> (row)][static_cast<std::size_t> (type)];
                (c.low ? range.low : range.high) = -20.0f;
            }
        }

        // The setter returns the value it was given, also when it wrote to several rows or types.
        const auto returned = c.low ? cache.setMinFrom (c.type, c.row, -20.0f) : cache.setMaxFrom (c.type, c.row, -20.0f);
        EXPECT_EQ (returned, -20.0f) << c.name;
        expectSame (contents (cache), expected, c.name);
    }
}

// Without rows there is no slot to write: the setters still return their value, no row appears,
// and later reads give the default range rather than -20.
TEST (LoudnessRangeCache, SettersLeaveAnEmptyCacheEmpty)
{
    LoudnessRangeCache cache;
    EXPECT_EQ (cache.setMinFrom (LOUDNESS_TYPE_AUTO, -1, -20.0f), -20.0f);
    EXPECT_EQ (cache.setMaxFrom (LOUDNESS_TYPE_MOMENTARY_LINKED, -1, -20.0f), -20.0f);
    cache.setMin (LOUDNESS_TYPE_AUTO, -20.0f);
    cache.fillMax (-20.0f);

    EXPECT_EQ (cache.getNumRows(), 0);
    EXPECT_EQ (cache.minOf (LOUDNESS_TYPE_MOMENTARY), -70.0f);
    EXPECT_EQ (cache.maxOf (LOUDNESS_TYPE_MOMENTARY_LINKED), 0.0f);
}
