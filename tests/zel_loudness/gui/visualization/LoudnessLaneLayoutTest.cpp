/*
 * Checks how a viewport is divided between an optional transfer strip and the source, target and
 * output lanes. The layout runs with callbacks that append to a call log, and the tests then
 * compare the log's order, panes, modes and roles with what the settings should give. The pane and
 * the current role change while the layout runs, so each entry copies them at the moment of the
 * call instead of leaving them to be read afterwards.
 */
#include "gui/visualization/LoudnessLaneLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Call
{
    std::string what;
    juce::Rectangle<float> pane;
    int mode = 0;
    int role = 0;
};

struct Run
{
    std::vector<Call> calls;
    LoudnessLaneContext context;
    juce::Rectangle<float> pane;
};

// Runs one layout and returns its log together with the context it left behind. The callbacks
// refer to the local run, so they may only be called while layoutLanes is running.
Run layout (juce::Rectangle<float> viewport, int dynamicsType, bool showTransfer, std::array<int, 3> modes)
{
    Run run;
    run.pane = viewport;
    LoudnessLaneLayout::Settings settings;
    settings.dynamicsType = dynamicsType;
    settings.showTransfer = showTransfer;
    settings.modes = modes;

    const auto lane = [&run] (const char* name)
    {
        return [&run, name] (int mode) { run.calls.push_back ({ name, run.pane, mode, run.context.currentLaneRole }); };
    };

    LoudnessLaneLayout::layoutLanes (
        run.context, run.pane, settings, [&run] { run.calls.push_back ({ "transfer", run.pane, 0, 0 }); },
        [&run] (juce::Rectangle<float>& r, int role) { run.calls.push_back ({ "axis", r, 0, role }); }, lane ("source"),
        lane ("target"), lane ("output"));
    return run;
}
} // namespace

TEST (LoudnessLaneLayout, TransferStripTakes150PixelsWhenShown)
{
    struct Case
    {
        float width;
        int dynamicsType;
        bool showTransfer;
        bool strip;
        float laneWidth;
    };

    // At 149 px the strip does not fit and the lane keeps the full width. At 150 px the strip
    // takes everything and the source lane is still called, with width 0. With dynamics type 0 the
    // strip needs showTransfer; with types 1 and 3 it appears without it.
    const Case cases[] = {
        { 149.0f, 1, false, false, 149.0f }, { 150.0f, 1, false, true, 0.0f }, { 450.0f, 0, false, false, 450.0f },
        { 450.0f, 0, true, true, 300.0f },   { 450.0f, 3, false, true, 300.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "width " << c.width << ", dynamics " << c.dynamicsType);
        const auto run = layout ({ 0.0f, 0.0f, c.width, 100.0f }, c.dynamicsType, c.showTransfer, { 2, 0, 0 });
        const auto transfer = std::find_if (run.calls.begin(), run.calls.end(), [] (const Call& k) { return k.what == "transfer"; });
        ASSERT_EQ (c.strip, transfer != run.calls.end());

        if (c.strip)
        {
            EXPECT_EQ (juce::Rectangle<float> (c.width - 150.0f, 0.0f, 150.0f, 100.0f), transfer->pane);
        }

        const auto source = std::find_if (run.calls.begin(), run.calls.end(), [] (const Call& k) { return k.what == "source"; });
        ASSERT_NE (source, run.calls.end());
        EXPECT_FLOAT_EQ (c.laneWidth, source->pane.getWidth());
    }
}

TEST (LoudnessLaneLayout, VisibleLanesShareTheWidthInOrder)
{
    // All three: equal thirds, source left, output right, each after its axes.
    auto run = layout ({ 0.0f, 0.0f, 300.0f, 100.0f }, 0, false, { 2, 3, 4 });
    ASSERT_EQ (6u, run.calls.size());
    const char* order[] = { "axis", "source", "axis", "target", "axis", "output" };
    const int roles[] = { 0, 0, 2, 2, 3, 3 };

    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ (order[i], run.calls[i].what);
        EXPECT_EQ (roles[i], run.calls[i].role);
        // Calls come in pairs of axis and lane, so the integer division i / 2 gives the lane:
        // calls 2 and 3 both lie at x = 100.
        EXPECT_FLOAT_EQ (100.0f * static_cast<float> (i / 2), run.calls[i].pane.getX());
        EXPECT_FLOAT_EQ (100.0f, run.calls[i].pane.getWidth());
    }

    EXPECT_EQ (2, run.calls[1].mode);
    EXPECT_EQ (3, run.calls[3].mode);
    EXPECT_EQ (4, run.calls[5].mode);
    EXPECT_STREQ ("source", run.context.labels[0]);
    EXPECT_EQ (nullptr, run.context.labels[1]) << "the Normal role's label stays";
    EXPECT_STREQ ("target", run.context.labels[2]);
    EXPECT_STREQ ("output", run.context.labels[3]);

    // Source hidden: two halves, target left; the last role is still the output's.
    run = layout ({ 0.0f, 0.0f, 300.0f, 100.0f }, 0, false, { 0, 2, 2 });
    ASSERT_EQ (4u, run.calls.size());
    EXPECT_EQ ("target", run.calls[1].what);
    EXPECT_EQ (juce::Rectangle<float> (0.0f, 0.0f, 150.0f, 100.0f), run.calls[1].pane);
    EXPECT_EQ (juce::Rectangle<float> (150.0f, 0.0f, 150.0f, 100.0f), run.calls[3].pane);

    // Output hidden: no callback, but the role was set to it last.
    run = layout ({ 0.0f, 0.0f, 300.0f, 100.0f }, 0, false, { 2, 2, 0 });
    // Two axis and lane pairs, so the hidden output gets no axis call either.
    EXPECT_EQ (4u, run.calls.size());
    EXPECT_EQ (3, run.context.currentLaneRole);
}
