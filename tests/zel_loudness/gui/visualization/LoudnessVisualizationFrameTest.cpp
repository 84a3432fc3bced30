// A frame's column maths, once its buffers are sized, allocates nothing: the render thread runs
// them every frame under the editor's locks.

#include "AllocationCounter.h"

#include "gui/visualization/LoudnessHistogramColumns.h"
#include "gui/visualization/LoudnessHistoryColumns.h"
#include "gui/visualization/LoudnessLaneRanges.h"
#include "gui/visualization/LoudnessTransferColumns.h"

#include "dsp/MeasurementType.h"
#include "engine/LoudnessHistograms.h"
#include "engine/LoudnessHistoryRecord.h"

#include <gtest/gtest.h>

// Builds a histogram set, a history record and the lane and column objects once, then runs the
// same frame repeatedly on them. The frame takes the lane's range first and hands it to the
// history, histogram and transfer columns. One uncounted frame sizes the buffers; the 20 after it
// must not allocate.
TEST (LoudnessVisualizationFrame, SizedFramesAllocateNothing)
{
    LoudnessHistograms set;
    // Bins of 0.01 dB from -70 up, which the binning below repeats as 100 bins per dB.
    set.configure (1, LoudnessHistogramFlags::all(), -70.0f, 20.0f, 0.01f);
    for (int i = 0; i < 500; ++i)
        set.addValue (0, LOUDNESS_TYPE_MOMENTARY, 0, -40.0f + static_cast<float> (i % 30));

    LoudnessHistoryRecord record;
    record.resize (1, 600);
    // 100 more values than the 600 the record was sized for, so the frames read a ring that is
    // past its first filling.
    for (int i = 0; i < 700; ++i)
        record.push (0, -30.0f + static_cast<float> (i % 11));

    double now = 0.0;
    LoudnessLaneRanges ranges ([&now] { return now; });
    ranges.setTickStep ([] (float, float) { return 6.0f; });
    LoudnessLaneRanges::Inputs in;
    in.channelCount = 1;
    in.sourceMode = 2;
    in.levels = &set;

    const auto g = LoudnessHistoryColumns::Geometry::of (0.0f, 300.0f, 3.0f, 600);
    LoudnessHistoryColumns history;
    LoudnessHistogramColumns histogram;
    LoudnessTransferColumns transfer;
    const LoudnessHistogramColumns::Binning binning { -70.0f, 100.0f, set.getBinCount() };
    const auto curve = [] (float x) { return 0.5f * x - 10.0f; };
    // Made once out here, so that no conversion from the lambda falls into a counted frame.
    const LoudnessTransferColumns::Curve transferCurve (curve);

    const auto frame = [&]
    {
        ranges.update (in);
        const auto range = ranges.laneLevelRange (true, 0);
        const auto* ring = record.getRing (0);
        history.consume ({ &ring->values, ring->pushCount, 600 }, g, LOUDNESS_TYPE_MOMENTARY);
        history.fillAttributes (range);
        histogram.resample (set.slot (0, LOUDNESS_TYPE_MOMENTARY, 0).getCounts().data(), binning, range, 300.0f, 3.0f);
        // Needs the peak that resample has just found.
        histogram.layout (1.1f * histogram.getPeak(), 0, 100.0f);
        transfer.build ({ 0.0f, 0.0f, 150.0f, 300.0f }, 3.0f, range, transferCurve, 0.0f);
        now += 16.0;
    };

    frame();
    // Without columns a frame would have little to allocate, and the zero counts below would prove
    // nothing.
    ASSERT_GT (history.getColumnCount(), 0);
    ASSERT_GT (histogram.getColumnCount(), 0);
    ASSERT_GT (transfer.getColumnCount(), 0);

    for (int i = 0; i < 20; ++i)
    {
        // Pushed before the counter starts: the new value gives the history something to consume,
        // while the push itself stays uncounted.
        record.push (0, -25.0f);
        ScopedAllocationCounter counter;
        frame();
        EXPECT_EQ (0u, counter.count()) << "frame " << i;
    }
}
