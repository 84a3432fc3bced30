#include "engine/LoudnessListenerList.h"

void LoudnessListenerList::notifyStateChanged() const
{
    listeners.call ([] (LoudnessListener& listener) { listener.stateChanged(); });
}

void LoudnessListenerList::notifyAnalysisChanged() const
{
    listeners.call ([] (LoudnessListener& listener) { listener.analysisChanged(); });
}

void LoudnessListenerList::setOptimizationState (LoudnessOptimizationState& state, int value,
                                                 const LoudnessOptimizationState* source) const
{
    const int oldState = (source != nullptr ? *source : state).getOptimizationState();
    state.LoudnessOptimizationState::setOptimizationState (value);

    // Read back rather than trusting value: a concurrent setter may have written in between.
    const int newState = state.getOptimizationState();
    if (newState != oldState)
        listeners.call ([=] (LoudnessListener& listener) { listener.optimizationStateChanged (oldState, newState); });
}

bool LoudnessListenerList::advanceOptimizationState (LoudnessOptimizationState& state, int from, int to) const
{
    if (! state.exchangeOptimizationStateIf (from, to))
        return false;

    if (from != to)
        listeners.call ([=] (LoudnessListener& listener) { listener.optimizationStateChanged (from, to); });

    return true;
}

void LoudnessListenerList::setPlaybackState (PluginPlaybackState& state, int value,
                                             const PluginPlaybackState* source) const
{
    const int oldState = (source != nullptr ? *source : state).getPlaybackState();
    state.PluginPlaybackState::setPlaybackState (value);

    const int newState = state.getPlaybackState();
    if (newState != oldState)
        listeners.call ([=] (LoudnessListener& listener) { listener.playbackStateChanged (oldState, newState); });
}
