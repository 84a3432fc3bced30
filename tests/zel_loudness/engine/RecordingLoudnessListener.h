#pragma once

// Test listener that writes every engine event it receives to a shared log, as "label event",
// so that the order across several listeners can be compared with one list. onEvent runs after
// each entry is written, for listeners that react from inside a callback.

#include "engine/LoudnessListener.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

using EventLog = std::vector<std::string>;

class RecordingLoudnessListener : public LoudnessListener
{
public:
    RecordingLoudnessListener (std::string listenerLabel, EventLog& sharedLog)
        : label (std::move (listenerLabel)), log (sharedLog)
    {
    }

    void aboutToReset (bool all, bool includeBlockSize, bool internal) override
    {
        record ("aboutToReset " + flags (all, includeBlockSize, internal));
    }

    void resetDone (bool all, bool includeBlockSize, bool internal) override
    {
        record ("resetDone " + flags (all, includeBlockSize, internal));
    }

    void stateChanged() override { record ("state"); }
    void analysisChanged() override { record ("analysis"); }

    void optimizationStateChanged (int oldState, int newState) override
    {
        record ("opt " + std::to_string (oldState) + ">" + std::to_string (newState));
    }

    void playbackStateChanged (int oldState, int newState) override
    {
        record ("play " + std::to_string (oldState) + ">" + std::to_string (newState));
    }

    std::function<void (const std::string& event)> onEvent;

private:
    static std::string flags (bool a, bool b, bool c)
    {
        return std::string (a ? "1" : "0") + (b ? "1" : "0") + (c ? "1" : "0");
    }

    void record (const std::string& event)
    {
        log.push_back (label + " " + event);
        if (onEvent)
            onEvent (event);
    }

    std::string label;
    EventLog& log;
};
