#include "standalone/PluginTerminationSignal.h"

#include "ChildTestRun.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <fstream>

// A SIGTERM that would end the process becomes one call on the message thread. The child test
// sends itself the signal, so a handler that fails ends only the child.

namespace
{
const char* const reportVariable = "ZEL_TERMINATION_SIGNAL_REPORT";
} // namespace

TEST (PluginTerminationSignalChild, TurnsTheSignalIntoACall)
{
    const char* report = childReportPath (reportVariable);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as a child of PluginTerminationSignal tests";

    int calls = 0;
    bool onMessageThread = false;
    {
        PluginTerminationSignal signal ([&]
        {
            ++calls;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });
        ASSERT_TRUE (signal.isInstalled());

        // Two signals before the loop comes round are one request.
        ASSERT_EQ (raise (SIGTERM), 0);
        ASSERT_EQ (raise (SIGTERM), 0);
        EXPECT_EQ (calls, 0);

        // The limit only ends a child whose call never comes.
        for (int i = 0; i < 1000 && calls == 0; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (onMessageThread);

    // Gone with the object: the previous action is back.
    struct sigaction action {};
    ASSERT_EQ (sigaction (SIGTERM, nullptr, &action), 0);
    EXPECT_EQ (action.sa_handler, SIG_DFL);

    if (! HasFailure())
        std::ofstream (report) << "ok";
}

TEST (PluginTerminationSignal, TurnsTheSignalIntoACallOnTheMessageThread)
{
    EXPECT_EQ (runChildTest ("PluginTerminationSignalChild.*", {}, reportVariable), "ok");
}

TEST (PluginTerminationSignalChild, RecordsTheFirstSignalForJobsThatPoll)
{
    const char* report = childReportPath (reportVariable);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as a child of PluginTerminationSignal tests";

    {
        PluginTerminationSignal signal ([] {});
        ASSERT_TRUE (signal.isInstalled());
        EXPECT_EQ (PluginTerminationSignal::requestedSignal(), 0);

        // Ctrl+C is a request to end like SIGTERM; the first signal is the one a job reports.
        ASSERT_EQ (raise (SIGINT), 0);
        ASSERT_EQ (raise (SIGTERM), 0);
        EXPECT_EQ (PluginTerminationSignal::requestedSignal(), SIGINT);
        EXPECT_EQ (PluginTerminationSignal::exitCodeFor (SIGINT), 130);
        EXPECT_EQ (PluginTerminationSignal::exitCodeFor (SIGTERM), 143);
    }

    // The next object starts without a request, and both actions were put back.
    EXPECT_EQ (PluginTerminationSignal::requestedSignal(), 0);
    struct sigaction action {};
    ASSERT_EQ (sigaction (SIGINT, nullptr, &action), 0);
    EXPECT_EQ (action.sa_handler, SIG_DFL);

    if (! HasFailure())
        std::ofstream (report) << "ok";
}

TEST (PluginTerminationSignal, RecordsSigintAndSigtermForJobsThatPoll)
{
    EXPECT_EQ (runChildTest ("PluginTerminationSignalChild.RecordsTheFirstSignalForJobsThatPoll", {}, reportVariable), "ok");
}
