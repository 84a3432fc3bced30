// The built program answers the file-check options on its own command line, before any window
// or audio device exists, with the exit code a script tests.

#include "ProgressWait.h"
#include "ScopedTempFolder.h"
#include "TestWavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <limits>

extern char** environ;

TEST (FileCheckProgram, ChecksAFileFromTheCommandLine)
{
    const ScopedTempFolder scratch ("zel-file-check-program");
    const auto input = scratch.file ("silent.wav");
    {
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (input), 48000.0, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (silence, 0, silence.getNumSamples()));
    }

    struct Case
    {
        const char* target;
        int code;
    };

    for (const auto& c : { Case { "measure-only", 0 }, Case { "acx-chapter", 1 }, Case { "nope", 2 } })
    {
        juce::ChildProcess program;
        ASSERT_TRUE (program.start (juce::StringArray { ZEL_STANDALONE_PROGRAM, "--check-file=" + input.getFullPathName(),
                                                        juce::String ("--check-target=") + c.target,
                                                        "--check-csv=" + scratch.file (juce::String (c.target) + ".csv").getFullPathName() }));
        const auto output = program.readAllProcessOutput();
        ASSERT_TRUE (program.waitForProcessToFinish (60000));
        EXPECT_EQ ((int) program.getExitCode(), c.code) << c.target << "\n" << output;

        if (c.code == 2)
        {
            EXPECT_TRUE (output.contains ("Unknown file-check target: nope")) << output;
            EXPECT_FALSE (scratch.file ("nope.csv").exists());
            continue;
        }

        EXPECT_TRUE (output.contains ("\"profile\": \"" + juce::String (c.target) + "\"")) << output;
        EXPECT_TRUE (scratch.file (juce::String (c.target) + ".csv").existsAsFile()) << c.target;
    }
}

//==================================================================================================
// Files from the wild: every one is answered, within a time and a memory limit, and a bad one
// never keeps the others of its batch from being measured.

namespace
{
using namespace TestWavFiles;

constexpr int rate = 48000;
// Far above what the program takes to start and answer on two loaded cores; it only ends a run
// that never answers.
constexpr int timeLimitMs = 60000;

// A sine of -10 dBFS peak at 997 Hz reads -3.01 LUFS below its peak level on one channel of
// weight 1.0; n such channels add 10 log10 (n).
constexpr double sinePeak = 0.31622776601683794;
double sineLoudness (int channels)
{
    return -3.01 - 10.0 + 10.0 * std::log10 (channels);
}

// Whether the process has the file open.
bool holdsOpen (pid_t pid, const juce::File& file)
{
    std::error_code error;
    const auto wanted = std::filesystem::weakly_canonical (file.getFullPathName().toStdString(), error);
    // The process may end meanwhile: no step throws.
    for (std::filesystem::directory_iterator entry ("/proc/" + std::to_string (pid) + "/fd", error), end;
         ! error && entry != end; entry.increment (error))
    {
        std::error_code unreadable;
        if (std::filesystem::read_symlink (entry->path(), unreadable) == wanted)
            return true;
    }
    return false;
}

struct Run
{
    bool finished = false;
    int code = -1;
    juce::var report;
    juce::String output;
};

// The program as a child allowed at most 2 GB, given timeLimitMs to answer. AddressSanitizer
// reserves terabytes of shadow address space at start-up, so under it the bound is the runtime's
// own largest single allocation in place of the address-space limit.
Run checkFiles (const juce::StringArray& inputs, const juce::File& json)
{
#if defined(__SANITIZE_ADDRESS__)
    const char* bound = "ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=2048\" exec \"$0\" \"$@\"";
#else
    const char* bound = "ulimit -v 2097152 && exec \"$0\" \"$@\"";
#endif
    juce::StringArray command { "/bin/sh", "-c", bound, ZEL_STANDALONE_PROGRAM };
    for (const auto& input : inputs)
        command.add ("--check-file=" + input);
    command.add ("--check-json=" + json.getFullPathName());

    json.deleteFile();
    Run run;
    juce::ChildProcess program;
    if (! program.start (command))
        return run;

    run.finished = program.waitForProcessToFinish (timeLimitMs);
    if (! run.finished)
        program.kill();

    run.output = program.readAllProcessOutput();
    run.code = run.finished ? static_cast<int> (program.getExitCode()) : -1;
    run.report = juce::JSON::parse (json);
    return run;
}

juce::var integratedOf (const juce::var& entry)
{
    for (const auto& measurement : *entry["measurements"].getArray())
        if (measurement["metric"].toString() == "Integrated")
            return measurement["value"];
    return {};
}
} // namespace

TEST (FileCheckProgram, HostileFilesAreAnsweredAndNeverStopTheBatch)
{
    const ScopedTempFolder scratch ("zel-file-check-hostile");
    const auto path = [&scratch] (const char* name) { return scratch.file (name).getFullPathName(); };

    const auto good = sineFile (2, rate, rate, sinePeak, 997.0, 16, false);
    const auto zeros = [] (std::size_t bytes)
    {
        juce::MemoryBlock block;
        block.setSize (bytes, true);
        return block;
    };

    // A copy cut inside its trailing cue-label list.
    {
        juce::MemoryBlock labels;
        labels.append ("adtllabl", 8);
        labels.append ("\x40\x00\x00\x00\x01\x00", 6);
        auto bytes = riff ({ format (2, rate, 16, false), chunk ("data", sine (2, rate, rate, sinePeak, 997.0, 16, false)),
                             chunk ("LIST", labels, 200u) },
                           static_cast<juce::uint32> (good.getSize() + 200));
        ASSERT_TRUE (write (scratch.file ("cut-list.wav"), bytes));
    }
    ASSERT_TRUE (scratch.file ("album.flac").createDirectory());
    ASSERT_TRUE (scratch.file ("x.wav").createDirectory());
    ASSERT_EQ (mkfifo (path ("pipe.wav").toRawUTF8(), 0600), 0);
    ASSERT_TRUE (write (scratch.file ("1441x32.wav"), riff ({ format (1441, rate, 32, false), chunk ("data", zeros (1441 * 4 * 10)) })));
    ASSERT_TRUE (write (scratch.file ("3000.wav"), riff ({ format (3000, rate, 16, false), chunk ("data", zeros (60000)) })));
    ASSERT_TRUE (write (scratch.file ("1000x10.wav"), riff ({ format (1000, rate, 16, false), chunk ("data", zeros (1000 * 2 * 10)) })));
    ASSERT_TRUE (write (scratch.file ("bext.wav"),
                        riff ({ format (1, rate, 16, false), chunk ("data", sine (1, rate, rate, sinePeak, 997.0, 16, false)),
                                chunk ("bext", zeros (96000), 0x7fffffffu) })));
    for (const auto bits : { 4, 12, 20 })
        ASSERT_TRUE (write (scratch.file (juce::String (bits) + "bit.wav"),
                            riff ({ format (1, rate, bits, false), chunk ("data", zeros (static_cast<std::size_t> (rate * ((bits + 7) / 8)))) })));
    ASSERT_TRUE (write (scratch.file ("float64.wav"), sineFile (2, rate, rate, sinePeak, 997.0, 64, true)));
    for (const auto channels : { 4, 6, 16 })
        ASSERT_TRUE (write (scratch.file ("mask0x" + juce::String (channels) + ".wav"),
                            sineFile (channels, rate, rate, sinePeak, 997.0, 24, false, 0u)));
    ASSERT_TRUE (write (scratch.file ("plain10.wav"), sineFile (10, rate, rate, sinePeak, 997.0, 16, false)));
    ASSERT_TRUE (write (scratch.file ("maskall.wav"), sineFile (2, rate, rate, sinePeak, 997.0, 16, false, 0xffffffffu)));
    ASSERT_TRUE (write (scratch.file ("32768.wav"), riff ({ format (32768, rate, 16, false), chunk ("data", zeros (65536)) })));
    ASSERT_TRUE (write (scratch.file ("good.wav"), good));

    const juce::String unreadable ("Could not read the audio file.");
    const juce::String unsupported ("Unsupported sample format (supported: 8, 16, 24 or 32-bit PCM, 32 or 64-bit float).");
    const juce::String tooMany ("Too many audio channels (at most 64).");
    const juce::String weighted (" (channels without a speaker position weighted 1.0)");
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* name;
        int code;
        juce::String text; // the failure, or for a measured file its layout
        int channels;
        double integrated; // NaN: not measured
    };

    const Case cases[] = {
        { "cut-list.wav", 2, unreadable, 0, nan },
        { "album.flac", 2, unreadable, 0, nan },
        { "x.wav", 2, unreadable, 0, nan },
        { "pipe.wav", 2, unreadable, 0, nan },
        { "1441x32.wav", 2, tooMany, 1441, nan },
        { "3000.wav", 2, tooMany, 3000, nan },
        { "1000x10.wav", 2, tooMany, 1000, nan },
        { "bext.wav", 2, unreadable, 0, nan },
        { "4bit.wav", 2, unsupported, 0, nan },
        { "12bit.wav", 2, unsupported, 0, nan },
        { "20bit.wav", 2, unsupported, 0, nan },
        { "float64.wav", 0, "Stereo", 2, sineLoudness (2) },
        { "mask0x4.wav", 0, "Discrete #4" + weighted, 4, sineLoudness (4) },
        { "mask0x6.wav", 0, "Discrete #6" + weighted, 6, sineLoudness (6) },
        { "mask0x16.wav", 0, "Discrete #16" + weighted, 16, sineLoudness (16) },
        { "plain10.wav", 0, "Discrete #10" + weighted, 10, sineLoudness (10) },
        { "maskall.wav", 0, "Stereo", 2, sineLoudness (2) }, // not 3 dB less: the right channel counts
        { "32768.wav", 2, tooMany, 32768, nan },
        { "good.wav", 0, "Stereo", 2, sineLoudness (2) },
    };

    const auto json = scratch.file ("report.json");
    const auto expectEntry = [] (const juce::var& entry, const Case& c)
    {
        ASSERT_TRUE (entry.isObject()) << c.name;
        EXPECT_EQ ((int) entry["channels"], c.channels) << c.name;
        const auto integrated = integratedOf (entry);

        if (std::isnan (c.integrated))
        {
            EXPECT_FALSE ((bool) entry["complete"]) << c.name;
            EXPECT_EQ (entry["result"].toString(), c.text) << c.name;
            EXPECT_TRUE (integrated.isVoid()) << c.name;
            return;
        }

        EXPECT_TRUE ((bool) entry["complete"]) << c.name << ": " << entry["result"].toString();
        EXPECT_EQ (entry["layout"].toString(), c.text) << c.name;
        ASSERT_FALSE (integrated.isVoid()) << c.name;
        EXPECT_NEAR ((double) integrated, c.integrated, 0.05) << c.name;
    };

    juce::StringArray batch;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        batch.add (path (c.name));
        const auto run = checkFiles ({ path (c.name) }, json);
        ASSERT_TRUE (run.finished) << "no answer within " << timeLimitMs << " ms";
        EXPECT_EQ (run.code, c.code) << run.output;
        expectEntry (run.report["files"][0], c);
    }

    // All of them at once: each answered as on its own.
    const auto run = checkFiles (batch, json);
    ASSERT_TRUE (run.finished) << "no answer within " << timeLimitMs << " ms";
    EXPECT_EQ (run.code, 2) << run.output;
    ASSERT_EQ (run.report["files"].size(), static_cast<int> (std::size (cases)));

    for (std::size_t i = 0; i < std::size (cases); ++i)
        expectEntry (run.report["files"][static_cast<int> (i)], cases[i]);
}

TEST (FileCheckProgram, EndsOnSigtermWithoutAReport)
{
    const ScopedTempFolder scratch ("zel-file-check-signal");

    // Two hours of 48 kHz stereo, all zero: a header and a sparse data chunk, made at once.
    const auto input = scratch.file ("long.wav");
    const juce::uint32 frames = 2u * 3600u * 48000u;
    const juce::uint32 dataBytes = frames * 4u;
    {
        juce::FileOutputStream out (input);
        ASSERT_TRUE (out.openedOk());
        out.write ("RIFF", 4);
        out.writeInt (static_cast<int> (36u + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort (2);
        out.writeInt (48000);
        out.writeInt (48000 * 4);
        out.writeShort (4);
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt (static_cast<int> (dataBytes));
    }
    ASSERT_EQ (truncate (input.getFullPathName().toRawUTF8(), static_cast<off_t> (44u + dataBytes)), 0);

    const auto report = scratch.file ("report.json");
    std::string program = ZEL_STANDALONE_PROGRAM;
    std::string file = ("--check-file=" + input.getFullPathName()).toStdString();
    std::string json = ("--check-json=" + report.getFullPathName()).toStdString();
    char* argv[] = { program.data(), file.data(), json.data(), nullptr };

    pid_t pid = 0;
    ASSERT_EQ (posix_spawn (&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);

    // Signalled once it reads the file, however long a loaded machine takes to get there.
    int status = 0;
    bool ended = false;
    const bool measuring = ProgressWait::polling ([&]
                                                  {
                                                      ended = waitpid (pid, &status, WNOHANG) == pid;
                                                      return ended || holdsOpen (pid, input);
                                                  });
    ASSERT_FALSE (ended) << "ended before it was signalled";
    ASSERT_TRUE (measuring) << "never opened the file";
    ASSERT_EQ (kill (pid, SIGTERM), 0);

    // Two hours take far longer to measure; the exit status and the missing report tell an end on
    // the signal from a finished measurement.
    ProgressWait::polling ([&] { return ended = waitpid (pid, &status, WNOHANG) == pid; });

    if (! ended)
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }

    ASSERT_TRUE (ended) << "still measuring long after SIGTERM";
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 143);
    EXPECT_FALSE (report.exists());
}
