/*
 * Holds the thread tools of the ARA tests: a worker that carries a failed check back to its
 * caller, a hold that parks the message thread, and a loop that keeps preparing a clip's
 * processor. A worker's exception is stored on its own thread and rethrown by finish() after the
 * join. The hold and its message-thread callback meet through one shared state, guarded by its
 * mutex, with a time limit on both waits.
 */
#include "LoudnessARATest/LoudnessARATest.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <time.h>

ARATestThread::ARATestThread (std::function<void()> body)
    : thread ([this, body = std::move (body)]
              {
                  // An exception that left a std::thread's body would end the process, so it is
                  // kept for finish().
                  try
                  {
                      body();
                  }
                  catch (...)
                  {
                      thrown = std::current_exception();
                      failureText = PluginTest::failureText();
                  }
              })
{
}

ARATestThread::~ARATestThread()
{
    // Only joins: a failure that nobody fetched with finish() is dropped here.
    if (thread.joinable())
        thread.join();
}

void ARATestThread::finish()
{
    if (thread.joinable())
        thread.join();
    if (thrown)
    {
        // The test thread reports the check that failed over there.
        PluginTest::failureText() = failureText;
        // Emptied as it is thrown, so a second finish() returns quietly.
        std::rethrow_exception (std::exchange (thrown, nullptr));
    }
}

//==================================================================================================
struct ARAMessageThreadHold::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    bool expired = false;
};

ARAMessageThreadHold::ARAMessageThreadHold (std::uint32_t limitMs) : shared (std::make_shared<Shared>())
{
    // The callback owns a share of the state, since it may still run after a hold that gave up is
    // gone.
    juce::MessageManager::callAsync ([state = shared, limitMs]
                                     {
                                         std::unique_lock<std::mutex> lock (state->mutex);
                                         state->entered = true;
                                         state->changed.notify_all();
                                         // Waiting gives up the mutex, which lets the constructor
                                         // see entered and release() set released.
                                         if (! state->changed.wait_for (lock, std::chrono::milliseconds (limitMs),
                                                                        [&] { return state->released; }))
                                             state->expired = true;
                                     });

    std::unique_lock<std::mutex> lock (shared->mutex);
    if (! shared->changed.wait_for (lock, std::chrono::milliseconds (limitMs), [&] { return shared->entered; }))
    {
        // A step that comes later lets go at once.
        shared->released = true;
        lock.unlock();
        PluginTest::expect (false, "ARAMessageThreadHold: the message thread did not take the hold after " + std::to_string (limitMs) + " ms",
                            __FILE__, __LINE__, __func__);
    }
}

ARAMessageThreadHold::~ARAMessageThreadHold()
{
    release();
}

bool ARAMessageThreadHold::release()
{
    const std::lock_guard<std::mutex> lock (shared->mutex);
    shared->released = true;
    shared->changed.notify_all();
    // False once the callback ran out its limit: the thread was then no longer held up to this
    // call.
    return ! shared->expired;
}

//==================================================================================================
void LoudnessARATest::prepareARAClipProcessor (ARAClipDocument& clip)
{
    clip.processor.prepareToPlay (clip.sampleRate, 1024);
}

void LoudnessARATest::runARAPrepareLoop (ARAClipDocument& clip, const std::atomic<bool>& running)
{
    while (running.load())
    {
        prepareARAClipProcessor (clip);
        // The whole pause, also when a signal cuts the sleep short.
        timespec remaining { 0, 200000 };
        while (nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
        {
        }
    }
}
