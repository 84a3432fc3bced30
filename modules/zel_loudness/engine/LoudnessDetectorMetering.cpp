#include "engine/LoudnessDetectorMetering.h"

#include "engine/LoudnessRecordedMeasurement.h"
#include "util/PluginThreadCount.h"

#include <algorithm>
#include <chrono>


namespace
{
// How long the thread looks for the next call before it sleeps: an export's calls follow one
// another within microseconds, so it sleeps only when the export pauses, ends or replays its
// readings. Waking it costs a hundred microseconds or more on a virtual machine.
constexpr auto idleBeforeSleep = std::chrono::microseconds (500);
} // namespace

LoudnessDetectorMetering::LoudnessDetectorMetering() : apart (PluginThreadCount::available() >= 4)
{
    sem_init (&wake, 0, 0);

    if (apart)
        thread = std::thread ([this] { run(); });
}

LoudnessDetectorMetering::~LoudnessDetectorMetering()
{
    finish();
    quit.store (true, std::memory_order_seq_cst);
    sem_post (&wake);

    if (thread.joinable())
        thread.join();

    sem_destroy (&wake);
}

void LoudnessDetectorMetering::prepare (int rowCount, int samplesPerRow, int blockLengthToUse, int readingsPerBlock)
{
    finish();
    rowRoom = static_cast<std::size_t> (std::max (0, samplesPerRow));
    samples.assign (static_cast<std::size_t> (std::max (0, rowCount)) * rowRoom, 0.0f);

    const auto blockRoom = static_cast<std::size_t> (blockLengthToUse > 0 ? samplesPerRow / blockLengthToUse : 0);
    readings.assign (blockRoom * static_cast<std::size_t> (std::max (0, readingsPerBlock)), 0.0f);
}

bool LoudnessDetectorMetering::fits (int rowCount, int blockCount, int blockLengthToUse,
                                     const ChannelCounts& channelCounts) const noexcept
{
    if (! apart || rowCount <= 0 || blockCount <= 0 || blockLengthToUse <= 0 || rowRoom == 0)
        return false;

    std::size_t readingsPerBlock = 0;

    for (const auto count : channelCounts)
        readingsPerBlock += static_cast<std::size_t> (std::max (0, count));

    const auto length = static_cast<std::size_t> (blockCount) * static_cast<std::size_t> (blockLengthToUse);
    return length <= rowRoom && static_cast<std::size_t> (rowCount) * rowRoom <= samples.size()
           && static_cast<std::size_t> (blockCount) * readingsPerBlock <= readings.size();
}

float* LoudnessDetectorMetering::samplesOf (int row) noexcept
{
    return samples.data() + static_cast<std::size_t> (row) * rowRoom;
}

void LoudnessDetectorMetering::start (LoudnessMeterSet& setToFeed, int rowCount, int blockCount, int blockLengthToUse,
                                      const ChannelCounts& channelCounts) noexcept
{
    finish();
    set = &setToFeed;
    rows = rowCount;
    blocks = blockCount;
    blockLength = blockLengthToUse;
    channels = channelCounts;
    perBlock = 0;

    for (const auto count : channels)
        perBlock += std::max (0, count);

    measured.store (0, std::memory_order_relaxed);
    posted.fetch_add (1, std::memory_order_seq_cst);

    // Posting never blocks; a post the thread did not need only makes it look once more.
    if (sleeping.load (std::memory_order_seq_cst))
        sem_post (&wake);
}

const float* LoudnessDetectorMetering::readingsOf (int block) noexcept
{
    // Yielding, not spinning, so that a machine with fewer free processors than threads still
    // runs the measurement.
    while (measured.load (std::memory_order_acquire) <= block)
        std::this_thread::yield();

    return readings.data() + static_cast<std::size_t> (block) * static_cast<std::size_t> (perBlock);
}

void LoudnessDetectorMetering::finish() noexcept
{
    while (done.load (std::memory_order_acquire) != posted.load (std::memory_order_relaxed))
        std::this_thread::yield();
}

void LoudnessDetectorMetering::measureCall() noexcept
{
    for (int block = 0; block < blocks; ++block)
    {
        const auto offset = static_cast<std::size_t> (block) * static_cast<std::size_t> (blockLength);

        for (int row = 0; row < rows; ++row)
            set->process (row, samplesOf (row) + offset, blockLength);

        auto* out = readings.data() + static_cast<std::size_t> (block) * static_cast<std::size_t> (perBlock);

        for (std::size_t t = 0; t < measurementTypeOrder.size(); ++t)
            for (int channel = 0; channel < channels[t]; ++channel)
                *out++ = recordedMeasurement (*set, channel, measurementTypeOrder[t]);

        measured.store (block + 1, std::memory_order_release);
    }
}

void LoudnessDetectorMetering::run()
{
    auto idleSince = std::chrono::steady_clock::now();

    for (;;)
    {
        const auto taken = done.load (std::memory_order_relaxed);

        if (posted.load (std::memory_order_acquire) > taken)
        {
            measureCall();
            done.store (taken + 1, std::memory_order_release);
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

        // Asleep from here on as far as the call's thread can tell; a call it posted before is
        // seen by the look below, one it posts after posts the semaphore.
        sleeping.store (true, std::memory_order_seq_cst);

        if (! quit.load (std::memory_order_seq_cst) && posted.load (std::memory_order_seq_cst) == taken)
            while (sem_wait (&wake) != 0)
            {
            }

        sleeping.store (false, std::memory_order_seq_cst);
        idleSince = std::chrono::steady_clock::now();
    }
}
