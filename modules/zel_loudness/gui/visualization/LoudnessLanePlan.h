#pragma once

// What each lane of the visualisation shows, decided once per frame from the engine's state and
// the layout parameters: whether the frame shows histograms only (view mode 1) or histograms and
// history side by side (view mode 5), which lanes are visible and which roles they overlay, how
// many panes a lane has, and, per pane, the rectangle, roles, view kind, bar alignment and
// whether the companion trace follows. Roles are the value indices of the histograms and
// snapshots (0 Source, 1 Normal, 2 Target, 3 Output). Rectangles are in render-target pixels
// with the origin at the bottom left. Plain data: nothing here draws.

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <vector>

class LoudnessLanePlan
{
public:
    enum ViewKind
    {
        histogramView = 1,
        historyView = 3,
    };

    enum ViewMode
    {
        histogramsOnly = 1,
        combined = 5,
    };

    // An ARA target's activity stamp counts for this long.
    static constexpr std::int64_t araActivityMs = 500;

    // The indicators behind the automatic lane modes, read at the moment of use.
    struct State
    {
        int optimizationState = 0;
        bool fileBusy = false;
        bool outputActivity = false;

        bool analysed() const noexcept { return optimizationState > 2; }
        bool optimised() const noexcept { return optimizationState >= 5; }
    };

    // The audio file's state 4 (or its busy flag) means it is busy.
    static bool fileBusy (int audioFileState, bool busyFlag) noexcept { return audioFileState == 4 || busyFlag; }

    // The processor's linked flag, its activity counter, or an ARA target stamped (ms of the
    // system's millisecond counter, 0 for none) at most 500 ms before nowMs.
    static bool outputActivity (bool linkedFlag, int activityCounter, std::int64_t araStampMs, std::int64_t nowMs) noexcept;

    // The lane modes with "Auto" (1) resolved; 0 hides the lane.
    static int resolveSourceMode (int mode) noexcept;
    static int resolveTargetMode (int mode, const State& state) noexcept;
    static int resolveOutputMode (int mode, const State& state) noexcept;

    static int viewMode (const State& state) noexcept;

    // Panes per lane: the channel count for a per-channel loudness type or a count below 1,
    // else 1.
    static int paneCount (int loudnessType, int channelCount) noexcept;

    // Pane index of count, stacked upwards with rows, else side by side left to right; empty for
    // an index outside the count.
    static juce::Rectangle<float> sliceRect (juce::Rectangle<float> r, int index, int count, bool rows) noexcept;

    // The parts a lane callback draws: the whole lane with histograms in view mode 1; in view
    // mode 5 its halves (left and right, or with rows lower and upper), histograms first.
    struct Part
    {
        juce::Rectangle<float> rect;
        int kind = histogramView;
    };

    static std::vector<Part> laneParts (juce::Rectangle<float> lane, int mode, bool rows);

    // The role a lane's thresholds are drawn for: 0 for the source lane, 2 otherwise.
    static int thresholdRole (int laneRole) noexcept { return laneRole == 0 ? 0 : 2; }

    // The roles a lane draws in a resolved mode, back to front: the own role alone (2), over the
    // first (3) or the second (4) other role; none for other modes.
    static std::vector<int> laneRoles (int laneRole, int mode);

    // One view call of a lane renderer.
    struct Draw
    {
        int role = 0;
        bool companion = false;
    };

    struct Pane
    {
        int index = 0;
        juce::Rectangle<float> rect;
        juce::Rectangle<float> clip;
        int kind = histogramView;
        // Bar alignment of the histograms: 0 centred, 1 at the far edge, 2 at the near edge.
        int channelType = 0;
        std::vector<Draw> draws;
    };

    struct Frame
    {
        bool rows = false;          // rasterOrientation 1
        int paneCount = 1;
        bool manyLanes = false;     // more than one lane visible
        bool companion = false;     // showCompanion and sidechain
        juce::Rectangle<float> area; // the frame area less the label areas
    };

    // The lane renderer of laneRole for mode and kind on the lane rectangle: per pane its
    // rectangle, clip, roles in order and alignment. No panes for a count of 0 or below.
    static std::vector<Pane> planLane (int laneRole, int mode, int kind, juce::Rectangle<float> lane, const Frame& frame);
};
