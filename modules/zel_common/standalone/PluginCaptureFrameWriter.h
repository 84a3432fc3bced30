#pragma once

// What the processor keeps of a capture run's frame output, filled from the capture options by
// the product's capture class: whether frames are rendered and written, which of the five output
// layouts (0 normal, 1 720p, 2 rda-landscape, 3 rda-square, 4 rda-vertical) are rendered, the
// screenshot still to be taken, the video background, and the frame counts (60 frames a second
// of audio). A processor that does not capture keeps the defaults.

#include <array>
#include <cstdint>
#include <string>

struct PluginCaptureFrameWriter
{
    static constexpr int layoutCount = 5;

    // Frames emitted so far, the number of the next one.
    std::uint32_t frameCount = 0;
    // Frames of the whole input, set by the capture's setup step.
    std::uint32_t totalFrames = 0;
    bool video = false;
    bool videoWrite = true;
    std::array<bool, layoutCount> layoutEnabled {};
    // Still to be taken; cleared once taken.
    bool screenshot = false;
    std::string backgroundDir;
    int backgroundFrameCount = 0;
};
