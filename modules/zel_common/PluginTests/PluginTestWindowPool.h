#pragma once

// The window pool's check: for every combination of interval, block size, window count and
// channel count, a stream whose block n holds the value n is pushed block by block and a window
// is taken after each block; afterwards every window must exist, be aligned to 32 bytes and hold
// exactly the newest interval samples of its moment (zeros before the stream's start), however
// many blocks followed. The first fault ends the check with a std::runtime_error that names the
// combination.
//
// The pool type is a parameter so that faulty stand-ins can show that each fault is caught.

#include "PluginTests/PluginTest.h"
#include "dsp/PluginWindowPool.h"

#include <cstdint>
#include <string>
#include <vector>

class PluginTestWindowPool
{
public:
    static void run() { check<PluginWindowPool>(); }

    template <typename Pool>
    static void check()
    {
        for (const int interval : { 128, 256 })
            for (const int blockSize : { 1, 2, 3, 7 })
                for (const int windowCount : { 5, 10, 16 })
                    for (const int channelCount : { 1, 2, 3 })
                        checkOne<Pool> (interval, blockSize, windowCount, channelCount);
    }

private:
    template <typename Pool>
    static void checkOne (int interval, int blockSize, int windowCount, int channelCount)
    {
        const auto context = "interval=" + std::to_string (interval) + ", blockSize=" + std::to_string (blockSize)
                             + ", windowCount=" + std::to_string (windowCount) + ", channelCount=" + std::to_string (channelCount);

        Pool pool (interval, blockSize, windowCount, channelCount);
        std::vector<float> input (static_cast<std::size_t> (blockSize), 0.0f);
        std::vector<float*> windows (static_cast<std::size_t> (windowCount * channelCount), nullptr);

        for (int n = 0; n < windowCount; ++n)
        {
            std::fill (input.begin(), input.end(), static_cast<float> (n));

            for (int c = 0; c < channelCount; ++c)
            {
                pool.push (c, input.data(), blockSize);
                windows[static_cast<std::size_t> (n * channelCount + c)] = pool.acquire (c);
            }
        }

        for (int n = 0; n < windowCount; ++n)
        {
            const auto end = (n + 1) * blockSize;
            const auto start = end - interval;

            for (int c = 0; c < channelCount; ++c)
            {
                auto* w = windows[static_cast<std::size_t> (n * channelCount + c)];
                PluginTest::check (w != nullptr, "expected window allocation: " + context);
                PluginTest::check (reinterpret_cast<std::uintptr_t> (w) % 32 == 0, "expected aligned window allocation: " + context);

                for (int i = start; i < end; ++i)
                {
                    const auto expected = i >= 0 ? static_cast<float> (i / blockSize) : 0.0f;

                    if (! (w[i - start] == expected))
                        PluginTest::check (false, "expected isolated window samples: " + context);
                }

                pool.release (c, w);
            }
        }
    }
};
