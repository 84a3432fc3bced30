/*
 * Tests how a crash during a run is reported, from the text helpers up to a process that really
 * dies. When a test starts, the harness arms a shared crash context with a ready-made log line and
 * JUnit document. The last test forks a child that crashes, then reads in the parent what the
 * child left in the log and the JUnit file. The context outlives a single test here, so tests that
 * arm it also clear it.
 */
#include "HarnessTestSupport.h"

#include "PluginTests/PluginTestCrashContext.h"
#include "PluginTests/PluginTestCrashReporter.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

namespace
{
TEST (PluginTestCrashReporter, CopyTruncatedCutsToTheBuffer)
{
    char buffer[8];
    EXPECT_EQ (PluginTestCrashReporter::copyTruncated (buffer, sizeof (buffer), "short"), 5u);
    EXPECT_STREQ (buffer, "short");
    // Eight bytes hold seven characters and the terminator, so "much too long" becomes "much to".
    // The result is the length copied, 7, not the length of the source.
    EXPECT_EQ (PluginTestCrashReporter::copyTruncated (buffer, sizeof (buffer), "much too long"), 7u);
    EXPECT_STREQ (buffer, "much to");
    EXPECT_EQ (PluginTestCrashReporter::copyTruncated (buffer, sizeof (buffer), ""), 0u);
    EXPECT_STREQ (buffer, "");
}

TEST (PluginTestCrashReporter, ContextArmsWithCutTextsAndClears)
{
    auto& context = PluginTestCrashContext::current();
    const std::string longLine (2000, 'x');

    context.arm (longLine, "<doc/>");
    EXPECT_TRUE (context.active);
    // The line of 2000 characters is cut to 1023, while the 6 characters of "<doc/>" fit whole.
    // Both lengths are stored, so they must match the cut texts.
    EXPECT_EQ (context.lineLength, 1023u);
    EXPECT_EQ (std::string (context.line), std::string (1023, 'x'));
    EXPECT_EQ (context.junitLength, 6u);

    context.clear();
    EXPECT_FALSE (context.active);
    EXPECT_EQ (context.lineLength, 0u);
    EXPECT_EQ (context.junitLength, 0u);
    EXPECT_STREQ (context.line, "");
    EXPECT_STREQ (context.junit, "");
}

TEST (PluginTestCrashReporter, NewestReporterIsCurrentUntilReleased)
{
    auto first = std::make_unique<PluginTestCrashReporter>();
    EXPECT_EQ (PluginTestCrashReporter::current(), first.get());

    auto second = std::make_unique<PluginTestCrashReporter>();
    EXPECT_EQ (PluginTestCrashReporter::current(), second.get());

    // Releasing a reporter that is no longer current leaves the current one in place.
    first.reset();
    EXPECT_EQ (PluginTestCrashReporter::current(), second.get());

    // The current reporter goes and the older one is already gone, so current must be null and not
    // a dangling pointer.
    second.reset();
    EXPECT_EQ (PluginTestCrashReporter::current(), nullptr);
}

TEST (PluginTestCrashReporter, TestStartedArmsTheCrashTextsOfThatTest)
{
    ScopedTempFolder folder ("zel-harness-arm");
    const auto junit = folder.file ("run.xml").getFullPathName().toStdString();
    PluginTests tests (harnessArguments ({ "--test-junit-path=" + junit }));

    // Called directly, without queueing or running a test: arming happens in this callback. The
    // label below is computed on the same thread, so it matches the one in the line.
    tests.testStarted ("Suite", "name", 0);
    const auto& context = PluginTestCrashContext::current();
    EXPECT_TRUE (context.active);
    EXPECT_EQ (std::string (context.line), "TEST CRASH   " + PluginTests::threadLabel() + " Suite :: name\n");
    PluginTestCrashContext::current().clear();

    // Without a JUnit path there is no crash document.
    PluginTests withoutJunit (harnessArguments ({}));
    // Keeps the harness's start line out of this test program's own output; the captured text is
    // dropped.
    testing::internal::CaptureStdout();
    withoutJunit.testStarted ("Suite", "name", 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE (context.active);
    EXPECT_EQ (context.junitLength, 0u);
    PluginTestCrashContext::current().clear();
}

//==================================================================================================
const char* const expectedCrashJunit =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<testsuites id=\"ZEL Vantorin v6.1.6\" name=\"ZEL Vantorin v6.1.6\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
    "  <testsuite id=\"0\" name=\"ZEL Vantorin v6.1.6 :: Crash &lt;suite&gt;\" tests=\"1\" failures=\"1\" time=\"0.000\">\n"
    "    <testcase id=\"0\" classname=\"ZEL Vantorin v6.1.6 :: Crash &lt;suite&gt;\" name=\"null &amp; deref\" time=\"0.000\">\n"
    "      <failure message=\"Crash\" type=\"CRASH\">Crash while running Crash &lt;suite&gt; :: null &amp; deref</failure>\n"
    "    </testcase>\n"
    "  </testsuite>\n"
    "</testsuites>\n";

// Where the child crashes: inside a test by a bad write or by abort, or before a test has been
// queued.
enum class CrashPlace
{
    nullPointerInTest,
    abortInTest,
    outsideAnyTest,
};

// Runs a harness with a JUnit path and crashes where asked; never returns.
[[noreturn]] void crashWhileRunning (const std::string& junit, CrashPlace place)
{
    PluginTests tests (harnessArguments ({ "--test-junit-path=" + junit, "--test-thread-count=2" }));

    // No test has started yet, so the context is not armed and the report has no test to name.
    if (place == CrashPlace::outsideAnyTest)
        std::raise (SIGSEGV);

    // Occupies one of the two threads for good, so that another test can be under way during the
    // crash and the report must pick the right one. The temporary promise lives until the end of
    // the whole expression, so it is not destroyed, and the wait not ended, while wait runs.
    tests.queueTest ("Other", "waits", [] { std::promise<void>().get_future().wait(); }, true);
    tests.queueTest ("Crash <suite>", "null & deref", [place]
                     {
                         if (place == CrashPlace::abortInTest)
                             std::abort();

                         // volatile on both the pointer and the int keeps the compiler from
                         // dropping the store or reasoning from the null value.
                         volatile int* volatile pointer = nullptr;
                         *pointer = 1;
                     },
                     true);
    tests.setTestsQueued();

    // Blocks the main thread, so the child can only end through the crash in a test. The abort
    // after it satisfies noreturn.
    std::promise<void>().get_future().wait();
    std::abort();
}

TEST (PluginTestCrashReporter, CrashReportNamesTheRunningTestOrNone)
{
    // The child is a fork of this process, so it reports into the folder made here.
    GTEST_FLAG_SET (death_test_style, "fast");

    struct Case
    {
        CrashPlace place;
        int signal;
        bool attributed;
    };

    const Case cases[] = {
        { CrashPlace::nullPointerInTest, SIGSEGV, true },
        { CrashPlace::abortInTest, SIGABRT, true },
        { CrashPlace::outsideAnyTest, SIGSEGV, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.place));
        ScopedTempFolder folder ("zel-harness-crash");
        const auto junit = folder.file ("run.xml").getFullPathName().toStdString();
        // Old content shows what the crash does to the file: an attributed crash replaces it, an
        // unattributed one must leave it as it was.
        ASSERT_TRUE (juce::File (junit).replaceWithText ("earlier document"));

        // The child has to die of the signal itself. A reporter that caught it and exited normally
        // would fail here.
        EXPECT_EXIT (crashWhileRunning (junit, c.place), ::testing::KilledBySignal (c.signal), "");

        const auto log = juce::File (junit + ".log").loadFileAsString().toStdString();
        const auto document = juce::File (junit).loadFileAsString().toStdString();

        if (c.attributed)
        {
            // Searches from the end, as the log may hold lines from before the crash.
            const auto crashAt = log.rfind ("TEST CRASH   ");
            ASSERT_NE (crashAt, std::string::npos) << log;
            const auto crashLine = log.substr (crashAt);
            // rfind with position 0 tests for a prefix. The thread's number differs from run to
            // run, so only the text around it is compared.
            EXPECT_EQ (crashLine.rfind ("TEST CRASH   [thread=0x", 0), 0u) << log;
            EXPECT_NE (crashLine.find ("] Crash <suite> :: null & deref\n"), std::string::npos) << log;
            // The document counts one test although two were queued, and has the names escaped:
            // "null & deref" becomes "null &amp; deref".
            EXPECT_EQ (document, expectedCrashJunit);
        }
        else
        {
            EXPECT_EQ (log, "TEST CRASH   [unattributed]\n");
            EXPECT_EQ (document, "earlier document");
        }
    }
}
} // namespace
