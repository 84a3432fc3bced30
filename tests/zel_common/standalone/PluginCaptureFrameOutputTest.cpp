// The capture's frame output on synthetic images: which frames are due after each block, what
// is rendered, written and kept as the screenshot, and where the files go.

#include "standalone/PluginCaptureFrameOutput.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
// The working directory of the test, put back afterwards.
struct ScopedWorkingDirectory
{
    explicit ScopedWorkingDirectory (const juce::File& folder) { folder.setAsCurrentWorkingDirectory(); }
    ~ScopedWorkingDirectory() { previous.setAsCurrentWorkingDirectory(); }
    const juce::File previous = juce::File::getCurrentWorkingDirectory();
};

struct ScopedEnvironment
{
    ScopedEnvironment (const char* name, const char* value) : variable (name)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }
    ~ScopedEnvironment()
    {
        if (previous.has_value())
            setenv (variable, previous->c_str(), 1);
        else
            unsetenv (variable);
    }
    const char* variable;
    std::optional<std::string> previous;
};

juce::Image filled (juce::Colour colour, int width = 16, int height = 8)
{
    juce::Image image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    image.clear (image.getBounds(), colour);
    return image;
}

// Counts the renders; each layout's image has the layout's own colour, which moves on with
// every frame, so that an image tells the frame and layout it came from.
struct Frames
{
    int renders = 0;
    std::vector<int> asked;

    PluginCaptureFrameOutput::RenderFrame render()
    {
        return [this]
        {
            ++renders;
            return true;
        };
    }

    PluginCaptureFrameOutput::LayoutImage image()
    {
        return [this] (int layout)
        {
            asked.push_back (layout);
            return filled (colourOf (renders - 1, layout));
        };
    }

    static juce::Colour colourOf (int frame, int layout)
    {
        return juce::Colour (static_cast<juce::uint8> (10 * frame), static_cast<juce::uint8> (40 * layout), 200);
    }
};

PluginCaptureFrameWriter videoOf (std::initializer_list<int> layouts)
{
    PluginCaptureFrameWriter writer;
    writer.video = true;
    for (const int layout : layouts)
        writer.layoutEnabled[static_cast<size_t> (layout)] = true;
    return writer;
}
} // namespace

TEST (PluginCaptureFrameOutput, FramesFallDueSixtyTimesASecondOfProcessedAudio)
{
    EXPECT_EQ (PluginCaptureFrameOutput::dueSample (1, 44100.0), 735u);
    EXPECT_EQ (PluginCaptureFrameOutput::dueSample (2, 44100.0), 1470u);
    EXPECT_EQ (PluginCaptureFrameOutput::dueSample (60, 44100.0), 44100u);
    for (const std::uint64_t k : { 0u, 1u, 7u, 59u, 1000u, 123456u })
        EXPECT_EQ (PluginCaptureFrameOutput::dueSample (k, 48000.0), k * 800u) << k;

    struct Case
    {
        double rate;
        std::vector<std::uint64_t> blocks;
        std::uint32_t frames;
    };
    const Case cases[] = {
        // A first block of 1024 at 44.1 kHz reaches due(1) = 735, not due(2) = 1470.
        { 44100.0, { 1024 }, 2 },
        { 44100.0, { 1024, 1469, 1470 }, 3 },
        // One long block emits every frame it reached, in a row.
        { 48000.0, { 800000 }, 1001 },
        // Nothing is due before the first sample of the next frame.
        { 48000.0, { 0, 799 }, 1 },
    };
    for (const auto& c : cases)
    {
        auto writer = videoOf ({ 0 });
        PluginCaptureFrameOutput output (writer);
        Frames frames;
        for (const auto processed : c.blocks)
            output.emitFrames (processed, frames.render(), frames.image(), c.rate);
        EXPECT_EQ (writer.frameCount, c.frames) << c.rate << " " << c.blocks.back();
        EXPECT_EQ (frames.renders, static_cast<int> (c.frames));
    }
}

TEST (PluginCaptureFrameOutput, VideoAndScreenshotOptionsDecideWhatIsRenderedAndKept)
{
    const ScopedTempFolder folder ("zel-capture-frames");
    const ScopedWorkingDirectory cwd (folder.get());

    // "--novideo" alone: nothing rendered, nothing asked.
    {
        PluginCaptureFrameWriter writer;
        PluginCaptureFrameOutput output (writer);
        writer.layoutEnabled[0] = true;
        Frames frames;
        output.emitFrames (48000, frames.render(), frames.image(), 48000.0);
        EXPECT_EQ (frames.renders, 0);
        EXPECT_EQ (writer.frameCount, 0u);
    }

    // Without a rate or a callable nothing happens either.
    {
        auto writer = videoOf ({ 0 });
        PluginCaptureFrameOutput output (writer);
        Frames frames;
        output.emitFrames (48000, frames.render(), frames.image(), 0.0);
        output.emitFrames (48000, {}, frames.image(), 48000.0);
        EXPECT_EQ (frames.renders, 0);
    }

    // "--novideo-write" with "--screenshot" on layouts 3 and 0: every due frame is rendered, no
    // pipe exists, and the screenshot is layout 0 of frame 0, taken once.
    {
        auto writer = videoOf ({ 3, 0 });
        PluginCaptureFrameOutput output (writer);
        writer.videoWrite = false;
        writer.screenshot = true;
        output.openVideoPipes ("demo", captureLayoutSuffix);
        for (int layout = 0; layout < PluginCaptureFrameWriter::layoutCount; ++layout)
            EXPECT_EQ (output.getPipe (layout), nullptr);

        Frames frames;
        output.emitFrames (1600, frames.render(), frames.image(), 48000.0);
        EXPECT_EQ (frames.renders, 3);
        EXPECT_FALSE (writer.screenshot);
        // The screenshot wanted the images of the first frame; later frames ask for none.
        EXPECT_EQ (frames.asked, (std::vector<int> { 0, 3 }));

        const auto shot = juce::ImageFileFormat::loadFrom (folder.file ("agents/Vantorin.png"));
        ASSERT_TRUE (shot.isValid());
        EXPECT_EQ (shot.getPixelAt (3, 3), Frames::colourOf (0, 0));
    }
}

TEST (PluginCaptureFrameOutput, AnOldScreenshotIsReplacedAndAnUnmakeableFolderRefused)
{
    const ScopedTempFolder folder ("zel-capture-screenshot");
    const ScopedWorkingDirectory cwd (folder.get());

    const auto file = PluginCaptureFrameOutput::screenshotFile();
    EXPECT_EQ (file, folder.file ("agents").getChildFile ("Vantorin.png"));
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("an older screenshot, and longer than the new one will be .................................."));

    ASSERT_TRUE (PluginCaptureFrameOutput::saveScreenshot (filled (juce::Colours::orange, 30, 20)));
    const auto shot = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (shot.isValid());
    EXPECT_EQ (shot.getWidth(), 30);
    EXPECT_EQ (shot.getPixelAt (29, 19), juce::Colours::orange);

    // "agents" is a file: there is no folder to write into.
    ASSERT_TRUE (file.getParentDirectory().deleteRecursively());
    ASSERT_TRUE (folder.file ("agents").replaceWithText ("not a folder"));
    EXPECT_FALSE (PluginCaptureFrameOutput::saveScreenshot (filled (juce::Colours::orange)));
}

TEST (PluginCaptureFrameOutput, VideoFilesAreNamedByCaptureAndLayoutInTheRunFolder)
{
    EXPECT_EQ (captureLayoutSuffix (0), "");
    EXPECT_EQ (captureLayoutSuffix (1), "-720p");
    EXPECT_EQ (captureLayoutSuffix (2), "-rda-landscape");
    EXPECT_EQ (captureLayoutSuffix (3), "-rda-square");
    EXPECT_EQ (captureLayoutSuffix (4), "-rda-vertical");
    EXPECT_EQ (captureLayoutSuffix (7), "-unknown");
    EXPECT_EQ (captureLayoutSuffix (-1), "-unknown");

    const ScopedTempFolder folder ("zel-capture-names");
    const ScopedWorkingDirectory cwd (folder.get());
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    struct Case
    {
        const char* variable;
        juce::File folder;
    };
    const Case cases[] = {
        { nullptr, temp },
        // Empty would otherwise be the file-system root.
        { "", temp },
        { "   ", temp },
        { " runs ", folder.file ("runs") },
        { "/var/tmp", juce::File ("/var/tmp") },
    };
    for (const auto& c : cases)
    {
        const ScopedEnvironment environment ("ZEL_TEMP_RUN", c.variable);
        EXPECT_EQ (PluginCaptureFrameOutput::videoFolder(), c.folder) << (c.variable != nullptr ? c.variable : "unset");
    }

    const ScopedEnvironment environment ("ZEL_TEMP_RUN", "runs");
    auto writer = videoOf ({ 0, 3 });
    PluginCaptureFrameOutput output (writer);
    output.openVideoPipes ("demo", captureLayoutSuffix);
    ASSERT_NE (output.getPipe (0), nullptr);
    ASSERT_NE (output.getPipe (3), nullptr);
    EXPECT_EQ (output.getPipe (1), nullptr);
    EXPECT_EQ (output.getPipe (0)->getVideoFile(), folder.file ("runs/tmp.demo.mkv"));
    EXPECT_EQ (output.getPipe (3)->getVideoFile(), folder.file ("runs/tmp.demo-rda-square.mkv"));
    // Nothing starts before the first frame.
    EXPECT_FALSE (output.getPipe (0)->isOpen());

    // Another call fills only the empty slots; without a suffix source nothing is made.
    auto* first = output.getPipe (0);
    writer.layoutEnabled[1] = true;
    output.openVideoPipes ("other", captureLayoutSuffix);
    EXPECT_EQ (output.getPipe (0), first);
    ASSERT_NE (output.getPipe (1), nullptr);
    writer.layoutEnabled[2] = true;
    output.openVideoPipes ("demo", {});
    EXPECT_EQ (output.getPipe (2), nullptr);

    // A name cannot lead the file out of its folder.
    const PluginCaptureVideoPipe escaping (folder.file ("runs"), "/../../escaped", "");
    EXPECT_EQ (escaping.getVideoFile().getParentDirectory(), folder.file ("runs"));
}

TEST (PluginCaptureFrameOutput, AFrameThatDoesNotComeStopsTheFramesAndFailsTheRun)
{
    auto writer = videoOf ({ 0 });
    PluginCaptureFrameOutput output (writer);
    int renders = 0;
    const auto never = [&renders]
    {
        ++renders;
        return false;
    };
    Frames frames;
    output.emitFrames (48000, never, frames.image(), 48000.0);
    EXPECT_EQ (renders, 1);
    EXPECT_EQ (writer.frameCount, 0u);
    EXPECT_TRUE (output.hasFailed());

    output.emitFrames (96000, frames.render(), frames.image(), 48000.0);
    EXPECT_EQ (frames.renders, 0);
    EXPECT_FALSE (output.closeVideoPipes());
}
