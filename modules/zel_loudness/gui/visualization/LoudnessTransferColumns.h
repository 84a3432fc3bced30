#pragma once

// The transfer-function strip: for every column of the displayed level range the output level
// the engine's static curve gives (output gain included), as a bar from the strip's low edge,
// with the hover text of each column. The curve is handed in (Loudness::compressLoudness with no
// out record and offset 0), so that the strip shows exactly what the engine does.
//
// Plain data, render thread only.

#include "gui/visualization/LoudnessBarPassRecord.h"
#include "gui/visualization/LoudnessLevelRange.h"

#include <functional>
#include <vector>

class LoudnessTransferColumns
{
public:
    static constexpr float noBar = -100.0f;

    using Curve = std::function<float (float)>;

    // Columns for the pane (render-target pixels) over range; none for a pane under a pixel or a
    // range that maps nothing. bucketSize below one pixel (or not finite) counts as one.
    void build (juce::Rectangle<float> pane, float bucketSize, const LoudnessLevelRange& range, const Curve& curve,
                float outputGain);

    int getColumnCount() const noexcept { return static_cast<int> (inputs.size()); }
    float inputLevel (int j) const noexcept { return inputs[static_cast<std::size_t> (j)]; }
    float outputLevel (int j) const noexcept { return outputs[static_cast<std::size_t> (j)]; }
    const std::vector<float>& getAttributes() const noexcept { return attributes; }

    // The hover rectangle of column j (each side at least a pixel); empty for a column whose
    // output is not finite.
    juce::Rectangle<float> hoverRect (int j) const noexcept;

    // "transfer function: <in><unit> => <out><unit>"; empty for a column whose output is not
    // finite.
    juce::String hoverText (int j, int loudnessType) const;

    LoudnessBarPassRecord barPass (juce::Colour colour, bool rows) const;

private:
    juce::Rectangle<float> paneRect;
    float columnWidth = 0.0f;
    std::vector<float> inputs;
    std::vector<float> outputs;
    std::vector<float> fractions;
    std::vector<float> attributes;
};
