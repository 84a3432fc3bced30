// Starts the built stand-alone program and checks that it comes up and stays up.
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

TEST (StandaloneProgram, StartsAndKeepsRunning)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (juce::StringArray { ZEL_STANDALONE_PROGRAM }, 0));

    // A program that fails at start-up is gone well within this time.
    juce::Thread::sleep (3000);
    EXPECT_TRUE (program.isRunning());

    program.kill();
    program.waitForProcessToFinish (5000);
}
