/*
 * Feeds a capture's images to an ffmpeg child process through a pipe. writeFrame starts the child
 * through open when none is running, converts the image to packed RGB bytes and writes them all
 * before it returns. writeEnd and childPid are set together once the child has started and cleared
 * together by close and fail, so childPid alone tells whether the pipe is open. Errors end in
 * fail, whose flag makes later open and writeFrame calls return false. The encoder sees the end of
 * its input only when the write end is closed, so the file is complete only after close, which the
 * destructor also calls.
 */
#include "standalone/PluginCaptureVideoPipe.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
void ignoreBrokenPipes()
{
    // The static local's initialiser runs once, however often open is called. With the signal
    // ignored, write reports a lost reader as an error, which writeFrame can handle.
    static const bool ignored = [] { return std::signal (SIGPIPE, SIG_IGN) != SIG_ERR; }();
    juce::ignoreUnused (ignored);
}

// The child's exit status; -1 when it did not exit normally.
int waitForChild (pid_t pid)
{
    int status = 0;
    // A signal may interrupt the wait while the child still runs; giving up on EINTR would leave
    // the child unreaped.
    while (waitpid (pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

juce::String withoutSlashes (const juce::String& text)
{
    return text.replaceCharacter ('/', '_');
}
} // namespace

PluginCaptureVideoPipe::PluginCaptureVideoPipe (juce::File folderToUse, juce::String name, juce::String layoutSuffix)
    : folder (std::move (folderToUse)), captureName (std::move (name)), suffix (std::move (layoutSuffix))
{
}

PluginCaptureVideoPipe::~PluginCaptureVideoPipe()
{
    close();
}

juce::File PluginCaptureVideoPipe::getVideoFile() const
{
    // Name "a/b" with suffix "_x" gives "tmp.a_b_x.mkv".
    return folder.getChildFile ("tmp." + withoutSlashes (captureName) + withoutSlashes (suffix) + ".mkv");
}

// Options before "-i" describe the input, which has no header, so size and pixel format must match
// what convertFrame writes; those after it shape the output. "-y" is needed because standard input
// carries frames and cannot answer an overwrite question.
juce::StringArray PluginCaptureVideoPipe::encoderArguments (int frameWidth, int frameHeight) const
{
    // Only errors on the console: the encoder's progress lines would bury the capture's own.
    return { "ffmpeg", "-y", "-loglevel", "error", "-r", "60", "-f", "rawvideo", "-pixel_format", "rgb24",
             "-video_size", juce::String (frameWidth) + "x" + juce::String (frameHeight), "-i", "-", "-c:v", "libx265",
             "-x265-params", "log-level=error", "-crf", "0", "-pix_fmt", "yuv420p", "-r", "60",
             getVideoFile().getFullPathName() };
}

void PluginCaptureVideoPipe::fail (const juce::String& cause)
{
    if (! failed)
        std::cerr << cause << ": " << getVideoFile().getFullPathName() << "\n" << std::flush;
    failed = true;

    // The write end goes first: the child reads until its input ends, so waiting with the pipe
    // still open could block forever.
    if (writeEnd >= 0)
        ::close (writeEnd);
    writeEnd = -1;
    if (childPid > 0)
        waitForChild (childPid);
    childPid = -1;
}

bool PluginCaptureVideoPipe::open (int frameWidth, int frameHeight)
{
    if (failed || isOpen() || frameWidth <= 0 || frameHeight <= 0)
        return false;

    ignoreBrokenPipes();

    int ends[2];
    if (pipe2 (ends, O_CLOEXEC) != 0)
    {
        fail ("Capture video encoder cannot be started");
        return false;
    }

    const auto arguments = encoderArguments (evenSize (frameWidth), evenSize (frameHeight));
    std::vector<std::string> texts;
    for (const auto& argument : arguments)
        texts.emplace_back (argument.toStdString());
    // These pointers lead into the strings of texts, so texts is filled completely first and must
    // stay unchanged until the spawn call returns.
    std::vector<char*> argv;
    for (auto& text : texts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    // The read end becomes the child's standard input (dup2 clears close-on-exec on it alone).
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, ends[0], STDIN_FILENO);

    pid_t pid = -1;
    // The program is looked up in PATH. The error number is the return value, not errno, hence
    // strerror (started) below.
    const int started = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent then drops its read end. If it kept one, writing after the encoder's exit would
    // fill the pipe and block instead of failing.
    posix_spawn_file_actions_destroy (&actions);
    ::close (ends[0]);

    if (started != 0)
    {
        ::close (ends[1]);
        fail ("Capture video encoder \"ffmpeg\" cannot be started (" + juce::String (std::strerror (started)) + ")");
        return false;
    }

    writeEnd = ends[1];
    childPid = pid;
    width = frameWidth;
    height = frameHeight;
    return true;
}

void PluginCaptureVideoPipe::convertFrame (const juce::Image& image, int paddedWidth, int paddedHeight,
                                           std::vector<std::uint8_t>& out)
{
    const int w = image.getWidth(), h = image.getHeight();
    // Three bytes a pixel: a 5 x 3 image padded to 6 x 4 takes 72 bytes.
    out.resize (static_cast<size_t> (paddedWidth) * static_cast<size_t> (paddedHeight) * 3);

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    auto* target = out.data();
    for (int y = 0; y < paddedHeight; ++y)
    {
        // Clamping does the padding: with 3 rows padded to 4, y = 3 reads row 2 again.
        const int sourceY = juce::jmin (y, h - 1);
        for (int x = 0; x < paddedWidth; ++x)
        {
            const auto colour = pixels.getPixelColour (juce::jmin (x, w - 1), sourceY);
            *target++ = colour.getRed();
            *target++ = colour.getGreen();
            *target++ = colour.getBlue();
        }
    }
}

bool PluginCaptureVideoPipe::writeFrame (const juce::Image& image)
{
    if (failed || ! image.isValid())
        return false;

    // A frame of another size is refused without setting failed, so later frames of the right size
    // are still written.
    if (isOpen() && (image.getWidth() != width || image.getHeight() != height))
        return false;

    if (! isOpen() && ! open (image.getWidth(), image.getHeight()))
        return false;

    convertFrame (image, evenSize (width), evenSize (height), frameBuffer);

    const auto* data = frameBuffer.data();
    size_t left = frameBuffer.size();
    while (left > 0)
    {
        // A pipe may take only part of the data, so the loop goes on from the first unwritten
        // byte.
        const auto written = ::write (writeEnd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            fail ("Capture video cannot be written (the encoder refused a frame or ended)");
            return false;
        }
        data += written;
        left -= static_cast<size_t> (written);
    }
    return true;
}

bool PluginCaptureVideoPipe::close()
{
    if (! isOpen())
        return ! failed;

    ::close (writeEnd);
    writeEnd = -1;
    const int status = waitForChild (childPid);
    // Cleared before the status check, so that fail finds nothing left to close or wait for and
    // only reports the error.
    childPid = -1;
    width = height = 0;

    if (status != 0)
    {
        fail ("Capture video encoder ended with an error (exit code " + juce::String (status) + ")");
        return false;
    }
    return true;
}
