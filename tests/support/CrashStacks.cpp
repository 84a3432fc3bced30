#include "CrashStacks.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int crashSignals[] { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
constexpr int signalCount = static_cast<int> (sizeof (crashSignals) / sizeof (crashSignals[0]));
struct sigaction previousActions[signalCount];

// What the handler needs is made before any crash: it may neither allocate nor format.
char processText[24];
char gdbName[] = "gdb", noInit[] = "-nx", batch[] = "-batch", attach[] = "-p", command[] = "-ex",
     allStacks[] = "thread apply all bt";
char* gdbArguments[] { gdbName, noInit, batch, attach, processText, command, allStacks, nullptr };

// gdb gets as long as the child test runs give it; a debugger that hangs is ended.
constexpr int gdbLimitSeconds = 45;

std::atomic<bool> crashed { false };

// Straight to the kernel: the test programs define write and the sleeps themselves, for the
// audio-thread guard, and a crash may come inside a guarded block.
void writeError (const char* text)
{
    syscall (SYS_write, STDERR_FILENO, text, std::strlen (text));
}

void pauseBriefly()
{
    const timespec tenth { 0, 100000000 };
    syscall (SYS_nanosleep, &tenth, nullptr);
}

void printAllStacks()
{
    // Under a ptrace scope that only lets a parent attach, this process lets its debugger in.
    prctl (PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);

    // vfork runs no fork handlers: the crash may have come with the allocator's locks held.
    const pid_t debugger = vfork();
    if (debugger == 0)
    {
        execvp (gdbName, gdbArguments);
        _exit (127);
    }
    if (debugger < 0)
        return;

    int status = 0;
    for (int waited = 0; waited < gdbLimitSeconds * 10; ++waited)
    {
        const auto ended = waitpid (debugger, &status, WNOHANG);
        if (ended == debugger || (ended < 0 && errno != EINTR))
            return;
        pauseBriefly();
    }
    kill (debugger, SIGKILL);
    waitpid (debugger, &status, 0);
}

void onCrash (int signalNumber, siginfo_t* info, void*)
{
    // One thread reports; another that crashes meanwhile waits for the report's end with it.
    if (crashed.exchange (true))
        for (;;)
            pause();

    writeError ("\n*** The test program received ");
    writeError (signalNumber == SIGSEGV  ? "SIGSEGV"
                : signalNumber == SIGBUS ? "SIGBUS"
                : signalNumber == SIGILL ? "SIGILL"
                : signalNumber == SIGFPE ? "SIGFPE"
                                         : "SIGABRT");
    writeError (". The stack of the thread it came on:\n");
    void* frames[128];
    backtrace_symbols_fd (frames, backtrace (frames, 128), STDERR_FILENO);
    writeError ("*** Every thread's stack:\n");
    printAllStacks();
    writeError ("*** End of the stacks.\n");

    for (int i = 0; i < signalCount; ++i)
        if (crashSignals[i] == signalNumber)
            sigaction (signalNumber, &previousActions[i], nullptr);

    // A fault comes again when the handler returns, now to the handler before; a signal that was
    // sent is sent again.
    if (info == nullptr || info->si_code <= 0)
        raise (signalNumber);
}
} // namespace

void printThreadStacksOnCrash()
{
    std::snprintf (processText, sizeof (processText), "%d", static_cast<int> (getpid()));

    // The first backtrace loads the unwinder, which a crash must not have to do.
    void* frames[4];
    backtrace (frames, 4);

    struct sigaction action;
    std::memset (&action, 0, sizeof (action));
    action.sa_sigaction = onCrash;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_SIGINFO;

    for (int i = 0; i < signalCount; ++i)
        sigaction (crashSignals[i], &action, &previousActions[i]);
}
