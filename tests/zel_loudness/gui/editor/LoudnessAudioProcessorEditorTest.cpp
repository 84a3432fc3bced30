/*
 * Checks what the editor shows with the normal GUI and with the table of unit tests. The second
 * case depends on command-line options, so a parent test starts a child test with them, and the
 * child writes what it saw to a report file. The parent compares the report as one string, so the
 * child's lines and their order must match the expected text exactly.
 */
#include "gui/editor/LoudnessAudioProcessorEditor.h"

#include "PluginTests/PluginTestGui.h"
#include "gui/visualization/VisualizerGui.h"
#include "gui/editor/LoudnessGui.h"

#include "util/PluginHostKind.h"
#include "processor/LoudnessAudioProcessor.h"

#include "ChildTestRun.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
const char* const reportVariable = "ZEL_EDITOR_CHILD_REPORT";

TEST (LoudnessAudioProcessorEditor, WithoutUnitTestsShowsTheGuiRootAsItsOnlyContent)
{
    LoudnessAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

    auto* loudnessEditor = dynamic_cast<LoudnessAudioProcessorEditor*> (editor.get());
    ASSERT_NE (loudnessEditor, nullptr);
    EXPECT_EQ (loudnessEditor->getTestTable(), nullptr);
    ASSERT_NE (loudnessEditor->getGui(), nullptr);
    // Beside the GUI root only the host's corner resizer shows; the editor's own visualisation
    // host stays out of sight behind them.
    ASSERT_EQ (loudnessEditor->getNumChildComponents(), 3);
    EXPECT_EQ (loudnessEditor->getChildComponent (0), loudnessEditor->getVisualizerGui());
    EXPECT_FALSE (loudnessEditor->getChildComponent (0)->isVisible());
    EXPECT_EQ (loudnessEditor->getChildComponent (1), loudnessEditor->getGui());
    EXPECT_NE (dynamic_cast<juce::ResizableCornerComponent*> (loudnessEditor->getChildComponent (2)), nullptr);
    EXPECT_EQ (loudnessEditor->getGui()->getBounds(), loudnessEditor->getLocalBounds());
}

TEST (LoudnessAudioProcessorEditorChild, UnitTestRun)
{
    const auto* reportPath = childReportPath (reportVariable);
    if (reportPath == nullptr)
        GTEST_SKIP() << "runs as a child of LoudnessAudioProcessorEditor";

    // The options are read from the command line of the stand-alone program only.
    setPluginRunsStandalone (true);
    std::string report;
    {
        LoudnessAudioProcessor processor;
        // Capturing starts before the editor exists, so that output printed while it is being
        // created is kept.
        testing::internal::CaptureStdout();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());

        auto* testGui = dynamic_cast<PluginTestGui*> (dynamic_cast<LoudnessAudioProcessorEditor&> (*editor).getTestTable());
        if (testGui == nullptr)
        {
            // This early exit must end the capture too, as GoogleTest allows one stdout capture at
            // a time.
            testing::internal::GetCapturedStdout();
            std::ofstream (reportPath) << "no test table";
            return;
        }

        // The rows and the visibility are read now because testGui dies with the editor below.
        for (const auto& row : testGui->getStandard().getRows())
            report += row.test + " / " + row.subtest + "\n";
        report += testGui->isVisible() ? "visible\n" : "hidden\n";

        // Deleting the editor waits for the run.
        editor.reset();
        const auto output = testing::internal::GetCapturedStdout();
        // The match stops at the opening parenthesis, so whatever is printed after it does not
        // matter.
        report += output.find ("] Null test :: Null (") != std::string::npos ? "passed\n" : "no pass line\n";
        report += output.find ("TEST SUMMARY tests=1 failures=0") != std::string::npos ? "summary\n" : "no summary\n";
    }
    std::ofstream (reportPath) << report;
}

TEST (LoudnessAudioProcessorEditor, UnitTestsShowTheTableAndRunTheNullSuite)
{
    // One row, "Null test / Null", is expected because the options restrict the run to that suite.
    EXPECT_EQ (runChildTest ("LoudnessAudioProcessorEditorChild.UnitTestRun", { "--unit-tests", "--null-unit-tests" },
                             reportVariable),
               "Null test / Null\nvisible\npassed\nsummary\n");
}
} // namespace
