// The program's capture run, started as a user starts it: "--capture" with an input file renders
// it offline through the processor and writes the processed WAV file and, on request, the
// measurements file. Each run is a child under a hang guard, so a run that would wait for an
// answer nobody gives fails the test instead of hanging it.

#include "ProgressWait.h"
#include "ScopedTempFolder.h"
#include "VideoProbe.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
struct Run
{
    bool finished = false;
    int exitCode = -1;
    juce::String output;
};

// The bytes of the files under folder: what a capture run has written so far.
std::int64_t bytesUnder (const juce::File& folder)
{
    std::int64_t bytes = 0;
    if (folder.isDirectory())
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
            bytes += entry.getFileSize();
    return bytes;
}

// The bytes that the processes the program started (the video encoders) have read so far: the
// program pipes its frames into them, and an encoder holds a good many frames before its file
// grows at all, the longer the slower the program draws them. The program's own writes do not
// count: its talk with the display goes on while it waits for ever in a dialog.
std::int64_t bytesReadByEncoders()
{
    std::map<long, std::vector<long>> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc", error))
    {
        std::ifstream stat (entry.path() / "stat");
        std::string line;
        if (! std::getline (stat, line))
            continue;
        // pid (name) state ppid ...; the name may hold spaces and parentheses.
        const auto nameEnd = line.rfind (')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream fields (line.substr (nameEnd + 1));
        char state = 0;
        long parent = 0;
        if (fields >> state >> parent)
            children[parent].push_back (std::atol (entry.path().filename().c_str()));
    }

    std::int64_t bytes = 0;
    std::vector<long> open;
    for (const auto program : children[static_cast<long> (getpid())])
        open.insert (open.end(), children[program].begin(), children[program].end());
    while (! open.empty())
    {
        const auto pid = open.back();
        open.pop_back();
        std::ifstream io ("/proc/" + std::to_string (pid) + "/io");
        for (std::string key; io >> key;)
        {
            std::int64_t value = 0;
            io >> value;
            if (key == "rchar:")
                bytes += value;
        }
        open.insert (open.end(), children[pid].begin(), children[pid].end());
    }
    return bytes;
}

// The program in folder with the arguments; with tempRun, ZEL_TEMP_RUN is that folder. It is
// killed once the files it writes there (the audio, the videos as they are encoded) have stopped
// growing and its encoders have taken no frame for the hang guard's long while.
Run runCapture (const juce::StringArray& arguments, const juce::File& folder, const juce::File& tempRun = {})
{
    juce::String command = "cd " + folder.getFullPathName().quoted ('\'') + " && ";
    if (tempRun != juce::File())
        command << "ZEL_TEMP_RUN=" << tempRun.getFullPathName().quoted ('\'') << " ";
    command << "exec " << juce::String (ZEL_STANDALONE_PROGRAM).quoted ('\'');
    for (const auto& argument : arguments)
        command << " " << argument.quoted ('\'');

    Run run;
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { "/bin/sh", "-c", command }))
        return run;

    // The output of a capture is a few lines; it never fills the pipe while the run goes on.
    run.finished = ProgressWait::until ([&child] { return ! child.isRunning(); },
                                        [&] { return bytesUnder (folder) + bytesUnder (tempRun) + bytesReadByEncoders(); },
                                        [] { std::this_thread::sleep_for (std::chrono::milliseconds (100)); });
    if (! run.finished)
        child.kill();
    run.output = child.readAllProcessOutput();
    run.exitCode = run.finished ? static_cast<int> (child.getExitCode()) : -1;
    return run;
}

constexpr float toneAmplitude = 0.25f;

void writeTone (const juce::File& file, int channels, int samples, double rate)
{
    juce::AudioBuffer<float> audio (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            audio.setSample (c, i, toneAmplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / rate)));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, static_cast<unsigned int> (channels), 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, samples);
}

struct WavShape
{
    int channels = 0;
    juce::int64 samples = -1;
    double rate = 0.0;
    unsigned int bits = 0;
    bool floating = false;
};

WavShape shapeOf (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        return {};
    return { static_cast<int> (reader->numChannels), reader->lengthInSamples, reader->sampleRate, reader->bitsPerSample,
             reader->usesFloatingPointData };
}

// The root of the channels' summed mean squares over the second half of the file; 0 when it
// cannot be read.
double steadyToneLevel (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr || reader->lengthInSamples < 2)
        return 0.0;

    const auto half = static_cast<int> (reader->lengthInSamples / 2);
    juce::AudioBuffer<float> audio (static_cast<int> (reader->numChannels), half);
    reader->read (&audio, 0, half, half, true, true);
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
    {
        const double rms = audio.getRMSLevel (c, 0, half);
        sum += rms * rms;
    }
    return std::sqrt (sum);
}

class CaptureProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no display: run the tests under xvfb-run";
        writeTone (folder.getChildFile ("tone.wav"), 2, 3 * 48000, 48000.0);
    }

    const ScopedTempFolder scratch { "zel-capture-program" };
    const juce::File folder = scratch.get();
};
} // namespace

TEST_F (CaptureProgram, RendersTheInputAndWritesItsMeasurements)
{
    const auto run = runCapture ({ "--capture", "--novideo", "--inputPath=tone.wav", "--outputPath=out.wav",
                                   "--measurementsPath=measurements.txt", "--limiterCeiling=-6,0,1", "--load=1",
                                   "--startPlayback=0" },
                                 folder);
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;

    const auto shape = shapeOf (folder.getChildFile ("out.wav"));
    EXPECT_EQ (shape.channels, 2);
    EXPECT_EQ (shape.samples, 3 * 48000);
    EXPECT_EQ (shape.rate, 48000.0);
    EXPECT_EQ (shape.bits, 32u);
    EXPECT_TRUE (shape.floating);

    juce::StringArray lines;
    folder.getChildFile ("measurements.txt").readLines (lines);
    lines.removeEmptyStrings();
    ASSERT_GT (lines.size(), 100) << run.output;

    // The momentary loudness of a steady 1 kHz tone in both channels, as a gain: the root of
    // the channels' summed mean squares (the weighting is 0 dB at 1 kHz once the meter's offset
    // is taken in). The input's is its amplitude; the output's is read from the written file.
    const double inputLevel = toneAmplitude;
    const double outputLevel = steadyToneLevel (folder.getChildFile ("out.wav"));
    ASSERT_GT (outputLevel, 0.0);

    // Gains (0 for minus infinity), one line per block past the latency, steady for the steady
    // tone once the meters have settled: the history's readings and the meters' readings of the
    // programme and of the output, each at the level of what it measures.
    const auto withinHalfADecibel = [] (double value, double expected)
    { return value > 0.0 && std::abs (20.0 * std::log10 (value / expected)) < 0.5; };
    double lastSource = -1.0;
    for (int i = 0; i < lines.size(); ++i)
    {
        juce::StringArray fields;
        fields.addTokens (lines[i], ",", "");
        ASSERT_EQ (fields.size(), 6) << lines[i];
        EXPECT_EQ (fields[0].getIntValue(), i);
        for (int f = 1; f < 6; ++f)
            EXPECT_GE (fields[f].getDoubleValue(), 0.0) << lines[i];

        const double source = fields[1].getDoubleValue();
        EXPECT_GT (source, 0.0) << lines[i];
        if (i > lines.size() / 2)
        {
            EXPECT_NEAR (source, lastSource, 0.001 * lastSource) << lines[i];
            EXPECT_TRUE (withinHalfADecibel (source, inputLevel)) << lines[i];
            EXPECT_TRUE (withinHalfADecibel (fields[4].getDoubleValue(), inputLevel)) << lines[i];
            EXPECT_TRUE (withinHalfADecibel (fields[5].getDoubleValue(), outputLevel)) << lines[i];
        }
        lastSource = source;
    }
}

TEST_F (CaptureProgram, FailedRunsSayWhyAndExitWithOne)
{
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* message;
    };
    const Case cases[] = {
        { "missing input", { "--capture", "--novideo", "--inputPath=none.wav", "--outputPath=out.wav" }, "Capture file cannot be read: " },
        { "unknown preset", { "--capture", "--novideo", "--inputPath=tone.wav", "--outputPath=out.wav", "--capturePreset=No Such Preset" },
          "Capture preset not found: No Such Preset" },
        // The export would otherwise ask for a path in a file chooser and wait for ever.
        { "export without a path", { "--capture", "--novideo", "--inputPath=tone.wav", "--outputPath=out.wav", "--load=1", "--export=1,0.5" },
          "Capture export needs --exportPath." },
        // A view the run cannot show ends it: the capture would not show what it was asked to.
        { "unknown view", { "--capture", "--novideo", "--inputPath=tone.wav", "--outputPath=out.wav", "--captureView=No Such View" },
          "Unknown capture view: No Such View" },
        { "unavailable view", { "--capture", "--novideo", "--inputPath=tone.wav", "--outputPath=out.wav", "--captureView=leveling.sidechain" },
          "Capture view is unavailable: leveling.sidechain" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runCapture (c.arguments, folder);
        ASSERT_TRUE (run.finished) << run.output;
        EXPECT_EQ (run.exitCode, 1) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    }
}

TEST_F (CaptureProgram, LoopsTheInput)
{
    const auto run = runCapture ({ "--capture", "--novideo", "--inputPath=tone.wav", "--outputPath=out.wav", "--loop=2" }, folder);
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (shapeOf (folder.getChildFile ("out.wav")).samples, 2 * 3 * 48000);
}

TEST_F (CaptureProgram, WritesAVideoPerLayoutAndTheFirstFrameAsScreenshot)
{
    const ScopedTempFolder runs ("zel-capture-videos");
    const auto run = runCapture ({ "--capture", "--captureName=e2e", "--inputPath=tone.wav", "--outputPath=out.wav", "--normal",
                                   "--720p", "--screenshot", "--load=1", "--startPlayback=0" },
                                 folder, runs.get());
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;

    const auto normal = runs.file ("tmp.e2e.mkv");
    const auto wide = runs.file ("tmp.e2e-720p.mkv");
    ASSERT_TRUE (normal.existsAsFile()) << run.output;
    ASSERT_TRUE (wide.existsAsFile()) << run.output;

    // The screenshot is layout 0 of frame 0: the window with its title bar at its own size,
    // which the video takes padded to even.
    const auto screenshot = juce::ImageFileFormat::loadFrom (folder.getChildFile ("agents/Vantorin.png"));
    ASSERT_TRUE (screenshot.isValid());
    EXPECT_GT (screenshot.getWidth(), 1024);
    EXPECT_GT (screenshot.getHeight(), 576);

    const auto normalStream = probeVideo (normal);
    EXPECT_EQ (normalStream.width, screenshot.getWidth() + (screenshot.getWidth() & 1));
    EXPECT_EQ (normalStream.height, screenshot.getHeight() + (screenshot.getHeight() & 1));
    EXPECT_EQ (normalStream.frameRate, "60/1");
    const auto wideStream = probeVideo (wide);
    EXPECT_EQ (wideStream.width, 1280);
    EXPECT_EQ (wideStream.height, 720);
    EXPECT_EQ (wideStream.frameRate, "60/1");

    // A frame for every 1/60 s of the input, and for the processor's latency and the last block's
    // padding (together well under half a second) at most.
    const int inputFrames = 3 * 60 + 1;
    EXPECT_GE (normalStream.frames, inputFrames);
    EXPECT_LE (normalStream.frames, inputFrames + 30);
    EXPECT_EQ (wideStream.frames, normalStream.frames);

    // Frame 0 of the video is the screenshot, as near as 4:2:0 video keeps it.
    const auto pixels = decodeFirstFrame (normal);
    ASSERT_EQ (pixels.size(), static_cast<size_t> (normalStream.width * normalStream.height * 3));
    double difference = 0.0;
    int samples = 0;
    for (int y = 0; y < screenshot.getHeight(); y += 3)
        for (int x = 0; x < screenshot.getWidth(); x += 3)
        {
            const auto* p = pixels.data() + (static_cast<size_t> (y) * static_cast<size_t> (normalStream.width) + static_cast<size_t> (x)) * 3;
            const auto c = screenshot.getPixelAt (x, y);
            difference += std::abs (p[0] - c.getRed()) + std::abs (p[1] - c.getGreen()) + std::abs (p[2] - c.getBlue());
            samples += 3;
        }
    EXPECT_LT (difference / samples, 6.0);

    // For review: frame 0 of both videos and the screenshot.
    const juce::File review = juce::File (ZEL_ARTIFACT_DIR).getChildFile ("capture");
    writeFirstFramePng (normal, review.getChildFile ("e2e-normal-frame0.png"));
    writeFirstFramePng (wide, review.getChildFile ("e2e-720p-frame0.png"));
    folder.getChildFile ("agents/Vantorin.png").copyFileTo (review.getChildFile ("e2e-screenshot.png"));
}

TEST_F (CaptureProgram, AVideoThatCannotBeWrittenFailsTheRunWhichStillFinishes)
{
    // The encoder cannot create its file in a folder that does not exist.
    const auto run = runCapture ({ "--capture", "--captureName=lost", "--inputPath=tone.wav", "--outputPath=out.wav", "--720p" },
                                 folder, folder.getChildFile ("missing/folder"));
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("tmp.lost-720p.mkv")) << run.output;
    // The audio is written all the same.
    EXPECT_EQ (shapeOf (folder.getChildFile ("out.wav")).samples, 3 * 48000);
}

// The capture's background pictures are files of the user's: the one below the working folder
// and the numbered frames of --backgroundDir. Cut short (a truncated write), each once crashed the
// framework's PNG decoder in the middle of the run; now the run finishes, with the built-in
// background in place of the damaged pictures.
TEST_F (CaptureProgram, DamagedBackgroundPicturesLeaveTheRunToFinish)
{
    juce::MemoryOutputStream png;
    juce::Image picture (juce::Image::RGB, 64, 48, true, juce::SoftwareImageType());
    picture.clear (picture.getBounds(), juce::Colours::teal);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
    const auto cut = [&] (const juce::File& file)
    {
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithData (png.getData(), 79));
    };
    cut (folder.getChildFile ("images/capture-background.png"));
    cut (folder.getChildFile ("frames/000001.png"));
    cut (folder.getChildFile ("frames/000002.png"));

    const ScopedTempFolder runs ("zel-capture-backgrounds");
    const auto run = runCapture ({ "--capture", "--captureName=bg", "--inputPath=tone.wav", "--outputPath=out.wav",
                                   "--backgroundDir=frames", "--backgroundFrameCount=2" },
                                 folder, runs.get());
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (runs.file ("tmp.bg.mkv").existsAsFile()) << run.output;
    EXPECT_EQ (shapeOf (folder.getChildFile ("out.wav")).samples, 3 * 48000);
}
