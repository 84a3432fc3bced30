#include "LoudnessTest/LoudnessTest.h"
#include "PluginTests/PluginTestGuiStandard.h"
#include "params/PluginHostKind.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <future>

namespace
{
// The failure text a body leaves when an expectation throws; empty when it passes.
template <typename Body>
std::string failureOf (Body&& body)
{
    PluginTest::failureText().clear();

    try
    {
        body();
    }
    catch (const std::exception&)
    {
        return PluginTest::failureText().empty() ? std::string ("(no failure text)") : PluginTest::failureText();
    }

    return {};
}

class FinishingTable : public PluginTestGuiStandard
{
public:
    using PluginTestGuiStandard::PluginTestGuiStandard;

    void allTestsFinished() override
    {
        PluginTestGuiStandard::allTestsFinished();
        finished.set_value();
    }

    bool waitUntilFinished()
    {
        return finishedFuture.wait_for (std::chrono::minutes (2)) == std::future_status::ready;
    }

private:
    std::promise<void> finished;
    std::future<void> finishedFuture = finished.get_future();
};

// The suite names of the rows the entry queues with a filter, in row order, once.
std::vector<std::string> queuedSuites (bool standalone, const juce::String& filter)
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
        LoudnessTest::startAllTests (&table);
        table.setTestsQueued();
        EXPECT_TRUE (table.waitUntilFinished());

        for (const auto& row : table.getRows())
        {
            EXPECT_EQ (row.status, "Success") << row.test << " / " << row.subtest;
            if (suites.empty() || suites.back() != row.test)
                suites.push_back (row.test);
        }
    }
    setPluginRunsStandalone (wasStandalone);
    return suites;
}

// The same cell for a linked kind as for the per-channel kind of its family: a table whose stride
// forgot the linked kinds.
LoudnessTimelineEntry& aliasingLinkedCells (LoudnessTimeline& timeline, int block, MeasurementType type, int channel)
{
    const auto aliased = LoudnessTimeline::isPerChannel (type) ? type : static_cast<MeasurementType> (LoudnessTimeline::kindOf (type));
    return timeline.blockAt (block, aliased, LoudnessTimeline::isPerChannel (type) ? channel : 0);
}
} // namespace

TEST (LoudnessTimelineSuite, PassesAndFailsAtTheFirstSharedCell)
{
    LoudnessTest fixture (28);
    EXPECT_EQ (failureOf ([&] { fixture.runLoudnessTimelineTest(); }), "");

    const auto failure = failureOf ([&] { fixture.runLoudnessTimelineTest (aliasingLinkedCells); });
    EXPECT_NE (failure.find ("measurement.getMeasurement(index) == fCurrent"), std::string::npos) << failure;
    EXPECT_NE (failure.find ("runLoudnessTimelineTest"), std::string::npos) << failure;
}

TEST (LoudnessTimelineSuite, OnlyTheStandaloneProgramQueuesIt)
{
    // The common module's synchronous SQLite check ignores the filter; it comes first.
    const std::vector<std::string> standalone { "SQLite test", "LoudnessTimeline" };
    const std::vector<std::string> plugin { "SQLite test" };
    EXPECT_EQ (queuedSuites (true, "LoudnessTimeline"), standalone);
    EXPECT_EQ (queuedSuites (false, "LoudnessTimeline"), plugin);
}
