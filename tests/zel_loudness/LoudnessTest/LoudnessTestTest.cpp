#include "LoudnessTest/LoudnessTest.h"
#include "PluginTests/PluginSelfTestEntry.h"
#include "PluginTests/PluginTestGuiStandard.h"
#include "util/PluginHostKind.h"

#include "ExpectedJuceAssertions.h"
#include "ProgressWait.h"
#include "ScopedTempFolder.h"
#include "SuiteRecordings.h"

#include "SuiteFailure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>

namespace
{
// A table that tells when its run has finished, and counts the tests that started and ended.
class FinishingTable : public PluginTestGuiStandard
{
public:
    using PluginTestGuiStandard::PluginTestGuiStandard;

    void testStarted (const std::string& suite, const std::string& name, int id) override
    {
        PluginTestGuiStandard::testStarted (suite, name, id);
        ++events;
    }

    void testFinished (const std::string& suite, const std::string& name, int id, bool passed, int64_t elapsedMs,
                       const std::string& message) override
    {
        PluginTestGuiStandard::testFinished (suite, name, id, passed, elapsedMs, message);
        ++events;
    }

    void allTestsFinished() override
    {
        PluginTestGuiStandard::allTestsFinished();
        finished.set_value();
    }

    bool waitUntilFinished()
    {
        // The guard only keeps a broken harness from hanging the test program: the whole plug-in
        // run beside a loaded unit-test run takes minutes, so it fails only once no test has
        // started or ended for a long while. This is the message thread: it keeps dispatching, so
        // that the steps the cases run there are done.
        return ProgressWait::until ([this] { return finishedFuture.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; },
                                    [this] { return events.load(); },
                                    [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); });
    }

private:
    std::atomic<std::int64_t> events { 0 };
    std::promise<void> finished;
    std::future<void> finishedFuture = finished.get_future();
};

using LoudnessTestInSelfTestRun = InSelfTestRun<>;
using LoudnessTestAloneInSelfTestRun = InSelfTestRun<>;

TEST (LoudnessTest, SuiteNamesOfTheTable)
{
    const std::pair<int, const char*> cases[] = {
        { 0, "Null test" }, { 8, "Attack test (instant)" }, { 9, "Attack test (traditional)" },
        { 12, "Release test (instant)" }, { 13, "Release test (traditional)" }, { 17, "Look-ahead (ms)" },
        { 22, "Look-ahead budget test" }, { 29, "Latency" }, { 30, "Discontinuity" }, { 31, "Soft Limiting" },
        { 32, "Export" }, { 33, "Optimization" }, { 34, "OptimizationStress" }, { 35, "AudioProcessorState" },
        { 37, "True Peak Limiting" }, { -1, "" }, { 38, "" },
    };

    for (const auto& [number, name] : cases)
        EXPECT_STREQ (LoudnessTest::suiteName (number), name) << number;
}

TEST (LoudnessTest, FixtureKeepsItsSuiteAndRunsAtTheFixtureRate)
{
    LoudnessTest fixture (35);
    EXPECT_EQ (fixture.getSuiteNumber(), 35);
    EXPECT_EQ (fixture.getLoudness().getSampleRate(), 44100.0f);
    EXPECT_NE (fixture.getFormatManager().findFormatForFileExtension ("wav"), nullptr);
    EXPECT_NE (fixture.getFormatManager().findFormatForFileExtension ("flac"), nullptr);

    EXPECT_NO_THROW (LoudnessTest::runFixtureLifetimeTest (0));
}

TEST (LoudnessTest, EntryQueuesTheNullSuiteFirstThenTheCommonSuites)
{
    ScopedTempFolder folder ("zel-loudness-entry");
    const auto junit = folder.file ("run.xml");
    std::vector<PluginTestGuiStandard::Row> rows;
    {
        juce::StringArray arguments;
        arguments.add ("--test-substr=Null");
        arguments.add ("--test-junit-path=" + junit.getFullPathName());
        FinishingTable table (arguments);
        startPluginSelfTests (&table);
        table.setTestsQueued();
        ASSERT_TRUE (table.waitUntilFinished());
        rows = table.getRows();
    }

    // The filter leaves the Null test and the synchronous SQLite check of the common suites.
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].test, "Null test");
    EXPECT_EQ (rows[0].subtest, "Null");
    EXPECT_EQ (rows[0].status, "Success");
    EXPECT_EQ (rows[1].test, "SQLite test");
    EXPECT_EQ (rows[1].status, "Success");
    EXPECT_TRUE (junit.loadFileAsString().contains ("tests=\"2\" failures=\"0\""));
}

// The suite names of the rows the entry queues with a filter, in row order, once; each row must
// pass unless only the order is asked.
std::vector<std::string> queuedSuites (bool standalone, const juce::String& filter, bool expectSuccess = true)
{
    const auto wasStandalone = pluginRunsStandalone();
    setPluginRunsStandalone (standalone);
    ScopedTempFolder folder ("zel-loudness-suites");
    std::vector<std::string> suites;
    {
        juce::StringArray arguments;
        arguments.add ("--test-substr=" + filter);
        arguments.add ("--test-junit-path=" + folder.file ("run.xml").getFullPathName());
        FinishingTable table (arguments);
        startPluginSelfTests (&table);
        table.setTestsQueued();
        EXPECT_TRUE (table.waitUntilFinished());

        for (const auto& row : table.getRows())
        {
            if (expectSuccess)
                EXPECT_EQ (row.status, "Success") << row.test << " / " << row.subtest;
            if (suites.empty() || suites.back() != row.test)
                suites.push_back (row.test);
        }
    }
    setPluginRunsStandalone (wasStandalone);
    return suites;
}

TEST_F (LoudnessTestInSelfTestRun, OnlyTheStandaloneProgramQueuesTheEngineSuites)
{
    // The common module's synchronous SQLite check ignores the filter; it comes first.
    const InRecordingsFolder inRecordings;
    // The filters stay clear of the distribution suite's "Distribution-Loudness" cases: the program's
    // own self-test run covers those.
    const std::vector<std::string> plugin { "SQLite test" };
    EXPECT_EQ (queuedSuites (true, "LoudnessChannelLayoutTest"), (std::vector<std::string> { "SQLite test", "LoudnessMeter" }));
    EXPECT_EQ (queuedSuites (true, "LoudnessTimeline"), (std::vector<std::string> { "SQLite test", "LoudnessTimeline" }));
    EXPECT_EQ (queuedSuites (false, "LoudnessTimeline"), plugin);
    EXPECT_EQ (queuedSuites (true, "Ebur128Test"), (std::vector<std::string> { "SQLite test", "EBUR128 Library" }));
    EXPECT_EQ (queuedSuites (true, "Latency"), (std::vector<std::string> { "SQLite test", "Latency" }));
    EXPECT_EQ (queuedSuites (false, "Latency"), plugin);
    EXPECT_EQ (queuedSuites (true, "fastAnalyzeTest"), (std::vector<std::string> { "SQLite test", "Fast analyze" }));
    EXPECT_EQ (queuedSuites (false, "fastAnalyzeTest"), plugin);
}

// The whole plug-in run in this process, where its window and message-thread suites share the
// test program's message thread: it gets the machine to itself.
TEST_F (LoudnessTestAloneInSelfTestRun, ThePlugInQueuesTheARASuitesAfterTheCommonSuitesAndBeforeTheProcessorStateAndTheProgramNone)
{
    const InRecordingsFolder inRecordings;
    // The whole plug-in run: in one of its teardown tests the emulated host breaks the ARA rules
    // on purpose (a clip destroyed inside its renderers), and the SDK's checks say so where the
    // build keeps them.
    const ExpectedJuceAssertions hostBreaksTheRules;
    // Only the order is this test's: whether the ARA tests pass is the plug-in's own self-test
    // run's to say, which runs them alone rather than beside the whole unit-test run.
    const auto plugin = queuedSuites (false, "", false);
    const auto at = [&] (const std::string& name)
    { return static_cast<int> (std::find (plugin.begin(), plugin.end(), name) - plugin.begin()); };
    const auto isARA = [] (const std::string& name) { return name.rfind ("ARA ", 0) == 0; };
    const auto firstARA = static_cast<int> (std::find_if (plugin.begin(), plugin.end(), isARA) - plugin.begin());
    const auto lastARA = static_cast<int> (plugin.rend() - std::find_if (plugin.rbegin(), plugin.rend(), isARA)) - 1;

    ASSERT_GE (plugin.size(), 4u);
    EXPECT_EQ (plugin.front(), "Null test");
    EXPECT_EQ (plugin.back(), "AudioProcessorState");
    EXPECT_LT (at ("SQLite test"), firstARA);
    EXPECT_LT (at ("ZEL Common"), firstARA);
    EXPECT_LT (firstARA, at ("AudioProcessorState"));
    EXPECT_LT (lastARA, at ("AudioProcessorState"));
    for (int i = firstARA; i <= lastARA; ++i)
        EXPECT_TRUE (isARA (plugin[static_cast<std::size_t> (i)])) << plugin[static_cast<std::size_t> (i)] << " among the ARA suites";

    for (const auto& suite : queuedSuites (true, "ARA "))
        EXPECT_FALSE (isARA (suite)) << suite << " in the stand-alone program";
}

// The test names the meter suite queues with a filter, in row order.
std::vector<std::string> queuedMeterTests (const juce::String& filter)
{
    const InRecordingsFolder inRecordings;
    ScopedTempFolder folder ("zel-meter-suite-rows");
    std::vector<std::string> names;
    juce::StringArray arguments;
    arguments.add ("--test-substr=" + filter);
    arguments.add ("--test-junit-path=" + folder.file ("run.xml").getFullPathName());
    FinishingTable table (arguments);
    LoudnessTest::startLoudnessMeterTests (&table);
    table.setTestsQueued();
    EXPECT_TRUE (table.waitUntilFinished());

    for (const auto& row : table.getRows())
    {
        EXPECT_EQ (row.test, "LoudnessMeter");
        EXPECT_EQ (row.status, "Success") << row.subtest;
        names.push_back (row.subtest);
    }

    return names;
}

TEST_F (LoudnessTestInSelfTestRun, MeterSuiteQueuesItsTestsInOrderThroughTheCaseSensitiveFilter)
{
    using Names = std::vector<std::string>;
    EXPECT_EQ (queuedMeterTests ("FileCheck"), (Names { "FileCheckProfileTest", "FileCheckMeasurementTest", "FileCheckReferenceTest",
                                                       "FileCheckLayoutTest", "FileCheckFailureTest" }));
    EXPECT_EQ (queuedMeterTests ("Layout"), (Names { "FileCheckLayoutTest", "LoudnessChannelLayoutTest" }));
    EXPECT_EQ (queuedMeterTests ("layout"), Names {});
}

// Every distribution type at both loudness levels, in queue order, each passing on the pink noise.
TEST_F (LoudnessTestInSelfTestRun, DistributionSuiteQueuesItsEightCasesAndEachPasses)
{
    const InRecordingsFolder inRecordings;
    ScopedTempFolder folder ("zel-distribution-suite-rows");
    juce::StringArray arguments;
    arguments.add ("--test-junit-path=" + folder.file ("run.xml").getFullPathName());
    FinishingTable table (arguments);
    LoudnessTest::startDistributionLoudnessTests (&table);
    table.setTestsQueued();
    ASSERT_TRUE (table.waitUntilFinished());

    std::vector<std::string> names;
    for (const auto& row : table.getRows())
    {
        EXPECT_EQ (row.test, "Distribution LUFS");
        EXPECT_EQ (row.status, "Success") << row.subtest;
        names.push_back (row.subtest);
    }

    std::vector<std::string> expected;
    for (const auto* type : { "Uniform", "Normal", "Reference", "Source" })
        for (const auto* loudness : { "-20", "-28" })
            expected.push_back (std::string ("Distribution-Loudness (distributionType: ") + type
                                + " distribution, distributionLoudness : " + loudness + ")");
    EXPECT_EQ (names, expected);
}

TEST_F (LoudnessTestInSelfTestRun, BlocksizeSuitesFollowEachOtherInTheStandaloneRun)
{
    const InRecordingsFolder recordings;
    const std::vector<std::string> standalone { "SQLite test", "Blocksize test", "Blocksize test (ms)",
                                                "Blocksize test (beats)" };
    EXPECT_EQ (queuedSuites (true, "Blocksize-"), standalone);
}

TEST (LoudnessTest, EqualizerSuiteQueuesItsNamesThroughTheFilter)
{
    const std::vector<std::string> all { "Equalizer contour", "Equalizer output-gain ballistics",
                                         "Equalizer slow frequency automation", "Equalizer rapid automation stress" };
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        { "Equalizer", all },
        { "automation", { all[2], all[3] } },
        { "Equalizer contour", { all[0] } },
        { "Compressor", {} },
    };

    for (const auto& [filter, names] : cases)
    {
        SCOPED_TRACE (filter);
        ScopedTempFolder folder ("zel-equalizer-suite");
        juce::StringArray arguments;
        arguments.add (juce::String ("--test-substr=") + filter);
        arguments.add ("--test-junit-path=" + folder.file ("run.xml").getFullPathName());
        FinishingTable table (arguments);
        LoudnessTest::startEqualizerContourTests (&table);
        table.setTestsQueued();
        ASSERT_TRUE (table.waitUntilFinished());

        std::vector<std::string> queued;
        for (const auto& row : table.getRows())
        {
            EXPECT_EQ (row.test, "Equalizer contour");
            EXPECT_EQ (row.status, "Success");
            queued.push_back (row.subtest);
        }

        // The pool may finish them in any order.
        std::sort (queued.begin(), queued.end());
        auto expected = names;
        std::sort (expected.begin(), expected.end());
        EXPECT_EQ (queued, expected);
    }
}

TEST (LoudnessTest, StandaloneQueuesTheTimingSuitesAtTheirRows)
{
    const std::vector<std::string> budget { "SQLite test", "Look-ahead budget test", "Look-ahead budget test (ms)",
                                            "Look-ahead budget test (beats)" };
    const std::vector<std::string> beats { "SQLite test", "Look-ahead budget test (beats)", "Attack test (beats)",
                                           "Release test (beats)", "Blocksize test (beats)" };
    EXPECT_EQ (queuedSuites (true, "LookaheadBudget"), budget);
    EXPECT_EQ (queuedSuites (true, "-beats"), beats);
    EXPECT_EQ (queuedSuites (false, "-beats"), std::vector<std::string> { "SQLite test" });
}

TEST_F (LoudnessTestInSelfTestRun, StandaloneQueuesTheBallisticsSuitesAtTheirRows)
{
    const InRecordingsFolder recordings;
    const std::vector<std::string> standalone { "SQLite test", "Compression curve test", "Atmos test", "Attack test (instant)",
                                                "Attack test (traditional)", "Release test (instant)",
                                                "Release test (traditional)", "Rate test" };
    EXPECT_EQ (queuedSuites (true, "(loudnessTypeActive: 9)"), standalone);
    EXPECT_EQ (queuedSuites (false, "(loudnessTypeActive: 9)"), std::vector<std::string> { "SQLite test" });
}

TEST_F (LoudnessTestInSelfTestRun, OnlyTheStandaloneProgramQueuesTheOptimizationSuite)
{
    const InRecordingsFolder recordings;
    EXPECT_EQ (queuedSuites (true, "Optimization playback loop"), (std::vector<std::string> { "SQLite test", "Optimization" }));
    EXPECT_EQ (queuedSuites (false, "Optimization playback loop"), std::vector<std::string> { "SQLite test" });
    // The table teardown runs under the harness, its body on the message thread, and passes.
    EXPECT_EQ (queuedSuites (true, "table accessibility teardown"), (std::vector<std::string> { "SQLite test", "Optimization" }));
    EXPECT_EQ (queuedSuites (false, "table accessibility teardown"), std::vector<std::string> { "SQLite test" });
}

// The rows of one suite's queue method run on its own, by test name, in row order.
std::vector<PluginTestGuiStandard::Row> rowsOf (void (*start) (PluginTests*), const juce::String& filter)
{
    ScopedTempFolder folder ("zel-loudness-rows");
    juce::StringArray arguments;
    arguments.add ("--test-substr=" + filter);
    arguments.add ("--test-junit-path=" + folder.file ("run.xml").getFullPathName());
    FinishingTable table (arguments);
    start (&table);
    table.setTestsQueued();
    EXPECT_TRUE (table.waitUntilFinished());
    return table.getRows();
}

TEST_F (LoudnessTestInSelfTestRun, LookaheadSuiteHoldsEveryModeTriggerAndDirection)
{
    const auto rows = rowsOf (LoudnessTest::startLookaheadTests, "");
    ASSERT_EQ (rows.size(), 162u);
    EXPECT_EQ (rows.front().subtest,
               "Lookahead (lookaheadBlocks: 3, Lookahead-mode: Look-ahead: OFF, trigger: -1, negativeLookahead: false)");
    EXPECT_EQ (rows[81].subtest,
               "Lookahead (lookaheadBlocks: 5, Lookahead-mode: Look-ahead: Floor, trigger: 0, negativeLookahead: true)");
    EXPECT_EQ (rows.back().subtest,
               "Lookahead (lookaheadBlocks: 7, Lookahead-mode: Look-ahead: Trend, trigger: 1, negativeLookahead: true)");

    for (const auto& row : rows)
    {
        EXPECT_EQ (row.test, "Look-ahead (ms)");
        EXPECT_EQ (row.status, "Success") << row.subtest;
    }
}

TEST_F (LoudnessTestInSelfTestRun, StandaloneQueuesTheLookaheadSuiteBeforeTheTruePeakLimiting)
{
    // N = 5 cases and the 5 ms true-peak cases.
    const InRecordingsFolder recordings;
    const std::vector<std::string> standalone { "SQLite test", "Look-ahead (ms)", "True Peak Limiting" };
    EXPECT_EQ (queuedSuites (true, "s: 5, "), standalone);
    EXPECT_EQ (queuedSuites (false, "s: 5, "), std::vector<std::string> { "SQLite test" });
}

TEST_F (LoudnessTestInSelfTestRun, DiscontinuitySuiteQueuesItsFourCasesInTheStandaloneRun)
{
    const auto rows = rowsOf (LoudnessTest::startDiscontinuityTests, "");
    const std::vector<std::string> names { "Discontinuity", "Startup bypass", "Startup bypass (delayed signal)",
                                           "Streams with contexts of their own" };
    ASSERT_EQ (rows.size(), names.size());

    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        EXPECT_EQ (rows[i].test, "Discontinuity");
        EXPECT_EQ (rows[i].subtest, names[i]);
        EXPECT_EQ (rows[i].status, "Success") << rows[i].subtest;
    }

    EXPECT_EQ (queuedSuites (true, "Startup bypass"), (std::vector<std::string> { "SQLite test", "Discontinuity" }));
    EXPECT_EQ (queuedSuites (false, "Startup bypass"), std::vector<std::string> { "SQLite test" });
}

TEST (LoudnessTest, SuitesNoEntryQueuesRunWhenCalled)
{
    const auto guard = rowsOf (LoudnessTest::startGuardModeTests, "GuardMode");
    ASSERT_EQ (guard.size(), 19u);
    EXPECT_EQ (guard.front().subtest, "GuardMode (mode: Tail Guard, timingMode: Tight (25ms))");
    EXPECT_EQ (guard[11].subtest, "GuardMode (mode: Dual Guard, timingMode: Traditional (300ms))");
    EXPECT_EQ (guard.back().subtest, "GuardMode (Percentile threshold changes preserve history)");

    for (const auto& row : guard)
    {
        EXPECT_EQ (row.test, "Guard mode");
        EXPECT_EQ (row.status, "Success") << row.subtest;
        EXPECT_EQ (row.subtest.find ("Present (400ms)"), std::string::npos);
    }

    EXPECT_EQ (rowsOf (LoudnessTest::startGuardModeTests, "Deep (3000ms)").size(), 3u);
    EXPECT_EQ (rowsOf (LoudnessTest::startGuardModeTests, "Percentile").size(), 7u);

    // The leveler gate's one test fails on every run, at its only check.
    const auto leveler = rowsOf (LoudnessTest::startLevelerGateBallisticsTests, "");
    ASSERT_EQ (leveler.size(), 1u);
    EXPECT_EQ (leveler[0].test, "Leveler gate ballistics");
    EXPECT_EQ (leveler[0].subtest, "Leveler-gate-ballistics");
    EXPECT_EQ (leveler[0].status, "Failure");

    LoudnessTest fixture (16);
    const auto failure = failureOf ([&] { fixture.runLevelerGateBallisticsTest(); });
    EXPECT_EQ (failure.rfind ("Test failure: false", 0), 0u) << failure;
    EXPECT_NE (failure.find ("runLevelerGateBallisticsTest"), std::string::npos) << failure;
}
// The cases above that the self-test mode runs, started in one child run in that mode; the whole
// plug-in run in a child of its own, which gets the machine to itself.
TEST (LoudnessTest, RunsItsCasesInTheSelfTestMode)
{
    EXPECT_EQ (runInSelfTestRun ("LoudnessTestInSelfTestRun.*"), "ok");
}

TEST (LoudnessTestAlone, RunsItsCaseInTheSelfTestMode)
{
    EXPECT_EQ (runInSelfTestRun ("LoudnessTestAloneInSelfTestRun.*"), "ok");
}
} // namespace
