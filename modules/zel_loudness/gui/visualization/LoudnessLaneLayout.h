#pragma once

// Cuts the frame's viewport into the transfer-function strip (150 pixels at the right edge,
// shown when the dynamics are not "Source › Target" or showTransfer is set) and the visible
// lanes, source, target and output left to right in equal columns; a hidden lane leaves no gap.
// It writes the role labels and the current lane role of the frame's lane context, lets the
// axes take their bands off each lane and hands each visible lane to its callback with its
// resolved mode, the lane being the current pane. Rectangles are in render-target pixels.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <functional>

// The part of the frame's render context the lane layout writes: a label per role (owned by the
// layout, valid while it runs) and the role of the lane being laid out.
struct LoudnessLaneContext
{
    std::array<const char*, 4> labels { { nullptr, nullptr, nullptr, nullptr } };
    int currentLaneRole = 1;
};

class LoudnessLaneLayout
{
public:
    static constexpr float transferStripWidth = 150.0f;

    struct Settings
    {
        int dynamicsType = 0;
        bool showTransfer = false;
        // The resolved modes of the source, target and output lane.
        std::array<int, 3> modes { { 2, 0, 0 } };

        bool transferShown() const noexcept { return dynamicsType != 0 || showTransfer; }
        int laneCount() const noexcept;
    };

    using LaneCallback = std::function<void (int)>;
    // Adds the axis records of a lane (its role) and takes their bands off the rectangle.
    using AxisCallback = std::function<void (juce::Rectangle<float>&, int)>;

    static void layoutLanes (LoudnessLaneContext& context, juce::Rectangle<float>& currentPane, const Settings& settings,
                             const std::function<void()>& renderTransferFunction, const AxisCallback& addAxisRecords,
                             const LaneCallback& source, const LaneCallback& target, const LaneCallback& output);
};
