#pragma once

// Delivers the engine's values for the host parameters from a thread of its own. The framework's
// VST3 wrapper turns a parameter change made on its message thread into an edit (performEdit)
// sent from there, and on Linux that thread is not the host's; a change made on any other thread
// it keeps for the output parameter changes of the host's next processed block. While this thread
// runs, the pushes marked on the message thread or the audio thread are made here, so that the
// host hears of them in its own process call and never as an edit nobody made.
//
// The thread sleeps on a semaphore until a mark wakes it: the audio thread's mark only posts it
// (no lock, no allocation), and while nothing is marked the thread never runs.
//
// start and stop belong to the host's preparation and release, never to the audio thread.

#include "engine/LoudnessDeferredReactions.h"

#include <atomic>
#include <cstdint>
#include <thread>

#include <semaphore.h>

class LoudnessHostPushThread : private LoudnessDeferredReactions::Runner
{
public:
    explicit LoudnessHostPushThread (LoudnessDeferredReactions& pushes);
    ~LoudnessHostPushThread();

    LoudnessHostPushThread (const LoudnessHostPushThread&) = delete;
    LoudnessHostPushThread& operator= (const LoudnessHostPushThread&) = delete;

    // Takes the pushes over from the message thread's check; nothing when it runs already.
    void start();

    // Ends the thread (a running push completes first) and hands the pushes back to the message
    // thread's check; what is still marked stays marked.
    void stop();

    bool isRunning() const noexcept { return running.load (std::memory_order_acquire); }

    // While the host delivers a block's parameter changes, the marks they make wait for the block:
    // the push thread then learns, before it pushes, which parameters the host delivered
    // (LoudnessHostPushLanes), rather than pushing a value the engine derived to one the host's
    // delivery reaches next, in the same call. Both calls are the host's delivering thread's and
    // neither blocks.
    void holdWakes() noexcept { holding.store (true); }
    void releaseWakes() noexcept;

    // How often the thread has woken to look for pushes, since it was made.
    std::uint64_t getWakeCount() const noexcept { return wakes.load (std::memory_order_acquire); }

private:
    void wake() noexcept override;
    void run();

    LoudnessDeferredReactions& pushes;
    sem_t wakeSignal;
    // Set by the mark that posted, cleared by the thread before it looks: one post stands for
    // every mark made until then.
    std::atomic<bool> signalled { false };
    std::atomic<bool> holding { false };
    std::atomic<bool> wakeHeld { false };
    std::atomic<bool> stopping { false };
    std::atomic<bool> running { false };
    std::atomic<std::uint64_t> wakes { 0 };
    std::thread thread;
};
