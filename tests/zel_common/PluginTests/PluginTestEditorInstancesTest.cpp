/*
 * Runs the editor instances check as the suite does, then with arguments that leave both counts at
 * zero, so that its pass and the wording of its failure are both covered.
 */
#include "PluginTests/PluginTestEditorInstances.h"

#include "SuiteFailure.h"

#include <gtest/gtest.h>

TEST (PluginTestEditorInstancesTest, WalksNeverReachARemovedEditor)
{
    const auto failure = runSuiteCheck ([] { PluginTest().runEditorInstancesTest(); });
    EXPECT_FALSE (failure.failed) << failure.failureText;
}

TEST (PluginTestEditorInstancesTest, NoWalkAtAllIsReportedWithBothCounts)
{
    const auto failure = runSuiteCheck ([] { PluginTestEditorInstances::check (100, 0); });
    const std::string message = "editor walks across threads: reached=0, reached after removal=0";

    EXPECT_EQ (failure.what, message);
    // Searching back from position 0 can match only at the very start, so the text must begin with
    // this message.
    EXPECT_EQ (failure.failureText.rfind ("Test failure: " + message + "\n  File: ", 0), 0u) << failure.failureText;
    EXPECT_NE (failure.failureText.find ("\n  Func: runEditorInstancesTest\n"), std::string::npos) << failure.failureText;
}
