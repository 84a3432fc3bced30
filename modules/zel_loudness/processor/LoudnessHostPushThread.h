#pragma once

// Delivers the engine's values for the host parameters from a thread of its own. The framework's
// VST3 wrapper turns a parameter change made on its message thread into an edit (performEdit)
// sent from there, and on Linux that thread is not the host's; a change made on any other thread
// it keeps for the output parameter changes of the host's next processed block. While this thread
// runs, the pushes marked on the message thread or the audio thread are made here, so that the
// host hears of them in its own process call and never as an edit nobody made.
//
// start and stop belong to the host's preparation and release, never to the audio thread.

#include "engine/LoudnessDeferredReactions.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class LoudnessHostPushThread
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

private:
    void run();

    LoudnessDeferredReactions& pushes;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::atomic<bool> running { false };
    std::thread thread;
};
