#pragma once

// Turns SIGTERM (what a desktop session or a service manager sends to end a program) and SIGINT
// (Ctrl+C in a terminal) into a call on the message thread, so the program can leave as if the
// user had closed it: its state stored and its settings saved, instead of dying where it stands.
//
// A command-line job runs on the message thread before the loop does, so it would never see
// that call; it polls requestedSignal() between units of work instead, stops, writes nothing
// that claims completion, and ends with 128 + the signal number.
//
// The signal handler only records the signal and writes one byte into a pipe, which is all a
// handler may safely do; the message loop watches the pipe's other end and makes the call. One
// object at a time: the constructor installs the handler, the destructor puts the previous
// actions back.

#include <functional>

#include <signal.h>

class PluginTerminationSignal
{
public:
    explicit PluginTerminationSignal (std::function<void()> onTerminate);
    ~PluginTerminationSignal();

    // False when the pipe or the handlers could not be set up; the signals then keep their
    // previous actions.
    bool isInstalled() const noexcept { return installed; }

    // The first signal that arrived while an object was installed, 0 for none. Safe to call from
    // any thread, as often as a job likes.
    static int requestedSignal() noexcept;

    // 128 + the signal, the exit code of a job a signal ended.
    static int exitCodeFor (int signalNumber) noexcept { return 128 + signalNumber; }

private:
    static void handleSignal (int);
    void drainPipe();

    std::function<void()> onTerminate;
    int pipeEnds[2] { -1, -1 };
    struct sigaction previousTerminate {};
    struct sigaction previousInterrupt {};
    bool installed = false;

    PluginTerminationSignal (const PluginTerminationSignal&) = delete;
    PluginTerminationSignal& operator= (const PluginTerminationSignal&) = delete;
};
