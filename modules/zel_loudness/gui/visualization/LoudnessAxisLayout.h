#pragma once

// The level axes of the visualisation as plain records: the label metrics, one record per axis
// of a pane (its plot, strip and label areas, lane and direction), the tick step that fits the
// labels, the grid values of a record, the content key of the cached axes layer, and the
// predicate whether the threshold overlay is shown. Pane rectangles come in render-target
// pixels (y upwards) and records are in component pixels (y downwards). Render thread only.

#include "gui/visualization/LoudnessLevelRange.h"

#include <juce_graphics/juce_graphics.h>

#include <cstddef>
#include <functional>
#include <vector>

class LoudnessNotice;
class PluginLookAndFeelManager;
class PluginParams;

struct LoudnessAxisRecord
{
    juce::Rectangle<float> plotRect;
    juce::Rectangle<float> stripRect;
    juce::Rectangle<float> labelRect;
    int lane = 1;
    bool horizontal = false;
};

class LoudnessAxisLayout
{
public:
    static constexpr float labelFontHeight = 13.0f;
    static constexpr float gridAlphaDark = 0.06f;
    static constexpr float gridAlphaLight = 0.09f;

    // The label font's measures.
    struct Metrics
    {
        float fontHeight = 0.0f;
        float labelRowHeight = 0.0f;  // font height + 6
        float labelWidth = 0.0f;      // " - -140.00 "
        float axisColumnWidth = 0.0f; // labelWidth
        float axisRowHeight = 0.0f;   // 2 x labelRowHeight
        float tickLabelWidth = 0.0f;  // " -140.00 ", what a horizontal label needs

        static Metrics measure (const juce::Font& font);
    };

    // What the axes read of the parameters, the engine and the editor for one frame.
    struct Settings
    {
        int orientation = 0;           // rasterOrientation
        bool rangePerPanel = false;
        bool milkMode = false;
        bool analysed = false;         // optimisation state above 2
        bool preferDark = false;
        bool showAxis[2] = { true, true };      // showAxisFor (false), showAxisFor (true)
        bool showAxisLines[2] = { true, true }; // showAxisLinesFor (false / true)

        bool showFor (bool alt) const noexcept { return showAxis[alt ? 1 : 0]; }
        bool linesFor (bool alt) const noexcept { return showAxisLines[alt ? 1 : 0]; }
        bool showForOrientation (bool alt) const noexcept { return showFor (alt) || linesFor (alt); }

        static Settings read (const PluginParams& store, int optimizationState);
    };

    // The label font: the manager's first font at 13 x the axis scale setting. The setting is
    // read under the settings mutex, so the caller must not hold it.
    static juce::Font labelFont (PluginLookAndFeelManager& manager);

    void setMetrics (const Metrics& m) noexcept { metrics = m; }
    const Metrics& getMetrics() const noexcept { return metrics; }
    void setSettings (const Settings& s) noexcept { settings = s; }
    const Settings& getSettings() const noexcept { return settings; }

    // The editor's render size, the component's size and the render height of its visual area.
    void setSizes (float renderWidth, float renderHeight, float componentWidth, float componentHeight,
                   float visualRenderHeight) noexcept;

    // r less the label column (orientation 0) or row (orientation 1) when the axis is shown.
    juce::Rectangle<float> insetForAxisLabels (juce::Rectangle<float> r) const noexcept;

    // Render-target pixels to component pixels (measured from the top with flipY); empty when a
    // size is 0 or not finite.
    juce::Rectangle<float> toComponentRect (juce::Rectangle<float> r, bool flipY) const noexcept;

    void clearRecords() noexcept { records.clear(); }

    // Appends the axes of one pane and takes their label bands off paneRect.
    void addAxisRecords (juce::Rectangle<float>& paneRect, int lane);

    const std::vector<LoudnessAxisRecord>& getRecords() const noexcept { return records; }

    // The grid step in dB for a range that the records' labels can carry; minus infinity
    // without a record.
    float axisTickStep (float min, float max) const noexcept;

    // One grid line of a record: its value, its position (component pixels, y for a vertical
    // record, x for a horizontal one), its place t in the range (0 to 1) and its label text.
    struct GridLine
    {
        float value = 0.0f;
        float position = 0.0f;
        float t = 0.0f;
        juce::String label;
    };

    // The grid lines of a record for the lane's margin range and displayed range; none when the
    // record's areas are empty, the step is not finite or the range maps nothing.
    std::vector<GridLine> gridLines (const LoudnessAxisRecord& record, const LoudnessLevelRange& marginRange,
                                     const LoudnessLevelRange& displayRange) const;

    // The content key of the axes layer: every input that changes what drawAxes draws.
    std::size_t axesLayerHash (juce::Rectangle<float> visualRect, const std::vector<juce::uint32>& roleColours,
                               bool glUsable, const std::function<LoudnessLevelRange (bool, int)>& laneRange) const;

    // The overlay is editable unless milkMode, a loading audio file (state 1) or an engine that
    // has not analysed rule it out; then with showThresholds, else while a float parameter's
    // edit notice (kind 1) runs at nowMs (the query ends a notice past its deadline).
    static bool thresholdsEditable (bool milkMode, int audioFileState, int optimizationState, bool showThresholds,
                                    LoudnessNotice& notice, double nowMs);

private:
    bool sizesUsable() const noexcept;

    Metrics metrics;
    Settings settings;
    float rw = 0.0f, rh = 0.0f, cw = 0.0f, ch = 0.0f, visualHeight = 0.0f;
    std::vector<LoudnessAxisRecord> records;
};
