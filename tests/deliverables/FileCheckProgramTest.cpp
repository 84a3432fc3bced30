// The built program answers the file-check options on its own command line, before any window
// or audio device exists, with the exit code a script tests.

#include "ScopedTempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

    juce::Thread::sleep (1000);
    ASSERT_EQ (kill (pid, SIGTERM), 0);

    int status = 0;
    bool ended = false;
    const auto signalled = juce::Time::getMillisecondCounter();
    while (! ended && juce::Time::getMillisecondCounter() - signalled < 1000)
    {
        ended = waitpid (pid, &status, WNOHANG) == pid;
        if (! ended)
            juce::Thread::sleep (10);
    }

    if (! ended)
    {
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }

    ASSERT_TRUE (ended) << "still measuring a second after SIGTERM";
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << WTERMSIG (status);
    EXPECT_EQ (WEXITSTATUS (status), 143);
    EXPECT_FALSE (report.exists());
}
