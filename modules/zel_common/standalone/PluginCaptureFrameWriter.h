#pragma once

// What the processor keeps of a capture run's frame output, filled from the capture options by
// the product's capture class: whether frames are rendered and written, which of the five output
// layouts (0 normal, 1 720p, 2 rda-landscape, 3 rda-square, 4 rda-vertical) are rendered, the
// screenshot still to be taken, the video background, the frame counts, and one video pipe per
// written layout. A processor that does not capture keeps the defaults.
//
// Frames follow the processed audio, 60 a second: frame k is due once sample
// trunc(k x rate / 60) has been processed, so the video is exact however fast the processing
// runs. A frame that never comes or a video that cannot be written makes the writer failed:
// the run then ends with exit code 1 (a frame that never comes also stops the frames).
//
// The thread that processes the capture's blocks only.

#include "standalone/PluginCaptureVideoPipe.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The name suffix of a layout's video file: "" for 0, "-720p", "-rda-landscape", "-rda-square",
// "-rda-vertical" for 1 to 4, "-unknown" for anything else.
juce::String captureLayoutSuffix (int layout);

struct PluginCaptureFrameWriter
{
    static constexpr int layoutCount = 5;

    // Renders one frame; false when it did not come.
    using RenderFrame = std::function<bool()>;
    // The image of a layout after the frame, invalid for none.
    using LayoutImage = std::function<juce::Image (int layout)>;

    // The first sample of frame k at rate.
    static std::uint64_t dueSample (std::uint64_t frame, double rate) noexcept;

    // The folder of the video files: ZEL_TEMP_RUN trimmed, a relative one below the working
    // directory, and the temporary folder when it is unset or empty.
    static juce::File videoFolder();

    // The screenshot file: "agents/Vantorin.png" below the working directory.
    static juce::File screenshotFile();

    // A pipe for every enabled layout that has none (the encoder starts with its first frame).
    // Nothing when videoWrite is off or suffixFor is empty.
    void openVideoPipes (const juce::String& captureName, const std::function<juce::String (int)>& suffixFor);

    // Renders, writes and screenshots every frame due once processedSamples have been processed.
    void emitFrames (std::uint64_t processedSamples, const RenderFrame& render, const LayoutImage& image, double rate);

    // Replaces the screenshot file by image as PNG; false when the folder cannot be made or the
    // file cannot be replaced or written.
    bool saveScreenshot (const juce::Image& image);

    // Waits for every encoder to finish its file; false when any video failed.
    bool closeVideoPipes();

    bool hasFailed() const noexcept { return failed; }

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
    std::array<std::unique_ptr<PluginCaptureVideoPipe>, layoutCount> pipes;

private:
    bool failed = false;
    bool framesStopped = false;
};
