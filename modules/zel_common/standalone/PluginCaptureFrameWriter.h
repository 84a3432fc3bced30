#pragma once

// What the processor keeps of a capture run's frame output: which of the five output layouts
// (0 normal, 1 720p, 2 rda-landscape, 3 rda-square, 4 rda-vertical) are rendered. A processor
// that does not capture has none.

#include <array>

struct PluginCaptureFrameWriter
{
    static constexpr int layoutCount = 5;
    std::array<bool, layoutCount> layoutEnabled {};
};
