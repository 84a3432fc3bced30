/*
 * Keeps a sliding history per channel and copies it into windows carved from one aligned block per
 * channel. push updates the history, acquire takes an offset off the free list and fills that
 * window, and release puts the offset back. Resetting or rebuilding through configure ends the use
 * of windows handed out earlier, so callers must drop them first.
 */
#include "dsp/PluginWindowPool.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr std::size_t windowAlignment = 64;
// Room for the alignment and for the allocation's own start, stored just before the block.
constexpr std::size_t allocationSlack = windowAlignment + sizeof (void*);

float* allocateAligned (std::size_t floats) noexcept
{
    auto* start = static_cast<unsigned char*> (std::malloc (floats * sizeof (float) + allocationSlack));

    if (start == nullptr)
        return nullptr;

    // Rounding down loses at most 63 bytes of the slack, so room for the stored pointer remains
    // before the block. With 8-byte pointers, a start of 1008 gives 1080, rounded to 1024, and the
    // pointer sits at 1016.
    const auto address = reinterpret_cast<std::uintptr_t> (start + allocationSlack) & ~(std::uintptr_t { windowAlignment } - 1);
    auto* aligned = reinterpret_cast<unsigned char*> (address);
    std::memcpy (aligned - sizeof (void*), &start, sizeof (void*));
    return reinterpret_cast<float*> (aligned);
}

void freeAligned (float* block) noexcept
{
    if (block == nullptr)
        return;

    void* start = nullptr;
    std::memcpy (&start, reinterpret_cast<unsigned char*> (block) - sizeof (void*), sizeof (void*));
    std::free (start);
}
} // namespace

//==================================================================================================
PluginWindowPool::Channel::Channel (int intervalToUse, int strideToUse, int blockSizeToUse, int windowCountToUse)
    : interval (intervalToUse), stride (strideToUse), blockSize (blockSizeToUse), windowCount (windowCountToUse)
{
    // A failed allocation leaves buffer null, which acquire reports as no window.
    buffer = allocateAligned (static_cast<std::size_t> (windowCount) * static_cast<std::size_t> (stride));
    history.assign (static_cast<std::size_t> (interval), 0.0f);
    reset();
}

PluginWindowPool::Channel::~Channel()
{
    freeAligned (buffer);
}

PluginWindowPool::Channel::Channel (Channel&& other) noexcept
    : interval (other.interval), stride (other.stride), blockSize (other.blockSize), windowCount (other.windowCount),
      buffer (other.buffer), history (std::move (other.history)), freeList (std::move (other.freeList)),
      current (other.current)
{
    // The block now has one owner; without this both destructors would free it. The moved current
    // stays valid because the block itself does not move.
    other.buffer = nullptr;
    other.current = nullptr;
}

// Frees windows that a caller still holds too, so releasing one of them afterwards would list its
// offset twice.
void PluginWindowPool::Channel::reset()
{
    current = nullptr;
    std::fill (history.begin(), history.end(), 0.0f);
    freeList.clear();
    // Room for one entry per window, so release never has to allocate while windows come back once
    // each.
    freeList.reserve (static_cast<std::size_t> (windowCount));

    // Taken from the end, so the window at the highest offset goes out first.
    for (int i = 0; i < windowCount; ++i)
        freeList.push_back (static_cast<std::uint32_t> (i) * static_cast<std::uint32_t> (stride));
}

//==================================================================================================
PluginWindowPool::PluginWindowPool (int intervalToUse, int blockSizeToUse, int windowCountToUse, int channelCount)
{
    if (intervalToUse == 0 && blockSizeToUse == 0 && windowCountToUse == 0 && channelCount == 0)
        return;

    build (intervalToUse, blockSizeToUse, windowCountToUse, channelCount);
}

PluginWindowPool::~PluginWindowPool() = default;

// 1 and 32 give 32, 33 gives 64, and negative intervals give 0. 32 floats are 128 bytes, which
// keeps later windows on the 64-byte boundary of the first.
int PluginWindowPool::strideFor (int intervalToUse) noexcept
{
    return (std::max (0, intervalToUse) + 31) / 32 * 32;
}

void PluginWindowPool::configure (int newInterval, int newBlockSize, int newWindowCount, int channelCount)
{
    // The stored sizes are clamped, so a negative interval, window count or channel count never
    // matches and leads to a rebuild.
    if (newInterval == interval && newBlockSize == blockSize && newWindowCount == windowCount
        && channelCount == getNumChannels())
    {
        for (auto& channel : channels)
            channel.reset();

        return;
    }

    build (newInterval, newBlockSize, newWindowCount, channelCount);
}

void PluginWindowPool::build (int newInterval, int newBlockSize, int newWindowCount, int channelCount)
{
    interval = std::max (0, newInterval);
    blockSize = newBlockSize;
    windowCount = std::max (0, newWindowCount);
    stride = strideFor (interval);

    // The old blocks are freed before new ones are allocated, so both sets never exist together.
    // Pointers from acquire, getBuffer and getCurrent dangle from here on.
    channels.clear();
    channels.shrink_to_fit();
    channels.reserve (static_cast<std::size_t> (std::max (0, channelCount)));

    for (int c = 0; c < channelCount; ++c)
        channels.emplace_back (interval, stride, blockSize, windowCount);
}

void PluginWindowPool::push (int channel, const float* samples, int count) noexcept
{
    auto& history = channels[static_cast<std::size_t> (channel)].history;
    const auto kept = static_cast<int> (history.size());

    if (samples == nullptr)
    {
        std::fill (history.begin(), history.end(), 0.0f);
        return;
    }

    count = std::max (0, count);

    // The kept samples move to the front and the new ones follow: with an interval of 4, history 1
    // 2 3 4 and a push of 5 6 give 3 4 5 6. The ranges can overlap, hence memmove.
    if (count < kept)
    {
        std::memmove (history.data(), history.data() + count, static_cast<std::size_t> (kept - count) * sizeof (float));
        std::memcpy (history.data() + (kept - count), samples, static_cast<std::size_t> (count) * sizeof (float));
    }
    else if (kept > 0)
    {
        // Only the newest samples fit: 10 samples into an interval of 4 keep indices 6 to 9.
        std::memcpy (history.data(), samples + (count - kept), static_cast<std::size_t> (kept) * sizeof (float));
    }
}

void PluginWindowPool::pushDouble (int channel, const double* samples, int count)
{
    if (samples == nullptr)
    {
        push (channel, nullptr, 0);
        return;
    }

    count = std::max (0, count);
    scratch.resize (static_cast<std::size_t> (count));
    std::transform (samples, samples + count, scratch.begin(), [] (double x) { return static_cast<float> (x); });
    push (channel, scratch.data(), count);
}

float* PluginWindowPool::acquire (int channel) noexcept
{
    auto& entry = channels[static_cast<std::size_t> (channel)];

    if (entry.freeList.empty() || entry.buffer == nullptr)
        return nullptr;

    // The window released last goes out first.
    auto* window = entry.buffer + entry.freeList.back();
    entry.freeList.pop_back();
    // Fills interval floats only. With an interval of 100 and a stride of 128, the last 28 floats
    // of the window are left as they were.
    std::copy (entry.history.begin(), entry.history.end(), window);
    entry.current = window;
    return window;
}

void PluginWindowPool::release (int channel, float* window) noexcept
{
    if (window == nullptr)
        return;

    auto& entry = channels[static_cast<std::size_t> (channel)];
    // The window must come from this channel and be released once: a repeated offset would hand
    // the same memory to two callers. current is left alone, so getCurrent may point to a released
    // window.
    entry.freeList.push_back (static_cast<std::uint32_t> (window - entry.buffer));
}
