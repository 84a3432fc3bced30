/*
 * Checks the layout of the level axes: how many tick labels fit, which axes a pane gets, where
 * grid lines lie and when thresholds can be edited. The helpers build a layout from metrics,
 * settings and sizes; addAxisRecords then adds the axis records and shrinks the pane passed to it,
 * and tick steps, grid lines and the layer hash depend on those records. Sizes exist twice, in
 * render pixels and in component pixels, with two render pixels to one component pixel in the
 * fixture.
 */
#include "gui/visualization/LoudnessAxisLayout.h"

#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessNotice.h"
#include "gui/PluginLookAndFeelManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace
{
// Round numbers in component pixels, so the expected values can be worked out by hand and no font
// is involved. They keep the relations that Metrics::measure gives: the axis row is two label rows
// high and the axis column is as wide as a label.
LoudnessAxisLayout::Metrics metrics()
{
    LoudnessAxisLayout::Metrics m;
    m.fontHeight = 14.0f;
    m.labelRowHeight = 20.0f;
    m.labelWidth = 60.0f;
    m.axisColumnWidth = 60.0f;
    m.axisRowHeight = 40.0f;
    m.tickLabelWidth = 50.0f;
    return m;
}

// Gives a layout that is ready for addAxisRecords but still has no records. With the default
// arguments axes can be added; milk mode or a missing analysis withholds them.
LoudnessAxisLayout axes (bool perPanel, bool milk = false, bool analysed = true)
{
    LoudnessAxisLayout a;
    a.setMetrics (metrics());
    LoudnessAxisLayout::Settings s;
    s.rangePerPanel = perPanel;
    s.milkMode = milk;
    s.analysed = analysed;
    a.setSettings (s);
    // Render target twice the component size.
    a.setSizes (1200.0f, 800.0f, 600.0f, 400.0f, 800.0f);
    return a;
}

// A vertical record of h pixels of labels: capacity floor(h / 20).
LoudnessAxisLayout withVerticalCapacity (int labels)
{
    auto a = axes (false);
    // For 10 labels the pane is 400 render pixels high, which is 200 component pixels or 10 label
    // rows of 20.
    juce::Rectangle<float> pane (0.0f, 0.0f, 1200.0f, static_cast<float> (labels) * 20.0f * 2.0f);
    // This replaces the whole set of settings made by axes(), so analysed has to be given again: a
    // layout that is not analysed adds no records. Metrics and sizes stay as they were.
    a.setSettings ([] { LoudnessAxisLayout::Settings s; s.analysed = true; s.showAxis[1] = false; s.showAxisLines[1] = false; return s; }());
    a.addAxisRecords (pane, 1);
    return a;
}
} // namespace

TEST (LoudnessAxisLayout, TickStepIsTheFirstThatTheLabelsCarry)
{
    struct Case
    {
        int capacity;
        float span;
        float step;
    };

    // The step is the first one for which span / step does not exceed the capacity. 0.5 dB over 4
    // labels needs 0.125 per label, so 0.1 is too fine and 0.5 is taken, while 5 labels just carry
    // 0.1. 20 dB over 3 labels needs 6.67 and gets 12. For 100 dB on one label even 60 is too
    // fine, yet 60 is still the answer.
    const Case cases[] = { { 4, 0.5f, 0.5f }, { 5, 0.5f, 0.1f }, { 1, 60.0f, 60.0f }, { 1, 100.0f, 60.0f },
                           { 10, 20.0f, 2.0f }, { 3, 20.0f, 12.0f }, { 4, 70.0f, 18.0f } };

    for (const auto& c : cases)
    {
        const auto a = withVerticalCapacity (c.capacity);
        ASSERT_EQ (1u, a.getRecords().size());
        EXPECT_FLOAT_EQ (c.step, a.axisTickStep (-30.0f, -30.0f + c.span)) << c.capacity << " labels, " << c.span << " dB";
    }

    // The capacity comes from a record, so a layout without records has no step to give and
    // answers -infinity.
    EXPECT_EQ (-std::numeric_limits<float>::infinity(), axes (false).axisTickStep (-30.0f, 0.0f));
}

TEST (LoudnessAxisLayout, RecordsPerPaneFollowPerPanelRanges)
{
    for (const auto perPanel : { false, true })
    {
        SCOPED_TRACE (perPanel ? "per panel" : "shared");
        auto a = axes (perPanel);
        juce::Rectangle<float> area (0.0f, 0.0f, 1200.0f, 800.0f);
        a.addAxisRecords (area, 1);
        // The rectangle is changed in place to what remains for the plot. Render y runs upwards
        // here: taking 80 at the lower edge moves y from 0 to 80 and cuts the height from 800 to
        // 720.
        juce::Rectangle<float> lane (0.0f, 0.0f, 600.0f, 800.0f);
        a.addAxisRecords (lane, 0);

        int vertical1 = 0, verticalLane = 0, horizontal = 0;
        for (const auto& r : a.getRecords())
        {
            horizontal += r.horizontal ? 1 : 0;
            vertical1 += ! r.horizontal && r.lane == 1 ? 1 : 0;
            verticalLane += ! r.horizontal && r.lane == 0 ? 1 : 0;
        }

        EXPECT_EQ (1, horizontal) << "only a lane has a horizontal axis";
        // With a shared range the vertical axis belongs to the pane added as 1; with per-panel
        // ranges the lane carries its own and that pane gets none.
        EXPECT_EQ (perPanel ? 0 : 1, vertical1);
        EXPECT_EQ (perPanel ? 1 : 0, verticalLane);

        // The lane loses the label row (40 component px = 80 render px) at its lower edge, and
        // with per-panel ranges the column (60 = 120 render px).
        EXPECT_FLOAT_EQ (80.0f, lane.getY());
        EXPECT_FLOAT_EQ (720.0f, lane.getHeight());
        EXPECT_FLOAT_EQ (perPanel ? 480.0f : 600.0f, lane.getWidth());
    }
}

TEST (LoudnessAxisLayout, NoRecordsWithoutAnalysisMilkModeOrSizes)
{
    struct Case
    {
        const char* name;
        bool milk, analysed;
        float rw, cw;
    };

    const Case cases[] = { { "milk mode", true, true, 1200.0f, 600.0f }, { "not analysed", false, false, 1200.0f, 600.0f },
                           { "no render size", false, true, 0.0f, 600.0f }, { "no component size", false, true, 1200.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto a = axes (false, c.milk, c.analysed);
        // Replaces the sizes set by the helper, so a zero width in just one of the two pixel
        // spaces is tested on its own.
        a.setSizes (c.rw, 800.0f, c.cw, 400.0f, 800.0f);
        juce::Rectangle<float> pane (0.0f, 0.0f, 600.0f, 800.0f);
        // A withheld axis must not take any room either, or the plot would shrink beside an empty
        // strip.
        const auto before = pane;
        a.addAxisRecords (pane, 0);
        a.addAxisRecords (pane, 1);
        EXPECT_TRUE (a.getRecords().empty());
        EXPECT_EQ (before, pane);
    }

    auto a = axes (false);
    // Without a render size there is no ratio to convert by, and the answer is an empty rectangle.
    a.setSizes (0.0f, 0.0f, 600.0f, 400.0f, 800.0f);
    EXPECT_TRUE (a.toComponentRect ({ 0.0f, 0.0f, 10.0f, 10.0f }, true).isEmpty());
}

TEST (LoudnessAxisLayout, ComponentRectsAreMeasuredFromTheTop)
{
    const auto a = axes (false);
    // With the flag set, y is turned over: the rectangle's far edge at 20 + 100 = 120 render
    // pixels is 60 component pixels from the bottom, so y from the top is 400 - 60 = 340. Without
    // it the numbers are only halved and y is 10.
    EXPECT_EQ (juce::Rectangle<float> (50.0f, 340.0f, 100.0f, 50.0f), a.toComponentRect ({ 100.0f, 20.0f, 200.0f, 100.0f }, true));
    EXPECT_EQ (juce::Rectangle<float> (50.0f, 10.0f, 100.0f, 50.0f), a.toComponentRect ({ 100.0f, 20.0f, 200.0f, 100.0f }, false));
}

TEST (LoudnessAxisLayout, GridLinesStepThroughTheRangeAndHashFollowsTheRecords)
{
    auto a = withVerticalCapacity (10);
    const auto& record = a.getRecords().front();
    // The first range decides which lines exist: the last one is -9, the highest multiple of 3 not
    // above -8, although it lies beyond the -10 at which the second range ends.
    const auto lines = a.gridLines (record, { -32.0f, -8.0f }, { -30.0f, -10.0f });
    ASSERT_FALSE (lines.empty());

    for (const auto& l : lines)
    {
        EXPECT_FLOAT_EQ (0.0f, std::fmod (l.value, 3.0f)) << "step 3 for 24 dB over 10 labels";
        EXPECT_GE (l.position, record.plotRect.getY());
        EXPECT_LE (l.position, record.plotRect.getBottom());
    }

    EXPECT_EQ (juce::String (" -   -9.00 "), lines.back().label);
    EXPECT_FLOAT_EQ (-9.0f, lines.back().value);
    EXPECT_TRUE (a.gridLines (record, { -20.0f, -20.0f }, { -20.0f, -20.0f }).empty()) << "a range that maps nothing";

    const auto range = [] (bool, int) { return LoudnessLevelRange { -30.0f, -10.0f }; };
    // The reference value. Each EXPECT_NE below changes a single input: one of the four numbers,
    // the flag, the range the callback returns, or the records, which come from 11 labels instead
    // of 10.
    const auto h = a.axesLayerHash ({ 0.0f, 0.0f, 600.0f, 400.0f }, { 1u, 2u, 3u, 4u }, true, range);
    EXPECT_EQ (h, a.axesLayerHash ({ 0.0f, 0.0f, 600.0f, 400.0f }, { 1u, 2u, 3u, 4u }, true, range));
    EXPECT_NE (h, a.axesLayerHash ({ 0.0f, 0.0f, 600.0f, 400.0f }, { 1u, 2u, 3u, 5u }, true, range));
    EXPECT_NE (h, a.axesLayerHash ({ 0.0f, 0.0f, 600.0f, 400.0f }, { 1u, 2u, 3u, 4u }, false, range));
    EXPECT_NE (h, a.axesLayerHash ({ 0.0f, 0.0f, 600.0f, 400.0f }, { 1u, 2u, 3u, 4u }, true,
                                   [] (bool, int) { return LoudnessLevelRange { -31.0f, -10.0f }; }));
    auto b = withVerticalCapacity (11);
    EXPECT_NE (h, b.axesLayerHash ({ 0.0f, 0.0f, 600.0f, 400.0f }, { 1u, 2u, 3u, 4u }, true, range));
}

TEST (LoudnessAxisLayout, ThresholdsAreEditableWhileShownOrWhileAnEditRuns)
{
    LoudnessNotice notice (0.0, std::chrono::steady_clock::now() - std::chrono::seconds (10));

    struct Case
    {
        const char* name;
        bool milk;
        int fileState, optimization;
        bool show, editable;
    };

    const Case cases[] = {
        { "shown", false, 0, 3, true, true },         { "milk mode", true, 0, 3, true, false },
        { "file loading", false, 1, 5, true, false }, { "not analysed", false, 0, 2, true, false },
        { "hidden, no edit", false, 0, 3, false, false },
    };

    // No edit has been marked on the notice yet, so the table tests the other inputs alone.
    for (const auto& c : cases)
        EXPECT_EQ (c.editable, LoudnessAxisLayout::thresholdsEditable (c.milk, c.fileState, c.optimization, c.show, notice, 100.0))
            << c.name;

    // An edit marked at 100 keeps hidden thresholds editable, but a query exactly holdMs later
    // already counts as too late. That query also changes the notice, so getValue has to be read
    // after it.
    notice.mark (1, 85, 100.0);
    EXPECT_TRUE (LoudnessAxisLayout::thresholdsEditable (false, 0, 3, false, notice, 200.0));
    EXPECT_FALSE (LoudnessAxisLayout::thresholdsEditable (false, 0, 3, false, notice, 100.0 + LoudnessNotice::holdMs));
    EXPECT_EQ (-1, notice.getValue()) << "the query ended the notice past its deadline";
}

TEST (LoudnessAxisLayout, LabelFontFollowsTheAxisScaleSetting)
{
    // The scale is global and would leak into other tests, so it is put back at the end. The test
    // uses no ASSERT, which would return before that line.
    const auto saved = LoudnessGlobals::getScaleFactorAxis();
    PluginLookAndFeelManager manager;

    struct Case
    {
        const char* text;
        float height;
    };

    // A scale outside 70 to 150 % counts as 100 %. The heights differ by the scale.
    EXPECT_LT (manager.getFontA (13.0f).getHeight(), manager.getFontA (19.5f).getHeight());
    for (const auto& c : { Case { "100%", 13.0f }, Case { "150%", 19.5f }, Case { "70%", 9.1f }, Case { "300%", 13.0f } })
    {
        SCOPED_TRACE (c.text);
        LoudnessGlobals::setScaleFactorAxis (c.text);
        const auto font = LoudnessAxisLayout::labelFont (manager);
        // The manager's first font asked for 13 x the scale.
        EXPECT_FLOAT_EQ (manager.getFontA (c.height).getHeight(), font.getHeight());

        // The row height is the font height plus 6, so it grows with the scale; the other sizes
        // are checked relative to each other.
        const auto m = LoudnessAxisLayout::Metrics::measure (font);
        EXPECT_FLOAT_EQ (font.getHeight() + 6.0f, m.labelRowHeight);
        EXPECT_FLOAT_EQ (2.0f * m.labelRowHeight, m.axisRowHeight);
        EXPECT_FLOAT_EQ (m.labelWidth, m.axisColumnWidth);
        EXPECT_GT (m.labelWidth, m.tickLabelWidth);
    }

    LoudnessGlobals::setScaleFactorAxis (saved);
}
