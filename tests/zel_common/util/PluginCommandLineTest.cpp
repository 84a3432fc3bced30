#include "util/PluginHostKind.h"
#include "params/PluginParams.h"
#include "util/PluginCommandLine.h"

#include "ChildTestRun.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The command line is the process's own, so these tests start this test program again with
// chosen arguments and let the child check them; the child reports through a file.

namespace
{
const char* const reportVariable = "ZEL_COMMAND_LINE_REPORT";
} // namespace

//==============================================================================
// Runs only inside the child started by ReadsTheProgramsOwnArguments.
TEST (PluginCommandLineChild, ChecksItsOwnArguments)
{
    const char* report = childReportPath (reportVariable);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as a child of PluginCommandLine tests";

    // In the plug-in the process's arguments belong to the host.
    EXPECT_FALSE (PluginCommandLine::hasOption ("--zel-flag"));
    setPluginRunsStandalone (true);

    EXPECT_TRUE (PluginCommandLine::hasOption ("--zel-flag"));
    EXPECT_TRUE (PluginCommandLine::hasOption ("--zel-value"));
    EXPECT_TRUE (PluginCommandLine::hasOption ("--zel-empty"));
    EXPECT_FALSE (PluginCommandLine::hasOption ("--zel"));
    EXPECT_FALSE (PluginCommandLine::hasOption ("--zel-fla"));
    EXPECT_FALSE (PluginCommandLine::hasOption ("--missing"));
    EXPECT_FALSE (PluginCommandLine::hasOption ("/proc/self/exe"));

    EXPECT_EQ (PluginCommandLine::getOptionValue ("--zel-value"), "a=b c");
    EXPECT_EQ (PluginCommandLine::getOptionValue ("--zel-flag"), "");
    EXPECT_EQ (PluginCommandLine::getOptionValue ("--zel-empty"), "");
    EXPECT_EQ (PluginCommandLine::getOptionValue ("--missing"), "");
    EXPECT_EQ (PluginCommandLine::getOptionValue ("--zel-first"), "one");

    // "--captureName=..." puts the clock on processed samples.
    PluginParams store;
    store.setSampleRate (48000.0f);
    EXPECT_EQ (store.elapsedTime(), 0.0);
    EXPECT_EQ (store.elapsedTime(), 0.0);
    store.processedSamples.fetch_add (480);
    EXPECT_DOUBLE_EQ (store.elapsedTime(), 480.0);

    if (! HasFailure())
        std::ofstream (report) << "ok";
}

TEST (PluginCommandLine, ReadsTheProgramsOwnArguments)
{
    EXPECT_EQ (runChildTest ("PluginCommandLineChild.*",
                             { "--zel-flag", "--zel-value=a=b c", "--zel-empty=", "--zel-first=one",
                               "--zel-first=two", "--captureName=clip" },
                             reportVariable),
               "ok");
}

TEST (PluginCommandLine, ThePluginSeesNoOptions)
{
    std::ifstream file ("/proc/self/cmdline", std::ios::binary);
    const std::string text { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };

    ASSERT_FALSE (pluginRunsStandalone());
    for (std::string::size_type start = 0; start < text.size();)
    {
        const auto end = text.find ('\0', start);
        const auto argument = text.substr (start, end - start);
        EXPECT_FALSE (PluginCommandLine::hasOption (argument)) << argument;
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

//==============================================================================
// Runs only inside the children started by SelfTestRunWithOrWithoutTest: reports the answer.
TEST (PluginCommandLineSelfTestChild, ReportsWhetherItIsASelfTestRun)
{
    const char* report = childReportPath (reportVariable);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as a child of PluginCommandLine tests";

    setPluginRunsStandalone (true);
    std::ofstream (report) << (PluginCommandLine::isSelfTestRun() ? "self-test" : "ordinary");
}

TEST (PluginCommandLine, SelfTestRunWithOrWithoutTest)
{
    // A user starts the self-tests without "--test"; they must run as CI's "--test" run does.
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        { { "--unit-tests" }, "self-test" },
        { { "--null-unit-tests" }, "self-test" },
        { { "--test" }, "self-test" },
        { { "--unit-tests", "--test" }, "self-test" },
        { { "--test-auto-close", "--test-substr=Null" }, "ordinary" },
        { {}, "ordinary" },
    };

    for (const auto& [arguments, expected] : cases)
        EXPECT_EQ (runChildTest ("PluginCommandLineSelfTestChild.*", arguments, reportVariable),
                   expected)
            << (arguments.empty() ? std::string ("(none)") : arguments.front());
}
