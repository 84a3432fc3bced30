#pragma once

// The level range of each stream and lane of the visualisation, once per raster frame: a wanted
// range from the measured level distributions (percentiles of the history's histograms), the
// thresholds and the parameters, followed with hysteresis, and a displayed range that moves
// towards it with a fast (30 ms) and a slow (300 ms) smoothing, clamped into -70 ... 0 dB. Lanes
// and streams are addressed by role (0 Source, 1 Normal, 2 Target, 3 Output); lane 1 is the shared
// lane every pane uses when per-panel ranges are off.
//
// The clock is injected (the engine clock in ms in the product, a fake one in tests). Plain data,
// render thread only; update allocates nothing.

#include "gui/visualization/LoudnessLevelRange.h"

#include <array>
#include <functional>

class Loudness;
class LoudnessHistograms;

class LoudnessLaneRanges
{
public:
    using Clock = std::function<double()>;
    // The axes' tick step for a range, over the axis records of the previous frame.
    using TickStep = std::function<float (float, float)>;

    static constexpr float lowestLevel = -70.0f;
    static constexpr float highestLevel = 0.0f;
    static constexpr float fastSeconds = 0.03f;
    static constexpr float slowSeconds = 0.3f;

    // What one update reads. The lane modes are the source lane's parameter as set and the
    // target and output lanes' resolved modes.
    struct Inputs
    {
        bool rangeAuto = true;
        bool rangePerPanel = false;
        bool sidechain = false;
        bool showCompanion = false;
        int loudnessType = 0;
        int dynamicsType = 0;
        int sourceMode = 1;
        int targetMode = 0;
        int outputMode = 0;
        int viewMode = 1;
        bool overlay = false;        // the threshold overlay is shown (thresholdsEditable)
        bool outputActivity = false;
        bool frozen = false;         // a threshold drag holds the displayed ranges
        int channelCount = 0;
        LoudnessLevelRange targetLevel { -70.0f, 0.0f };
        float loudnessMin = -70.0f;
        float loudnessMax = 0.0f;
        float threshold = -20.0f;    // thresholdDBFS for peak types, else thresholdLUFS
        float knee = 0.0f;
        // The source range cache over all rows: getMin and getMax of the loudness type.
        float sourceCacheMin = -70.0f;
        float sourceCacheMax = 0.0f;
        const LoudnessHistograms* levels = nullptr;    // the history's level set
        const LoudnessHistograms* companion = nullptr; // its companion set, null when there is none

        // The parameters and caches of an engine whose histogram mutex the caller holds.
        static Inputs read (Loudness& engine, bool overlay, int targetMode, int outputMode, int viewMode,
                            bool outputActivity);
    };

    explicit LoudnessLaneRanges (Clock engineClock);

    void setTickStep (TickStep step) { tickStep = std::move (step); }

    void update (const Inputs& inputs);

    // Every stream and lane back to no range: the next update takes the wanted ranges as they
    // are, without smoothing from the old ones.
    void clear() noexcept;

    // The displayed range of a lane (lane 1 without per-panel ranges), with 10 % margin on each
    // side when asked.
    LoudnessLevelRange laneLevelRange (bool withMargin, int lane) const noexcept;

    // The target range of the current loudness type (dBFS for peak types), its maximum raised to
    // its minimum.
    static LoudnessLevelRange targetLevelRange (const Loudness& engine);

    // Whether the lane includes the stream in the current inputs (lane 1: every stream shown).
    static std::array<std::array<bool, 4>, 4> includedStreams (const Inputs& inputs) noexcept;

    const LoudnessLevelRange& streamDisplay (int s) const noexcept { return streamLevelDisplay[index (s)]; }
    const LoudnessLevelRange& streamTarget (int s) const noexcept { return streamLevelTarget[index (s)]; }
    const LoudnessLevelRange& laneDisplay (int l) const noexcept { return laneLevelDisplay[index (l)]; }
    const LoudnessLevelRange& laneTarget (int l) const noexcept { return laneLevelTarget[index (l)]; }
    double getLastRangeUpdateMs() const noexcept { return lastRangeUpdateMs; }

private:
    static std::size_t index (int i) noexcept { return static_cast<std::size_t> (i < 0 ? 0 : (i > 3 ? 3 : i)); }
    static void addMargin (float& lo, float& hi) noexcept;
    void smoothLaneRange (LoudnessLevelRange& display, LoudnessLevelRange& target, float lo, float hi, double now,
                          const Inputs& inputs) const;

    Clock clock;
    TickStep tickStep;
    bool perPanel = false;

    std::array<LoudnessLevelRange, 4> streamLevelDisplay;
    std::array<LoudnessLevelRange, 4> streamLevelTarget;
    std::array<LoudnessLevelRange, 4> laneLevelDisplay;
    std::array<LoudnessLevelRange, 4> laneLevelTarget;
    double lastRangeUpdateMs;
};
