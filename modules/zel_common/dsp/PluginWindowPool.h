#pragma once

// Hands out fixed-size analysis windows per audio channel. Each channel keeps the most recent
// `interval` samples of its stream; acquire copies them into a free window of a preallocated
// block, so a window keeps the samples it was taken with however much is pushed afterwards.
// Windows start on 64-byte boundaries and lie `stride` floats apart (the interval rounded up to
// a multiple of 32).
//
// After construction or configure, push, acquire and release allocate nothing; pushDouble
// allocates only when its conversion buffer has to grow. Not synchronised. Channel indices are
// not checked.

#include <cstdint>
#include <vector>

class PluginWindowPool
{
public:
    PluginWindowPool (int interval, int blockSize, int windowCount, int channelCount);
    ~PluginWindowPool();

    PluginWindowPool (const PluginWindowPool&) = delete;
    PluginWindowPool& operator= (const PluginWindowPool&) = delete;

    // Unchanged sizes only reset the channels and keep their memory; other sizes rebuild them.
    void configure (int interval, int blockSize, int windowCount, int channelCount);

    // Appends count samples to the channel's history; null samples clear the history to zeros.
    void push (int channel, const float* samples, int count) noexcept;
    void pushDouble (int channel, const double* samples, int count);

    // A window holding a copy of the channel's history, or null when every window is handed out.
    float* acquire (int channel) noexcept;
    // Gives a window of that channel back; null is ignored.
    void release (int channel, float* window) noexcept;

    int getInterval() const noexcept { return interval; }
    int getStride() const noexcept { return stride; }
    int getBlockSize() const noexcept { return blockSize; }
    int getWindowCount() const noexcept { return windowCount; }
    int getNumChannels() const noexcept { return static_cast<int> (channels.size()); }

    // The start of the channel's window block, from which window offsets count.
    const float* getBuffer (int channel) const noexcept { return channels[static_cast<std::size_t> (channel)].buffer; }
    // The window handed out last, null after a reset.
    const float* getCurrent (int channel) const noexcept { return channels[static_cast<std::size_t> (channel)].current; }

    static int strideFor (int interval) noexcept;

private:
    struct Channel
    {
        Channel (int interval, int stride, int blockSize, int windowCount);
        ~Channel();
        Channel (Channel&& other) noexcept;
        Channel (const Channel&) = delete;
        Channel& operator= (const Channel&) = delete;
        Channel& operator= (Channel&&) = delete;

        void reset();

        int interval, stride, blockSize, windowCount;
        float* buffer = nullptr;
        std::vector<float> history;
        std::vector<std::uint32_t> freeList;
        float* current = nullptr;
    };

    void build (int newInterval, int newBlockSize, int newWindowCount, int channelCount);

    int interval = 0;
    int stride = 0;
    int blockSize = 0;
    int windowCount = 0;
    std::vector<Channel> channels;
    std::vector<float> scratch;
};
