/*
 * Pins the planning functions that turn engine state, modes and a lane rectangle into lists of
 * what to draw where. The tests go from the inside out: modes are resolved first, then panes are
 * counted and sliced, lanes are split by view, and roles are listed for each lane. The last test
 * runs planLane, which joins these steps into panes with a channel type, a clip and an ordered
 * draw list. The functions are static and get their input as arguments, so no engine or component
 * is needed.
 */
#include "gui/visualization/LoudnessLanePlan.h"

#include "dsp/MeasurementType.h"

#include <gtest/gtest.h>

namespace
{
using Plan = LoudnessLanePlan;

Plan::State state (int optimization, bool busy, bool activity)
{
    return { optimization, busy, activity };
}
} // namespace

TEST (LoudnessLanePlan, AutoModesFollowTheEngineFileAndOutput)
{
    struct Case
    {
        const char* name;
        Plan::State s;
        int target, output, view;
    };

    // The expected values are for mode 1, which is resolved from the state. The target shows 2 in
    // states 3 and 5 unless there is output activity. The output stays 0 until state 5; there a
    // busy file gives 2 and takes precedence over activity, which gives 4. View 5 needs state 5
    // with activity and no busy file.
    const Case cases[] = {
        { "idle", state (0, false, false), 0, 0, 1 },
        { "analysing", state (2, false, false), 0, 0, 1 },
        { "analysed", state (3, false, false), 2, 0, 1 },
        { "analysed, output active", state (3, false, true), 0, 0, 1 },
        { "optimised", state (5, false, false), 2, 0, 1 },
        { "optimised, file busy", state (5, true, false), 2, 2, 1 },
        { "optimised, busy and active", state (5, true, true), 0, 2, 1 },
        { "optimised, output active", state (5, false, true), 0, 4, 5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.target, Plan::resolveTargetMode (1, c.s));
        EXPECT_EQ (c.output, Plan::resolveOutputMode (1, c.s));
        EXPECT_EQ (c.view, Plan::viewMode (c.s));
        // The source takes no state: its automatic mode is 2 in each of these situations.
        EXPECT_EQ (2, Plan::resolveSourceMode (1));

        // Modes other than "Auto" pass through.
        for (const int m : { 0, 2, 3, 4 })
        {
            EXPECT_EQ (m, Plan::resolveSourceMode (m));
            EXPECT_EQ (m, Plan::resolveTargetMode (m, c.s));
            EXPECT_EQ (m, Plan::resolveOutputMode (m, c.s));
        }
    }
}

TEST (LoudnessLanePlan, OutputActivityCountsAnAraStampFor500Ms)
{
    EXPECT_TRUE (Plan::outputActivity (true, 0, 0, 1000));
    EXPECT_TRUE (Plan::outputActivity (false, 2, 0, 1000));
    EXPECT_FALSE (Plan::outputActivity (false, 0, 0, 1000));
    // The limit is inclusive: at time 1000 a stamp of 500 is exactly 500 ms old and still counts,
    // while 499 is 501 ms old and does not.
    EXPECT_TRUE (Plan::outputActivity (false, 0, 500, 1000));
    EXPECT_FALSE (Plan::outputActivity (false, 0, 499, 1000));
    EXPECT_TRUE (Plan::fileBusy (4, false));
    EXPECT_TRUE (Plan::fileBusy (2, true));
    EXPECT_FALSE (Plan::fileBusy (2, false));
}

TEST (LoudnessLanePlan, PaneCountsFollowTheLoudnessTypeAndChannels)
{
    struct Case
    {
        int type, channels, panes;
    };

    // Unlinked types get one pane per channel and linked types share a single one. Zero channels
    // give zero panes even for a linked type, so a caller must be ready for an empty lane.
    const Case cases[] = {
        { LOUDNESS_TYPE_MOMENTARY, 6, 6 },   { LOUDNESS_TYPE_PEAK, 2, 2 },          { LOUDNESS_TYPE_INTEGRATED, 3, 3 },
        { LOUDNESS_TYPE_AUTO, 4, 4 },        { LOUDNESS_TYPE_MOMENTARY_LINKED, 6, 1 }, { LOUDNESS_TYPE_INTEGRATED_LINKED, 2, 1 },
        { LOUDNESS_TYPE_PEAK_LINKED, 0, 0 }, { LOUDNESS_TYPE_MOMENTARY, 0, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.panes, Plan::paneCount (c.type, c.channels)) << c.type << " on " << c.channels;
}

TEST (LoudnessLanePlan, SlicesStackUpwardsOrStandLeftToRight)
{
    const juce::Rectangle<float> r (10.0f, 20.0f, 300.0f, 90.0f);
    EXPECT_EQ (juce::Rectangle<float> (10.0f, 20.0f, 300.0f, 30.0f), Plan::sliceRect (r, 0, 3, true));
    // Slices are 90 / 3 = 30 high and y grows upwards here, so slice 2 starts at 20 + 2 * 30 = 80.
    EXPECT_EQ (juce::Rectangle<float> (10.0f, 80.0f, 300.0f, 30.0f), Plan::sliceRect (r, 2, 3, true));
    EXPECT_EQ (juce::Rectangle<float> (210.0f, 20.0f, 100.0f, 90.0f), Plan::sliceRect (r, 2, 3, false));
    // An index equal to the count, a negative index and a count of zero all give an empty
    // rectangle.
    EXPECT_TRUE (Plan::sliceRect (r, 3, 3, false).isEmpty());
    EXPECT_TRUE (Plan::sliceRect (r, -1, 3, false).isEmpty());
    EXPECT_TRUE (Plan::sliceRect (r, 0, 0, false).isEmpty());
}

TEST (LoudnessLanePlan, CombinedViewSplitsEachLaneHistogramsFirst)
{
    const juce::Rectangle<float> lane (0.0f, 0.0f, 200.0f, 100.0f);

    const auto single = Plan::laneParts (lane, Plan::histogramsOnly, true);
    ASSERT_EQ (1u, single.size());
    EXPECT_EQ (Plan::histogramView, single[0].kind);
    EXPECT_EQ (lane, single[0].rect);

    const auto rows = Plan::laneParts (lane, Plan::combined, true);
    ASSERT_EQ (2u, rows.size());
    EXPECT_EQ (juce::Rectangle<float> (0.0f, 0.0f, 200.0f, 50.0f), rows[0].rect) << "histograms in the lower half";
    EXPECT_EQ (Plan::histogramView, rows[0].kind);
    EXPECT_EQ (juce::Rectangle<float> (0.0f, 50.0f, 200.0f, 50.0f), rows[1].rect);
    EXPECT_EQ (Plan::historyView, rows[1].kind);

    const auto columns = Plan::laneParts (lane, Plan::combined, false);
    EXPECT_EQ (juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 100.0f), columns[0].rect) << "histograms on the left";
    EXPECT_EQ (juce::Rectangle<float> (100.0f, 0.0f, 100.0f, 100.0f), columns[1].rect);
}

TEST (LoudnessLanePlan, LaneRenderersDrawTheirRolesInOrder)
{
    struct Case
    {
        int lane, mode;
        std::vector<int> roles;
    };

    // The lane's own role comes last and so is drawn on top of the role it is compared with. Mode
    // 2 shows the own role alone. Mode 3 adds role 2 to lane 0 and role 0 to the others; mode 4
    // adds role 3, or role 2 in lane 3 itself. Modes 0, 1 and the unknown 7 draw nothing.
    const Case cases[] = {
        { 0, 2, { 0 } },    { 0, 3, { 2, 0 } }, { 0, 4, { 3, 0 } }, { 2, 2, { 2 } }, { 2, 3, { 0, 2 } },
        { 2, 4, { 3, 2 } }, { 3, 2, { 3 } },    { 3, 3, { 0, 3 } }, { 3, 4, { 2, 3 } }, { 3, 0, {} },
        { 0, 1, {} },       { 2, 7, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.roles, Plan::laneRoles (c.lane, c.mode)) << "lane " << c.lane << " mode " << c.mode;

    EXPECT_EQ (0, Plan::thresholdRole (0));
    EXPECT_EQ (2, Plan::thresholdRole (2));
    EXPECT_EQ (2, Plan::thresholdRole (3));
}

TEST (LoudnessLanePlan, PanesCarryAlignmentClipAndCompanion)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, 600.0f, 100.0f);
    const juce::Rectangle<float> lane (200.0f, 0.0f, 200.0f, 100.0f);

    struct Case
    {
        int panes;
        std::vector<int> channelTypes;
    };

    // Two panes carry channel types 1 and 2; one or three panes carry type 0 throughout.
    for (const auto& c : { Case { 1, { 0 } }, Case { 2, { 1, 2 } }, Case { 3, { 0, 0, 0 } }, Case { 0, {} } })
    {
        Plan::Frame frame;
        frame.paneCount = c.panes;
        frame.area = area;
        // With many lanes the clip is the whole area and not the lane's own 200 px, so a pane's
        // drawing may reach into its neighbours.
        frame.manyLanes = true;
        const auto panes = Plan::planLane (3, 4, Plan::histogramView, lane, frame);
        ASSERT_EQ (static_cast<std::size_t> (c.panes), panes.size());

        for (std::size_t i = 0; i < panes.size(); ++i)
        {
            EXPECT_EQ (c.channelTypes[i], panes[i].channelType);
            EXPECT_EQ (juce::Rectangle<float> (0.0f, 0.0f, 600.0f, 100.0f), panes[i].clip) << "clips across the area";
            ASSERT_EQ (2u, panes[i].draws.size());
            EXPECT_EQ (2, panes[i].draws[0].role);
            EXPECT_EQ (3, panes[i].draws[1].role);
        }
    }

    // One lane clips to itself; the history adds the companion trace after the own role.
    Plan::Frame frame;
    // paneCount keeps its default here, which the single pane below shows to be one.
    frame.area = area;
    frame.companion = true;
    const auto history = Plan::planLane (2, 3, Plan::historyView, lane, frame);
    ASSERT_EQ (1u, history.size());
    EXPECT_EQ (lane, history[0].clip);
    ASSERT_EQ (3u, history[0].draws.size());
    EXPECT_EQ (0, history[0].draws[0].role);
    EXPECT_FALSE (history[0].draws[0].companion);
    EXPECT_EQ (2, history[0].draws[1].role);
    EXPECT_TRUE (history[0].draws[2].companion);
    EXPECT_EQ (0, history[0].draws[2].role);

    // Histograms never draw the companion.
    const auto histograms = Plan::planLane (2, 3, Plan::histogramView, lane, frame);
    EXPECT_EQ (2u, histograms[0].draws.size());
}
