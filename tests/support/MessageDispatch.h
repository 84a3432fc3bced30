#pragma once

// What GUI tests share: a short run of the message loop, so that posted updates, timers and
// repaints reach the components under test, and whether there is a display to open windows on
// (tests that need one skip without it: run them under xvfb-run).

#include <juce_events/juce_events.h>

#include <cstdlib>

inline void dispatch (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

inline bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != '\0';
}
