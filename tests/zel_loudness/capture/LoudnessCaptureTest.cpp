#include "capture/LoudnessCapture.h"
#include "engine/LoudnessEngineTime.h"
#include "params/PluginHostKind.h"
#include "standalone/PluginCommandLine.h"

#include "ChildTestRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Capture mode comes from the process's own command line and is fixed at its first query, so
// these tests start this test program again with chosen arguments; the child answers through a
// file.

namespace
{
const char* const reportVariable = "ZEL_LOUDNESS_CAPTURE_REPORT";
} // namespace

//==============================================================================
// Runs only inside the children started below. Reports the capture answer and whether the engine
// time after 96000 samples at 48000 Hz is 2000 ms: with "--plugin-first" once as the plug-in
// asks (no command line), then as the program.
TEST (LoudnessCaptureChild, ReportsTheAnswerAndTheEngineTime)
{
    const char* report = childReportPath (reportVariable);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as a child of LoudnessCapture tests";

    std::ostringstream answer;
    const auto reportOnce = [&answer]
    {
        answer << (LoudnessCapture::isCaptureMode() ? "capture " : "normal ");
        if (LoudnessEngineTime::clockMs (96000, 48000.0) == 2000 && LoudnessEngineTime::nowMs (96000, 48000.0) == 2000.0)
            answer << "2000ms ";
    };

    // The command line is seen only once the process is the program; reading an option does not
    // fix the capture answer.
    setPluginRunsStandalone (true);
    const bool pluginFirst = PluginCommandLine::hasOption ("--plugin-first");

    if (pluginFirst)
    {
        setPluginRunsStandalone (false);
        reportOnce();
        setPluginRunsStandalone (true);
    }

    reportOnce();
    std::ofstream (report) << answer.str();
}

TEST (LoudnessCapture, CaptureRunsFollowTheProcessedSamples)
{
    struct Case
    {
        std::vector<std::string> arguments;
        const char* expected;
    };

    const Case cases[] = {
        { { "--capture" }, "capture 2000ms " },
        { { "--captureName=clip" }, "capture 2000ms " },
        { { "--capture=1", "--720p" }, "capture 2000ms " },
        { {}, "normal " },
        { { "--captureNames=clip" }, "normal " },
        { { "--capturex" }, "normal " },
        // Fixed at the first query: the program's command line appearing later changes nothing.
        { { "--plugin-first", "--capture" }, "normal normal " },
    };

    for (const auto& c : cases)
    {
        std::string shown;
        for (const auto& argument : c.arguments)
            shown += argument + " ";
        SCOPED_TRACE (shown);

        EXPECT_EQ (runChildTest ("LoudnessCaptureChild.*", c.arguments, reportVariable), c.expected);
    }
}

TEST (LoudnessCapture, ThePluginNeverCaptures)
{
    ASSERT_FALSE (pluginRunsStandalone());
    EXPECT_FALSE (LoudnessCapture::isCaptureMode());
}
