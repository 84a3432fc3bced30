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

LoudnessBlockHistoryWriter::LoudnessBlockHistoryWriter()
{
    sem_init (&wake, 0, 0);
    thread = std::thread ([this] { run(); });
}

LoudnessBlockHistoryWriter::~LoudnessBlockHistoryWriter()
{
    waitUntilWritten();
    quit.store (true, std::memory_order_seq_cst);
    sem_post (&wake);
    thread.join();
    sem_destroy (&wake);
}

void LoudnessBlockHistoryWriter::prepare (const LoudnessTimeline& current, std::size_t levelChannels, int outputChannels,
                                          int outputLength)
{
    waitUntilWritten();
    const auto samples = static_cast<std::size_t> (std::max (0, outputChannels)) * static_cast<std::size_t> (std::max (0, outputLength));

    for (auto& slot : slots)
    {
        slot.current = current;
        slot.levels.resize (levelChannels);

        if (slot.output.size() < samples)
            slot.output.resize (samples);
    }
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

    // Posting never blocks; a post the thread did not need only makes it look once more.
    if (sleeping.load (std::memory_order_seq_cst))
        sem_post (&wake);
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

        if (quit.load (std::memory_order_seq_cst))
            return;

        if (std::chrono::steady_clock::now() - idleSince < idleBeforeSleep)
        {
            std::this_thread::yield();
            continue;
        }

        // Asleep from here on as far as a publish can tell; one that came before is seen by the
        // look below, one that comes after posts.
        sleeping.store (true, std::memory_order_seq_cst);

        if (! quit.load (std::memory_order_seq_cst) && published.load (std::memory_order_seq_cst) == done)
            while (sem_wait (&wake) != 0)
            {
            }

        sleeping.store (false, std::memory_order_seq_cst);
        idleSince = std::chrono::steady_clock::now();
    }
}
