#pragma once

// A small state machine over an enumeration: a mutex, the state and the listeners that hear of
// every change. Setting a state takes the mutex; only a value that differs from the stored one is
// stored, and every listener is told (old, new) while the mutex is still held, so a listener must
// not set the state of the same machine again. The state itself is atomic, so it can be read
// without the mutex from any thread (the audio thread reads the fade state this way).
//
// A derived class that has to change the state together with its own fields holds the mutex
// itself (getMutex) and calls setStateLocked.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

template <typename State>
class StateMachine
{
public:
    class StateMachineListener
    {
    public:
        virtual ~StateMachineListener() = default;
        virtual void stateMachineChanged (State oldState, State newState) = 0;
    };

    StateMachine() = default;
    virtual ~StateMachine() = default;

    StateMachine (const StateMachine&) = delete;
    StateMachine& operator= (const StateMachine&) = delete;

    State getState() const noexcept { return static_cast<State> (currentState.load (std::memory_order_acquire)); }

    void setState (State newState)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        setStateLocked (newState);
    }

    void addStateListener (StateMachineListener* listener)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        listeners.push_back (listener);
    }

    void removeStateListener (StateMachineListener* listener)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
    }

protected:
    std::mutex& getMutex() noexcept { return mutex; }

    // The caller holds getMutex().
    void setStateLocked (State newState)
    {
        const auto old = static_cast<State> (currentState.load (std::memory_order_relaxed));

        if (old == newState)
            return;

        currentState.store (static_cast<int> (newState), std::memory_order_release);

        for (auto* listener : listeners)
            listener->stateMachineChanged (old, newState);
    }

private:
    std::mutex mutex;
    std::atomic<int> currentState { 0 };
    std::vector<StateMachineListener*> listeners;
};
