/*
 * Passes parts to a second thread through two counters: start fills the part's fields and raises
 * posted, run does the work and raises done to match, and wait yields until they are equal. The
 * plain fields need no lock, since the caller writes them only while the counters are equal and
 * the thread reads them only while they differ.
 */
#include "engine/LoudnessHelperThread.h"

#include "util/PluginThreadCount.h"

#include <chrono>

namespace
{
// An export's render calls, and its history's flushes, follow one another every millisecond or two.
constexpr auto idleBeforeSleep = std::chrono::milliseconds (5);
} // namespace

LoudnessHelperThread::LoudnessHelperThread (int processorsNeeded) : apart (PluginThreadCount::available() >= processorsNeeded)
{
    if (apart)
        thread = std::thread ([this] { run(); });
}

LoudnessHelperThread::~LoudnessHelperThread()
{
    // A part still running uses the caller's context, so it ends before the thread is told to
    // quit.
    wait();
    quit.store (true, std::memory_order_seq_cst);
    sleep.wake();

    if (thread.joinable())
        thread.join();
}

void LoudnessHelperThread::start (Work workToDo, void* contextToUse, std::size_t firstToDo, std::size_t endToDo) noexcept
{
    wait();
    work = workToDo;
    context = contextToUse;
    first = firstToDo;
    end = endToDo;
    // Publishes the four fields above: the thread's acquire load of this count makes them visible
    // to it.
    posted.fetch_add (1, std::memory_order_seq_cst);
    sleep.wakeIfSleeping();
}

void LoudnessHelperThread::wait() noexcept
{
    while (done.load (std::memory_order_acquire) != posted.load (std::memory_order_relaxed))
        std::this_thread::yield();
}

void LoudnessHelperThread::run()
{
    auto idleSince = LoudnessThreadSleep::notIdle;

    for (;;)
    {
        const auto taken = done.load (std::memory_order_relaxed);

        if (posted.load (std::memory_order_acquire) > taken)
        {
            work (context, first, end);
            done.store (taken + 1, std::memory_order_release);
            idleSince = LoudnessThreadSleep::notIdle;
            continue;
        }

        if (quit.load (std::memory_order_seq_cst))
            return;

        sleep.idle (idleSince, idleBeforeSleep, [this, taken]
                    { return ! quit.load (std::memory_order_seq_cst) && posted.load (std::memory_order_seq_cst) == taken; });
    }
}
