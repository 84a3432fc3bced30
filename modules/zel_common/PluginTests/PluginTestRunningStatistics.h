#pragma once

// The running statistics against a direct computation: pseudo-random three-channel data go
// through a sliding maximum, a sliding minimum and a running sum for several window lengths, in
// two passes each (the second after a reset, so it must repeat the first), and every reported
// value must match the extremum or sum of the same window computed sample by sample. Shortening
// an extremum's window must drop what fell out of it, lengthening it again must bring nothing
// back. The first mismatch ends the check with a std::runtime_error.
//
// The types are parameters so that faulty stand-ins can show that each mismatch is caught.

#include "PluginTests/PluginTest.h"
#include "util/PluginRunningSum.h"
#include "util/SlidingMaximum.h"
#include "util/SlidingMinimum.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

class PluginTestRunningStatistics
{
public:
    static constexpr std::int64_t seed = 5915980;
    static constexpr int channels = 3;
    static constexpr int pushed = 4410;
    static constexpr std::uint64_t extremumCapacity = 16384;

    static void run() { check<SlidingMaximum, SlidingMinimum, PluginRunningSum>(); }

    template <typename Maximum, typename Minimum, typename Sum>
    static void check()
    {
        juce::Random random (seed);

        checkExtremum<Maximum> (random, [] (const Maximum& q, int c) { return q.getMaximum (c); },
                                [] (float a, float b) { return std::max (a, b); });
        checkExtremum<Minimum> (random, [] (const Minimum& q, int c) { return q.getMinimum (c); },
                                [] (float a, float b) { return std::min (a, b); });
        checkSum<Sum> (random);
    }

private:
    static constexpr std::array<std::uint64_t, 5> windowLengths { 2, 4, 7, 441, 882 };

    template <typename Value>
    using Data = std::array<std::vector<Value>, channels>;

    // One more value per channel than is pushed, so the generator advances as the data demand.
    template <typename Value, typename Draw>
    static Data<Value> draw (Draw&& next)
    {
        Data<Value> data;

        for (auto& channel : data)
        {
            channel.resize (pushed + 1);
            for (auto& v : channel)
                v = next();
        }

        return data;
    }

    static void expectThat (bool condition, const char* text)
    {
        if (! condition)
            PluginTest::check (false, text);
    }

    template <typename Value>
    static bool near (Value a, Value b, Value tolerance)
    {
        return a == b || std::abs (a - b) < tolerance;
    }

    // The extremum of samples first..last of a channel, inclusive.
    template <typename Pick>
    static float direct (const std::vector<float>& values, std::size_t first, std::size_t last, Pick pick)
    {
        auto best = values[first];
        for (auto i = first + 1; i <= last; ++i)
            best = pick (best, values[i]);
        return best;
    }

    template <typename Queue, typename Read, typename Pick>
    static void checkExtremum (juce::Random& random, Read read, Pick pick)
    {
        constexpr float tolerance = 1.0e-5f;
        Queue queue (channels, extremumCapacity);

        for (const auto window : windowLengths)
        {
            const auto data = draw<float> ([&] { return random.nextFloat(); });

            for (int pass = 0; pass < 2; ++pass)
            {
                queue.setWindowLength (window);
                queue.reset();

                for (std::size_t k = 0; k < pushed; ++k)
                {
                    const auto first = k + 1 >= window ? k + 1 - window : 0;

                    for (int c = 0; c < channels; ++c)
                    {
                        const auto& values = data[static_cast<std::size_t> (c)];
                        queue.push (c, values[k]);
                        expectThat (queue.getLatest (c) == values[k], "expected running extremum to retain its latest sample");
                        expectThat (near (read (queue, c), direct (values, first, k, pick), tolerance),
                                    "expected running extremum to match direct calculation");
                    }
                }
            }

            const auto half = window / 2;
            queue.setWindowLength (half);
            std::array<float, channels> recorded {};

            for (int c = 0; c < channels; ++c)
            {
                const auto& values = data[static_cast<std::size_t> (c)];
                expectThat (near (read (queue, c), direct (values, pushed - half, pushed - 1, pick), tolerance),
                            "expected shrinking a running extremum to expire old samples");
                recorded[static_cast<std::size_t> (c)] = read (queue, c);
            }

            queue.setWindowLength (window);

            for (int c = 0; c < channels; ++c)
                expectThat (near (read (queue, c), recorded[static_cast<std::size_t> (c)], tolerance),
                            "expected growing a running extremum to preserve retained samples");
        }
    }

    template <typename Sum>
    static void checkSum (juce::Random& random)
    {
        constexpr double tolerance = 1.0e-5;

        for (const auto window : windowLengths)
        {
            Sum sum;
            sum.reset (window, channels);
            const auto data = draw<double> ([&] { return random.nextDouble(); });

            for (int pass = 0; pass < 2; ++pass)
            {
                for (std::size_t k = 0; k < pushed; ++k)
                {
                    const auto first = k + 1 >= window ? k + 1 - window : 0;

                    for (int c = 0; c < channels; ++c)
                    {
                        const auto& values = data[static_cast<std::size_t> (c)];
                        sum.push (c, values[k]);

                        auto expected = 0.0;
                        for (auto i = first; i <= k; ++i)
                            expected += values[i];

                        expectThat (near (sum.getSum (c), expected, tolerance), "expected running sum to match direct calculation");
                    }
                }

                // The next pass starts from empty sums under the same window.
                sum.restartWindow (0);
            }
        }
    }
};
