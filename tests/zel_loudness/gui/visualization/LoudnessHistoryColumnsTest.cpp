/*
 * Checks how a ring of level values becomes the columns of a scrolling history. A Row describes
 * the ring, Geometry fixes the number of columns and the values per column, and consume takes in
 * what was pushed since the last call, while rebuild starts from the whole ring. Column borders
 * are tied to the total number of values ever pushed, not to the ring's position, so both ways
 * must agree and scrollShift can move the picture smoothly between borders.
 */
#include "gui/visualization/LoudnessHistoryColumns.h"

#include "dsp/MeasurementType.h"
#include "engine/LoudnessHistoryRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace
{
using Columns = LoudnessHistoryColumns;
// Pushed as a level, -infinity means no value: a column made only of these is empty, draws no bar
// and has no hover text.
constexpr float noValue = -std::numeric_limits<float>::infinity();

// The Row points at the ring's own values and carries the push count of this moment, so it is made
// anew after pushes.
Columns::Row rowOf (const LoudnessHistoryRecord& record, int c)
{
    const auto* ring = record.getRing (0);
    return { &ring->values, ring->pushCount, c };
}

// Whether column i covers only values the ring still holds, so that a rebuild sees all of it.
bool coveredByRing (int i, const Columns& columns, const Columns::Geometry& g, std::int64_t pushed, int c)
{
    // Columns are numbered from the first value ever pushed. With 1001 pushed and v = 600 / 102
    // the newest is column 170. A ring of 600 then starts at value 401; column 68 starts at 400
    // and is cut, so column 69, starting at 405.9, is the first one covered.
    const auto last = static_cast<std::int64_t> (std::ceil (static_cast<double> (pushed) / g.v)) - 1;
    const auto column = last - (columns.getColumnCount() - 1 - i);
    return static_cast<double> (column) * g.v >= static_cast<double> (pushed - c);
}
} // namespace

TEST (LoudnessHistoryColumns, GeometryOfThePaneAndBucket)
{
    // 300 / 3 gives 100 columns in the pane, and one more at either side makes 102. That is why
    // the length is 306 and the start is -3: columns can scroll in and out without leaving a gap.
    const auto g = Columns::Geometry::of (0.0f, 300.0f, 3.0f, 600);
    EXPECT_EQ (102, g.columns);
    EXPECT_FLOAT_EQ (3.0f, g.f);
    EXPECT_FLOAT_EQ (306.0f, g.length);
    EXPECT_FLOAT_EQ (3.0f, g.thickness);
    EXPECT_DOUBLE_EQ (600.0 / 102.0, g.v);
    EXPECT_FLOAT_EQ (-3.0f, g.start);

    // Fewer values than pane columns: one value per column.
    const auto few = Columns::Geometry::of (0.0f, 300.0f, 1.0f, 50);
    EXPECT_EQ (50, few.columns);
    EXPECT_DOUBLE_EQ (1.0, few.v);
}

TEST (LoudnessHistoryColumns, IncrementalColumnsEqualARebuildOverRandomPushes)
{
    constexpr int c = 600;

    for (const auto type : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_TRUE_PEAK })
    {
        SCOPED_TRACE (type == LOUDNESS_TYPE_TRUE_PEAK ? "peak" : "mean");
        LoudnessHistoryRecord record;
        record.resize (1, c);
        std::mt19937 random (7);
        std::uniform_real_distribution<float> level (-60.0f, 0.0f);
        std::uniform_int_distribution<int> burst (0, 40);

        Columns incremental;
        const auto g = Columns::Geometry::of (0.0f, 300.0f, 3.0f, c);

        // Bursts of 0 to 40 values average 20 a frame, so the ring wraps many times, and some
        // frames bring nothing new.
        for (int frame = 0; frame < 400; ++frame)
        {
            // Once more than a whole row arrives between two frames.
            for (int n = frame == 200 ? 650 : burst (random); n > 0; --n)
                record.push (0, (n % 17 == 0) ? std::numeric_limits<float>::quiet_NaN() : level (random));

            const auto row = rowOf (record, c);
            incremental.consume (row, g, type);
            Columns full;
            full.rebuild (row, g, type);

            ASSERT_EQ (full.getColumnCount(), incremental.getColumnCount());

            for (int i = 0; i < full.getColumnCount(); ++i)
            {
                // The oldest column may hold values in the incremental columns that the ring has
                // already dropped. The rebuild cannot see those, so such columns are not compared.
                if (coveredByRing (i, full, g, row.pushed, c))
                {
                    // The comparison is exact. NaN is not equal to itself, so this also fails if
                    // one of the pushed NaN values reaches a column.
                    ASSERT_EQ (full.columnValue (i), incremental.columnValue (i)) << "frame " << frame << ", column " << i;
                }
            }
        }
    }
}

TEST (LoudnessHistoryColumns, PeakTypesKeepTheMaximumOthersTheMean)
{
    LoudnessHistoryRecord record;
    record.resize (1, 8);
    for (const auto v : { -10.0f, -30.0f, -20.0f, -40.0f, noValue, noValue, -6.0f, -12.0f })
        record.push (0, v);

    // 8 values over 4 columns: two per column, borders at multiples of 2.
    const auto g = Columns::Geometry::of (0.0f, 2.0f, 1.0f, 8);
    ASSERT_EQ (4, g.columns);

    Columns peak, mean;
    peak.consume (rowOf (record, 8), g, LOUDNESS_TYPE_PEAK);
    mean.consume (rowOf (record, 8), g, LOUDNESS_TYPE_RMS);
    // The pairs are -10 and -30, -20 and -40, two without a value, and -6 and -12. The mean is
    // taken over the dB figures themselves: (-6 - 12) / 2 = -9.
    const float peaks[] = { -10.0f, -20.0f, -std::numeric_limits<float>::infinity(), -6.0f };
    const float means[] = { -20.0f, -30.0f, -std::numeric_limits<float>::infinity(), -9.0f };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (peaks[i], peak.columnValue (i)) << i;
        EXPECT_EQ (means[i], mean.columnValue (i)) << i;
    }

    // Attributes come four to a column, so a[1] belongs to column 0 and a[9] to column 2. The
    // height is the share of the range: -20 within -40 to 0 is 0.5. The hover span below uses the
    // same share, where -9 gives 31 / 40 of 100 = 77.5.
    const auto& a = mean.fillAttributes ({ -40.0f, 0.0f });
    EXPECT_FLOAT_EQ (0.5f, a[1]);
    EXPECT_FLOAT_EQ (Columns::emptyBar, a[9]) << "an empty column draws outside the pane";
    // The type passed here affects only the text, as the means were already built by consume. A
    // linked type leaves out the channel name.
    EXPECT_EQ (juce::String ("L source: -9.00 LUFS"), mean.hoverLine (3, "source", "L", LOUDNESS_TYPE_MOMENTARY));
    EXPECT_EQ (juce::String ("source: -9.00 LUFS"), mean.hoverLine (3, "source", "L", LOUDNESS_TYPE_MOMENTARY_LINKED));
    EXPECT_TRUE (mean.hoverLine (2, "source", "L", LOUDNESS_TYPE_MOMENTARY).isEmpty());

    // Hover: the column's place along time, from the low edge to its level across.
    EXPECT_EQ (juce::Rectangle<float> (g.start + 3.0f * g.thickness + 0.25f, 10.0f, g.thickness, 77.5f),
               mean.hoverSpan (3, g, 0.25f, { -40.0f, 0.0f }, 10.0f, 100.0f));
    EXPECT_TRUE (mean.hoverSpan (2, g, 0.25f, { -40.0f, 0.0f }, 10.0f, 100.0f).isEmpty());
}

TEST (LoudnessHistoryColumns, ColumnsCloseAtBordersInTheAbsoluteCount)
{
    // v = 600 / 102: a pushed value closes a column exactly when the count passes a multiple of v.
    LoudnessHistoryRecord record;
    record.resize (1, 600);
    const auto g = Columns::Geometry::of (0.0f, 300.0f, 3.0f, 600);
    Columns columns;

    // More than the 600 values of the ring, so the loop below runs on a full ring that drops a
    // value with each push.
    for (int i = 0; i < 700; ++i)
        record.push (0, -20.0f);

    columns.consume (rowOf (record, 600), g, LOUDNESS_TYPE_MOMENTARY);

    for (std::int64_t pushed = 701; pushed < 2000; ++pushed)
    {
        record.push (0, -20.0f);
        // Read before consume, since the shift follows what the columns have taken in and not what
        // the record holds.
        const auto shiftBefore = columns.scrollShift (g, 0.0, 0.0);
        columns.consume (rowOf (record, 600), g, LOUDNESS_TYPE_MOMENTARY);
        const auto shiftAfter = columns.scrollShift (g, 0.0, 0.0);
        // With v = 5.88, going from 705 to 706 values raises the rounded-up quotient from 120 to
        // 121 and opens a column; going from 704 to 705 leaves it at 120.
        const auto crossed = std::ceil ((pushed - 1) / g.v) != std::ceil (pushed / g.v);
        // The shift falls back when a column opens and shrinks by a value otherwise.
        if (crossed)
        {
            EXPECT_GT (shiftAfter, shiftBefore) << pushed;
        }
        else
        {
            EXPECT_LT (shiftAfter, shiftBefore) << pushed;
        }
    }

    // Days of running: far beyond 2^24 values the borders still lie on multiples of v.
    LoudnessHistoryRecord late;
    late.resize (1, 600);
    // Raises the push count by almost 2^40 without storing that many values. A float holds whole
    // numbers exactly only up to 2^24, so a count kept in one would lose the position within a
    // column.
    late.countDisplaced (0, (std::int64_t { 1 } << 40) - 3, -20.0f, -20.0f);
    for (int i = 0; i < 600; ++i)
        late.push (0, -20.0f);
    Columns far;
    far.consume (rowOf (late, 600), g, LOUDNESS_TYPE_MOMENTARY);
    const auto s = far.scrollShift (g, 0.0, 0.0);
    // The shift has to stay within one column's thickness, however large the count is.
    EXPECT_GE (s, 0.0f);
    EXPECT_LE (s, g.thickness);
}
