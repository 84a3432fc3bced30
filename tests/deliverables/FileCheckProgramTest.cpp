// The built program answers the file-check options on its own command line, before any window
// or audio device exists, with the exit code a script tests.

#include "ScopedTempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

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
