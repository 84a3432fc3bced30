#pragma once

// One pane of the histogram view: a role's bin counts resampled into one column per bucket of
// screen pixels over the displayed level range (partial bins weighted by their overlap), the
// columns of every pane of a frame scaled to one common maximum, and the attribute pairs the bar
// pass draws. A bar is aligned by its channel type: 0 centred, 1 at the far edge, 2 at the near
// edge; an empty column beside a filled one gets the zero-height pair of its alignment.
//
// Plain data, render thread only; the buffers keep their capacity from frame to frame.

#include "gui/visualization/LoudnessBarPassRecord.h"
#include "gui/visualization/LoudnessLevelRange.h"

#include <cstdint>
#include <vector>

class LoudnessHistogramColumns
{
public:
    // An attribute pair that draws nothing (finite, outside the pane).
    static constexpr float noBar = -100.0f;

    // The binning the counts follow (the histogram set's).
    struct Binning
    {
        float minLevel = -70.0f;
        float binsPerDb = 100.0f;
        int binCount = 0;
    };

    int role = 0;

    // Resamples counts (binCount long; null or fewer than 1 bin: no columns) into the columns
    // of a pane extent long with bucketSize pixels per column, over range. False, with no
    // columns, when there is nothing to show.
    bool resample (const std::int32_t* counts, const Binning& binning, const LoudnessLevelRange& range, float extent,
                   float bucketSize);

    int getColumnCount() const noexcept { return static_cast<int> (values.size()); }
    const std::vector<float>& getValues() const noexcept { return values; }
    float getPeak() const noexcept { return peak; }
    float getThickness() const noexcept { return thickness; }
    // Bins per column.
    float getSpan() const noexcept { return span; }

    // 1.1 x the largest peak of the panes of a frame.
    static float sharedPeak (const std::vector<const LoudnessHistogramColumns*>& panes) noexcept;

    // The attributes for the shared peak and the channel type; growExtent is the pane's extent
    // in the direction the bars grow.
    const std::vector<float>& layout (float peakAll, int channelType, float growExtent);
    const std::vector<float>& getAttributes() const noexcept { return attributes; }

    // Bar j in (along the bins, across) coordinates from the pane origin; empty for a bar
    // shorter than a pixel.
    juce::Rectangle<float> barSpan (int j) const noexcept;

    // The hover line of column j: "[start, end)" of its levels with the unit, the channel
    // name in front for a per-channel type.
    juce::String hoverLine (int j, const juce::String& label, const juce::String& channelName, int loudnessType) const;

    // A stored snapshot's colour behind the live histogram: the role's colour with saturation
    // x 0.8 and brightness x 1.3, at alpha 0.65 when filled and 0.8 as an outline.
    static juce::Colour snapshotColour (juce::Colour role, bool filled);

    LoudnessBarPassRecord barPass (juce::Rectangle<float> pane, juce::Rectangle<float> clip, juce::Colour colour,
                                   bool binsAlongHeight, int channelType, bool noFill) const;

private:
    std::vector<float> values;
    std::vector<float> attributes;
    std::vector<float> lengths;
    float peak = 0.0f;
    float thickness = 0.0f;
    float span = 0.0f;
    float growExtent = 0.0f;
    int alignment = 0;
    LoudnessLevelRange shownRange;
};
