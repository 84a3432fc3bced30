#include "dsp/PluginWindowPool.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
std::uintptr_t addressOf (const float* p)
{
    return reinterpret_cast<std::uintptr_t> (p);
}

std::vector<float> samplesOf (const float* window, int count)
{
    return std::vector<float> (window, window + count);
}

// Pushes one block of blockSize copies of value into every channel.
void pushBlock (PluginWindowPool& pool, int blockSize, float value)
{
    const std::vector<float> block (static_cast<std::size_t> (blockSize), value);

    for (int c = 0; c < pool.getNumChannels(); ++c)
        pool.push (c, block.data(), blockSize);
}
} // namespace

TEST (PluginWindowPoolTest, StrideIsTheIntervalRoundedUpToThirtyTwoFloats)
{
    const struct
    {
        int interval, stride;
    } cases[] = { { 128, 128 }, { 100, 128 }, { 1, 32 }, { 32, 32 }, { 33, 64 }, { 0, 0 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (PluginWindowPool::strideFor (c.interval), c.stride) << c.interval;
        EXPECT_EQ (PluginWindowPool (c.interval, 4, 2, 1).getStride(), c.stride) << c.interval;
    }
}

TEST (PluginWindowPoolTest, AllZeroSizesLeaveThePoolEmpty)
{
    PluginWindowPool pool (0, 0, 0, 0);
    EXPECT_EQ (pool.getNumChannels(), 0);
}

TEST (PluginWindowPoolTest, WindowsGoOutFromTheHighestOffsetDownAndRunOut)
{
    PluginWindowPool pool (100, 7, 16, 2);

    for (int c = 0; c < 2; ++c)
    {
        const auto* base = pool.getBuffer (c);
        ASSERT_NE (base, nullptr);
        EXPECT_EQ (addressOf (base) % 64, 0u);

        for (int n = 15; n >= 0; --n)
        {
            auto* w = pool.acquire (c);
            ASSERT_NE (w, nullptr);
            EXPECT_EQ (w - base, n * pool.getStride()) << "channel " << c;
            EXPECT_EQ (addressOf (w) % 64, 0u);
            EXPECT_EQ (pool.getCurrent (c), w);
        }

        EXPECT_EQ (pool.acquire (c), nullptr) << "a 17th window of channel " << c;
    }
}

TEST (PluginWindowPoolTest, WindowsKeepTheSamplesTheyWereTakenWith)
{
    // Block k holds the value k, so stream position i holds i / 7; before the stream, zeros.
    constexpr int interval = 128, blockSize = 7, windowCount = 16;
    PluginWindowPool pool (interval, blockSize, windowCount, 1);
    std::vector<float*> windows;

    for (int n = 0; n < windowCount; ++n)
    {
        pushBlock (pool, blockSize, static_cast<float> (n));
        windows.push_back (pool.acquire (0));
    }

    EXPECT_EQ (samplesOf (windows[0], interval), std::vector<float> (interval, 0.0f));

    std::vector<float> last (16, 0.0f);
    for (int v = 0; v < 16; ++v)
        last.insert (last.end(), blockSize, static_cast<float> (v));

    EXPECT_EQ (samplesOf (windows[15], interval), last);

    // A window taken in the middle still holds the history of its moment.
    std::vector<float> middle (interval - 5 * blockSize, 0.0f);
    for (int v = 0; v < 5; ++v)
        middle.insert (middle.end(), blockSize, static_cast<float> (v));

    EXPECT_EQ (samplesOf (windows[4], interval), middle);
}

TEST (PluginWindowPoolTest, AReleasedWindowComesBackWithTheCurrentHistory)
{
    PluginWindowPool pool (32, 32, 2, 1);
    pushBlock (pool, 32, 1.0f);
    auto* first = pool.acquire (0);
    ASSERT_NE (first, nullptr);

    pushBlock (pool, 32, 2.0f);
    pool.release (0, first);
    pool.release (0, nullptr);
    auto* again = pool.acquire (0);

    EXPECT_EQ (again, first);
    EXPECT_EQ (samplesOf (again, 32), std::vector<float> (32, 2.0f));
}

TEST (PluginWindowPoolTest, PushKeepsTheNewestIntervalOfTheStream)
{
    const std::vector<float> ramp { 1, 2, 3, 4, 5, 6 };
    const std::vector<double> doubles { 0.5, 1.5, 2.5 };

    const struct
    {
        const char* name;
        int interval;
        std::vector<std::vector<float>> pushes; // an empty push stands for null samples
        bool asDouble;
        std::vector<float> expected;
    } cases[] = {
        { "shorter than the interval", 4, { { 1, 2 }, { 3 } }, false, { 0, 1, 2, 3 } },
        { "longer than the interval", 4, { ramp }, false, { 3, 4, 5, 6 } },
        { "exactly the interval", 6, { ramp }, false, ramp },
        { "null samples clear", 4, { ramp, {} }, false, { 0, 0, 0, 0 } },
        { "doubles are converted", 4, {}, true, { 0, 0.5f, 1.5f, 2.5f } },
    };

    for (const auto& c : cases)
    {
        PluginWindowPool pool (c.interval, 1, 1, 1);

        for (const auto& p : c.pushes)
            pool.push (0, p.empty() ? nullptr : p.data(), static_cast<int> (p.size()));

        if (c.asDouble)
            pool.pushDouble (0, doubles.data(), static_cast<int> (doubles.size()));

        auto* w = pool.acquire (0);
        ASSERT_NE (w, nullptr) << c.name;
        EXPECT_EQ (samplesOf (w, c.interval), c.expected) << c.name;
    }
}

TEST (PluginWindowPoolTest, AnIntervalOfZeroKeepsNothing)
{
    PluginWindowPool pool (0, 4, 2, 1);
    const float block[] = { 1, 2, 3, 4 };
    pool.push (0, block, 4);

    EXPECT_EQ (pool.getStride(), 0);
    EXPECT_NE (pool.acquire (0), nullptr);
}

TEST (PluginWindowPoolTest, ConfigureWithUnchangedSizesOnlyResets)
{
    PluginWindowPool pool (64, 8, 3, 2);
    const auto* buffer = pool.getBuffer (1);
    pushBlock (pool, 8, 5.0f);
    pool.acquire (1);
    pool.acquire (1);

    pool.configure (64, 8, 3, 2);
    EXPECT_EQ (pool.getBuffer (1), buffer);
    EXPECT_EQ (pool.getCurrent (1), nullptr);

    // Every window is free again and the history starts from zeros.
    for (int n = 0; n < 3; ++n)
    {
        auto* w = pool.acquire (1);
        ASSERT_NE (w, nullptr);
        EXPECT_EQ (samplesOf (w, 64), std::vector<float> (64, 0.0f));
    }
    EXPECT_EQ (pool.acquire (1), nullptr);

    pool.configure (100, 8, 5, 3);
    EXPECT_EQ (pool.getInterval(), 100);
    EXPECT_EQ (pool.getStride(), 128);
    EXPECT_EQ (pool.getWindowCount(), 5);
    EXPECT_EQ (pool.getBlockSize(), 8);
    ASSERT_EQ (pool.getNumChannels(), 3);
    EXPECT_EQ (pool.acquire (2) - pool.getBuffer (2), 4 * 128);
}

TEST (PluginWindowPoolTest, PushAcquireAndReleaseAllocateNothing)
{
    PluginWindowPool pool (256, 64, 10, 3);
    const std::vector<float> block (300, 0.25f);
    const std::vector<double> doubles (64, 0.5);
    pool.pushDouble (0, doubles.data(), 64); // sizes the conversion buffer

    ScopedAllocationCounter counter;

    for (int round = 0; round < 3; ++round)
    {

        for (int c = 0; c < 3; ++c)
        {
            pool.push (c, block.data(), 64);
            pool.push (c, block.data(), 300);
            pool.pushDouble (c, doubles.data(), 64);

            float* windows[10] {};
            for (auto& w : windows)
                w = pool.acquire (c);
            for (auto* w : windows)
                pool.release (c, w);
        }
    }

    EXPECT_EQ (counter.count(), 0u);
}
