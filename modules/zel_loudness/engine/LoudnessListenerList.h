#pragma once

// An engine's listeners, in registration order (an RwListenerList). Events are delivered on the
// calling thread with no lock of the list held, so the list is never ordered against the
// engine's mutexes; a listener may raise a further event of the same list from inside a
// callback. Once remove has returned the listener hears nothing more. Adding or removing from
// inside a callback of the same list on the same thread fails with std::system_error
// (resource_deadlock_would_occur) and leaves the list unchanged. A listener's own exception
// reaches the code that raised the event.
//
// The same listener may be added twice and then hears every event twice; one removal takes out
// every entry.
//
// The two state setters are the engine's notifying setters: they exchange the state and tell
// the listeners (old, new) only when the value actually changed. Given a source, old is read
// from the source instead, so copying another engine's state from that engine tells nobody.

#include "engine/LoudnessListener.h"
#include "engine/LoudnessOptimizationState.h"
#include "util/PluginPlaybackState.h"
#include "util/RwListenerList.h"

#include <cstddef>
#include <utility>

class LoudnessListenerList
{
public:
    LoudnessListenerList() = default;
    LoudnessListenerList (const LoudnessListenerList&) = delete;
    LoudnessListenerList& operator= (const LoudnessListenerList&) = delete;

    void add (LoudnessListener* listener) { listeners.add (listener); }
    void remove (LoudnessListener* listener) { listeners.remove (listener); }

    // Entries in the list, duplicates counted.
    std::size_t size() const { return listeners.size(); }

    // Calls callback (LoudnessListener&) on every entry in order, for the events that carry
    // arguments (resets, formats, layouts, latency).
    template <typename Callback>
    void call (Callback&& callback) const
    {
        listeners.call (std::forward<Callback> (callback));
    }

    void notifyStateChanged() const;
    void notifyAnalysisChanged() const;

    // The setters write state through its base class's plain exchange, never through an
    // engine's override, so an engine can implement its override with them.
    void setOptimizationState (LoudnessOptimizationState& state, int value,
                               const LoudnessOptimizationState* source = nullptr) const;
    void setPlaybackState (PluginPlaybackState& state, int value,
                           const PluginPlaybackState* source = nullptr) const;

    // from → to only while the state still is from; listeners hear of it only when it happened.
    bool advanceOptimizationState (LoudnessOptimizationState& state, int from, int to) const;

private:
    RwListenerList<LoudnessListener> listeners;
};
