#include "util/PluginHostKind.h"
#include "util/PluginCaptureMode.h"

#include "ChildTestRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

// Capture mode comes from the process's own command line and is fixed at its first query, so
// these tests start this test program again with chosen arguments; the child answers through a
// file.

namespace
{
const char* const reportVariable = "ZEL_CAPTURE_MODE_REPORT";

const char* reportPath()
{
    return childReportPath (reportVariable);
}
} // namespace

//==============================================================================
// Run only inside the children started below.
TEST (PluginCaptureModeChild, ReportsTheStandaloneAnswer)
{
    if (reportPath() == nullptr)
        GTEST_SKIP() << "runs only as a child of PluginCaptureMode tests";

    setPluginRunsStandalone (true);
    std::ofstream (reportPath()) << (PluginCaptureMode::isCaptureMode() ? "capture" : "normal");
}

TEST (PluginCaptureModeChild, KeepsItsFirstAnswer)
{
    if (reportPath() == nullptr)
        GTEST_SKIP() << "runs only as a child of PluginCaptureMode tests";

    // As the plug-in the process has no command line; the program declaring itself afterwards
    // is a later change of the command line as far as the query is concerned.
    const bool first = PluginCaptureMode::isCaptureMode();
    setPluginRunsStandalone (true);
    const bool later = PluginCaptureMode::isCaptureMode();

    if (PluginCaptureMode::commandLineAsksForCapture())
        std::ofstream (reportPath()) << (first ? "capture" : "normal") << "/" << (later ? "capture" : "normal");
}

TEST (PluginCaptureMode, FollowsTheCaptureOptionsOfTheCommandLine)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* expected;
    };

    const Case cases[] = {
        { { "--capture" }, "capture" },
        { { "--capture=yes" }, "capture" },
        { { "--captureName=clip" }, "capture" },
        { { "--captureName" }, "capture" },
        { { "--input", "--captureName=clip", "--720p" }, "capture" },
        { {}, "normal" },
        { { "--captures" }, "normal" },
        { { "--captureNames=clip" }, "normal" },
        { { "--captur" }, "normal" },
        { { "capture" }, "normal" },
    };

    for (const auto& c : cases)
    {
        std::string shown;
        for (const auto& argument : c.arguments)
            shown += argument + " ";
        SCOPED_TRACE (shown);

        EXPECT_EQ (runChildTest ("PluginCaptureModeChild.ReportsTheStandaloneAnswer", c.arguments, reportVariable),
                   c.expected);
    }
}

TEST (PluginCaptureMode, IsFixedAtTheFirstQuery)
{
    EXPECT_EQ (runChildTest ("PluginCaptureModeChild.KeepsItsFirstAnswer", { "--capture" }, reportVariable), "normal/normal");
}

TEST (PluginCaptureMode, ThePluginNeverCaptures)
{
    ASSERT_FALSE (pluginRunsStandalone());
    EXPECT_FALSE (PluginCaptureMode::commandLineAsksForCapture());
    EXPECT_FALSE (PluginCaptureMode::isCaptureMode());
}

//==============================================================================
TEST (PluginCaptureMode, CaptureTimeFollowsTheProcessedSamples)
{
    struct Case
    {
        std::uint64_t samples;
        double sampleRate;
        double expectedMs;
    };

    const Case cases[] = {
        { 0, 48000.0, 0.0 },
        { 96000, 48000.0, 2000.0 },
        { 480, 48000.0, 10.0 },
        { 44100, 44100.0, 1000.0 },
        { 1, 1.0, 1000.0 },
        // Past 2^32 samples the time keeps counting.
        { std::uint64_t { 1 } << 33, 192000.0, 44739242.666666666 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.samples << " samples at " << c.sampleRate);
        EXPECT_DOUBLE_EQ (PluginCaptureMode::processedMs (c.samples, c.sampleRate), c.expectedMs);
        EXPECT_DOUBLE_EQ (PluginCaptureMode::elapsedMs (true, c.samples, c.sampleRate), c.expectedMs);
    }
}

TEST (PluginCaptureMode, NormalTimeFollowsTheSteadyClockFromOneOrigin)
{
    // Without capture the samples do not matter: the reading lies between two steady readings.
    const auto before = PluginCaptureMode::steadyMs();
    const auto elapsed = PluginCaptureMode::elapsedMs (false, 96000, 48000.0);
    const auto after = PluginCaptureMode::steadyMs();

    EXPECT_GE (before, 0.0);
    EXPECT_LE (before, elapsed);
    EXPECT_LE (elapsed, after);
}
