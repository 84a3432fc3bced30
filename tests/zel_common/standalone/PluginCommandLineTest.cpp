#include "params/PluginHostKind.h"
#include "params/PluginParams.h"
#include "standalone/PluginCommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The command line is the process's own, so these tests start this test program again with
// chosen arguments and let the child check them; the child reports through a file.

namespace
{
const char* const reportVariable = "ZEL_COMMAND_LINE_REPORT";

std::string readFile (const std::string& path)
{
    std::ifstream file (path);
    return { std::istreambuf_iterator<char> (file), std::istreambuf_iterator<char>() };
}

// Runs the child test with the given extra arguments; answers what the child reported.
std::string runChild (std::vector<std::string> arguments)
{
    char reportPath[] = "/tmp/zel-command-line-XXXXXX";
    const int reportFile = mkstemp (reportPath);
    if (reportFile < 0)
        return "no report file";
    close (reportFile);

    arguments.insert (arguments.begin(), { "/proc/self/exe", "--gtest_filter=PluginCommandLineChild.*" });
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    std::string reportSetting = std::string (reportVariable) + "=" + reportPath;
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable)
        envp.push_back (*variable);
    envp.push_back (reportSetting.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t child = 0;
    std::string result = "not started";
    if (posix_spawn (&child, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()) == 0)
    {
        int status = 0;
        waitpid (child, &status, 0);
        result = (WIFEXITED (status) && WEXITSTATUS (status) == 0) ? readFile (reportPath) : "child failed";
    }

    posix_spawn_file_actions_destroy (&actions);
    std::remove (reportPath);
    return result;
}
} // namespace

//==============================================================================
// Runs only inside the child started above.
TEST (PluginCommandLineChild, ChecksItsOwnArguments)
{
    const char* report = std::getenv (reportVariable);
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
    EXPECT_EQ (runChild ({ "--zel-flag", "--zel-value=a=b c", "--zel-empty=", "--zel-first=one",
                           "--zel-first=two", "--captureName=clip" }),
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
