#pragma once

// The engine's listeners and what each of them is told. A part of the engine (Loudness); the
// list holds no lock while a listener runs (LoudnessListenerList), so the events are raised on
// the calling thread with none of the engine's mutexes needed.

#include "engine/LoudnessListener.h"
#include "engine/LoudnessListenerList.h"

class LoudnessEngineListeners
{
public:
    void addListener (LoudnessListener* listener) { listeners.add (listener); }
    void removeListener (LoudnessListener* listener) { listeners.remove (listener); }
    void notifyStateChanged() const { listeners.notifyStateChanged(); }
    void notifyAnalysisChanged() const { listeners.notifyAnalysisChanged(); }
    const LoudnessListenerList& getListeners() const noexcept { return listeners; }

    // Every listener: headerRefreshRequested / refreshRequested.
    void requestHeaderRefresh() const
    {
        listeners.call ([] (LoudnessListener& listener) { listener.headerRefreshRequested(); });
    }

    void requestRefresh() const
    {
        listeners.call ([] (LoudnessListener& listener) { listener.refreshRequested(); });
    }

    // Every listener hears parametersReloaded.
    void notifyParametersReloaded() const
    {
        listeners.call ([] (LoudnessListener& listener) { listener.parametersReloaded(); });
    }

protected:
    LoudnessListenerList listeners;
};
