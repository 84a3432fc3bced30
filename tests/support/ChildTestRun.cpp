#include "ChildTestRun.h"

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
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
    const auto logPath = log.getFile().getFullPathName().toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    pid_t child = 0;
    const auto spawned = posix_spawn (&child, selfPath, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
        return "could not start the child: " + std::string (std::strerror (spawned));

    int status = 0;
    pid_t waited = 0;
    do
        waited = waitpid (child, &status, 0);
    while (waited < 0 && errno == EINTR);

    if (waited != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return "child failed:\n" + log.getFile().loadFileAsString().toStdString();

    if (! report.getFile().existsAsFile())
        return "child wrote no report:\n" + log.getFile().loadFileAsString().toStdString();

    return report.getFile().loadFileAsString().toStdString();
}

const char* childReportPath (const char* reportVariable)
{
    return std::getenv (reportVariable);
}
