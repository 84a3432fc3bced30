#pragma once

// The sleep of a worker thread between bursts of work, ended by a semaphore post: posting never
// blocks nor allocates, so a render call or an audio thread may wake the worker. The worker marks
// itself asleep, then looks once more for work before it waits: work made visible before a waker
// looked at the mark is seen by that look, work made visible after it posts.

#include <atomic>
#include <chrono>
#include <thread>

#include <semaphore.h>

class LoudnessThreadSleep
{
public:
    LoudnessThreadSleep() noexcept { sem_init (&semaphore, 0, 0); }
    ~LoudnessThreadSleep() { sem_destroy (&semaphore); }

    LoudnessThreadSleep (const LoudnessThreadSleep&) = delete;
    LoudnessThreadSleep& operator= (const LoudnessThreadSleep&) = delete;

    // For a waker that made work visible: a post the worker did not need only makes it look once more.
    void wakeIfSleeping() noexcept
    {
        if (sleeping.load (std::memory_order_seq_cst))
            sem_post (&semaphore);
    }

    // For a waker that asks the worker to end, whether or not it sleeps yet.
    void wake() noexcept { sem_post (&semaphore); }

    // On the worker: sleeps until woken, unless stillIdle, asked once the worker is marked
    // asleep, finds work or an end after all.
    template <typename StillIdle>
    void sleepUnlessBusy (StillIdle&& stillIdle) noexcept
    {
        sleeping.store (true, std::memory_order_seq_cst);

        if (stillIdle())
            while (sem_wait (&semaphore) != 0)
            {
            }

        sleeping.store (false, std::memory_order_seq_cst);
    }

    // Where a worker that has just worked sets its idle stretch's start: the stretch then starts
    // at its next idle look. A worker with work waiting thus reads no clock between its pieces of
    // work (an export's history writer read one after each of its 600,000 blocks of five minutes
    // at 192 kHz).
    static constexpr std::chrono::steady_clock::time_point notIdle {};

    // On the worker, idle since idleSince (or notIdle): for the first spin of an idle stretch,
    // where the next burst mostly comes, it only yields; after that it sleeps (unless busy), and
    // the stretch starts again from the wake.
    template <typename StillIdle>
    void idle (std::chrono::steady_clock::time_point& idleSince, std::chrono::steady_clock::duration spin,
               StillIdle&& stillIdle) noexcept
    {
        const auto now = std::chrono::steady_clock::now();

        if (idleSince == notIdle)
            idleSince = now;

        if (now - idleSince < spin)
        {
            std::this_thread::yield();
            return;
        }

        sleepUnlessBusy (stillIdle);
        idleSince = std::chrono::steady_clock::now();
    }

private:
    alignas (64) std::atomic<bool> sleeping { false };
    sem_t semaphore;
};
