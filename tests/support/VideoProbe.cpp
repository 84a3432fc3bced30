/*
 * Inspects video files by running ffprobe and ffmpeg as child processes and parsing what they
 * print. Each query blocks until its tool ends, and a tool that cannot start, times out or exits
 * with an error yields an empty result or false.
 */
#include "VideoProbe.h"

namespace
{
bool runToEnd (const juce::StringArray& arguments, juce::MemoryBlock* output)
{
    juce::ChildProcess child;
    if (! child.start (arguments, juce::ChildProcess::wantStdOut))
        return false;

    // Drained before waiting, even when the caller wants no output: a child facing a full pipe
    // would block and never exit.
    juce::MemoryOutputStream read;
    char buffer[65536];
    for (;;)
    {
        const int n = child.readProcessOutput (buffer, sizeof (buffer));
        if (n <= 0)
            break;
        read.write (buffer, static_cast<size_t> (n));
    }
    // The minute starts once the output has ended, not at launch.
    const bool finished = child.waitForProcessToFinish (60000);
    if (! finished)
        child.kill();
    if (output != nullptr)
        *output = read.getMemoryBlock();
    return finished && child.getExitCode() == 0;
}
} // namespace

VideoStream probeVideo (const juce::File& video)
{
    juce::MemoryBlock output;
    if (! runToEnd ({ "ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                      "stream=width,height,r_frame_rate,nb_read_frames", "-of", "csv=p=0", video.getFullPathName() },
                    &output))
        return {};

    // The line has no section name, so width comes first: "640,360,30/1,90" gives 640, 360, the
    // rate kept as text, and 90 counted frames.
    juce::StringArray fields;
    fields.addTokens (output.toString().trim(), ",", "");
    if (fields.size() < 4)
        return {};
    return { fields[0].getIntValue(), fields[1].getIntValue(), fields[2], fields[3].getIntValue() };
}

std::vector<std::uint8_t> decodeFirstFrame (const juce::File& video)
{
    juce::MemoryBlock output;
    if (! runToEnd ({ "ffmpeg", "-v", "error", "-i", video.getFullPathName(), "-frames:v", "1", "-f", "rawvideo",
                      "-pix_fmt", "rgb24", "-" },
                    &output))
        return {};
    // Raw rgb24 has no header or padding: a 640 by 360 frame is 691200 bytes.
    const auto* data = static_cast<const std::uint8_t*> (output.getData());
    return { data, data + output.getSize() };
}

bool writeFirstFramePng (const juce::File& video, const juce::File& png)
{
    // ffmpeg does not create missing folders.
    png.getParentDirectory().createDirectory();
    return runToEnd ({ "ffmpeg", "-y", "-v", "error", "-i", video.getFullPathName(), "-frames:v", "1",
                       png.getFullPathName() },
                     nullptr);
}
