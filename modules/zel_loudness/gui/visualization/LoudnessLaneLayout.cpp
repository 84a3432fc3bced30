/*
 * Splits the current pane among the visible lanes and runs their callbacks one after another. The
 * transfer strip is cut off and rendered first, so the lanes share what remains. The callbacks
 * work through shared state: each finds its rectangle in currentPane and its role in the context,
 * both set just before the call. Afterwards both keep the values of the last lane handled.
 */
#include "gui/visualization/LoudnessLaneLayout.h"

#include "gui/visualization/LoudnessLanePlan.h"

#include <cmath>

int LoudnessLaneLayout::Settings::laneCount() const noexcept
{
    auto n = 0;

    for (const auto m : modes)
        n += m != 0 ? 1 : 0;

    return n;
}

void LoudnessLaneLayout::layoutLanes (LoudnessLaneContext& context, juce::Rectangle<float>& currentPane,
                                      const Settings& settings, const std::function<void()>& renderTransferFunction,
                                      const AxisCallback& addAxisRecords, const LaneCallback& source,
                                      const LaneCallback& target, const LaneCallback& output)
{
    const auto n = settings.laneCount();

    // The strip needs a pane at least 150 wide; a narrower one goes to the lanes whole.
    if (settings.transferShown() && std::floor (currentPane.getWidth() / transferStripWidth) >= 1.0f)
    {
        const auto whole = currentPane;
        currentPane = { whole.getRight() - transferStripWidth, whole.getY(), transferStripWidth, whole.getHeight() };
        renderTransferFunction();
        currentPane = { whole.getX(), whole.getY(), whole.getWidth() - transferStripWidth, whole.getHeight() };
    }

    const auto r = currentPane;

    context.labels[0] = "source";
    context.labels[2] = "target";
    context.labels[3] = "output";

    static constexpr int roles[3] = { 0, 2, 3 };
    const LaneCallback* callbacks[3] = { &source, &target, &output };
    auto k = 0;

    for (int lane = 0; lane < 3; ++lane)
    {
        context.currentLaneRole = roles[lane];
        const auto m = settings.modes[static_cast<std::size_t> (lane)];

        if (m < 2 || m > 4)
            continue;

        // k counts only drawn lanes: with modes 2, 0, 4 and a width of 800, source takes 0 ... 400
        // and output, at k = 1, takes 400 ... 800.
        currentPane = LoudnessLanePlan::sliceRect (r, k, n, false);
        addAxisRecords (currentPane, roles[lane]);
        (*callbacks[lane]) (m);
        ++k;
    }
}
