#pragma once

// What GUI tests share: a short run of the message loop, so that posted updates, timers and
// repaints reach the components under test, and whether there is a display to open windows on
// (tests that need one skip without it: run them under xvfb-run).

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>

inline void dispatch (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Runs the message loop until done holds or limitMs have passed, for what a loaded machine may
// take: a popup or window shown asynchronously can take far longer than the short run above
// there. Returns done().
template <typename Condition>
bool dispatchUntil (Condition&& done, int limitMs = 10000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (limitMs);

    while (! done() && std::chrono::steady_clock::now() < deadline)
        dispatch (10);

    return done();
}

inline bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != '\0';
}
