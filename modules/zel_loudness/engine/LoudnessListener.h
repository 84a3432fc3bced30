#pragma once

// Receives the events of one loudness engine. Every event is delivered synchronously on the
// thread that caused it (message, worker or audio thread) while the engine's listener list is
// held for reading and no engine mutex is held. A listener may raise a further event of the same
// engine from inside a callback, but must not add or remove listeners of that engine there.
// Every callback does nothing by default, so a listener overrides only what it needs.

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

class LoudnessListener
{
public:
    virtual ~LoudnessListener() = default;

    // Around an engine reset: before anything is reset, and once the parameters are back at
    // their defaults.
    virtual void aboutToReset (bool /*all*/, bool /*includeBlockSize*/, bool /*internal*/) {}
    virtual void resetDone (bool /*all*/, bool /*includeBlockSize*/, bool /*internal*/) {}

    // The engine's channel layout override was set or cleared.
    virtual void channelSetChanged (const std::optional<juce::AudioChannelSet>& /*layout*/) {}

    virtual void latencyChanged (int /*samples*/) {}

    // The parameters changed outside the editor (a host edit, a preparation, a closed file, a
    // restored state): views that show parameter values read them again.
    virtual void parametersReloaded() {}

    // Settings or state changed that listeners must refresh or persist.
    virtual void stateChanged() {}

    // Loading, analysis or optimisation of the engine's audio started, failed or finished.
    virtual void analysisChanged() {}

    // A real change of the processing format.
    virtual void formatChanged (int /*sourceChannels*/, int /*outputChannels*/, bool /*force*/, double /*sampleRate*/) {}

    // Something the editor's header shows changed / something its pages show changed: the
    // processor answers with a refresh of its open editors.
    virtual void headerRefreshRequested() {}
    virtual void refreshRequested() {}

    // The two state values, only when they actually changed.
    virtual void optimizationStateChanged (int /*oldState*/, int /*newState*/) {}
    virtual void playbackStateChanged (int /*oldState*/, int /*newState*/) {}
};
