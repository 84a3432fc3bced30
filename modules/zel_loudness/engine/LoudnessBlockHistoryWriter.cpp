#include "engine/LoudnessBlockHistoryWriter.h"

#include "util/PluginThreadCount.h"

#include <chrono>
#include <utility>

namespace
{
// How long a thread looks for the next write before it sleeps: the export's calls follow one
// another within microseconds, so it sleeps only when the export pauses or ends. Waking it costs
// a hundred microseconds or more on a virtual machine.
constexpr auto idleBeforeSleep = std::chrono::microseconds (500);
} // namespace

LoudnessBlockHistoryWriter::LoudnessBlockHistoryWriter() : measuresApart (PluginThreadCount::available() >= 4)
{
    if (measuresApart)
        measuring.thread = std::thread ([this] { run (measuring, published, &writing); });

    writing.thread = std::thread ([this] { run (writing, measuresApart ? measuring.done : published, nullptr); });
}

LoudnessBlockHistoryWriter::~LoudnessBlockHistoryWriter()
{
    waitUntilWritten();
    quit.store (true, std::memory_order_seq_cst);

    for (auto* stage : { &measuring, &writing })
    {
        stage->sleep.wake();

        if (stage->thread.joinable())
            stage->thread.join();
    }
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

void LoudnessBlockHistoryWriter::start (Write writeBlock, Write measureBlock)
{
    waitUntilWritten();
    for (auto* stage : { &measuring, &writing })
    {
        stage->failure = nullptr;
        stage->failedAt.store (std::numeric_limits<std::uint64_t>::max());
    }

    measuring.work = std::move (measureBlock);
    writing.work = std::move (writeBlock);
}

LoudnessBlockHistoryWriter::Block& LoudnessBlockHistoryWriter::next() noexcept
{
    const auto index = published.load (std::memory_order_relaxed);

    // The slot is free once the write slotCount places before it is made. Yielding, not
    // spinning, so that a machine with fewer free processors than threads still runs the writes.
    while (index - writing.done.load (std::memory_order_acquire) >= slotCount)
        std::this_thread::yield();

    return slots[static_cast<std::size_t> (index % slotCount)];
}

void LoudnessBlockHistoryWriter::publish()
{
    published.fetch_add (1, std::memory_order_seq_cst);
    (measuresApart ? measuring : writing).sleep.wakeIfSleeping();
}

void LoudnessBlockHistoryWriter::finish()
{
    waitUntilWritten();

    // A write that threw ends the call that queued it, as it would have on the call's thread.
    for (auto* stage : { &measuring, &writing })
        if (stage->failure != nullptr)
        {
            const auto failure = std::exchange (stage->failure, nullptr);
            measuring.failure = nullptr;
            writing.failure = nullptr;
            measuring.failedAt.store (std::numeric_limits<std::uint64_t>::max());
            writing.failedAt.store (std::numeric_limits<std::uint64_t>::max());
            std::rethrow_exception (failure);
        }
}

void LoudnessBlockHistoryWriter::waitUntilWritten() noexcept
{
    while (writing.done.load (std::memory_order_acquire) != published.load (std::memory_order_relaxed))
        std::this_thread::yield();
}

void LoudnessBlockHistoryWriter::run (Stage& stage, const std::atomic<std::uint64_t>& ready, Stage* successor)
{
    auto idleSince = LoudnessThreadSleep::notIdle;

    for (;;)
    {
        const auto done = stage.done.load (std::memory_order_relaxed);

        if (ready.load (std::memory_order_acquire) > done)
        {
            // After a failed write the call's later writes are skipped: its thread ends it. A
            // block whose measurement failed is not written either.
            if (stage.failure == nullptr && done < measuring.failedAt.load (std::memory_order_acquire) && stage.work != nullptr)
            {
                try
                {
                    auto& slot = slots[static_cast<std::size_t> (done % slotCount)];

                    // Without a thread of its own the measurement comes first here.
                    if (&stage == &writing && ! measuresApart && measuring.work != nullptr)
                        measuring.work (slot);

                    stage.work (slot);
                }
                catch (...)
                {
                    stage.failure = std::current_exception();
                    stage.failedAt.store (done, std::memory_order_release);
                }
            }

            stage.done.store (done + 1, std::memory_order_seq_cst);

            if (successor != nullptr)
                successor->sleep.wakeIfSleeping();

            idleSince = LoudnessThreadSleep::notIdle;
            continue;
        }

        if (quit.load (std::memory_order_seq_cst))
            return;

        stage.sleep.idle (idleSince, idleBeforeSleep, [this, &ready, done]
                          { return ! quit.load (std::memory_order_seq_cst) && ready.load (std::memory_order_seq_cst) == done; });
    }
}
