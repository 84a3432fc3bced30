#pragma once

// One stream the engine processes: the engine's default stream (recognised by its address), a
// stream an audio file's playback or a render runs through the same engine, or a test's own. It
// is the stream's mutex plus the stream's state; the block processing holds the mutex for a whole
// call, and whoever prepares the stream holds it too (or owns the context alone).

#include "engine/LoudnessStreamState.h"

#include <mutex>

class LoudnessStreamContext : public LoudnessStreamState
{
public:
    // The stream's mutex, held, together with the context it guards, so that an operation given
    // the lock can release and retake it and knows which stream it prepares.
    class Lock
    {
    public:
        explicit Lock (LoudnessStreamContext& streamToLock) : stream (streamToLock), lock (streamToLock.mutex) {}

        LoudnessStreamContext& stream;
        std::unique_lock<std::mutex> lock;
    };

    LoudnessStreamContext() = default;

    std::mutex mutex;
};
