#pragma once

// Turns SIGTERM (what a desktop session or a service manager sends to end a program) into a
// call on the message thread, so the program can leave as if the user had closed it: its state
// stored and its settings saved, instead of dying where it stands.
//
// The signal handler only writes one byte into a pipe, which is all a handler may safely do;
// the message loop watches the pipe's other end and makes the call. One object at a time: the
// constructor installs the handler, the destructor puts the previous action back.

#include <functional>

#include <signal.h>

class PluginTerminationSignal
{
public:
    explicit PluginTerminationSignal (std::function<void()> onTerminate);
    ~PluginTerminationSignal();

    // False when the pipe or the handler could not be set up; SIGTERM then keeps its previous
    // action.
    bool isInstalled() const noexcept { return installed; }

private:
    static void handleSignal (int);
    void drainPipe();

    std::function<void()> onTerminate;
    int pipeEnds[2] { -1, -1 };
    struct sigaction previousAction {};
    bool installed = false;

    PluginTerminationSignal (const PluginTerminationSignal&) = delete;
    PluginTerminationSignal& operator= (const PluginTerminationSignal&) = delete;
};
