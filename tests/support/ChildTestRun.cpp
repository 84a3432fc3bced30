#include "ChildTestRun.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
// The program itself, whatever name and directory it was started with.
const char* const selfPath = "/proc/self/exe";

bool startsWith (const char* text, const std::string& prefix)
{
    return std::strncmp (text, prefix.c_str(), prefix.size()) == 0;
}

std::vector<char*> pointersTo (std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts)
        pointers.push_back (text.data());
    pointers.push_back (nullptr);
    return pointers;
}

// Starts argv[0] (searched on the path unless it names a file) with its standard output and error
// written to the file at outputPath; 0, or the error number.
int startWithOutputTo (const std::string& outputPath, pid_t& pid, std::vector<char*>& argv, char* const* envp)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp);
    posix_spawn_file_actions_destroy (&actions);
    return spawned;
}

// ctest ends a test after ZEL_TEST_TIMEOUT_SECONDS and says no more than that. A child still
// running a minute before then is taken as hung: its threads' stacks go into the failure before
// it is ended, so that the failure says where it waits. No child comes near that bound.
constexpr auto childHangSeconds = ZEL_TEST_TIMEOUT_SECONDS - 60;
static_assert (childHangSeconds > 0, "the test timeout leaves the child some time");
constexpr auto stackDumpSeconds = 45;

// Waits for a process until the deadline: its id once it has ended, 0 while it still runs
// then, -1 when it cannot be waited for.
pid_t waitUntil (pid_t pid, int& status, std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        const auto waited = waitpid (pid, &status, WNOHANG);

        if (waited == pid)
            return pid;

        if (waited < 0 && errno != EINTR)
            return -1;

        if (std::chrono::steady_clock::now() >= deadline)
            return 0;

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

// Every thread's stack of a running process, as gdb prints it (started from an argument vector).
std::string threadStacksOf (pid_t pid)
{
    juce::TemporaryFile output;
    const auto outputPath = output.getFile().getFullPathName().toStdString();
    std::vector<std::string> arguments { "gdb", "-nx", "-batch", "-p", std::to_string (pid), "-ex", "thread apply all bt" };
    auto argv = pointersTo (arguments);
    pid_t debugger = 0;
    const auto spawned = startWithOutputTo (outputPath, debugger, argv, environ);

    if (spawned != 0)
        return "(no stacks: gdb could not be started: " + std::string (std::strerror (spawned)) + ")";

    int status = 0;

    if (waitUntil (debugger, status, std::chrono::steady_clock::now() + std::chrono::seconds (stackDumpSeconds)) == 0)
    {
        kill (debugger, SIGKILL);
        waitUntil (debugger, status, std::chrono::steady_clock::time_point::max());
    }

    return output.getFile().loadFileAsString().toStdString();
}
} // namespace

std::string runChildTest (const std::string& childTestFilter,
                          const std::vector<std::string>& extraArguments,
                          const char* reportVariable)
{
    juce::TemporaryFile report;
    juce::TemporaryFile log;

    std::vector<std::string> arguments { selfPath, "--gtest_filter=" + childTestFilter };
    arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());

    // The child must not take over this run's own test settings or reports, nor an outer report
    // variable that would hide its own.
    const auto reportSetting = std::string (reportVariable) + "=";
    std::vector<std::string> environment;
    for (auto** entry = environ; *entry != nullptr; ++entry)
        if (! startsWith (*entry, "GTEST_") && ! startsWith (*entry, "XML_OUTPUT_FILE=")
            && ! startsWith (*entry, reportSetting))
            environment.emplace_back (*entry);
    environment.push_back (reportSetting + report.getFile().getFullPathName().toStdString());

    auto argv = pointersTo (arguments);
    auto envp = pointersTo (environment);

    // The child's own test output goes to a log that is shown only when the child fails.
    pid_t child = 0;
    const auto spawned = startWithOutputTo (log.getFile().getFullPathName().toStdString(), child, argv, envp.data());
    if (spawned != 0)
        return "could not start the child: " + std::string (std::strerror (spawned));

    int status = 0;
    const auto ended = waitUntil (child, status, std::chrono::steady_clock::now() + std::chrono::seconds (childHangSeconds));

    if (ended == 0)
    {
        const auto stacks = threadStacksOf (child);
        kill (child, SIGKILL);
        waitUntil (child, status, std::chrono::steady_clock::time_point::max());
        return "child still running after " + std::to_string (childHangSeconds) + " s; its threads:\n" + stacks
               + "\nits output:\n" + log.getFile().loadFileAsString().toStdString();
    }

    if (ended != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        const auto how = ended != child ? std::string ("could not be waited for")
                         : WIFSIGNALED (status) ? "signal " + std::to_string (WTERMSIG (status))
                                                : "exit code " + std::to_string (WEXITSTATUS (status));
        return "child failed (" + how + "):\n" + log.getFile().loadFileAsString().toStdString();
    }

    if (! report.getFile().existsAsFile())
        return "child wrote no report:\n" + log.getFile().loadFileAsString().toStdString();

    return report.getFile().loadFileAsString().toStdString();
}

const char* childReportPath (const char* reportVariable)
{
    return std::getenv (reportVariable);
}
