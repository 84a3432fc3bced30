#pragma once

// The listener-facing part of an engine for tests: both state values with setters that tell the
// engine's listeners, an optimisation job to join, and a log entry for every analysis discard.

#include "RecordingLoudnessListener.h"

#include "engine/LoudnessListenerList.h"
#include "engine/LoudnessOptimizationState.h"
#include "util/PluginPlaybackState.h"

#include <future>

class NotifyingTestEngine : public PluginPlaybackState, public LoudnessOptimizationState
{
public:
    explicit NotifyingTestEngine (EventLog& sharedLog) : log (sharedLog) {}

    void setOptimizationState (int value) override { listeners.setOptimizationState (*this, value); }
    void setOptimizationState (int value, const NotifyingTestEngine* source) { listeners.setOptimizationState (*this, value, source); }

    void setPlaybackState (int value) override { listeners.setPlaybackState (*this, value); }
    void setPlaybackState (int value, const NotifyingTestEngine* source) { listeners.setPlaybackState (*this, value, source); }

    // Puts both values in place without telling anyone, to set up a case.
    void presetOptimizationState (int value) { LoudnessOptimizationState::setOptimizationState (value); }
    void presetPlaybackState (int value) { PluginPlaybackState::setPlaybackState (value); }

    // Starts optimising with a job that reaches state 5 only once it is joined, so a join always
    // finds it running, whichever thread it runs on.
    void startGatedJob (std::launch policy)
    {
        startOptimizing();
        job = std::async (policy, [this, gate = jobGate.get_future()]
                          {
                              gate.wait();
                              finishOptimizing();
                          });
    }

    LoudnessListenerList listeners;

protected:
    void joinOptimization() override
    {
        if (job.valid())
            jobGate.set_value();
        job.get();
    }

    void discardAnalysis() override { log.push_back ("engine discardAnalysis"); }

private:
    EventLog& log;
    std::promise<void> jobGate;
    std::future<void> job;
};
