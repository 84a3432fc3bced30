#pragma once

// The frame output of a capture run, working on the processor's frame-writer record (what is
// rendered and written, the layouts, the screenshot still to be taken, the frame counts): which
// frames are due after each block, rendering them, one video pipe per written layout, and the
// screenshot.
//
// Frames follow the processed audio, 60 a second: frame k is due once sample
// trunc(k x rate / 60) has been processed, so the video is exact however fast the processing
// runs. A frame that never comes or a video that cannot be written makes the output failed:
// the run then ends with exit code 1 (a frame that never comes also ends the frames).
//
// The thread that processes the capture's blocks only.

#include "standalone/PluginCaptureFrameWriter.h"
#include "standalone/PluginCaptureVideoPipe.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

// The name suffix of a layout's video file: "" for 0, "-720p", "-rda-landscape", "-rda-square",
// "-rda-vertical" for 1 to 4, "-unknown" for anything else.
juce::String captureLayoutSuffix (int layout);

class PluginCaptureFrameOutput
{
public:
    // Renders one frame; false when it did not come.
    using RenderFrame = std::function<bool()>;
    // The image of a layout after the frame, invalid for none.
    using LayoutImage = std::function<juce::Image (int layout)>;

    explicit PluginCaptureFrameOutput (PluginCaptureFrameWriter& record) : frames (record) {}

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
    static bool saveScreenshot (const juce::Image& image);

    // Waits for every encoder to finish its file; false when any video failed.
    bool closeVideoPipes();

    bool hasFailed() const noexcept { return failed; }
    PluginCaptureVideoPipe* getPipe (int layout) const noexcept { return pipes[static_cast<size_t> (layout)].get(); }

private:
    PluginCaptureFrameWriter& frames;
    std::array<std::unique_ptr<PluginCaptureVideoPipe>, PluginCaptureFrameWriter::layoutCount> pipes;
    bool failed = false;
    bool framesStopped = false;
};
