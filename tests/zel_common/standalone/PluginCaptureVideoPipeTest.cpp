// The capture's video pipes with the real ffmpeg: what ffprobe reads back from the files, the
// padding of odd sizes, a name that a shell would run, and encoders that cannot write.

#include "standalone/PluginCaptureVideoPipe.h"

#include "ProgressWait.h"
#include "ScopedTempFolder.h"
#include "VideoProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace
{
const juce::Colour quadrantColours[4] { juce::Colour (230, 20, 20), juce::Colour (20, 230, 20), juce::Colour (20, 20, 230),
                                        juce::Colour (240, 240, 240) };

// Red top left, green top right, blue bottom left, white bottom right.
juce::Image quadrants (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    const int w = width / 2, h = height / 2;
    image.clear ({ 0, 0, w, h }, quadrantColours[0]);
    image.clear ({ w, 0, width - w, h }, quadrantColours[1]);
    image.clear ({ 0, h, w, height - h }, quadrantColours[2]);
    image.clear ({ w, h, width - w, height - h }, quadrantColours[3]);
    return image;
}

// Closes the pipe, or gives up after the hang guard's long while (a pipe held open elsewhere
// never closes).
bool closesInTime (PluginCaptureVideoPipe& pipe)
{
    auto closing = std::async (std::launch::async, [&pipe] { return pipe.close(); });
    if (closing.wait_for (ProgressWait::stallLimit) != std::future_status::ready)
    {
        ADD_FAILURE() << "the encoder never finished";
        std::abort();
    }
    return closing.get();
}
} // namespace

TEST (PluginCaptureVideoPipe, WritesSixtyFramesASecondThatDecodeInPlace)
{
    const ScopedTempFolder folder ("zel-capture-video");
    PluginCaptureVideoPipe pipe (folder.get(), "quadrants", "-720p");
    const auto frame = quadrants (320, 240);
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE (pipe.writeFrame (frame)) << i;
    // A frame of another size is dropped; the file keeps the first size.
    EXPECT_FALSE (pipe.writeFrame (quadrants (64, 64)));
    ASSERT_TRUE (closesInTime (pipe));
    EXPECT_FALSE (pipe.hasFailed());

    const auto file = folder.file ("tmp.quadrants-720p.mkv");
    const auto stream = probeVideo (file);
    EXPECT_EQ (stream.width, 320);
    EXPECT_EQ (stream.height, 240);
    EXPECT_EQ (stream.frameRate, "60/1");
    EXPECT_EQ (stream.frames, 120);

    const auto pixels = decodeFirstFrame (file);
    ASSERT_EQ (pixels.size(), static_cast<size_t> (320 * 240 * 3));
    const juce::Point<int> centres[4] { { 80, 60 }, { 240, 60 }, { 80, 180 }, { 240, 180 } };
    for (int q = 0; q < 4; ++q)
    {
        const auto* p = pixels.data() + (static_cast<size_t> (centres[q].y) * 320 + static_cast<size_t> (centres[q].x)) * 3;
        SCOPED_TRACE (q);
        EXPECT_NEAR (p[0], quadrantColours[q].getRed(), 6);
        EXPECT_NEAR (p[1], quadrantColours[q].getGreen(), 6);
        EXPECT_NEAR (p[2], quadrantColours[q].getBlue(), 6);
    }
}

TEST (PluginCaptureVideoPipe, OddSizesArePaddedToEvenByTheirLastColumnAndRow)
{
    const auto frame = quadrants (5, 3);
    std::vector<std::uint8_t> rgb;
    PluginCaptureVideoPipe::convertFrame (frame, 6, 4, rgb);
    ASSERT_EQ (rgb.size(), static_cast<size_t> (6 * 4 * 3));
    const auto at = [&rgb] (int x, int y) { return juce::Colour (rgb[(static_cast<size_t> (y) * 6 + static_cast<size_t> (x)) * 3],
                                                                 rgb[(static_cast<size_t> (y) * 6 + static_cast<size_t> (x)) * 3 + 1],
                                                                 rgb[(static_cast<size_t> (y) * 6 + static_cast<size_t> (x)) * 3 + 2]); };
    EXPECT_EQ (at (0, 0), quadrantColours[0]);
    EXPECT_EQ (at (4, 0), quadrantColours[1]);
    EXPECT_EQ (at (5, 0), quadrantColours[1]);
    EXPECT_EQ (at (0, 3), quadrantColours[2]);
    EXPECT_EQ (at (5, 3), quadrantColours[3]);

    const ScopedTempFolder folder ("zel-capture-video-odd");
    PluginCaptureVideoPipe pipe (folder.get(), "odd", "");
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (pipe.writeFrame (quadrants (321, 241)));
    ASSERT_TRUE (closesInTime (pipe));
    const auto stream = probeVideo (folder.file ("tmp.odd.mkv"));
    EXPECT_EQ (stream.width, 322);
    EXPECT_EQ (stream.height, 242);
    EXPECT_EQ (stream.frames, 3);
}

TEST (PluginCaptureVideoPipe, ANameIsOneArgumentThatNothingRuns)
{
    const ScopedTempFolder folder ("zel-capture-video-name");
    const juce::File previous = juce::File::getCurrentWorkingDirectory();
    folder.get().setAsCurrentWorkingDirectory();

    const juce::String name = "a\"; touch x; \"$(touch y)";
    PluginCaptureVideoPipe pipe (folder.get(), name, "");
    EXPECT_EQ (pipe.encoderArguments (2, 2).size(), 25);
    EXPECT_EQ (pipe.encoderArguments (2, 2)[24], folder.get().getFullPathName() + "/tmp." + name + ".mkv");
    ASSERT_TRUE (pipe.writeFrame (quadrants (16, 16)));
    ASSERT_TRUE (closesInTime (pipe));
    previous.setAsCurrentWorkingDirectory();

    EXPECT_TRUE (folder.file ("tmp." + name + ".mkv").existsAsFile());
    EXPECT_FALSE (folder.file ("x").exists());
    EXPECT_FALSE (folder.file ("y").exists());
    EXPECT_FALSE (previous.getChildFile ("x").exists());
    EXPECT_FALSE (previous.getChildFile ("y").exists());
}

TEST (PluginCaptureVideoPipe, AnEncoderThatCannotWriteFailsForGoodWhileAnotherFinishes)
{
    const ScopedTempFolder folder ("zel-capture-video-fail");

    // Two encoders at once: each pipe's end stays out of the other child, so each closes.
    PluginCaptureVideoPipe first (folder.get(), "two", "");
    PluginCaptureVideoPipe second (folder.get(), "two", "-720p");
    // Into a folder that does not exist: the encoder gives up at once.
    PluginCaptureVideoPipe broken (folder.file ("missing/folder"), "two", "-rda-square");

    const auto frame = quadrants (64, 48);
    bool brokenAccepted = true;
    for (int i = 0; i < 200; ++i)
    {
        ASSERT_TRUE (first.writeFrame (frame));
        ASSERT_TRUE (second.writeFrame (frame));
        brokenAccepted = broken.writeFrame (frame) && brokenAccepted;
    }

    // The process is still here (no SIGPIPE), the broken pipe is closed for good, and it says so
    // at the latest when it closes.
    const bool brokenClosed = closesInTime (broken);
    EXPECT_FALSE (brokenAccepted && brokenClosed);
    EXPECT_TRUE (broken.hasFailed());
    EXPECT_FALSE (broken.isOpen());
    EXPECT_FALSE (broken.writeFrame (frame));
    EXPECT_FALSE (broken.isOpen());

    EXPECT_TRUE (closesInTime (first));
    EXPECT_TRUE (closesInTime (second));
    EXPECT_EQ (probeVideo (folder.file ("tmp.two.mkv")).frames, 200);
    EXPECT_EQ (probeVideo (folder.file ("tmp.two-720p.mkv")).frames, 200);
}
