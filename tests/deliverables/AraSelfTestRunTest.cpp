// The plug-in module's own self-test run, started through its test host as a new user would:
// with a HOME and a temporary folder of their own, in the folder of the generated recordings. The
// JUnit report it writes lists the suites in their queued order, the run keeps its settings in
// memory and leaves its temporary folder as it found it, and a run that could not report ends
// with exit code 1.
#include "ScopedTempFolder.h"
#include "ShellCommandRun.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// What one run leaves for the checks: the base brings finished, exitCode and output, and the
// parsed report joins them here.
struct SelfTestRun : ShellCommandRun
{
    // Null when no regular file stands at the report path after the run, or when its content does
    // not parse as XML. A test has to assert it before the first dereference.
    std::unique_ptr<juce::XmlElement> report;
};

// The report goes to reports/self-tests.xml unless the test names another place.
SelfTestRun runSelfTests (const ScopedTempFolder& scratch, const juce::StringArray& extraArguments, juce::File junit = {})
{
    // Home and temporary folder are kept apart, so that a test can look at what the run left in
    // each. The report has a third folder and so does not count as a leftover in either.
    const auto home = scratch.file ("home");
    const auto temporary = scratch.file ("tmp");
    const auto reports = scratch.file ("reports");
    home.createDirectory();
    temporary.createDirectory();
    reports.createDirectory();
    // A default-constructed File means that the test chose no place. Any other path is passed on
    // as it is, even one where a folder already stands.
    if (junit == juce::File())
        junit = reports.getChildFile ("self-tests.xml");

    // The cd is joined by &&, so the host does not start at all if the data folder cannot be
    // entered. The variables hold for this one command, and exec puts the host in the shell's
    // place, so the exit status is the host's own. LIBGL_ALWAYS_SOFTWARE asks Mesa to render
    // without a graphics card. quoted() wraps a text without escaping it, so paths and arguments
    // must hold no single quote themselves.
    juce::String command = "cd " + juce::String (ZEL_SELF_TEST_DATA).quoted ('\'') + " && HOME="
                           + home.getFullPathName().quoted ('\'') + " TMPDIR=" + temporary.getFullPathName().quoted ('\'')
                           + " LIBGL_ALWAYS_SOFTWARE=1 exec " + juce::String (ZEL_ARA_SELF_TEST_HOST).quoted ('\'')
                           + " --unit-tests --test-auto-close --test-thread-count=2 "
                           + ("--test-junit-path=" + junit.getFullPathName()).quoted ('\'');
    // Each argument is quoted as a whole, so a filter with spaces in it reaches the host as one
    // argument.
    for (const auto& argument : extraArguments)
        command << " " << argument.quoted ('\'');

    SelfTestRun run { runShellCommand (command, 600000), {} };
    // A folder at this path is not a regular file, so nothing is parsed then and the report stays
    // null.
    if (junit.existsAsFile())
        run.report = juce::parseXML (junit);
    return run;
}

// What a folder holds, below it, as relative paths.
juce::StringArray contentsOf (const juce::File& folder)
{
    juce::StringArray paths;
    // The search goes into subfolders and lists folders as well as files, so even an empty folder
    // left behind shows up.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        paths.add (entry.getFile().getRelativePathFrom (folder));
    // Directory iteration promises no order; sorting keeps the failure texts the same from run to
    // run.
    paths.sort (false);
    return paths;
}

// The one run here without a filter, so the whole queue of suites shows in its report.
TEST (AraSelfTestRun, ThePlugInsSuitesAreReportedByNameAndKeepHomeAndTemporaryFolderClean)
{
    // GTEST_SKIP returns from the test, so without a display the host is not started and the test
    // counts as skipped, not failed.
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run the tests under xvfb-run";
    // Checked up front because a missing folder would otherwise show only as a failed cd, with an
    // exit code that says nothing about the cause.
    ASSERT_TRUE (juce::File (juce::String (ZEL_SELF_TEST_DATA)).isDirectory());

    const ScopedTempFolder scratch ("zel-ara-self-tests");
    const auto run = runSelfTests (scratch, {});
    // These are asserted and not just expected where the later lines depend on them: an unfinished
    // run has no exit code worth reading, and a null report would be dereferenced below. The run's
    // output goes with each message, as it is the only trace of what the child did.
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;
    ASSERT_NE (run.report, nullptr) << run.output;

    // Compared as text on purpose: a missing attribute reads as an empty string and fails here,
    // while getIntAttribute would turn it into 0 and pass.
    EXPECT_EQ (run.report->getStringAttribute ("failures"), "0") << run.output;
    juce::StringArray suites;
    // A reported name has a prefix, then " :: ", then the suite's name, and only the part after
    // the first separator is kept. A name without the separator would become an empty string and
    // so break the comparison below.
    for (const auto* suite : run.report->getChildWithTagNameIterator ("testsuite"))
        suites.add (suite->getStringAttribute ("name").fromFirstOccurrenceOf (" :: ", false, false));
    // The report lists its suites in the order the plug-in queued them, as its log does.
    const juce::StringArray queued { "Null test", "SQLite test", "ZEL Common", "ARA Audio Source", "ARA Playback Region",
                                     "ARA Region Sequence", "ARA Persistence", "AudioProcessorState" };
    // The whole list is compared, so a suite that is missing, added, repeated or out of place
    // fails. A new suite in the plug-in has to be entered in the list above at its place in the
    // queue.
    EXPECT_EQ (suites, queued) << suites.joinIntoString (", ");
    // Already implied by the comparison above, but a failure here names the very suite that is
    // missing.
    for (const auto* expected : { "Null test", "SQLite test", "ZEL Common", "AudioProcessorState" })
        EXPECT_TRUE (suites.contains (expected)) << expected << " missing from " << suites.joinIntoString (", ");
    for (const auto& suite : suites)
        EXPECT_FALSE (suite.startsWith ("LoudnessMeter")) << "the engine suites belong to the stand-alone program";
    // The ARA suites report every test this build queues.
    for (const auto* suite : run.report->getChildWithTagNameIterator ("testsuite"))
    {
        // The counts are exact: adding or removing a test in one of these suites means changing
        // its number here. A suite that is absent passes this loop unnoticed, which is why the
        // names are checked separately.
        const auto name = suite->getStringAttribute ("name").fromFirstOccurrenceOf (" :: ", false, false);
        if (name == "ARA Audio Source")
            EXPECT_EQ (suite->getIntAttribute ("tests"), 14);
        if (name == "ARA Playback Region")
            EXPECT_EQ (suite->getIntAttribute ("tests"), 7);
        if (name == "ARA Region Sequence")
            EXPECT_EQ (suite->getIntAttribute ("tests"), 25);
        if (name == "ARA Persistence")
            EXPECT_EQ (suite->getIntAttribute ("tests"), 23);
    }
    for (const auto* expected : { "ARA Audio Source", "ARA Playback Region", "ARA Region Sequence", "ARA Persistence" })
        EXPECT_TRUE (suites.contains (expected)) << expected << " missing from " << suites.joinIntoString (", ");

    // The settings stay in memory; what the desktop's own libraries cache is not the product's.
    EXPECT_FALSE (scratch.file ("home").getChildFile (".config").exists()) << contentsOf (scratch.file ("home")).joinIntoString (", ");
    // Stricter than the check on the home folder, where only .config is ruled out: here no file or
    // folder at all may remain.
    EXPECT_TRUE (contentsOf (scratch.file ("tmp")).isEmpty()) << contentsOf (scratch.file ("tmp")).joinIntoString (", ");
}

// An empty selection is not an error for the run: it still writes its report and exits with 0. A
// test that passes a filter therefore can't take exit code 0 as proof that its tests ran.
TEST (AraSelfTestRun, AFilterThatMatchesNoTestStillEndsTheRunWithAReport)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const ScopedTempFolder scratch ("zel-ara-self-tests-filtered");
    const auto run = runSelfTests (scratch, { "--test-substr=no test is called this" });
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;
    ASSERT_NE (run.report, nullptr) << run.output;
    EXPECT_EQ (run.report->getStringAttribute ("failures"), "0");
}

// The failure texts of a run's report, one per failed test.
juce::StringArray failuresOf (const juce::XmlElement& report)
{
    // Each entry is the test's name, a colon and the text of its failure element. Only the first
    // such element of a test case is taken, and a case without one adds nothing, so an empty list
    // means that no test case reported a failure.
    juce::StringArray failures;
    for (const auto* suite : report.getChildWithTagNameIterator ("testsuite"))
        for (const auto* testCase : suite->getChildWithTagNameIterator ("testcase"))
            if (const auto* failure = testCase->getChildByName ("failure"))
                failures.add (testCase->getStringAttribute ("name") + ": " + failure->getAllSubText());
    return failures;
}

// Three suites with one parity test each, in two timing modes, make the six names expected below.
TEST (AraSelfTestRun, TheParityFilterQueuesTheParityTestsOfEverySuiteInEachTimingMode)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const ScopedTempFolder scratch ("zel-ara-self-tests-parity");
    const auto run = runSelfTests (scratch, { "--test-substr=parity" });
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;
    ASSERT_NE (run.report, nullptr) << run.output;
    // Of the ARA suites only the parity tests run (the run's own SQLite check runs whatever the filter).
    juce::StringArray names;
    // The suite's name is matched with its separator, so "ARA " must come right after the prefix,
    // and the suites that run in spite of the filter stay out of the list.
    for (const auto* suite : run.report->getChildWithTagNameIterator ("testsuite"))
        if (suite->getStringAttribute ("name").contains (":: ARA "))
            for (const auto* testCase : suite->getChildWithTagNameIterator ("testcase"))
                names.add (testCase->getStringAttribute ("name"));
    // Sorted so that the comparison does not depend on the order of suites or modes; within each
    // test Deep comes before Traditional.
    names.sort (false);
    // The parentheses around the list are needed: the preprocessor does not treat braces as
    // grouping, so the commas between the names would split the macro's arguments.
    EXPECT_EQ (names, (juce::StringArray { "AudioSource parity (timingMode: Deep (3000ms))",
                                           "AudioSource parity (timingMode: Traditional (300ms))",
                                           "PlaybackRegion parity (timingMode: Deep (3000ms))",
                                           "PlaybackRegion parity (timingMode: Traditional (300ms))",
                                           "RegionSequence parity (timingMode: Deep (3000ms))",
                                           "RegionSequence parity (timingMode: Traditional (300ms))" }))
        << names.joinIntoString (", ");
    EXPECT_EQ (run.report->getStringAttribute ("failures"), "0") << failuresOf (*run.report).joinIntoString ("\n");
}

TEST (AraSelfTestRun, AFixtureFaultFailsItsTestAtTheConditionWithExitCode1AndTheSameTestThenPasses)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    // Both runs share this filter, so the fault switch is the only argument in which they differ.
    const juce::String test = "--test-substr=Frozen clip playback during a save";
    {
        // The inner block ends the first run's scratch folder and results before the second run
        // starts with a folder of its own.
        const ScopedTempFolder scratch ("zel-ara-self-tests-fault");
        const auto run = runSelfTests (scratch, { test, "--test-fault=lost-archive-writes" });
        ASSERT_TRUE (run.finished) << run.output;
        EXPECT_EQ (run.exitCode, 1) << run.output;
        ASSERT_NE (run.report, nullptr) << run.output;
        // Together with the exit code this pins the damage to one test.
        EXPECT_EQ (run.report->getStringAttribute ("failures"), "1") << run.output;
        const auto failures = failuresOf (*run.report).joinIntoString ("\n");
        // The text must name the condition that broke, so a failure of the same test for another
        // reason does not pass for the expected one.
        EXPECT_TRUE (failures.contains ("Test failure: clip.reopen(archive)")) << failures;
    }

    const ScopedTempFolder scratch ("zel-ara-self-tests-no-fault");
    const auto run = runSelfTests (scratch, { test });
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;
    ASSERT_NE (run.report, nullptr) << run.output;
    // A filter that matches nothing also gives exit code 0 and no failures, so the test is counted
    // by its exact name to show that it did run.
    int ran = 0;
    for (const auto* suite : run.report->getChildWithTagNameIterator ("testsuite"))
        for (const auto* testCase : suite->getChildWithTagNameIterator ("testcase"))
            ran += testCase->getStringAttribute ("name") == "Frozen clip playback during a save" ? 1 : 0;
    EXPECT_EQ (ran, 1) << run.output;
    EXPECT_EQ (run.report->getStringAttribute ("failures"), "0") << failuresOf (*run.report).joinIntoString ("\n");
}

// A folder already stands where the report should go, so the file cannot be written whatever
// rights the user has.
TEST (AraSelfTestRun, AReportThatCannotBeWrittenFailsTheRunWithExitCode1)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const ScopedTempFolder scratch ("zel-ara-self-tests-unwritable");
    const auto folderInTheWay = scratch.file ("report-is-a-folder");
    ASSERT_TRUE (folderInTheWay.createDirectory());
    // The narrow filter keeps the run short. The Null test passes in the whole run above, so the
    // exit code 1 here comes from the report.
    const auto run = runSelfTests (scratch, { "--test-substr=Null" }, folderInTheWay);
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 1) << run.output;
    // run.report is null in this test, so the output is the only place to look for the reason.
    EXPECT_TRUE (run.output.contains ("Failed to write JUnit XML")) << run.output;
}

// One row of the table below: a fault to switch on, the tests to run with it and the text their
// failures must show.
struct FaultRun
{
    // Passed to --test-fault as it stands. A fault may have several rows, each with other tests or
    // another text.
    const char* fault;
    // A filter that queues the one test (or the tests) the fault must fail.
    const char* tests;
    // Looked for as a plain part of the failure text, so it may end just before a measured value,
    // as "renderMaxDelta=" does.
    const char* condition;
};

class AraSelfTestFaultRun : public testing::TestWithParam<FaultRun>
{
};

// Each fault breaks one piece of the emulated host or of the fixture that the ARA suites rely on;
// the tests built on it fail at the check that names it, and the run ends with exit code 1. Without
// a fault the same tests pass in the whole run above. The product's own faults are not switches of
// the shipped code: tools/mutation-run patches them in and rebuilds.
TEST_P (AraSelfTestFaultRun, TheFaultFailsItsTestsAtTheCheckBuiltOnIt)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no display: run the tests under xvfb-run";

    const auto& c = GetParam();
    const ScopedTempFolder scratch ("zel-ara-fault-run");
    // The leading juce::String is needed, since two plain C strings cannot be joined with +.
    const auto run = runSelfTests (scratch, { juce::String ("--test-substr=") + c.tests, juce::String ("--test-fault=") + c.fault });
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.exitCode, 1) << run.output;
    ASSERT_NE (run.report, nullptr) << run.output;
    const auto failures = failuresOf (*run.report);
    // The loop below would pass on an empty list, so at least one failure is required first.
    ASSERT_FALSE (failures.isEmpty()) << run.output;
    // Every failure must show the text, so a filter that also catches a test failing for some
    // other reason fails the row. "PlaybackRegion parity" matches both timing modes, for example,
    // and whichever of them fails has to fail at the same check.
    for (const auto& failure : failures)
        EXPECT_TRUE (failure.contains (c.condition)) << failure;
    // A run that ends with failed tests has to clear its temporary folder as well.
    EXPECT_TRUE (contentsOf (scratch.file ("tmp")).isEmpty()) << contentsOf (scratch.file ("tmp")).joinIntoString (", ");
}

// Rows are named by index, Row0 onwards, because test names allow no hyphens or spaces and some
// faults appear more than once. A row put in the middle renames those after it. The filters are
// parts of test names: "RegionSequence parity (timingMode: Traditional" stops before the
// milliseconds and picks one of the two modes.
INSTANTIATE_TEST_SUITE_P (
    Faults, AraSelfTestFaultRun,
    testing::Values (FaultRun { "late-host-reads", "PlaybackRegion parity", "rangeDirectMaxDelta=" },
                     FaultRun { "late-host-reads", "AudioSource parity", "loaded and locked previewDelta=" },
                     FaultRun { "late-host-reads", "Clip over a source span between samples",
                                "level not started under a clip over a span between samples versus source audio: peakDelta=" },
                     FaultRun { "nonnegative-region-start", "AudioSource level under a clip starting before its source",
                                "playbackRegionTarget->getStartInAudioModificationSamples() == -leadingSampleCount" },
                     FaultRun { "uncounted-reader-destruction", "AudioSource host readers across threads", "liveReadersAfterWithdrawal=" },
                     FaultRun { "dropped-channel-render", "Mono source in a stereo host",
                                "mono source plays in both channels at every stage, except: " },
                     FaultRun { "half-level-stereo-copy", "Mono source analyzed by a stereo engine", "monoTimeline == stereoTimeline" },
                     FaultRun { "loud-export-reference", "AudioSource Commit compensation versus export", "Commit versus export peakDelta=" },
                     FaultRun { "stale-format-update", "Source whose format the host changes", "after the format change: " },
                     FaultRun { "late-second-renderer", "Clips of one started source playing at once",
                                "play together as each plays alone, except: second clip played by its instance beside the first's" },
                     FaultRun { "late-second-renderer", "Clips on one started track playing at once",
                                "play together as each plays alone, except: second clip played by its instance beside the first's" },
                     FaultRun { "inert-target-stop", "Level state changes", "stopped, against its input" },
                     FaultRun { "inert-target-stop", "Mono source on a mono track", "stopped, against its input" },
                     FaultRun { "late-committed-render", "Clip span edits", "frozen clip versus its modification's render" },
                     FaultRun { "doubled-host-notices", "Settings change notifies the host",
                                "AudioSource Freeze signals the frozen stage: source=2, modification=2, clips=0" },
                     FaultRun { "late-second-slice", "RegionSequence parity (timingMode: Traditional", "renderMaxDelta=" },
                     FaultRun { "zero-level-adjustment", "Commit and live audition (timingMode: Traditional", "target->isCommitPending()" },
                     FaultRun { "renderer-of-both-clips", "Two clip stacking (timingMode: Traditional",
                                "untouched track clip 1 renderer, clip 2: peak=" },
                     FaultRun { "stale-move-edit", "Track placement edits", "moved clip rebuilt render versus the render before the edit" },
                     FaultRun { "swapped-store-sources", "AudioSource archive identity+parameter safe-drop",
                                "persistentID == expectedPersistentID" },
                     FaultRun { "refused-document-controller", "Clip over a source span between samples",
                                "documentControllerInterface != nullptr && documentControllerRef != nullptr" },
                     FaultRun { "ignored-read-failures", "Start and Freeze with a failed host read", "clip with a failed host read: loaded=1" },
                     FaultRun { "ignored-read-failures", "Frozen source whose load fails", "sourceStage=1" },
                     FaultRun { "reversed-view-selection", "Editor follows the host",
                                "editorProcessor.getARATargetSelection(ARA_TARGET_MODE_PLAYBACK_REGION) == clips[2]" },
                     FaultRun { "unregistered-document-listener", "Editor keeps a clip that moves to another track",
                                "itemProcessor.getARATargetSelection(ARA_TARGET_MODE_REGION_SEQUENCE) == backingTrack" },
                     FaultRun { "off-grid-block-positions", "Live pass from any host block start",
                                "PlaybackRegion live from a host block starting 1023 samples before it" }),
    [] (const testing::TestParamInfo<FaultRun>& info) { return "Row" + std::to_string (info.index); });
} // namespace
