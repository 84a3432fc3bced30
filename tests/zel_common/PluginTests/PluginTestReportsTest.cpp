/*
 * Pins the exact text of the harness reports: XML escaping, times in seconds, the JUnit document
 * and the log lines. Results go straight into testFinished with fixed times, and allTestsFinished
 * then writes the document and the summary. With a JUnit path the lines go to a log file beside
 * the report; without one, or where the files cannot be created, they go to standard output. Log
 * lines carry the label of the calling thread, so the expected texts take it from threadLabel.
 */
#include "HarnessTestSupport.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

namespace
{
TEST (PluginTestsReports, EscapeXmlReplacesTheFiveMarkupCharactersOnly)
{
    // An ampersand is replaced even where it already starts an entity, so text must be escaped
    // exactly once. Tabs, line breaks, control characters and non-ASCII letters pass through
    // unchanged.
    const std::pair<std::string, std::string> cases[] = {
        { "", "" },
        { "plain text", "plain text" },
        { "a & b", "a &amp; b" },
        { "<tag attr=\"v\">'q'</tag>", "&lt;tag attr=&quot;v&quot;&gt;&apos;q&apos;&lt;/tag&gt;" },
        { "&amp;", "&amp;amp;" },
        { "tab\tnew\nline \x01 ü", "tab\tnew\nline \x01 ü" },
    };

    for (const auto& [input, escaped] : cases)
        EXPECT_EQ (PluginTests::escapeXml (input), escaped) << input;
}

TEST (PluginTestsReports, SecondsTextHasThreeDecimals)
{
    // The fraction is padded to three digits, so 5 gives 0.005, and long times stay in seconds:
    // 61000 gives 61.000 and not minutes.
    const std::pair<int64_t, std::string> cases[] = {
        { 0, "0.000" }, { 5, "0.005" }, { 1234, "1.234" }, { 61000, "61.000" }, { 999, "0.999" }, { 86400000, "86400.000" },
    };

    for (const auto& [milliseconds, text] : cases)
        EXPECT_EQ (PluginTests::secondsText (milliseconds), text) << milliseconds;
}

TEST (PluginTestsReports, ProductLabelAndDisplayName)
{
    // The same label is written out in expectedJunit, so a new version has to be entered in both
    // places.
    EXPECT_EQ (PluginTests::productLabel(), "ZEL Vantorin v6.1.6");
    EXPECT_EQ (PluginTests::displayName ("ZEL Common", "Common ramp crossfade"), "ZEL Common :: Common ramp crossfade");
}

class JunitReport : public ::testing::Test
{
protected:
    // The name may include a subfolder. Only the text of the path is built, so that folder need
    // not exist.
    std::string path (const char* name) const { return folder.file (name).getFullPathName().toStdString(); }

    // Results with known times; the message and the names need escaping.
    static void addResults (PluginTests& tests)
    {
        // Shares suite and name with the last result, which replaces it but keeps its place, so
        // "lower" stays first in the document. Five results thus make 4 tests and 1 failure, and
        // the total is 61.000 + 0.000 + 1.234 + 0.005 = 62.239 without these 7 milliseconds.
        tests.testFinished ("lower", "t", 0, false, 7, "replaced by the later finish");
        tests.testFinished ("ZEL Common", "Common ramp", 1, true, 0, {});
        // Name and message together hold all five characters that need escaping, and this is the
        // one failure left at the end.
        tests.testFinished ("ZEL Common", "A & B <x>", 2, false, 1234,
                            "Test failure: a < b\n  File: f\"q'\n  Line: 1\n  Func: run\n");
        tests.testFinished ("ARA Audio Source", "Load", 3, true, 5, {});
        tests.testFinished ("lower", "t", 4, true, 61000, {});
    }

    ScopedTempFolder folder { "zel-harness-junit" };
};

// The results came in without queueing, so each suite and test stands where its first result did.
const char* const expectedJunit =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<testsuites id=\"ZEL Vantorin v6.1.6\" name=\"ZEL Vantorin v6.1.6\" tests=\"4\" failures=\"1\" time=\"62.239\">\n"
    "  <testsuite id=\"0\" name=\"ZEL Vantorin v6.1.6 :: lower\" tests=\"1\" failures=\"0\" time=\"61.000\">\n"
    "    <testcase id=\"0\" classname=\"ZEL Vantorin v6.1.6 :: lower\" name=\"t\" time=\"61.000\">\n"
    "    </testcase>\n"
    "  </testsuite>\n"
    "  <testsuite id=\"1\" name=\"ZEL Vantorin v6.1.6 :: ZEL Common\" tests=\"2\" failures=\"1\" time=\"1.234\">\n"
    "    <testcase id=\"1\" classname=\"ZEL Vantorin v6.1.6 :: ZEL Common\" name=\"Common ramp\" time=\"0.000\">\n"
    "    </testcase>\n"
    "    <testcase id=\"2\" classname=\"ZEL Vantorin v6.1.6 :: ZEL Common\" name=\"A &amp; B &lt;x&gt;\" time=\"1.234\">\n"
    "      <failure message=\"Test Failed\" type=\"ERROR\">Test failure: a &lt; b\n"
    "  File: f&quot;q&apos;\n"
    "  Line: 1\n"
    "  Func: run\n"
    "</failure>\n"
    "    </testcase>\n"
    "  </testsuite>\n"
    "  <testsuite id=\"2\" name=\"ZEL Vantorin v6.1.6 :: ARA Audio Source\" tests=\"1\" failures=\"0\" time=\"0.005\">\n"
    "    <testcase id=\"3\" classname=\"ZEL Vantorin v6.1.6 :: ARA Audio Source\" name=\"Load\" time=\"0.005\">\n"
    "    </testcase>\n"
    "  </testsuite>\n"
    "</testsuites>\n";

TEST_F (JunitReport, DocumentKeepsTheOrderOfTheResultsWithRunningCaseIds)
{
    const auto junit = path ("run.xml");
    {
        // The inner block ends the life of the harness before its files are read back.
        PluginTests tests (harnessArguments ({ "--test-junit-path=" + junit }));
        addResults (tests);

        // Only the end of the run is captured: with a writable path neither the document nor the
        // summary may reach the console.
        testing::internal::CaptureStdout();
        tests.allTestsFinished();
        EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
    }

    EXPECT_EQ (juce::File (junit).loadFileAsString().toStdString(), expectedJunit);

    // Lines carry the names raw; the message of a failure is in the XML only.
    const auto label = PluginTests::threadLabel();
    // The log is a running record and keeps the failure that was replaced later, so it has five
    // result lines above a summary of four tests.
    const auto expectedLog = "TEST FAIL    " + label + " lower :: t (0.007s)\n"
                             "TEST PASS    " + label + " ZEL Common :: Common ramp (0.000s)\n"
                             "TEST FAIL    " + label + " ZEL Common :: A & B <x> (1.234s)\n"
                             "TEST PASS    " + label + " ARA Audio Source :: Load (0.005s)\n"
                             "TEST PASS    " + label + " lower :: t (61.000s)\n"
                             "TEST JUNIT   " + junit + "\n"
                             "TEST SUMMARY tests=4 failures=1 time=62.239s\n";
    // The suffix is added to the full report name, so the log of run.xml is run.xml.log.
    EXPECT_EQ (juce::File (junit + ".log").loadFileAsString().toStdString(), expectedLog);
}

TEST_F (JunitReport, WithoutAJunitPathEverythingGoesToStandardOutput)
{
    std::string output;
    {
        PluginTests tests (harnessArguments ({}));

        // Capturing starts before the results are added, because each line is printed as its
        // result comes in.
        testing::internal::CaptureStdout();
        addResults (tests);
        tests.allTestsFinished();
        output = testing::internal::GetCapturedStdout();
    }

    const auto label = PluginTests::threadLabel();
    EXPECT_EQ (output.rfind ("TEST FAIL    " + label + " lower :: t (0.007s)\n", 0), 0u);
    // Searching for one joined text also checks the order: the last result line, then the document
    // directly after it, then the summary.
    EXPECT_NE (output.find (std::string ("(61.000s)\n") + expectedJunit + "TEST SUMMARY tests=4 failures=1 time=62.239s\n"),
               std::string::npos);
    EXPECT_EQ (output.find ("TEST JUNIT"), std::string::npos);
    EXPECT_EQ (folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (JunitReport, UnwritableFilesFallBackToTheConsole)
{
    // Neither the log nor the JUnit file can be created in a folder that does not exist.
    const auto junit = path ("missing/run.xml");
    std::string output, errors;
    {
        PluginTests tests (harnessArguments ({ "--test-junit-path=" + junit }));

        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        tests.testFinished ("Suite", "only", 0, true, 5, {});
        tests.allTestsFinished();
        errors = testing::internal::GetCapturedStderr();
        output = testing::internal::GetCapturedStdout();
    }

    // Standard error gets just this notice. The document itself goes to standard output, so the
    // results are not lost with the file.
    EXPECT_EQ (errors, "[PluginTests] Failed to write JUnit XML: " + junit + "\n");
    EXPECT_EQ (output.rfind ("TEST PASS    " + PluginTests::threadLabel() + " Suite :: only (0.005s)\n<?xml", 0), 0u);
    EXPECT_NE (output.find ("</testsuites>\nTEST SUMMARY tests=1 failures=0 time=0.005s\n"), std::string::npos);
    EXPECT_EQ (output.find ("TEST JUNIT"), std::string::npos);
}

TEST_F (JunitReport, LogLinesReturnToTheFileOnceItOpensAgain)
{
    const auto junit = path ("later/run.xml");
    // Made while its folder is missing, so a harness that tried to open the log just once would
    // stay on the console for good.
    PluginTests tests (harnessArguments ({ "--test-junit-path=" + junit }));

    testing::internal::CaptureStdout();
    tests.testFinished ("Suite", "while missing", 0, true, 0, {});
    const auto output = testing::internal::GetCapturedStdout();
    EXPECT_NE (output.find ("Suite :: while missing"), std::string::npos);

    ASSERT_TRUE (folder.file ("later").createDirectory());
    // A second capture starts after the folder exists, so an empty result means that the new line
    // went to the file alone.
    testing::internal::CaptureStdout();
    tests.testFinished ("Suite", "once there", 1, true, 0, {});
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
    // The line from before the folder existed has already gone to the console, so only the later
    // one is looked for.
    EXPECT_TRUE (juce::File (junit + ".log").loadFileAsString().contains ("Suite :: once there"));
}
} // namespace
