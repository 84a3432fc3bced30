#pragma once

// One output layout's video file of a capture run: an ffmpeg child that reads raw RGB24 frames
// (top row first) on its standard input and encodes them at 60 frames a second into
// folder/"tmp.<name><suffix>.mkv". The encoder starts with the first frame, whose size the file
// keeps; frames of another size are dropped. 4:2:0 video needs even sizes, so an odd width or
// height is padded by repeating the last column or row.
//
// The child is started from an argument vector, never through a shell, so neither the capture
// name nor the folder can run anything; the pipe's ends are close-on-exec, so a second encoder
// never holds the first one's pipe open. A pipe that fails (the encoder cannot start, exits or
// refuses a frame, or ends with an error) is closed for good: starting again would overwrite the
// frames already written. The failure is written once to the standard error stream and stays
// readable in hasFailed. Writing to an encoder that has gone never ends the process: SIGPIPE is
// ignored from the first open on.
//
// The thread that processes the capture's blocks only.

#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

#include <cstdint>
#include <vector>

class PluginCaptureVideoPipe
{
public:
    PluginCaptureVideoPipe (juce::File folder, juce::String captureName, juce::String suffix);
    ~PluginCaptureVideoPipe();

    // The file the encoder writes. A "/" in the name or suffix is taken as a plain character
    // ("_"), so that the file stays in its folder.
    juce::File getVideoFile() const;

    // The encoder's argument vector for a frame of width x height (already even).
    juce::StringArray encoderArguments (int width, int height) const;

    // Starts the encoder for frames of width x height; false, and failed, when it cannot.
    bool open (int width, int height);

    // Converts and writes one frame, starting the encoder with the first; true when it was
    // written. A write that fails closes the pipe for good.
    bool writeFrame (const juce::Image& image);

    // Closes the write end and waits for the encoder to finish the file; false, and failed, when
    // the encoder ended with an error. Nothing when not open.
    bool close();

    bool isOpen() const noexcept { return childPid > 0; }
    bool hasFailed() const noexcept { return failed; }
    int getWidth() const noexcept { return width; }
    int getHeight() const noexcept { return height; }

    // The even size that 4:2:0 video takes for a frame dimension.
    static int evenSize (int size) noexcept { return size + (size & 1); }

    // The frame's pixels as RGB24, paddedWidth x paddedHeight (each at least the image's), the
    // padding repeating the last column and row.
    static void convertFrame (const juce::Image& image, int paddedWidth, int paddedHeight, std::vector<std::uint8_t>& out);

private:
    void fail (const juce::String& cause);

    juce::File folder;
    juce::String captureName;
    juce::String suffix;
    std::vector<std::uint8_t> frameBuffer;
    int writeEnd = -1;
    pid_t childPid = -1;
    // Frame size as the images come; the encoder's is made even.
    int width = 0, height = 0;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (PluginCaptureVideoPipe)
};
