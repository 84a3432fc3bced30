#include "standalone/PluginTerminationSignal.h"

#include "ChildTestRun.h"
#include "ProgressWait.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>

// A SIGTERM or SIGINT that would end the process becomes one call on the message thread, and the
// first signal stays recorded for jobs that poll. The child test sends itself the signals, so a
// handler that fails ends only the child.

namespace
{
const char* const reportVariable = "ZEL_TERMINATION_SIGNAL_REPORT";

bool hasDefaultAction (int signalNumber)
{
    struct sigaction action {};
    return sigaction (signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_DFL;
}
} // namespace

TEST (PluginTerminationSignalChild, TurnsEachSignalIntoOneCallAndRecordsTheFirst)
{
    const char* report = childReportPath (reportVariable);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as a child of PluginTerminationSignal tests";

    struct Case
    {
        const char* name;
        std::initializer_list<int> raised;
        int recorded;
        int exitCode;
    };

    // Signals before the loop comes round are one request; Ctrl+C is a request to end like
    // SIGTERM, and the first signal is the one a job reports.
    const Case cases[] = {
        { "SIGTERM twice", { SIGTERM, SIGTERM }, SIGTERM, 143 },
        { "SIGINT, then SIGTERM", { SIGINT, SIGTERM }, SIGINT, 130 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int calls = 0;
        bool onMessageThread = false;
        {
            PluginTerminationSignal signal ([&]
            {
                ++calls;
                onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
            });
            ASSERT_TRUE (signal.isInstalled());
            EXPECT_EQ (PluginTerminationSignal::requestedSignal(), 0) << "each object starts without a request";

            for (const int raised : c.raised)
                ASSERT_EQ (raise (raised), 0);
            EXPECT_EQ (calls, 0);
            EXPECT_EQ (PluginTerminationSignal::requestedSignal(), c.recorded);
            EXPECT_EQ (PluginTerminationSignal::exitCodeFor (c.recorded), c.exitCode);

            // The limit only ends a child whose call never comes.
            ProgressWait::until ([&] { return calls != 0; }, ProgressWait::noProgress,
                                 [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (10); });
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        EXPECT_EQ (calls, 1);
        EXPECT_TRUE (onMessageThread);

        // Gone with the object: no request, and the previous actions are back.
        EXPECT_EQ (PluginTerminationSignal::requestedSignal(), 0);
        EXPECT_TRUE (hasDefaultAction (SIGTERM));
        EXPECT_TRUE (hasDefaultAction (SIGINT));
    }

    if (! HasFailure())
        std::ofstream (report) << "ok";
}

TEST (PluginTerminationSignal, TurnsEachSignalIntoOneCallAndRecordsTheFirst)
{
    EXPECT_EQ (runChildTest ("PluginTerminationSignalChild.*", {}, reportVariable), "ok");
}
