/*
 * Checks how a histogram's bins become drawn columns. resample spreads the counts of a level range
 * over columns, sharedPeak takes one scale from several histograms, and layout turns the column
 * values into bar edges on that scale, so the calls have to come in this order. Hover texts and
 * the lighter colours of snapshots and companion traces are tested as well.
 */
#include "gui/visualization/LoudnessHistogramColumns.h"
#include "gui/visualization/LoudnessHistoryColumns.h"

#include "dsp/MeasurementType.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using Columns = LoudnessHistogramColumns;

// Bin 0 starts at -70 dB and there are 100 bins per dB, so a level lies in bin (level + 70) * 100:
// -40 dB is bin 3000.
const Columns::Binning binning { -70.0f, 100.0f, 9002 };

// Adds 3000 random amounts of 0 to 50 to bins 0 to 9000. A bin can be hit several times or not at
// all, and the last one, 9001, stays empty.
std::vector<std::int32_t> randomCounts (unsigned seed)
{
    std::vector<std::int32_t> counts (9002, 0);
    std::mt19937 random (seed);
    std::uniform_int_distribution<int> bin (0, 9000), count (0, 50);
    for (int i = 0; i < 3000; ++i)
        counts[static_cast<std::size_t> (bin (random))] += count (random);
    return counts;
}
} // namespace

TEST (LoudnessHistogramColumns, ColumnValuesTimesBinsPerColumnAddUpToTheShownCounts)
{
    const auto counts = randomCounts (3);

    struct Case
    {
        float lo, hi, extent, bucket;
    };

    // Spans that do and do not divide evenly into columns, so that bins split between columns.
    const Case cases[] = { { -40.0f, -10.0f, 300.0f, 3.0f }, { -33.33f, -7.77f, 257.0f, 2.0f },
                           { -60.0f, 10.0f, 1000.0f, 1.0f }, { -20.0f, -19.5f, 400.0f, 7.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.lo << " .. " << c.hi);
        Columns columns;
        ASSERT_TRUE (columns.resample (counts.data(), binning, { c.lo, c.hi }, c.extent, c.bucket));
        // A bucket that fits only partly still gets a column: 400 / 7 = 57.1 gives 58. That case
        // has more columns than its 51 bins, so a single bin is shared between columns.
        EXPECT_EQ (static_cast<int> (std::ceil (c.extent / c.bucket)), columns.getColumnCount());

        double sum = 0.0;
        for (const auto v : columns.getValues())
            sum += static_cast<double> (v) * columns.getSpan();

        // Both end bins count in full: -40 to -10 dB covers bins 3000 to 6000, which is 3001 bins
        // and not 3000.
        const auto b0 = static_cast<int> (std::trunc ((c.lo + 70.0f) * 100.0f));
        const auto b1 = static_cast<int> (std::trunc ((c.hi + 70.0f) * 100.0f));
        double expected = 0.0;
        for (int b = b0; b <= b1; ++b)
            expected += counts[static_cast<std::size_t> (b)];

        // The tolerance is a thousandth of the total, since the float column values carry rounding
        // errors; the lower limit of 1 keeps it above zero for an empty range.
        EXPECT_NEAR (expected, sum, 1.0e-3 * std::max (1.0, expected));
    }
}

TEST (LoudnessHistogramColumns, PanesShareOneScaleAndEmptyNeighboursGetZeroHeightPairs)
{
    std::vector<std::int32_t> tall (9002, 0), low (9002, 0);
    tall[3000] = 100; // -40 dB
    low[3000] = 20;

    Columns a, b;
    // -50 to -30 dB is bins 2000 to 4000, so 2001 columns hold one bin each and the column values
    // stay close to the raw counts.
    ASSERT_TRUE (a.resample (tall.data(), binning, { -50.0f, -30.0f }, 2001.0f, 1.0f));
    ASSERT_TRUE (b.resample (low.data(), binning, { -50.0f, -30.0f }, 2001.0f, 1.0f));
    const auto peakAll = Columns::sharedPeak ({ &a, &b });
    EXPECT_FLOAT_EQ (1.1f * a.getPeak(), peakAll) << "the taller histogram sets the scale";

    struct Case
    {
        int channelType;
        float edgeUpper, edgeLower;
    };

    // The channel type decides where bars are anchored: 0 grows both ways from the middle, 1 hangs
    // from the top and 2 stands on the bottom. An empty neighbour has both edges on that anchor.
    const Case cases[] = { { 0, 0.5f, 0.5f }, { 1, 1.0f, 1.0f }, { 2, 0.0f, 0.0f } };

    // 2001 columns over 2001 bins: the bin of -40 dB is one column.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.channelType);
        const auto& attributes = b.layout (peakAll, c.channelType, 100.0f);
        // Ends as the last column with a value. It starts at -1, so the assertion below also fails
        // when no column has one.
        int filled = -1;
        for (int j = 0; j < b.getColumnCount(); ++j)
            if (b.getValues()[static_cast<std::size_t> (j)] > 0.0f)
                filled = j;
        ASSERT_GT (filled, 0);
        const auto value = b.getValues()[static_cast<std::size_t> (filled)];
        const auto share = value / peakAll;
        // For a value of 20 and a shared peak of 110 the share is 0.18: type 0 spans 0.41 to 0.59,
        // type 1 starts at 0.82 and type 2 ends at 0.18. The edges 2 and -1 lie outside the pane's
        // 0 to 1.
        const float upper[] = { (1.0f + share) / 2.0f, 2.0f, share };
        const float lower[] = { (1.0f - share) / 2.0f, 1.0f - share, -1.0f };
        // There are four floats per column, with the upper edge at offset 1 and the lower edge at
        // offset 2.
        EXPECT_FLOAT_EQ (upper[c.channelType], attributes[static_cast<std::size_t> (4 * filled + 1)]);
        EXPECT_FLOAT_EQ (lower[c.channelType], attributes[static_cast<std::size_t> (4 * filled + 2)]);

        // The first empty column after the filled ones: its zero-height pair.
        auto edge = filled + 1;
        while (edge < b.getColumnCount() && b.getValues()[static_cast<std::size_t> (edge)] > 0.0f)
            ++edge;
        EXPECT_FLOAT_EQ (c.edgeUpper, attributes[static_cast<std::size_t> (4 * edge + 1)]);
        EXPECT_FLOAT_EQ (c.edgeLower, attributes[static_cast<std::size_t> (4 * edge + 2)]);
        // Further away nothing is drawn.
        EXPECT_FLOAT_EQ (Columns::noBar, attributes[static_cast<std::size_t> (4 * (edge + 2) + 1)]);
    }
}

TEST (LoudnessHistogramColumns, SnapshotWithoutBinsGivesNoColumnsAndNoHoverLine)
{
    Columns columns;
    // Without counts resample reports false and leaves no columns, and asking for the hover line
    // of column 0 must still work.
    EXPECT_FALSE (columns.resample (nullptr, binning, { -40.0f, -10.0f }, 300.0f, 3.0f));
    EXPECT_EQ (0, columns.getColumnCount());
    EXPECT_TRUE (columns.hoverLine (0, "source", "L", LOUDNESS_TYPE_MOMENTARY).isEmpty());

    std::vector<std::int32_t> none (9002, 0);
    EXPECT_FALSE (columns.resample (none.data(), { -70.0f, 100.0f, 0 }, { -40.0f, -10.0f }, 300.0f, 3.0f));

    // Bins that are all zero are still a valid histogram: the columns exist and can be hovered.
    ASSERT_TRUE (columns.resample (none.data(), binning, { -40.0f, -10.0f }, 300.0f, 3.0f));
    // 30 dB over 100 columns is 0.3 dB each. The interval is half open, as the next column starts
    // at -39.70. The linked type in the next check leaves out the channel name.
    EXPECT_EQ (juce::String ("L source: [-40.00 LUFS, -39.70 LUFS)"), columns.hoverLine (0, "source", "L", LOUDNESS_TYPE_MOMENTARY));
    EXPECT_EQ (juce::String ("target: [-40.00 dBTP, -39.70 dBTP)"), columns.hoverLine (0, "target", "L", LOUDNESS_TYPE_TRUE_PEAK_LINKED));
}

TEST (LoudnessHistogramColumns, SnapshotsAndCompanionTracesAreLighterShadesOfTheRole)
{
    const auto role = juce::Colour::fromHSV (0.6f, 0.8f, 0.5f, 1.0f);

    struct Case
    {
        juce::Colour colour;
        float saturation, brightness, alpha;
    };

    // The hue is kept throughout. The flag of snapshotColour changes only the opacity, while
    // barColour returns the role colour itself unless its flag is set.
    const Case cases[] = {
        { Columns::snapshotColour (role, true), 0.64f, 0.65f, 0.65f },
        { Columns::snapshotColour (role, false), 0.64f, 0.65f, 0.8f },
        { LoudnessHistoryColumns::barColour (role, true), 0.52f, 0.6f, 0.95f },
        { LoudnessHistoryColumns::barColour (role, false), 0.8f, 0.5f, 1.0f },
    };

    for (const auto& c : cases)
    {
        // juce::Colour stores 8 bits per component, so values read back are off by small rounding
        // steps.
        EXPECT_NEAR (0.6f, c.colour.getHue(), 0.01f);
        EXPECT_NEAR (c.saturation, c.colour.getSaturation(), 0.01f);
        EXPECT_NEAR (c.brightness, c.colour.getBrightness(), 0.01f);
        EXPECT_NEAR (c.alpha, c.colour.getFloatAlpha(), 0.01f);
    }
}
