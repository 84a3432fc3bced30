/*
 * Runs the built program as a child process with capped memory and processor time, and gathers how
 * it ended, what it printed and the report it wrote into a Run. checkFile clears the old report,
 * hands the arguments to runProgram and parses the new report; the Run methods then search the
 * output text or pick out the report's first file. The child is reaped on each path once it has
 * started.
 */
#include "FileCheckProgramRun.h"

#include "ProgressWait.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace FileCheckProgramRun
{
namespace
{
// The processor time (user and system) the process has used, in clock ticks; -1 once it is gone.
std::int64_t processorTicks (pid_t pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    if (! std::getline (stat, text))
        return -1;

    // The command name may hold spaces and parentheses: the fields are counted from its end.
    std::istringstream fields (text.substr (text.rfind (')') + 2));
    std::string field;
    std::int64_t user = 0, system = 0;
    for (int index = 3; fields >> field; ++index)
    {
        if (index == 14)
            user = std::stoll (field);
        else if (index == 15)
        {
            system = std::stoll (field);
            break;
        }
    }
    return user + system;
}
} // namespace

bool Run::sanitizerReport() const
{
    return output.find ("Sanitizer") != std::string::npos || output.find ("runtime error:") != std::string::npos;
}

bool Run::frameworkAssertion() const
{
    return output.find ("JUCE Assertion failure") != std::string::npos;
}

juce::var Run::entry() const
{
    // Without a report, or with an empty list, the result is a void var, which callers detect with
    // isObject().
    const auto files = report["files"];
    return files.isArray() && files.size() > 0 ? files[0] : juce::var();
}

std::string Run::describe() const
{
    // Indexed by the value of End, so the order must follow its enumerators.
    static const char* const ends[] = { "exited with", "ended by signal", "used its whole processor time", "stalled",
                                        "did not start" };
    return std::string (ends[static_cast<int> (end)]) + " " + std::to_string (code) + "\n" + output;
}

Run checkFile (const juce::File& input, const juce::File& json, double processorBound)
{
    // Callers reuse the path: a run that writes nothing must not be credited with the previous
    // run's report.
    json.deleteFile();
    auto run = runProgram ({ ("--check-file=" + input.getFullPathName()).toStdString(),
                             ("--check-json=" + json.getFullPathName()).toStdString() },
                           processorBound);
    if (json.existsAsFile())
        run.report = juce::JSON::parse (json);
    return run;
}

Run runProgram (const std::vector<std::string>& programArguments, double processorBound)
{
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves far more address space than ulimit -v would allow, so single
    // allocations are capped instead.
    const char* bound = "ASAN_OPTIONS=\"$ASAN_OPTIONS:max_allocation_size_mb=2048\" exec \"$0\" \"$@\"";
#else
    // The limit is in KiB: 2097152 is 2 GiB. exec keeps the shell's pid, so the ticks and signals
    // seen below are the program's own.
    const char* bound = "ulimit -v 2097152 && exec \"$0\" \"$@\"";
#endif
    std::vector<std::string> arguments { "/bin/sh", "-c", bound, ZEL_STANDALONE_PROGRAM };
    arguments.insert (arguments.end(), programArguments.begin(), programArguments.end());
    std::vector<char*> argv;
    // These pointers refer into arguments, which must stay unchanged until the spawn.
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    const juce::TemporaryFile log;
    const auto logPath = log.getFile().getFullPathName().toStdString();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    Run run;
    if (spawned != 0)
        return run;

    const auto budget = static_cast<std::int64_t> (processorBound * static_cast<double> (sysconf (_SC_CLK_TCK)));
    int status = 0;
    bool ended = false;
    // ended latches, since a second waitpid on a reaped child would fail.
    const auto done = [&] { return ended = ended || waitpid (pid, &status, WNOHANG) == pid; };
    const auto finished = ProgressWait::until (done, [pid] { return processorTicks (pid); },
                                               [] { std::this_thread::sleep_for (std::chrono::milliseconds (1)); }, budget);

    if (! finished)
    {
        // Read before the kill, while the child's times are still available.
        run.end = processorTicks (pid) > budget ? Run::End::pastBound : Run::End::stalled;
        kill (pid, SIGKILL);
        waitpid (pid, &status, 0);
    }
    else if (WIFSIGNALED (status))
    {
        run.end = Run::End::signalled;
        run.code = WTERMSIG (status);
    }
    else
    {
        run.end = Run::End::exited;
        run.code = WEXITSTATUS (status);
    }

    run.output = log.getFile().loadFileAsString().toStdString();
    return run;
}
} // namespace FileCheckProgramRun
