#include "engine/LoudnessBlockHistoryWriter.h"

#include <chrono>
#include <utility>

namespace
{
// How long the thread looks for the next write before it sleeps: the export's calls follow one
// another within microseconds, so it sleeps only when the export pauses or ends. Waking it costs
// a hundred microseconds or more on a virtual machine.
constexpr auto idleBeforeSleep = std::chrono::microseconds (500);
} // namespace

LoudnessBlockHistoryWriter::LoudnessBlockHistoryWriter() : thread ([this] { run(); })
{
}

LoudnessBlockHistoryWriter::~LoudnessBlockHistoryWriter()
{
    waitUntilWritten();

    {
        const std::lock_guard<std::mutex> lock (mutex);
        quit = true;
    }

    wake.notify_all();
    thread.join();
}

void LoudnessBlockHistoryWriter::start (Write writeBlock)
{
    waitUntilWritten();
    failure = nullptr;
    write = std::move (writeBlock);
}

LoudnessBlockHistoryWriter::Block& LoudnessBlockHistoryWriter::next() noexcept
{
    const auto index = published.load (std::memory_order_relaxed);

    // The slot is free once the write slotCount places before it is made. Yielding, not
    // spinning, so that a machine with fewer free processors than threads still runs the writes.
    while (index - written.load (std::memory_order_acquire) >= slotCount)
        std::this_thread::yield();

    return slots[static_cast<std::size_t> (index % slotCount)];
}

void LoudnessBlockHistoryWriter::publish()
{
    published.fetch_add (1, std::memory_order_seq_cst);

    if (sleeping.load (std::memory_order_seq_cst))
    {
        const std::lock_guard<std::mutex> lock (mutex);
        wake.notify_one();
    }
}

void LoudnessBlockHistoryWriter::finish()
{
    waitUntilWritten();

    // A write that threw ends the call that queued it, as it would have on the call's thread.
    if (failure != nullptr)
        std::rethrow_exception (std::exchange (failure, nullptr));
}

void LoudnessBlockHistoryWriter::waitUntilWritten() noexcept
{
    while (written.load (std::memory_order_acquire) != published.load (std::memory_order_relaxed))
        std::this_thread::yield();
}

void LoudnessBlockHistoryWriter::run()
{
    auto idleSince = std::chrono::steady_clock::now();

    for (;;)
    {
        const auto done = written.load (std::memory_order_relaxed);

        if (published.load (std::memory_order_acquire) > done)
        {
            // After a failed write the call's later writes are skipped: its thread ends it.
            if (failure == nullptr)
            {
                try
                {
                    write (slots[static_cast<std::size_t> (done % slotCount)]);
                }
                catch (...)
                {
                    failure = std::current_exception();
                }
            }

            written.store (done + 1, std::memory_order_release);
            idleSince = std::chrono::steady_clock::now();
            continue;
        }

        if (quit.load())
            return;

        if (std::chrono::steady_clock::now() - idleSince < idleBeforeSleep)
        {
            std::this_thread::yield();
            continue;
        }

        std::unique_lock<std::mutex> lock (mutex);
        sleeping.store (true, std::memory_order_seq_cst);
        wake.wait (lock, [this, done] { return quit.load() || published.load (std::memory_order_seq_cst) > done; });
        sleeping.store (false, std::memory_order_relaxed);
        idleSince = std::chrono::steady_clock::now();
    }
}
