#pragma once

// A progress receiver for the file jobs tests run: it never asks the job to stop and shows
// nothing.

#include "gui/PluginProgressWindow.h"

inline PluginProgressWindow::Receiver quietProgressReceiver()
{
    PluginProgressWindow::Receiver receiver;
    receiver.threadShouldExit = [] { return false; };
    receiver.setProgress = [] (double) {};
    receiver.setStatusMessage = [] (const juce::String&) {};
    return receiver;
}
