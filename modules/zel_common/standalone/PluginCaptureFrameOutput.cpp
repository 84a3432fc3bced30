/*
 * Turns the count of processed samples into rendered frames, video files and one screenshot. Pipes
 * are opened first, emitFrames then feeds them after each block, and closeVideoPipes ends them and
 * gives the overall result. The position in the video is the shared record's frameCount, while
 * failed gathers errors from all steps and is not cleared here.
 */
#include "standalone/PluginCaptureFrameOutput.h"

#include "util/PluginUserPath.h"

#include <cmath>
#include <iostream>

juce::String captureLayoutSuffix (int layout)
{
    switch (layout)
    {
        case 0: return {};
        case 1: return "-720p";
        case 2: return "-rda-landscape";
        case 3: return "-rda-square";
        case 4: return "-rda-vertical";
        default: return "-unknown";
    }
}

std::uint64_t PluginCaptureFrameOutput::dueSample (std::uint64_t frame, double rate) noexcept
{
    // Computed from the frame number, so rounding does not add up: at 22050 Hz frame 1 is due at
    // 367 and frame 2 at 735. Frame 0 is due at sample 0.
    return static_cast<std::uint64_t> (std::floor (static_cast<double> (frame) * rate / 60.0));
}

juce::File PluginCaptureFrameOutput::videoFolder()
{
    // Trimming makes a value of spaces count as empty.
    const auto path = juce::SystemStats::getEnvironmentVariable ("ZEL_TEMP_RUN", {}).trim();

    // Empty would put the videos into the file-system root.
    if (path.isEmpty())
        return juce::File::getSpecialLocation (juce::File::tempDirectory);

    return resolveUserPath (path);
}

juce::File PluginCaptureFrameOutput::screenshotFile()
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("agents").getChildFile ("Vantorin.png");
}

void PluginCaptureFrameOutput::openVideoPipes (const juce::String& captureName,
                                               const std::function<juce::String (int)>& suffixFor)
{
    if (! frames.videoWrite || ! suffixFor)
        return;

    for (int layout = 0; layout < PluginCaptureFrameWriter::layoutCount; ++layout)
    {
        auto& pipe = pipes[static_cast<size_t> (layout)];
        // An existing pipe is kept, so a repeated call only adds the layouts that lack one.
        if (frames.layoutEnabled[static_cast<size_t> (layout)] && pipe == nullptr)
            pipe = std::make_unique<PluginCaptureVideoPipe> (videoFolder(), captureName, suffixFor (layout));
    }
}

void PluginCaptureFrameOutput::emitFrames (std::uint64_t processedSamples, const RenderFrame& render,
                                           const LayoutImage& image, double rate)
{
    // A rate of 0 would make every frame due at sample 0 and the loop below endless.
    if ((! frames.video && ! frames.screenshot) || ! (rate > 0.0) || ! render || ! image || framesStopped)
        return;

    // One block can make several frames due: 2048 samples at 44100 Hz bring frames 0, 1 and 2
    // (samples 0, 735 and 1470), while frame 3 waits for 2205.
    while (processedSamples >= dueSample (frames.frameCount, rate))
    {
        if (! render())
        {
            // Every later frame would wait as long: the video ends here and the run fails.
            std::cerr << "Capture frame " << frames.frameCount << " was not rendered in time.\n" << std::flush;
            failed = framesStopped = true;
            return;
        }

        if (frames.videoWrite || frames.screenshot)
        {
            for (int layout = 0; layout < PluginCaptureFrameWriter::layoutCount; ++layout)
            {
                if (! frames.layoutEnabled[static_cast<size_t> (layout)])
                    continue;

                const auto frame = image (layout);
                // A layout without an image is passed over, and a pending screenshot waits for the
                // next valid one.
                if (! frame.isValid())
                    continue;

                auto* pipe = pipes[static_cast<size_t> (layout)].get();
                if (frames.videoWrite && pipe != nullptr && ! pipe->writeFrame (frame) && pipe->hasFailed())
                    failed = true;

                // The first frame's first layout, whether or not it can be written.
                if (frames.screenshot)
                {
                    saveScreenshot (frame);
                    frames.screenshot = false;
                }
            }
        }

        // Counted only after the frame is handled, so the message above names the frame that did
        // not come.
        ++frames.frameCount;
    }
}

bool PluginCaptureFrameOutput::saveScreenshot (const juce::Image& image)
{
    const auto file = screenshotFile();
    if (! file.getParentDirectory().createDirectory())
        return false;
    // FileOutputStream appends to an existing file, so the old picture has to go first.
    if (file.exists() && ! file.deleteFile())
        return false;

    juce::FileOutputStream stream (file, 16384);
    if (! stream.openedOk())
        return false;

    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}

bool PluginCaptureFrameOutput::closeVideoPipes()
{
    // A failed pipe does not stop the loop; the remaining ones are still closed.
    for (auto& pipe : pipes)
        if (pipe != nullptr && ! pipe->close())
            failed = true;
    return ! failed;
}
