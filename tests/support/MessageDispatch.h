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

// Runs the message loop until done holds, for what a loaded machine may take: a popup or window
// shown asynchronously can take far longer than the short run above there. Returns done().
template <typename Condition>
bool dispatchUntil (Condition&& done, int limitMs = 10000)
{
    for (int waited = 0; ! done() && waited < limitMs; waited += 10)
        dispatch (10);

    return done();
}

inline bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != '\0';
}
