#include "processor/LoudnessHostPushThread.h"

#include <chrono>

namespace
{
// As often as the message thread's check would look.
constexpr auto checkInterval = std::chrono::milliseconds (10);
} // namespace

LoudnessHostPushThread::LoudnessHostPushThread (LoudnessDeferredReactions& pushesToRun) : pushes (pushesToRun) {}

LoudnessHostPushThread::~LoudnessHostPushThread()
{
    stop();
}

void LoudnessHostPushThread::start()
{
    if (thread.joinable())
        return;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = false;
    }

    pushes.leaveToOwnRunner (true);
    running.store (true, std::memory_order_release);
    thread = std::thread ([this] { run(); });
}

void LoudnessHostPushThread::stop()
{
    if (! thread.joinable())
        return;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        stopping = true;
    }

    wake.notify_all();
    thread.join();
    running.store (false, std::memory_order_release);
    pushes.leaveToOwnRunner (false);
}

void LoudnessHostPushThread::run()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            if (wake.wait_for (lock, checkInterval, [this] { return stopping; }))
                return;
        }

        if (pushes.hasPending())
            pushes.runPending();
    }
}
