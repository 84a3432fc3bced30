// Degenerate panes, buckets and ranges through every view's column maths: nothing that a bar
// pass reads may become NaN or infinite, and nothing may crash.

#include "gui/visualization/LoudnessAxisLayout.h"
#include "gui/visualization/LoudnessHistogramColumns.h"
#include "gui/visualization/LoudnessHistoryColumns.h"
#include "gui/visualization/LoudnessLaneLayout.h"
#include "gui/visualization/LoudnessLaneRanges.h"
#include "gui/visualization/LoudnessTransferColumns.h"

#include "dsp/MeasurementType.h"
#include "engine/LoudnessHistoryRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
// A quiet NaN passes through arithmetic and makes every ordered comparison false, so a guard
// written as "x < limit" lets it by.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

bool finite (juce::Rectangle<float> r)
{
    return std::isfinite (r.getX()) && std::isfinite (r.getY()) && std::isfinite (r.getWidth()) && std::isfinite (r.getHeight());
}

// Non-fatal expectations report every bad field of a pass at once. A pass without attributes is
// accepted, but its column count must still not be negative.
void expectPassIsFinite (const LoudnessBarPassRecord& pass)
{
    EXPECT_TRUE (finite (pass.quadRect));
    EXPECT_TRUE (finite (pass.paneRect));
    EXPECT_TRUE (finite (pass.clipRect));
    EXPECT_TRUE (std::isfinite (pass.shift));
    EXPECT_TRUE (std::isfinite (pass.alpha));
    EXPECT_GE (pass.columnCount, 0);

    if (pass.attributes != nullptr)
    {
        // Four floats belong to each column, so 150 columns need exactly 600 values.
        EXPECT_EQ (static_cast<std::size_t> (4 * pass.columnCount), pass.attributes->size());
        // The assertion leaves only this helper at the first bad value, so one broken pass does
        // not flood the log and the sweep goes on.
        for (const auto a : *pass.attributes)
            ASSERT_TRUE (std::isfinite (a));
    }
}
} // namespace

// Five sizes, five buckets and four ranges give 100 combinations, each run through the history,
// histogram, transfer, range and lane code with freshly built objects, so no state carries over.
TEST (LoudnessVisualizationSweep, DegeneratePanesBucketsAndRangesKeepThePassesFinite)
{
    const float sizes[] = { 0.0f, 0.5f, 1.0f, 150.0f, 4096.0f };
    const float buckets[] = { 0.0f, -1.0f, notANumber, 1.0f, 64.0f };
    // In order: a zero span to divide by, an infinite span, an inverted infinite one, and an
    // ordinary range as control.
    const LoudnessLevelRange ranges[] = { { 0.0f, 0.0f }, { -inf, inf }, { inf, -inf }, { -40.0f, -10.0f } };

    LoudnessHistoryRecord record;
    record.resize (1, 600);
    // 900 pushes exceed the 600 asked for above. Every seventh value is NaN, the rest run from -30
    // to -11.
    for (int i = 0; i < 900; ++i)
        record.push (0, i % 7 == 0 ? notANumber : -30.0f + static_cast<float> (i % 20));
    // The row points into the record's ring, so the record must outlive it and not be resized
    // meanwhile.
    const LoudnessHistoryColumns::Row row { &record.getRing (0)->values, record.getRing (0)->pushCount, 600 };

    // The length must match the binning's 9002, because resample receives a bare pointer without a
    // size.
    std::vector<std::int32_t> counts (9002, 3);
    const LoudnessHistogramColumns::Binning binning { -70.0f, 100.0f, 9002 };
    // An input of -60 gives minus infinity and -40 gives -20; a NaN input fails the comparison and
    // comes back as NaN.
    const auto curve = [] (float x) { return x < -50.0f ? -inf : x * 0.5f; };

    for (const auto size : sizes)
        for (const auto bucket : buckets)
            for (const auto& range : ranges)
            {
                SCOPED_TRACE (testing::Message() << "size " << size << ", bucket " << bucket << ", range " << range.min << " .. " << range.max);
                const juce::Rectangle<float> pane (10.0f, 20.0f, size, size);

                LoudnessHistoryColumns history;
                const auto g = LoudnessHistoryColumns::Geometry::of (pane.getX(), size, bucket, 600);
                // This holds both ways: below one pixel there are no columns, and from one pixel
                // up there are some even for a zero, negative or NaN bucket.
                EXPECT_EQ (size < 1.0f, g.columns == 0);
                history.consume (row, g, LOUDNESS_TYPE_MOMENTARY);
                history.fillAttributes (range);
                const auto shift = history.scrollShift (g, 1.0e6, 48000.0);
                expectPassIsFinite (history.barPass (pane, pane, g, shift, false, juce::Colours::red, false, true));
                for (int i = 0; i < history.getColumnCount(); ++i)
                    EXPECT_TRUE (finite (history.hoverSpan (i, g, shift, range, pane.getY(), size)));

                LoudnessHistogramColumns histogram;
                histogram.resample (counts.data(), binning, range, size, bucket);
                // The peak is taken from this histogram alone, so resampling has to come first.
                histogram.layout (LoudnessHistogramColumns::sharedPeak ({ &histogram }), 1, size);
                expectPassIsFinite (histogram.barPass (pane, pane, juce::Colours::red, true, 1, false));

                LoudnessTransferColumns transfer;
                transfer.build (pane, bucket, range, curve, 3.0f);
                expectPassIsFinite (transfer.barPass (juce::Colours::red, false));
                for (int j = 0; j < transfer.getColumnCount(); ++j)
                    EXPECT_TRUE (finite (transfer.hoverRect (j)));

                // The level ranges of such a range, as parameters.
                LoudnessLaneRanges lanes ([] { return 5.0; });
                LoudnessLaneRanges::Inputs in;
                in.rangeAuto = false;
                in.loudnessMin = range.min;
                in.loudnessMax = range.max;
                lanes.update (in);
                for (const int l : { 0, 1, 2, 3 })
                    EXPECT_TRUE (lanes.laneDisplay (l).isFinite());

                // Lanes and axes of a viewport of that size.
                LoudnessAxisLayout axes;
                LoudnessAxisLayout::Settings s;
                s.analysed = true;
                axes.setSettings (s);
                axes.setSizes (size, size, size * 0.5f, size * 0.5f, size);
                // The callbacks capture this copy by reference, so each checks the rectangle as it
                // stands when called, not the original pane.
                auto current = pane;
                LoudnessLaneContext context;
                LoudnessLaneLayout::Settings layout;
                layout.dynamicsType = 1;
                layout.modes = { 2, 3, 4 };
                LoudnessLaneLayout::layoutLanes (
                    context, current, layout, [] {}, [&axes] (juce::Rectangle<float>& r, int role) { axes.addAxisRecords (r, role); },
                    [&current] (int) { EXPECT_TRUE (finite (current)); }, [&current] (int) { EXPECT_TRUE (finite (current)); },
                    [&current] (int) { EXPECT_TRUE (finite (current)); });
                // These records come from the axis callback, so they can be read only after the
                // layout has run.
                for (const auto& r : axes.getRecords())
                {
                    EXPECT_TRUE (finite (r.plotRect));
                    EXPECT_TRUE (finite (r.labelRect));
                }
            }
}
