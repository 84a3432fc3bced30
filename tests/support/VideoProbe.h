#pragma once

// What the real ffprobe and ffmpeg say of a video file the capture wrote: its first video
// stream's size, frame rate and frame count, and its first frame decoded as RGB24 or as a PNG
// file for review. Each program starts from an argument vector and is killed after a minute.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

struct VideoStream
{
    int width = 0;
    int height = 0;
    // As ffprobe gives it, "60/1".
    juce::String frameRate;
    int frames = -1;
};

// An empty stream (width 0) when ffprobe cannot read the file.
VideoStream probeVideo (const juce::File& video);

// The first frame, top row first, width x height x 3 bytes; empty when it cannot be decoded.
std::vector<std::uint8_t> decodeFirstFrame (const juce::File& video);

// The first frame as a PNG file; false when ffmpeg cannot write it.
bool writeFirstFramePng (const juce::File& video, const juce::File& png);
