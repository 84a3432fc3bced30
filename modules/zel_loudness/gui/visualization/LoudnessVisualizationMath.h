#pragma once

// The small measures the visualisation's frame, hover and layers share: the infinity that marks
// "no point", whether a point or rectangle is all finite, and the smoothstep its fades follow.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <limits>

namespace LoudnessVisualizationMath
{
constexpr float inf = std::numeric_limits<float>::infinity();

inline bool finite (juce::Point<float> p) noexcept { return std::isfinite (p.x) && std::isfinite (p.y); }

inline bool finite (juce::Rectangle<float> r) noexcept
{
    return std::isfinite (r.getX()) && std::isfinite (r.getY()) && std::isfinite (r.getWidth()) && std::isfinite (r.getHeight());
}

inline float smoothstep (float t) noexcept { return (3.0f - 2.0f * t) * t * t; }
} // namespace LoudnessVisualizationMath
