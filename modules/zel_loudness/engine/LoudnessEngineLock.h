#pragma once

// The engine's guard for work on a stream (Loudness::EngineLock): it holds the default stream's
// mutex (the engine mutex) alone unless stream is the default stream itself, whose own mutex that
// is. The caller then takes stream's own mutex, so the engine mutex is taken first and only once.

#include <mutex>
#include <shared_mutex>

class LoudnessEngineLock
{
public:
    LoudnessEngineLock (std::shared_mutex& engine, bool take) : lock (engine, std::defer_lock)
    {
        if (take)
            lock.lock();
    }

    bool ownsEngineMutex() const noexcept { return lock.owns_lock(); }

private:
    std::unique_lock<std::shared_mutex> lock;
};
