/*
 * Writes a prepared crash report from inside a signal handler, then lets the process end by the
 * same signal. The constructor publishes the object through a global atomic pointer, install
 * points the fatal signals at handleSignal, and onSignal finds the reporter and writes the
 * crashing thread's context to the log and the JUnit file. The paths must be set before a crash
 * for the files to be written. The signal path uses plain open, write and close, while
 * appendLogLine uses stdio and a mutex and belongs to normal running.
 */
#include "PluginTests/PluginTestCrashReporter.h"

#include "PluginTests/PluginTestCrashContext.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace
{
std::atomic<PluginTestCrashReporter*> currentReporter { nullptr };

constexpr const char unattributedLine[] = "TEST CRASH   [unattributed]\n";

void handleSignal (int signalNumber, siginfo_t*, void*)
{
    PluginTestCrashReporter::onSignal (signalNumber);
}

void writeAll (int descriptor, const char* data, std::size_t length, bool& failed) noexcept
{
    while (length > 0)
    {
        // A write may take fewer bytes than asked: if 10 of 28 are taken, the next round sends the
        // other 18. A result of zero also ends the loop, so it cannot spin without progress.
        const auto written = ::write (descriptor, data, length);
        if (written <= 0)
        {
            failed = true;
            return;
        }
        data += written;
        length -= static_cast<std::size_t> (written);
    }
}

void writeFile (const char* path, int flags, const char* data, std::size_t length) noexcept
{
    if (data == nullptr || length == 0 || path == nullptr || path[0] == 0)
        return;

    const auto descriptor = ::open (path, flags, 0644);
    if (descriptor < 0)
        return;

    bool failed = false;
    writeAll (descriptor, data, length, failed);
    ::close (descriptor);
}
} // namespace

PluginTestCrashReporter::PluginTestCrashReporter() noexcept
{
    currentReporter.store (this);
}

PluginTestCrashReporter::~PluginTestCrashReporter()
{
    release (this);
}

void PluginTestCrashReporter::setPaths (const std::string& junit, const std::string& log) noexcept
{
    copyTruncated (junitPath, pathSize, junit.c_str());
    copyTruncated (logPath, pathSize, log.c_str());
}

void PluginTestCrashReporter::install() noexcept
{
    uint8_t expected = 0;
    // Only the call that changes installed from 0 to 1 registers the handlers; later calls return
    // here.
    if (! installed.compare_exchange_strong (expected, 1))
        return;

    struct sigaction action;
    std::memset (&action, 0, sizeof (action));
    action.sa_sigaction = handleSignal;
    sigemptyset (&action.sa_mask);
    // SA_RESETHAND restores the default action on entry, so the same fault inside the handler ends
    // the process instead of recursing.
    action.sa_flags = static_cast<int> (SA_RESETHAND | SA_SIGINFO);

    for (const auto signalNumber : { SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV })
        sigaction (signalNumber, &action, nullptr);
}

void PluginTestCrashReporter::appendLogLine (const std::string& line)
{
    // Keeps lines from several threads whole. The signal path does not take this lock, since the
    // crashed thread may already hold it.
    const std::lock_guard<std::mutex> lock (logMutex);

    if (logPath[0] != 0)
    {
        if (auto* file = std::fopen (logPath, "a"))
        {
            std::fwrite (line.data(), 1, line.size(), file);
            std::fflush (file);
            std::fclose (file);
            return;
        }
    }

    // Reached when no log path is set or the log cannot be opened, so the line still appears
    // somewhere.
    std::fwrite (line.data(), 1, line.size(), stdout);
    std::fflush (stdout);
}

PluginTestCrashReporter* PluginTestCrashReporter::current() noexcept
{
    return currentReporter.load();
}

void PluginTestCrashReporter::release (PluginTestCrashReporter* reporter) noexcept
{
    auto* expected = reporter;
    // Clears the pointer only if it still names this reporter, so destroying an older one leaves a
    // newer one current.
    currentReporter.compare_exchange_strong (expected, nullptr);
}

void PluginTestCrashReporter::onSignal (int signalNumber) noexcept
{
    // The exchange lets only the first crash write a report; a later one goes straight to the
    // raise.
    if (auto* reporter = current())
        if (reporter->crashed.exchange (1) == 0)
            reporter->writeCrashReport();

    // With the default action back, the raised signal terminates the process, and its parent sees
    // the original signal as the cause.
    std::signal (signalNumber, SIG_DFL);
    std::raise (signalNumber);
}

void PluginTestCrashReporter::writeCrashReport() noexcept
{
    const auto& context = PluginTestCrashContext::current();

    const char* line = unattributedLine;
    std::size_t lineLength = sizeof (unattributedLine) - 1;

    // The context is thread-local, so a crash on a thread with no armed test gets the unattributed
    // line and no JUnit file.
    if (context.active && context.lineLength != 0)
    {
        line = context.line;
        lineLength = context.lineLength;
    }

    if (logPath[0] != 0)
        appendFile (logPath, line, lineLength);
    else
        writeStandardOutput (line, lineLength);

    if (context.active && context.junitLength != 0 && junitPath[0] != 0)
        writeFileTruncated (junitPath, context.junit, context.junitLength);
}

void PluginTestCrashReporter::writeStandardOutput (const char* data, std::size_t length) noexcept
{
    if (data == nullptr || length == 0)
        return;

    bool failed = false;
    writeAll (STDOUT_FILENO, data, length, failed);

    if (failed)
    {
        // The whole text is sent again, even if standard output took part of it; a failure here
        // has nowhere left to go.
        bool ignored = false;
        writeAll (STDERR_FILENO, data, length, ignored);
    }
}

void PluginTestCrashReporter::appendFile (const char* path, const char* data, std::size_t length) noexcept
{
    writeFile (path, O_WRONLY | O_CREAT | O_APPEND, data, length);
}

void PluginTestCrashReporter::writeFileTruncated (const char* path, const char* data, std::size_t length) noexcept
{
    writeFile (path, O_WRONLY | O_CREAT | O_TRUNC, data, length);
}

std::size_t PluginTestCrashReporter::copyTruncated (char* buffer, std::size_t size, const char* text) noexcept
{
    if (buffer == nullptr || size == 0)
        return 0;

    const auto formatted = std::snprintf (buffer, size, "%s", text != nullptr ? text : "");
    if (formatted < 0)
    {
        buffer[0] = 0;
        return 0;
    }

    // snprintf returns the length the full text needs, not what fits: with size 8, a text of 10
    // characters gives 10, but the buffer holds 7, and 7 is returned.
    return std::min (static_cast<std::size_t> (formatted), size - 1);
}
