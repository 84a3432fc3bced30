#pragma once

// The quadratic corner between two straight pieces of a level curve: over the knee interval
// [x0, x1] the Bézier value through the control values y0, y1 and y2, y0 before the interval and
// y2 after it. An interval of no width is a step at x1.

#include <algorithm>

inline float blendKneeCurve (float x0, float x1, float y0, float y1, float y2, float x) noexcept
{
    const auto t = x0 == x1 ? (x >= x1 ? 1.0f : 0.0f) : std::clamp ((x - x0) / (x1 - x0), 0.0f, 1.0f);
    const auto a = y0 + (y1 - y0) * t;
    const auto b = y1 + (y2 - y1) * t;
    return a + (b - a) * t;
}
