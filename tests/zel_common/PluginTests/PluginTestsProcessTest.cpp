// Harness behaviour that belongs to a whole process: the application's exit code and the quit at
// the end of a run (which ends the message loop for good). Each runs in a child of its own.
#include "ExpectedJuceAssertions.h"
#include "HarnessTestSupport.h"

#include "PluginTests/PluginTestGuiStandard.h"

#include "ChildTestRun.h"
#include "ScopedTempFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace
{
const char* const reportVariable = "ZEL_HARNESS_CHILD_REPORT";

void writeReport (const std::string& text)
{
    std::ofstream (childReportPath (reportVariable)) << text;
}

// Stands for the stand-alone program's application object, which takes the run's exit code.
class ChildApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "harness test"; }
    const juce::String getApplicationVersion() override { return "1"; }
    void initialise (const juce::String&) override {}
    void shutdown() override {}
};

int exitCodeOfRun (bool withFailure, bool junitWritable = true)
{
    ScopedTempFolder folder ("zel-harness-exit");
    // A folder where the report belongs: it can be neither replaced nor written.
    if (! junitWritable)
        folder.file ("run.xml").createDirectory();

    RecordingHarness<PluginTests> tests (
        harnessArguments ({ "--test-junit-path=" + folder.file ("run.xml").getFullPathName().toStdString() }));

    tests.queueTest ("Suite", "passes", [] {}, true);
    if (withFailure)
        tests.queueTest ("Suite", "fails", [] { throw std::runtime_error ("seeded failure"); }, true);
    tests.setTestsQueued();
    tests.waitUntilFinished();

    return juce::JUCEApplicationBase::getInstance()->getApplicationReturnValue();
}

TEST (PluginTestsChild, ExitCode)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of PluginTestsProcess";

    // An application object in a program that is not one: the framework reports it.
    const ExpectedJuceAssertions expected;
    ChildApplication application;
    application.setApplicationReturnValue (7);
    const auto failing = exitCodeOfRun (true);
    const auto passing = exitCodeOfRun (false);
    const auto unreported = exitCodeOfRun (false, false);
    writeReport (std::to_string (failing) + " " + std::to_string (passing) + " " + std::to_string (unreported));
}

TEST (PluginTestsProcess, AFailedTestOrAnUnwrittenReportMakesTheExitCodeOne)
{
    EXPECT_EQ (runChildTest ("PluginTestsChild.ExitCode", {}, reportVariable), "1 0 1");
}

// Queues the given number of tests with auto-close and runs the message loop, which the quit at
// the end of the run stops.
void runUntilAutoClose (int testCount)
{
    ScopedTempFolder folder ("zel-harness-close");
    const auto junit = folder.file ("run.xml").getFullPathName().toStdString();
    RecordingHarness<PluginTests> tests (
        harnessArguments ({ "--test-junit-path=" + junit, "--test-auto-close", "--test-thread-count=2" }));

    for (int i = 0; i < testCount; ++i)
        tests.queueTest ("Suite", "test " + std::to_string (i), [] {}, true);
    tests.setTestsQueued();

    juce::MessageManager::getInstance()->runDispatchLoop();

    writeReport ("loop ended, finished " + std::to_string (tests.getFinishedCount()) + ", junit "
                 + (juce::File (junit).existsAsFile() ? "written" : "missing"));
}

TEST (PluginTestsChild, AutoCloseAfterTests)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of PluginTestsProcess";
    runUntilAutoClose (8);
}

TEST (PluginTestsChild, AutoCloseWithoutTests)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of PluginTestsProcess";
    runUntilAutoClose (0);
}

TEST (PluginTestsProcess, AutoCloseQuitsOnceTheReportsAreWritten)
{
    for (const auto* child : { "PluginTestsChild.AutoCloseAfterTests", "PluginTestsChild.AutoCloseWithoutTests" })
        EXPECT_EQ (runChildTest (child, {}, reportVariable), "loop ended, finished 1, junit written") << child;
}

TEST (PluginTestsChild, DisplayDestroyedWhileTheLastTestQuits)
{
    if (childReportPath (reportVariable) == nullptr)
        GTEST_SKIP() << "runs as a child of PluginTestsProcess";

    ScopedTempFolder folder ("zel-harness-join");
    TestGate gate;
    auto display = std::make_unique<PluginTestGuiStandard> (harnessArguments (
        { "--test-junit-path=" + folder.file ("run.xml").getFullPathName().toStdString(), "--test-auto-close",
          "--test-thread-count=1" }));

    display->queueTest ("Suite", "last", [&gate] { gate.wait(); }, true);
    display->setTestsQueued();

    // The message thread now waits for the pool while the last test ends the run and asks for the
    // quit; the quit must not need the waiting message thread.
    gate.open();
    display.reset();

    writeReport ("joined");
}

TEST (PluginTestsProcess, DestroyingTheDisplayDuringTheAutoCloseDoesNotDeadlock)
{
    EXPECT_EQ (runChildTest ("PluginTestsChild.DisplayDestroyedWhileTheLastTestQuits", {}, reportVariable), "joined");
}
} // namespace
