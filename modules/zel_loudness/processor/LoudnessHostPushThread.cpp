#include "processor/LoudnessHostPushThread.h"

#include <cerrno>

LoudnessHostPushThread::LoudnessHostPushThread (LoudnessDeferredReactions& pushesToRun) : pushes (pushesToRun)
{
    sem_init (&wakeSignal, 0, 0);
}

LoudnessHostPushThread::~LoudnessHostPushThread()
{
    stop();
    sem_destroy (&wakeSignal);
}

void LoudnessHostPushThread::start()
{
    if (thread.joinable())
        return;

    stopping.store (false);
    pushes.leaveToOwnRunner (this);
    running.store (true, std::memory_order_release);
    thread = std::thread ([this] { run(); });

    // What was marked before the hand-over and the message thread's check left, the first look
    // takes.
    wake();
}

void LoudnessHostPushThread::stop()
{
    if (! thread.joinable())
        return;

    stopping.store (true);
    sem_post (&wakeSignal);
    thread.join();
    running.store (false, std::memory_order_release);
    holding.store (false);
    wakeHeld.store (false);
    // Only now: the message thread's check never runs the pushes beside this thread. A mark made
    // meanwhile only posted; what it marked stays marked.
    pushes.leaveToOwnRunner (nullptr);
}

void LoudnessHostPushThread::wake() noexcept
{
    // A release between the two looks at holding posts for this mark, or this mark posts.
    if (holding.load())
    {
        wakeHeld.store (true);
        if (holding.load())
            return;
    }

    // Posting never blocks; a mark that finds a post pending leaves it to that one.
    if (! signalled.exchange (true, std::memory_order_acq_rel))
        sem_post (&wakeSignal);
}

void LoudnessHostPushThread::releaseWakes() noexcept
{
    holding.store (false);

    if (wakeHeld.exchange (false))
        wake();
}

void LoudnessHostPushThread::run()
{
    for (;;)
    {
        while (sem_wait (&wakeSignal) != 0 && errno == EINTR)
        {
        }

        // Cleared before the look, so that a mark made during it posts again.
        signalled.exchange (false, std::memory_order_acq_rel);

        if (stopping.load())
            return;

        wakes.fetch_add (1, std::memory_order_acq_rel);
        pushes.runPending();
    }
}
