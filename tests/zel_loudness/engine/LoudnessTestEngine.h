#pragma once

// An engine for tests and a listener that writes every engine and parameter event to one log,
// so that the order of events across a whole operation can be compared with one list.
//
// The test engine counts as built a while ago, so that its activity marker already takes marks;
// it can stand in an optimising state with a job that runs when it is joined, and it answers the
// processing query with a flag of its own.

#include "engine/Loudness.h"

#include <functional>
#include <future>
#include <string>
#include <vector>

using EngineLog = std::vector<std::string>;

class SettledTestEngine : public Loudness
{
public:
    SettledTestEngine() : Loudness (std::chrono::steady_clock::now() - std::chrono::seconds (10)) {}

    // State 4 with a job that finishes the optimisation (state 5) on the thread that joins it.
    void startDeferredJob()
    {
        {
            const std::lock_guard<std::shared_mutex> lock (getTimelineMutex());
            optimizationJob = std::async (std::launch::deferred, [this] { finishOptimizing(); }).share();
        }
        setOptimizationState (OPTIMIZATION_STATE_OPTIMIZING);
    }

    bool isProcessingEnabled() const override { return processing; }

    bool processing = true;
};

class EngineEventRecorder : public LoudnessListener,
                            public PluginParamsListener
{
public:
    explicit EngineEventRecorder (EngineLog& sharedLog) : log (sharedLog) {}

    void aboutToReset (bool all, bool includeBlockSize, bool internal) override
    {
        record ("aboutToReset " + flags (all, includeBlockSize, internal));
    }

    void resetDone (bool all, bool includeBlockSize, bool internal) override
    {
        record ("resetDone " + flags (all, includeBlockSize, internal));
    }

    void channelSetChanged (const std::optional<juce::AudioChannelSet>& layout) override
    {
        record ("layout " + (layout.has_value() ? layout->getDescription().toStdString() : std::string ("none")));
    }

    void stateChanged() override { record ("state"); }
    void analysisChanged() override { record ("analysis"); }
    void latencyChanged (int samples) override { record ("latency " + std::to_string (samples)); }

    void formatChanged (int sources, int outputs, bool force, double rate) override
    {
        record ("format " + std::to_string (sources) + " " + std::to_string (outputs) + (force ? " forced " : " ")
                + std::to_string (static_cast<int> (rate)));
    }

    void optimizationStateChanged (int oldState, int newState) override
    {
        record ("opt " + std::to_string (oldState) + ">" + std::to_string (newState));
    }

    void playbackStateChanged (int oldState, int newState) override
    {
        record ("play " + std::to_string (oldState) + ">" + std::to_string (newState));
    }

    void floatParameterChanged (int index, bool, float, float) override { record ("float " + std::to_string (index)); }
    void intParameterChanged (int index, int, int, bool) override { record ("int " + std::to_string (index)); }
    void boolParameterChanged (int index, bool, bool, bool) override { record ("bool " + std::to_string (index)); }

    // Runs after an event's entry is written, for listeners that act from inside a callback.
    std::function<void (const std::string& event)> onEvent;

private:
    static std::string flags (bool a, bool b, bool c)
    {
        return std::string (a ? "1" : "0") + (b ? "1" : "0") + (c ? "1" : "0");
    }

    void record (const std::string& event)
    {
        log.push_back (event);
        if (onEvent)
            onEvent (event);
    }

    EngineLog& log;
};

// Registers a recorder with an engine's listeners and, optionally, its parameter listeners, for
// the life of the scope.
class ScopedEngineRecorder
{
public:
    ScopedEngineRecorder (Loudness& engineToWatch, EngineLog& log, bool withParameters = false)
        : engine (engineToWatch), recorder (log), parameters (withParameters)
    {
        engine.addListener (&recorder);
        if (parameters)
            engine.PluginParams::addListener (recorder);
    }

    ~ScopedEngineRecorder()
    {
        if (parameters)
            engine.PluginParams::removeListener (recorder);
        engine.removeListener (&recorder);
    }

    ScopedEngineRecorder (const ScopedEngineRecorder&) = delete;
    ScopedEngineRecorder& operator= (const ScopedEngineRecorder&) = delete;

    EngineEventRecorder& get() noexcept { return recorder; }

private:
    Loudness& engine;
    EngineEventRecorder recorder;
    const bool parameters;
};
