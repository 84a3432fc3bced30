#pragma once

// One stream the engine processes: the engine's default stream (recognised by its address), a
// stream an audio file's playback or a render runs through the same engine, or a test's own. It
// is the stream's mutex plus the stream's state; the block processing holds the mutex for a whole
// call, and whoever prepares the stream holds it too (or owns the context alone). The default
// stream's mutex is the engine mutex as well: the block calls of the other streams share it, so
// that they process side by side, and everything that must not meet any of them holds it alone. A stream a
// renderer plays is listed in the registry of the engine that processes it (see
// LoudnessStreamRegistry), which it leaves when it goes.

#include "engine/LoudnessHistoryBacklog.h"
#include "engine/LoudnessStreamRegistry.h"
#include "engine/LoudnessStreamState.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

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
        std::unique_lock<std::shared_mutex> lock;
    };

    LoudnessStreamContext() = default;
    ~LoudnessStreamContext()
    {
        if (auto* listed = registry.load())
            listed->remove (*this);
    }

    std::shared_mutex mutex;
    // The history writes of the stream's calls that found the history held by a reader; used
    // under the stream's mutex.
    LoudnessHistoryBacklog historyBacklog;

private:
    friend class LoudnessStreamRegistry;

    // The registry's links, guarded by its mutex; registry is read without it only to find it.
    std::atomic<LoudnessStreamRegistry*> registry { nullptr };
    LoudnessStreamContext* previousRegistered = nullptr;
    LoudnessStreamContext* nextRegistered = nullptr;
};
