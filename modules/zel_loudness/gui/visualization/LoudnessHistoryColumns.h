#pragma once

// The scrolling history of one stream, loudness type and channel as one bar per column of
// screen pixels. The history ring's values are resampled into columns whose borders lie at
// multiples of v = c / columns in the row's absolute value count, so that the columns stay put
// while the history scrolls; each frame only consumes the values pushed since the last one, and
// the whole row is resampled only when the geometry, the type or the row changed or more than a
// full row arrived. Peak types keep the maximum of a column's finite values, the others their
// mean; a column without finite values is minus infinity. Border arithmetic is in double, so
// that the count may pass 2^24 values (days of running) without the columns drifting.
//
// Plain data, render thread only; consuming allocates nothing once the geometry is built.

#include "gui/visualization/LoudnessBarPassRecord.h"
#include "gui/visualization/LoudnessLevelRange.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <vector>

class LoudnessHistoryColumns
{
public:
    // Fields the bar pass reads hold this for a column without a value: an empty bar outside
    // the pane.
    static constexpr float emptyBar = -100.0f;

    // The column geometry of a pane: extent along the time axis, pixels per column and the
    // history's entry count c.
    struct Geometry
    {
        int columns = 0;       // 0: nothing to draw
        double v = 1.0;        // history values per column
        float f = 0.0f;        // pixels per pane column
        float thickness = 0.0f;
        float start = 0.0f;    // pane start less one column
        float length = 0.0f;   // E: the pane widened by one column at each end

        static Geometry of (float paneStart, float extent, float bucketSize, int c) noexcept;
    };

    // The row being drawn: its c newest values, oldest first (missing oldest values read as
    // no value), and the number of values ever pushed.
    struct Row
    {
        const boost::circular_buffer<float>* values = nullptr;
        std::int64_t pushed = 0;
        int c = 0;

        float at (int k) const noexcept;
    };

    // Consumes the row for the geometry and loudness type; true when a column changed.
    bool consume (const Row& row, const Geometry& geometry, int loudnessType);

    // Resamples the whole row (what consume does when it must).
    void rebuild (const Row& row, const Geometry& geometry, int loudnessType);

    // The shown column values, oldest first (columns of the geometry).
    int getColumnCount() const noexcept { return columnCount; }
    float columnValue (int i) const noexcept;

    // The scroll in pixels: how far the newest column's border lies ahead, less the engine time
    // since the last push (elapsedSamples) over the history length.
    float scrollShift (const Geometry& geometry, double elapsedSamples, double historyLengthSamples) const noexcept;

    // The attributes (i, t, 0, 1) per column for the range the bars map through.
    const std::vector<float>& fillAttributes (const LoudnessLevelRange& range);
    const std::vector<float>& getAttributes() const noexcept { return attributes; }

    // The hover rectangle of column i, in (along the time axis, across it) coordinates: along
    // from the column's place (shifted) for its thickness, across from the pane's low edge
    // (acrossStart) by t x acrossExtent. Empty for a column without a value.
    juce::Rectangle<float> hoverSpan (int i, const Geometry& geometry, float shiftPixels,
                                      const LoudnessLevelRange& range, float acrossStart,
                                      float acrossExtent) const noexcept;

    // The hover line of column i: label + ": " + value + unit, the channel name in front for a
    // per-channel type; empty for a column without a value.
    juce::String hoverLine (int i, const juce::String& label, const juce::String& channelName, int loudnessType) const;

    // The bar pass of this pane.
    LoudnessBarPassRecord barPass (juce::Rectangle<float> pane, juce::Rectangle<float> clip, const Geometry& geometry,
                                   float shiftPixels, bool alongY, juce::Colour colour, bool companion, bool changed) const;

    // The history peak line's level as a fraction of the range; not finite when there is none.
    static float peakLineFraction (float runningMaximum, const LoudnessLevelRange& range) noexcept;

    // The bars' colour: the role's own, or for the companion trace (and the peak line) the role's
    // colour muted (saturation x 0.65, brightness x 1.2, alpha 0.95).
    static juce::Colour barColour (juce::Colour role, bool muted);

    // Whether a loudness type's columns keep the maximum (peak types) rather than the mean.
    static bool keepsMaximum (int loudnessType) noexcept;

private:
    static std::int64_t columnOf (std::int64_t valueIndex, double v) noexcept;
    static std::int64_t lastColumnFor (std::int64_t total, double v) noexcept;
    void closeOpen();
    void add (float value) noexcept;

    std::int64_t lastTotal = -1;
    int columnCount = 0;
    int ringLength = 0;
    double valuesPerColumn = 0.0;
    int type = 12;
    bool peak = false;

    std::int64_t openColumn = 0;
    float openMax = 0.0f;
    float openSum = 0.0f;
    int openCount = 0;
    // Closed columns, oldest first; the open column is shown after them.
    boost::circular_buffer<float> closed;
    std::vector<float> attributes;
};
