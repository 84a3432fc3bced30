#pragma once

// Playback state of an audio source as the product counts it: 0 no audio source, 1 a file
// source that is closed, 2 an open source that is not rendering, 3 an open source that is
// rendering. Read with plain atomic loads from any thread.

#include <atomic>

class PluginPlaybackState
{
public:
    virtual ~PluginPlaybackState() = default;

    virtual int getPlaybackState() const { return state.load(); }
    virtual void setPlaybackState (int newState) { state.store (newState); }

    // Each comparison reads the state anew.
    virtual bool isPlaying() const { return getPlaybackState() == 2 || getPlaybackState() == 3; }
    virtual bool isPlayingState3() const { return getPlaybackState() == 3; }

protected:
    std::atomic<int> state { 0 };
};
