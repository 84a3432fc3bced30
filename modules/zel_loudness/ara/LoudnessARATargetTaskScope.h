#pragma once

// One stretch of work on a target's engine: it holds the target's engine lock exclusively (so
// that the audio thread, which only tries it, renders the target silent meanwhile) and counts as
// a running task, so that deferred work waits. release ends both, also from the destructor.

#include <mutex>
#include <shared_mutex>

class LoudnessARATarget;

class LoudnessARATargetTaskScope
{
public:
    explicit LoudnessARATargetTaskScope (LoudnessARATarget& target);
    ~LoudnessARATargetTaskScope();

    LoudnessARATargetTaskScope (const LoudnessARATargetTaskScope&) = delete;
    LoudnessARATargetTaskScope& operator= (const LoudnessARATargetTaskScope&) = delete;

    // The count goes down (the async update is triggered when it was the last task and work
    // waits), then the engine lock goes. Only the first call acts.
    void release();

private:
    LoudnessARATarget& target;
    std::unique_lock<std::shared_mutex> engineLock;
    bool counted = false;
};
