#include "HarnessTestSupport.h"

#include "PluginTests/PluginTest.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace
{
struct OptionsCase
{
    std::vector<std::string> arguments;
    int physicalCpus;
    std::string testSubstr;
    int threadCount;
    bool autoClose;
    std::string junitPath;
};

TEST (PluginTestsOptions, ParsesEveryOptionAsTheCommandLineGivesIt)
{
    const OptionsCase cases[] = {
        { {}, 8, "", 4, false, "" },
        { {}, 1, "", 1, false, "" },
        { {}, 0, "", 1, false, "" },
        { {}, 3, "", 1, false, "" },
        { { "--test-substr=Common" }, 8, "Common", 4, false, "" },
        { { "--test-substr" }, 8, "", 4, false, "" },
        { { "--test-substr=" }, 8, "", 4, false, "" },
        { { "--test-substr=a=b" }, 8, "a=b", 4, false, "" },
        { { "--test-thread-count=3x" }, 8, "", 3, false, "" },
        { { "--test-thread-count=+2" }, 8, "", 2, false, "" },
        { { "--test-thread-count=12" }, 1, "", 12, false, "" },
        // A pool without threads never runs a test, and a negative size cannot be built.
        { { "--test-thread-count=0" }, 8, "", 1, false, "" },
        { { "--test-thread-count=-4" }, 8, "", 1, false, "" },
        { { "--test-thread-count=x" }, 8, "", 1, false, "" },
        { { "--test-thread-count" }, 8, "", 1, false, "" },
        // Four hardware threads here: more than four pool threads per hardware thread are held
        // there, so a huge count never exhausts the process's threads.
        { { "--test-thread-count=16" }, 8, "", 16, false, "" },
        { { "--test-thread-count=17" }, 8, "", 16, false, "" },
        { { "--test-thread-count=100000" }, 8, "", 16, false, "" },
        { { "--test-thread-count=99999999999" }, 8, "", 16, false, "" },
        { { "--test-auto-close" }, 8, "", 4, true, "" },
        { { "--test-junit-path=/tmp/out.xml" }, 8, "", 4, false, "/tmp/out.xml" },
        { { "--unit-tests", "--null-unit-tests", "--test" }, 8, "", 4, false, "" },
        // Only the option itself or the option followed by "=" matches.
        { { "--test-substring=x", "--test-auto-closed", "--test-junit-paths=y" }, 8, "", 4, false, "" },
        { { "--test-substr=first", "--test-substr=second" }, 8, "first", 4, false, "" },
        { { "--test-auto-close", "--test-thread-count=2", "--test-substr=Null", "--test-junit-path=j.xml" },
          8, "Null", 2, true, "j.xml" },
    };

    for (const auto& c : cases)
    {
        const auto options = PluginTests::Options::parse (harnessArguments (c.arguments), c.physicalCpus, 4);
        const auto shown = harnessArguments (c.arguments).joinIntoString (" ") + " / cpus " + juce::String (c.physicalCpus);
        SCOPED_TRACE (shown.toStdString());

        EXPECT_EQ (options.testSubstr, c.testSubstr);
        EXPECT_EQ (options.threadCount, c.threadCount);
        EXPECT_EQ (options.autoClose, c.autoClose);
        EXPECT_EQ (options.junitPath, c.junitPath);
    }
}

TEST (PluginTestsOptions, JunitPathNamesTheLogAndTheConstructorEmptiesIt)
{
    ScopedTempFolder folder ("zel-harness-options");
    const auto junit = folder.file ("run.xml").getFullPathName().toStdString();
    ASSERT_TRUE (juce::File (junit + ".log").replaceWithText ("left over from an earlier run"));

    PluginTests tests (harnessArguments ({ "--test-junit-path=" + junit, "--test-thread-count=2" }));

    EXPECT_EQ (tests.getJunitPath(), junit);
    EXPECT_EQ (tests.getLogPath(), junit + ".log");
    EXPECT_EQ (tests.getThreadCount(), 2);
    EXPECT_TRUE (juce::File (junit + ".log").existsAsFile());
    EXPECT_EQ (juce::File (junit + ".log").getSize(), 0);

    PluginTests withoutJunit (harnessArguments ({}));
    EXPECT_EQ (withoutJunit.getLogPath(), "");
}

TEST (PluginTestsOptions, AProcessConfinedToTwoProcessorsRunsAsManyTestsAtOnceAsTwoCoresAllow)
{
    // Confined as taskset confines a process: the harness made on this thread sees only the two
    // processors it may run on, whatever the machine has, and runs one test at a time, as half of
    // two cores.
    cpu_set_t before;
    CPU_ZERO (&before);
    ASSERT_EQ (sched_getaffinity (0, sizeof (before), &before), 0);
    if (CPU_COUNT (&before) < 2)
        GTEST_SKIP() << "this thread may run on fewer than two processors";

    cpu_set_t two;
    CPU_ZERO (&two);
    int kept = 0;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
        if (CPU_ISSET (cpu, &before))
        {
            CPU_SET (cpu, &two);
            ++kept;
        }
    ASSERT_EQ (sched_setaffinity (0, sizeof (two), &two), 0);

    int defaultCount = 0, heldCount = 0;
    {
        PluginTests byDefault (harnessArguments ({}));
        PluginTests many (harnessArguments ({ "--test-thread-count=100" }));
        defaultCount = byDefault.getThreadCount();
        heldCount = many.getThreadCount();
    }
    sched_setaffinity (0, sizeof (before), &before);

    EXPECT_EQ (defaultCount, 1);
    EXPECT_EQ (heldCount, 8) << "four pool threads per processor the process may run on";
}

//==================================================================================================
// Records every slot call; reports go to a log file in a temporary folder.
class HarnessRun : public ::testing::Test
{
protected:
    std::vector<std::string> reportArguments (std::vector<std::string> extra = {})
    {
        extra.push_back ("--test-junit-path=" + junitPath());
        return extra;
    }

    std::string junitPath() const { return folder.file ("run.xml").getFullPathName().toStdString(); }
    juce::String log() const { return juce::File (junitPath() + ".log").loadFileAsString(); }
    juce::String junit() const { return juce::File (junitPath()).loadFileAsString(); }

    ScopedTempFolder folder { "zel-harness-run" };
};

class SlotHarness : public RecordingHarness<PluginTests>
{
public:
    using RecordingHarness<PluginTests>::RecordingHarness;

    void testFinished (const std::string& suite, const std::string& name, int id, bool passed, int64_t elapsedMs,
                       const std::string& message) override
    {
        PluginTests::testFinished (suite, name, id, passed, elapsedMs, message);

        const std::lock_guard<std::mutex> lock (slotMutex);
        finished.push_back ({ name, passed, message });
        finishedChanged.notify_all();
    }

    struct Finished
    {
        std::string name;
        bool passed;
        std::string message;
    };

    std::vector<Finished> getFinished()
    {
        const std::lock_guard<std::mutex> lock (slotMutex);
        return finished;
    }

    void waitForFinished (size_t count)
    {
        std::unique_lock<std::mutex> lock (slotMutex);
        finishedChanged.wait_for (lock, std::chrono::minutes (2), [&] { return finished.size() >= count; });
    }

private:
    std::mutex slotMutex;
    std::condition_variable finishedChanged;
    std::vector<Finished> finished;
};

TEST_F (HarnessRun, CompletionFiresOnceWhenTheLastJobEndsAfterQueueingIsComplete)
{
    SlotHarness tests (harnessArguments (reportArguments ({ "--test-thread-count=3" })));
    std::atomic<int> ran { 0 };

    for (int i = 0; i < 20; ++i)
        tests.queueTest ("Suite", "test " + std::to_string (i), [&ran] { ++ran; }, true);

    tests.setTestsQueued();

    ASSERT_TRUE (tests.waitUntilFinished());
    EXPECT_EQ (ran.load(), 20);
    EXPECT_EQ (tests.getFinishedCount(), 1);
    EXPECT_TRUE (log().contains ("TEST SUMMARY tests=20 failures=0 time="));
}

TEST_F (HarnessRun, CompletionWithNothingQueuedFiresAtOnceWithZeroTests)
{
    SlotHarness tests (harnessArguments (reportArguments ({ "--test-substr=matches nothing" })));

    tests.queueTest ("Suite", "a test", [] {}, true);
    EXPECT_EQ (tests.getFinishedCount(), 0);

    tests.setTestsQueued();

    EXPECT_EQ (tests.getFinishedCount(), 1);
    EXPECT_TRUE (tests.getFinished().empty());
    EXPECT_TRUE (log().endsWith ("TEST SUMMARY tests=0 failures=0 time=0.000s\n"));
    EXPECT_TRUE (junit().contains ("tests=\"0\" failures=\"0\" time=\"0.000\""));
}

TEST_F (HarnessRun, TestsSharingAnIdAreEachWaitedFor)
{
    // The bare harness gives every test the id -1: the first of two to end must not finish the run.
    SlotHarness tests (harnessArguments (reportArguments ({ "--test-thread-count=2" })));
    TestGate gate;

    tests.queueTest ("Suite", "slow", [&gate] { gate.wait(); }, true);
    tests.queueTest ("Suite", "fast", [] {}, true);
    tests.setTestsQueued();

    tests.waitForFinished (1);
    EXPECT_EQ (tests.getFinished().front().name, "fast");
    EXPECT_EQ (tests.getFinishedCount(), 0);

    gate.open();
    ASSERT_TRUE (tests.waitUntilFinished());
    EXPECT_EQ (tests.getFinishedCount(), 1);
    // A run finished early would have summed up the fast test alone.
    EXPECT_FALSE (log().contains ("TEST SUMMARY tests=1 "));
    EXPECT_TRUE (log().contains ("TEST SUMMARY tests=2 failures=0"));
}

TEST_F (HarnessRun, FilterSelectsByTestNameAndSynchronousTestsIgnoreIt)
{
    SlotHarness tests (harnessArguments (reportArguments ({ "--test-substr=Common" })));
    const auto caller = std::this_thread::get_id();
    std::thread::id syncThread;

    tests.queueTest ("ZEL Common", "parameter reset", [] {}, true);
    tests.queueTest ("Other", "Common ramp", [] {}, true);
    tests.queueTest ("Other", "common lower case", [] {}, true);
    tests.queueTest ("SQLite test", "SQLite", [&syncThread] { syncThread = std::this_thread::get_id(); }, false);

    // The synchronous test has run on this thread before queueTest returned.
    EXPECT_EQ (syncThread, caller);

    tests.setTestsQueued();
    ASSERT_TRUE (tests.waitUntilFinished());

    std::vector<std::string> names;
    for (const auto& finished : tests.getFinished())
        names.push_back (finished.name);
    std::sort (names.begin(), names.end());

    EXPECT_EQ (names, (std::vector<std::string> { "Common ramp", "SQLite" }));
}

TEST_F (HarnessRun, FailureMessagesComeFromTheThreadsFailureTextOrTheException)
{
    // One thread runs the tests in order, so a later test would see an earlier test's text if the
    // harness kept it between tests.
    SlotHarness tests (harnessArguments (reportArguments ({ "--test-thread-count=1" })));

    tests.queueTest ("Suite", "1 expect", [] { PluginTest::expect (false, "count > 0", "a/b", 42, "run"); }, true);
    tests.queueTest ("Suite", "2 check", [] { PluginTest::check (false, "expected the update product name"); }, true);
    tests.queueTest ("Suite", "3 runtime error", [] { throw std::logic_error ("plain logic error"); }, true);
    tests.queueTest ("Suite", "4 not a std exception", [] { throw 42; }, true);
    tests.queueTest ("Suite", "5 pass", [] {}, true);
    tests.setTestsQueued();
    ASSERT_TRUE (tests.waitUntilFinished());

    const auto finished = tests.getFinished();
    ASSERT_EQ (finished.size(), 5u);

    const std::pair<bool, std::string> expected[] = {
        { false, "Test failure: count > 0\n  File: a/b\n  Line: 42\n  Func: run\n" },
        { false, "expected the update product name" },
        { false, "plain logic error" },
        { false, "unknown exception" },
        { true, "" },
    };

    for (size_t i = 0; i < finished.size(); ++i)
    {
        SCOPED_TRACE (finished[i].name);
        EXPECT_EQ (finished[i].passed, expected[i].first);
        EXPECT_EQ (finished[i].message, expected[i].second);
    }

    EXPECT_TRUE (log().contains ("TEST SUMMARY tests=5 failures=4"));
}

TEST_F (HarnessRun, SameSuiteAndNameRunTwiceButCountOnce)
{
    SlotHarness tests (harnessArguments (reportArguments ({ "--test-thread-count=1" })));

    tests.queueTest ("Suite", "twice", [] { throw std::runtime_error ("first"); }, true);
    tests.queueTest ("Suite", "twice", [] {}, true);
    tests.setTestsQueued();
    ASSERT_TRUE (tests.waitUntilFinished());

    const auto lines = juce::StringArray::fromLines (log());
    int starts = 0, ends = 0;
    for (const auto& line : lines)
    {
        starts += line.startsWith ("TEST START   ") && line.endsWith ("Suite :: twice") ? 1 : 0;
        ends += (line.startsWith ("TEST PASS    ") || line.startsWith ("TEST FAIL    ")) ? 1 : 0;
    }

    EXPECT_EQ (starts, 2);
    EXPECT_EQ (ends, 2);
    // The later finish, a pass, is the one kept.
    EXPECT_TRUE (log().contains ("TEST SUMMARY tests=1 failures=0"));
    EXPECT_TRUE (junit().contains ("<testsuites id=\"ZEL Vantorin v6.1.6\" name=\"ZEL Vantorin v6.1.6\" tests=\"1\" failures=\"0\""));
}

TEST_F (HarnessRun, StartAndEndLinesOfATestCarryItsThreadLabel)
{
    SlotHarness tests (harnessArguments (reportArguments ({ "--test-thread-count=2" })));
    std::string label;

    tests.queueTest ("Suite", "labelled", [&label] { label = PluginTests::threadLabel(); }, true);
    tests.setTestsQueued();
    ASSERT_TRUE (tests.waitUntilFinished());

    EXPECT_TRUE (log().contains ("TEST START   " + label + " Suite :: labelled\n"));
    EXPECT_TRUE (log().contains ("TEST PASS    " + label + " Suite :: labelled ("));
    EXPECT_NE (label, PluginTests::threadLabel());
}

// "<suite> :: <name>" of every testcase of the JUnit file, and of every START line of the log,
// in the order the files hold them.
std::vector<std::string> junitCases (const juce::String& document)
{
    const juce::String prefix = "classname=\"" + juce::String (PluginTests::productLabel()) + " :: ";
    std::vector<std::string> cases;
    for (const auto& line : juce::StringArray::fromLines (document))
        if (line.trimStart().startsWith ("<testcase "))
            cases.push_back ((line.fromFirstOccurrenceOf (prefix, false, false).upToFirstOccurrenceOf ("\"", false, false)
                              + " :: " + line.fromFirstOccurrenceOf (" name=\"", false, false).upToFirstOccurrenceOf ("\"", false, false))
                                 .toStdString());
    return cases;
}

std::vector<std::string> logStarts (const juce::String& log)
{
    std::vector<std::string> starts;
    for (const auto& line : juce::StringArray::fromLines (log))
        if (line.startsWith ("TEST START   "))
            starts.push_back (line.fromFirstOccurrenceOf ("] ", false, false).toStdString());
    return starts;
}

// Suites and tests queued out of alphabetical order: the report keeps the queue order, which is
// the order in which one pool thread starts them and so the order of the log.
const std::vector<std::pair<std::string, std::string>> unsortedQueue {
    { "Zeta", "second b" }, { "Zeta", "first a" }, { "Alpha", "z" }, { "Alpha", "Y" }, { "Mid", "only" },
};

TEST_F (HarnessRun, JunitListsTheTestsInTheOrderOfTheLog)
{
    SlotHarness tests (harnessArguments (reportArguments ({ "--test-thread-count=1" })));
    for (const auto& [suite, name] : unsortedQueue)
        tests.queueTest (suite, name, [] {}, true);
    tests.setTestsQueued();
    ASSERT_TRUE (tests.waitUntilFinished());

    const std::vector<std::string> expected { "Zeta :: second b", "Zeta :: first a", "Alpha :: z", "Alpha :: Y", "Mid :: only" };
    EXPECT_EQ (logStarts (log()), expected);
    EXPECT_EQ (junitCases (junit()), expected);
}

TEST_F (HarnessRun, JunitKeepsTheQueueOrderWhateverOrderTheTestsFinishIn)
{
    // Each test waits until the harness has recorded every test queued after it as finished, so
    // they finish in the reverse order. (Waiting inside the next test's body would race with the
    // harness recording that test's end.)
    SlotHarness tests (harnessArguments (reportArguments ({ "--test-thread-count=5" })));
    const auto count = unsortedQueue.size();
    for (size_t i = 0; i < count; ++i)
        tests.queueTest (unsortedQueue[i].first, unsortedQueue[i].second, [&tests, count, i] { tests.waitForFinished (count - 1 - i); },
                         true);
    tests.setTestsQueued();
    ASSERT_TRUE (tests.waitUntilFinished());

    const auto finished = tests.getFinished();
    ASSERT_EQ (finished.size(), unsortedQueue.size());
    EXPECT_EQ (finished.front().name, unsortedQueue.back().second);
    const std::vector<std::string> expected { "Zeta :: second b", "Zeta :: first a", "Alpha :: z", "Alpha :: Y", "Mid :: only" };
    EXPECT_EQ (junitCases (junit()), expected);
}

TEST (PluginTestsThreadLabel, IsTheHexHashOfTheThreadIdAndStaysTheSame)
{
    char expected[40];
    std::snprintf (expected, sizeof (expected), "[thread=0x%zx]", std::hash<std::thread::id>() (std::this_thread::get_id()));

    EXPECT_EQ (PluginTests::threadLabel(), expected);
    EXPECT_EQ (PluginTests::threadLabel(), PluginTests::threadLabel());

    std::string other;
    std::thread ([&other] { other = PluginTests::threadLabel(); }).join();
    EXPECT_NE (other, PluginTests::threadLabel());
}
} // namespace
