/*
 * Turns engine state into drawing decisions through pure functions that keep nothing between
 * calls. The resolve functions replace automatic lane modes first, because laneRoles knows only 2
 * to 4. laneParts then splits a lane by view kind, and planLane slices such a rectangle into panes
 * and lists the draws of each.
 */
#include "gui/visualization/LoudnessLanePlan.h"

#include "params/LoudnessParameterFunctions.h"

bool LoudnessLanePlan::outputActivity (bool linkedFlag, int activityCounter, std::int64_t araStampMs,
                                       std::int64_t nowMs) noexcept
{
    if (linkedFlag || activityCounter != 0)
        return true;

    // The difference is signed, so a stamp later than nowMs also counts as activity.
    return araStampMs != 0 && nowMs - araStampMs <= araActivityMs;
}

int LoudnessLanePlan::resolveSourceMode (int mode) noexcept
{
    return mode == 1 ? 2 : mode;
}

int LoudnessLanePlan::resolveTargetMode (int mode, const State& state) noexcept
{
    if (mode != 1)
        return mode;

    // Output activity hides the automatic target lane. Once the state is optimised and the file is
    // not busy, the automatic output lane takes mode 4 instead, which draws the target under the
    // output.
    return ! state.analysed() || state.outputActivity ? 0 : 2;
}

int LoudnessLanePlan::resolveOutputMode (int mode, const State& state) noexcept
{
    if (mode != 1)
        return mode;

    if (! state.optimised())
        return 0;

    // Tested before the activity, so a busy file gives 2 even while output is active.
    if (state.fileBusy)
        return 2;

    return state.outputActivity ? 4 : 0;
}

int LoudnessLanePlan::viewMode (const State& state) noexcept
{
    return state.optimised() && ! state.fileBusy && state.outputActivity ? combined : histogramsOnly;
}

int LoudnessLanePlan::paneCount (int loudnessType, int channelCount) noexcept
{
    // A count below 1 passes through unchanged, and planLane then returns no panes.
    return isUnlinkedMeasurementType (loudnessType) || channelCount < 1 ? channelCount : 1;
}

juce::Rectangle<float> LoudnessLanePlan::sliceRect (juce::Rectangle<float> r, int index, int count, bool rows) noexcept
{
    if (index < 0 || index >= count)
        return {};

    const auto n = static_cast<float> (count);
    const auto i = static_cast<float> (index);

    if (rows)
        return { r.getX(), r.getY() + i * r.getHeight() / n, r.getWidth(), r.getHeight() / n };

    return { r.getX() + i * r.getWidth() / n, r.getY(), r.getWidth() / n, r.getHeight() };
}

std::vector<LoudnessLanePlan::Part> LoudnessLanePlan::laneParts (juce::Rectangle<float> lane, int mode, bool rows)
{
    // The mode here is a view mode, not a lane mode; values other than combined give the whole
    // lane.
    if (mode != combined)
        return { { lane, histogramView } };

    const auto x = lane.getX(), y = lane.getY(), w = lane.getWidth(), h = lane.getHeight();

    if (rows)
        return { { { x, y, w, h / 2.0f }, histogramView }, { { x, y + h / 2.0f, w, h / 2.0f }, historyView } };

    return { { { x, y, w / 2.0f, h }, histogramView }, { { x + w / 2.0f, y, w / 2.0f, h }, historyView } };
}

std::vector<int> LoudnessLanePlan::laneRoles (int laneRole, int mode)
{
    // The roles drawn under the own one in modes 3 and 4.
    static constexpr int firstOther[4] = { 2, 0, 0, 0 };
    // Both tables are indexed by the lane's role: for lane 3, mode 3 gives 0 then 3, and mode 4
    // gives 2 then 3.
    static constexpr int secondOther[4] = { 3, 0, 3, 2 };

    if (laneRole < 0 || laneRole > 3)
        return {};

    switch (mode)
    {
        case 2: return { laneRole };
        case 3: return { firstOther[laneRole], laneRole };
        case 4: return { secondOther[laneRole], laneRole };
        default: return {};
    }
}

std::vector<LoudnessLanePlan::Pane> LoudnessLanePlan::planLane (int laneRole, int mode, int kind,
                                                                juce::Rectangle<float> lane, const Frame& frame)
{
    std::vector<Pane> panes;

    if (frame.paneCount <= 0)
        return panes;

    // With more than one lane the views clip across the whole area, so that bars may reach
    // over the lane borders.
    juce::Rectangle<float> clip (frame.manyLanes ? frame.area.getX() : lane.getX(), lane.getY(),
                                 frame.manyLanes ? frame.area.getWidth() : lane.getWidth(), lane.getHeight());

    // A hidden or unresolved mode yields no roles; the panes are still returned, with empty draws.
    const auto roles = laneRoles (laneRole, mode);

    for (int i = 0; i < frame.paneCount; ++i)
    {
        Pane pane;
        pane.index = i;
        pane.rect = sliceRect (lane, i, frame.paneCount, frame.rows);
        pane.clip = clip;
        pane.kind = kind;
        // Only a lane of exactly two panes aligns its bars to the edges.
        pane.channelType = frame.paneCount == 2 ? (i == 0 ? 1 : 2) : 0;

        for (const auto role : roles)
        {
            pane.draws.push_back ({ role, false });

            // The companion follows the lane's own role, not an overlaid one: lane 2 in mode 3
            // draws 0, 2, then the companion.
            if (kind == historyView && frame.companion && role == laneRole)
                pane.draws.push_back ({ 0, true });
        }

        panes.push_back (std::move (pane));
    }

    return panes;
}
