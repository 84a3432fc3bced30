// The optimisation benchmark without a display: a file it cannot run on ends it at once with
// exit code 1 and the reason, and its temporary settings folder goes with it.

#include "ScopedTempFolder.h"
#include "TestWavFiles.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

TEST (LoudnormBench, RefusedFilesEndTheRunWithTheReason)
{
#ifndef ZEL_LOUDNORM_BENCH
    GTEST_SKIP() << "the benchmarks are not built";
#else
    using namespace TestWavFiles;
    const ScopedTempFolder scratch ("zel-loudnorm-bench");
    const auto homes = scratch.file ("tmp");
    ASSERT_TRUE (homes.createDirectory());

    // Whole header, half the samples: the processor refuses it after the benchmark opened it.
    auto cut = sineFile (2, 48000, 48000, 0.3, 997.0, 16, false);
    cut.setSize (cut.getSize() / 2);
    ASSERT_TRUE (write (scratch.file ("cut.wav"), cut));
    ASSERT_TRUE (write (scratch.file ("12bit.wav"), riff ({ format (1, 48000, 12, false), chunk ("data", juce::MemoryBlock (96000, true)) })));
    // Plain PCM has no speaker positions beyond eight channels: nothing a stereo output can play.
    ASSERT_TRUE (write (scratch.file ("plain10.wav"), sineFile (10, 48000, 48000, 0.3, 997.0, 16, false)));

    struct Case
    {
        const char* name;
        const char* message;
    };

    for (const auto& c : { Case { "cut.wav", "Error: Failed to read file (unsupported file type?)" },
                           Case { "12bit.wav", "Cannot read " },
                           Case { "plain10.wav", "Channel type mismatch: Playback is disabled due to channel type mismatch." } })
    {
        SCOPED_TRACE (c.name);
        juce::ChildProcess bench;
        ASSERT_TRUE (bench.start (juce::StringArray { "/usr/bin/env", "-u", "DISPLAY", "TMPDIR=" + homes.getFullPathName(),
                                                      ZEL_LOUDNORM_BENCH, scratch.file (c.name).getFullPathName(),
                                                      "Broadcast - EBU R 128 Programme" }));
        // Far above what a refusal takes on two loaded cores; it only ends a bench that never answers.
        const auto finished = bench.waitForProcessToFinish (60000);
        if (! finished)
            bench.kill();

        const auto output = bench.readAllProcessOutput();
        ASSERT_TRUE (finished) << "no answer within 60 s\n" << output;
        EXPECT_EQ ((int) bench.getExitCode(), 1) << output;
        EXPECT_TRUE (output.contains (c.message)) << output;
        EXPECT_EQ (homes.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "a temporary HOME was left";
    }
#endif
}
