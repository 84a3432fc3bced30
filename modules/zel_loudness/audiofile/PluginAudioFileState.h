#pragma once

// Where an audio file is in its life: closed, loading, loaded, optimising or exporting. Every
// change is told to the machine's listeners (old, new) under the machine's mutex; the value
// itself can be read from any thread without locking.

#include "audiofile/StateMachine.h"

enum AudioFileState
{
    AUDIO_FILE_STATE_CLOSED = 0,
    AUDIO_FILE_STATE_LOADING = 1,
    AUDIO_FILE_STATE_LOADED = 2,
    AUDIO_FILE_STATE_OPTIMIZING = 3,
    AUDIO_FILE_STATE_EXPORTING = 4
};

class PluginAudioFileState : public StateMachine<AudioFileState>
{
public:
    bool isOpen() const noexcept { return getState() != AUDIO_FILE_STATE_CLOSED; }
    bool isFileClosed() const noexcept { return getState() == AUDIO_FILE_STATE_CLOSED; }
    // Loaded, or further on: optimising or exporting.
    bool isFileLoaded() const noexcept { return getState() >= AUDIO_FILE_STATE_LOADED; }

    void markLoaded() { setState (AUDIO_FILE_STATE_LOADED); }
};
