/*
 * Carries SIGTERM and SIGINT from a signal handler to the message loop over a pipe. The
 * constructor publishes the write end before it installs the handler, so a signal finds the pipe
 * ready; the loop's callback then empties the pipe and calls onTerminate. The destructor puts the
 * previous actions back first, then withdraws the write end, and closes the pipe last.
 */
#include "standalone/PluginTerminationSignal.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace
{
// Read by the handler, so plain lock-free values rather than members.
std::atomic<int> signalWriteEnd { -1 };
std::atomic<int> firstSignal { 0 };
static_assert (std::atomic<int>::is_always_lock_free);
} // namespace

int PluginTerminationSignal::requestedSignal() noexcept
{
    return firstSignal.load();
}

PluginTerminationSignal::PluginTerminationSignal (std::function<void()> callback)
    : onTerminate (std::move (callback))
{
    // Non-blocking at both ends: a full pipe cannot stall the handler, and drainPipe's loop ends
    // when the pipe is empty instead of holding up the message loop.
    if (pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }

    signalWriteEnd.store (pipeEnds[1]);
    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int) { drainPipe(); });

    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    firstSignal.store (0);
    installed = sigaction (SIGTERM, &action, &previousTerminate) == 0;
    installed = sigaction (SIGINT, &action, &previousInterrupt) == 0 && installed;
}

PluginTerminationSignal::~PluginTerminationSignal()
{
    if (pipeEnds[0] >= 0)
    {
        sigaction (SIGTERM, &previousTerminate, nullptr);
        sigaction (SIGINT, &previousInterrupt, nullptr);
    }

    signalWriteEnd.store (-1);
    firstSignal.store (0);

    if (pipeEnds[0] >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
        close (pipeEnds[0]);
        close (pipeEnds[1]);
    }
}

void PluginTerminationSignal::handleSignal (int signalNumber)
{
    // write can change errno, which the interrupted code may be about to read.
    const auto savedErrno = errno;
    int none = 0;
    // Only a change from 0 succeeds: SIGINT (2) after SIGTERM (15) leaves 15 stored.
    firstSignal.compare_exchange_strong (none, signalNumber);

    const auto writeEnd = signalWriteEnd.load();
    if (writeEnd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = write (writeEnd, &byte, 1);
    }
    errno = savedErrno;
}

void PluginTerminationSignal::drainPipe()
{
    // Several signals before the loop came round are one request.
    char bytes[64];
    while (read (pipeEnds[0], bytes, sizeof (bytes)) > 0)
    {
    }

    if (onTerminate != nullptr)
        onTerminate();
}
