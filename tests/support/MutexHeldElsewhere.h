#pragma once

// Holds a mutex on another thread from construction until release (or destruction), as a render,
// a fade or an analysis in progress elsewhere would. Tests use it to show that audio-thread code
// tries such a mutex instead of waiting for it.

#include <future>
#include <mutex>

template <typename Mutex>
class MutexHeldElsewhere
{
public:
    explicit MutexHeldElsewhere (Mutex& mutex)
    {
        std::promise<void> locked;
        holder = std::async (std::launch::async, [&mutex, &locked, done = freed.get_future()]
                             {
                                 const std::lock_guard<Mutex> lock (mutex);
                                 locked.set_value();
                                 done.wait();
                             });
        locked.get_future().wait();
    }

    ~MutexHeldElsewhere() { release(); }

    MutexHeldElsewhere (const MutexHeldElsewhere&) = delete;
    MutexHeldElsewhere& operator= (const MutexHeldElsewhere&) = delete;

    // Lets the mutex go and returns once the other thread has.
    void release()
    {
        if (! holder.valid())
            return;

        freed.set_value();
        holder.wait();
        holder = {};
    }

private:
    std::promise<void> freed;
    std::future<void> holder;
};
