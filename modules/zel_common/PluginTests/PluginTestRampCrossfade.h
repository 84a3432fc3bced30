#pragma once

// The ramp processor's crossfade: with a source of 0 and a destination of 1 every output sample
// is the ratio used for it, so constant ratios must give exactly that ratio everywhere and ramps
// must follow their step sample by sample from one step past their start to their target, where
// they stay. The first fault ends the check with a std::runtime_error.
//
// The ramp type is a parameter so that faulty stand-ins can show that each fault is caught.

#include "PluginTests/PluginTest.h"
#include "util/PluginRampProcessor.h"

#include <algorithm>
#include <cmath>
#include <vector>

class PluginTestRampCrossfade
{
public:
    static void run() { check<PluginRampProcessor>(); }

    template <typename Ramp>
    static void check()
    {
        for (const int n : { 44, 32, 16384 })
            checkBlock<Ramp> (n);
    }

private:
    static void expectThat (bool condition, const char* text)
    {
        if (! condition)
            PluginTest::check (false, text);
    }

    static float limit (float r)
    {
        return r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
    }

    static bool near (float a, float b)
    {
        return a == b || std::abs (a - b) < 1.0e-6f;
    }

    template <typename Ramp>
    static void checkBlock (int n)
    {
        const std::vector<float> source (static_cast<std::size_t> (n), 0.0f);
        const std::vector<float> destination (static_cast<std::size_t> (n), 1.0f);
        std::vector<float> output (static_cast<std::size_t> (n), 0.0f);
        Ramp ramp;

        for (const float c : { 0.0f, 0.5f, 1.0f })
        {
            ramp.crossfade (source.data(), destination.data(), output.data(), n, c);
            expectThat (ramp.getCrossfadeRatio() == c, "expected constant crossfade ratio");

            for (const auto sample : output)
                expectThat (sample == c, "expected constant crossfade samples");
        }

        const float d = 1.0f / static_cast<float> (n);

        for (const float s : { d, d + d, 0.5f * d, -d, -(d + d) })
        {
            const float start = s >= 0.0f ? 0.0f : 1.0f;
            const float target = limit (static_cast<float> (n) * s + start);

            ramp.crossfade (source.data(), destination.data(), output.data(), n, PluginRampProcessor::Step { s });
            expectThat (near (ramp.getCrossfadeRatio(), target), "expected crossfade to reach its target ratio");

            for (int j = 1; j <= n; ++j)
            {
                auto expected = static_cast<float> (j) * s + start;
                expected = s > 0.0f ? std::min (expected, target) : std::max (expected, target);
                expectThat (near (output[static_cast<std::size_t> (j - 1)], limit (expected)),
                            "expected crossfade samples to follow the requested ramp");
            }
        }
    }
};
