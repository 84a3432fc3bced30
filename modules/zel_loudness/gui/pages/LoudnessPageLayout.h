#pragma once

// The measures every page lays its rows out with: one row height, and the empty items that space
// a row (a fixed width, or a share of what is left).

#include <juce_gui_basics/juce_gui_basics.h>

namespace LoudnessPageLayout
{
constexpr float rowHeight = 22.0f;

inline juce::FlexItem gap (float width, float height = rowHeight)
{
    return juce::FlexItem().withWidth (width).withHeight (height);
}

inline juce::FlexItem flexGap()
{
    return juce::FlexItem().withFlex (1.0f).withHeight (rowHeight);
}
} // namespace LoudnessPageLayout
