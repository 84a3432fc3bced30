/*
 * Queues all common suites into a recording harness and compares its rows, its outcomes and the
 * JUnit file with a fixed list. The recorder overrides the two hooks where a test gets its row and
 * its result, and passes each result on to its base, so that the reports are still written. A
 * second run sets a name filter and expects the SQLite test alone. Both runs queue first, then
 * call setTestsQueued, and read results only after waitUntilFinished.
 */
#include "HarnessTestSupport.h"
#include "PluginTests/PluginTest.h"

#include "PrivateTempDirectory.h"
#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Records the rows a display would get and every outcome.
class SuiteRecorder : public PluginTests
{
public:
    using PluginTests::PluginTests;

    int addTest (const std::string& suite, const std::string& name) override
    {
        const std::lock_guard<std::mutex> lock (recordMutex);
        rows.push_back (suite + " / " + name);
        // The id is the index of the row just added, so the third test gets 2. The size is read
        // under the same lock as the insertion, or two threads could get one id.
        return static_cast<int> (rows.size()) - 1;
    }

    void testFinished (const std::string& suite, const std::string& name, int id, bool passed, int64_t elapsedMs,
                       const std::string& message) override
    {
        // Called before the lock is taken, so the recorder's mutex is not held during the work of
        // the base.
        PluginTests::testFinished (suite, name, id, passed, elapsedMs, message);
        const std::lock_guard<std::mutex> lock (recordMutex);
        // The key is the same text as the row, so two tests with equal suite and name would share
        // one entry.
        outcomes[suite + " / " + name] = passed ? "pass" : "FAIL: " + message;
    }

    std::vector<std::string> getRows()
    {
        // The return value is copied while the lock is held, so the caller can compare it without
        // the mutex.
        const std::lock_guard<std::mutex> lock (recordMutex);
        return rows;
    }

    std::map<std::string, std::string> getOutcomes()
    {
        const std::lock_guard<std::mutex> lock (recordMutex);
        return outcomes;
    }

private:
    std::mutex recordMutex;
    std::vector<std::string> rows;
    std::map<std::string, std::string> outcomes;
};

using RecordedRun = RecordingHarness<SuiteRecorder>;

// The order counts, because the rows are compared as a whole. A new common suite needs its line
// here at the place where it is queued.
const std::vector<std::string> commonRows {
    "SQLite test / SQLite",
    "ZEL Common / Common parameter reset exclusions",
    "ZEL Common / Common registered parameter reset coverage",
    "ZEL Common / Common audio processor state",
    "ZEL Common / Common running statistics",
    "ZEL Common / Common plugin window pool",
    "ZEL Common / Common ramp crossfade",
    "ZEL Common / Common update feed parsing",
    "ZEL Common / Common settings file sync",
    "ZEL Common / Common editor instances across threads",
};
} // namespace

TEST (PluginTestQueueAllTest, QueuesEveryCommonSuiteInOrderAndAllPass)
{
    const ScopedTempFolder folder ("zel-queue-all");
    const PrivateTempDirectory temp;
    const auto junit = folder.file ("common.xml");
    RecordedRun run (harnessArguments ({ "--test-thread-count=3", "--test-junit-path=" + junit.getFullPathName().toStdString() }));

    PluginTest::queueAllTests (&run);
    run.setTestsQueued();
    ASSERT_TRUE (run.waitUntilFinished());

    EXPECT_EQ (run.getRows(), commonRows);

    const auto outcomes = run.getOutcomes();
    EXPECT_EQ (outcomes.size(), commonRows.size());
    for (const auto& [test, outcome] : outcomes)
        EXPECT_EQ (outcome, "pass") << test;

    // The JUnit file holds one suite per suite name with its tests.
    const auto xml = juce::parseXML (junit);
    // The parser gives null for a file that is absent or malformed, so the test has to stop here
    // before it uses the pointer.
    ASSERT_NE (xml, nullptr);
    std::map<std::string, std::vector<std::string>> suites;
    for (auto* suite : xml->getChildWithTagNameIterator ("testsuite"))
        for (auto* testCase : suite->getChildWithTagNameIterator ("testcase"))
            suites[suite->getStringAttribute ("name").toStdString()].push_back (testCase->getStringAttribute ("name").toStdString());

    const auto prefix = PluginTests::productLabel() + " :: ";
    ASSERT_EQ (suites.size(), 2u);
    EXPECT_EQ (suites[prefix + "SQLite test"], std::vector<std::string> { "SQLite" });
    // All rows but the SQLite one share this suite: 10 - 1 = 9.
    EXPECT_EQ (suites[prefix + "ZEL Common"].size(), commonRows.size() - 1);
    EXPECT_EQ (xml->getIntAttribute ("failures"), 0);
}

TEST (PluginTestQueueAllTest, TheNameFilterLeavesOnlyTheSynchronousSQLiteTest)
{
    const ScopedTempFolder folder ("zel-queue-all");
    // The filter text occurs in the suite name of nine rows but in no test name, and those nine
    // are left out. The SQLite row lacks the text too, yet it stays.
    RecordedRun run (harnessArguments ({ "--test-substr=ZEL Common",
                                 "--test-junit-path=" + folder.file ("none.xml").getFullPathName().toStdString() }));

    PluginTest::queueAllTests (&run);
    run.setTestsQueued();
    ASSERT_TRUE (run.waitUntilFinished());

    EXPECT_EQ (run.getRows(), std::vector<std::string> { "SQLite test / SQLite" });
}
