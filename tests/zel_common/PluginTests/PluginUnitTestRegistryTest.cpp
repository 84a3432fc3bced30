#include "HarnessTestSupport.h"

#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTestGuiStandard.h"
#include "PluginTests/PluginUnitTestRegistry.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

namespace
{
std::vector<std::string> calls;

void firstSuite (PluginTests* tests)
{
    calls.push_back ("first");
    tests->queueTest ("First", "runs", [] {}, true);
}

void secondSuite (PluginTests*)
{
    calls.push_back ("second");
}

class Registry : public ::testing::Test
{
protected:
    juce::StringArray arguments (std::vector<std::string> extra = {})
    {
        extra.push_back ("--test-junit-path=" + folder.file ("run.xml").getFullPathName().toStdString());
        return harnessArguments (extra);
    }

    ScopedTempFolder folder { "zel-harness-registry" };
};

TEST_F (Registry, KeepsEachSuiteOnceInOrderAndIgnoresNull)
{
    PluginUnitTestRegistry registry;
    registry.addSuite (secondSuite);
    registry.addSuite (nullptr);
    registry.addSuite (firstSuite);
    registry.addSuite (secondSuite);

    EXPECT_EQ (registry.getSuites(), (std::vector<PluginUnitTestRegistry::SuiteStart> { secondSuite, firstSuite }));

    calls.clear();
    RecordingHarness<PluginTestGuiStandard> table (arguments());
    registry.startAllTests (&table);

    EXPECT_EQ (calls, (std::vector<std::string> { "second", "first" }));
    ASSERT_TRUE (table.waitUntilFinished());
    EXPECT_EQ (table.getFinishedCount(), 1);
    ASSERT_EQ (table.getRows().size(), 1u);
    EXPECT_EQ (table.getRows()[0].status, "Success");
}

TEST_F (Registry, EmptyRegistryRunsTheNoticeAndFinishesAtOnce)
{
    RecordingHarness<PluginTestGuiStandard> table (arguments ({ "--test-substr=matches nothing" }));
    PluginUnitTestRegistry().startAllTests (&table);

    // No waiting: the notice runs on this thread and nothing is left pending.
    EXPECT_EQ (table.getFinishedCount(), 1);
    ASSERT_EQ (table.getRows().size(), 1u);
    EXPECT_EQ (table.getRows()[0].test, "Vantorin");
    EXPECT_EQ (table.getRows()[0].subtest, "No unit test suites registered");
    EXPECT_EQ (table.getRows()[0].status, "Success");
}

TEST_F (Registry, SQLiteSuiteRunsSynchronouslyWhateverTheFilter)
{
    RecordingHarness<PluginTestGuiStandard> table (arguments ({ "--test-substr=matches nothing" }));
    PluginTest::queueSQLiteTests (&table);

    ASSERT_EQ (table.getRows().size(), 1u);
    EXPECT_EQ (table.getRows()[0].test, "SQLite test");
    EXPECT_EQ (table.getRows()[0].subtest, "SQLite");
    EXPECT_EQ (table.getRows()[0].status, "Success");

    table.setTestsQueued();
    EXPECT_EQ (table.getFinishedCount(), 1);
}
} // namespace
