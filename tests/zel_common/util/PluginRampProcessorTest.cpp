#include "util/PluginRampProcessor.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// With a source of 0 and a destination of 1 every output sample is the ratio it used.
struct Buffers
{
    explicit Buffers (int n) : source (static_cast<std::size_t> (n), 0.0f), destination (static_cast<std::size_t> (n), 1.0f),
                               output (static_cast<std::size_t> (n), -1.0f)
    {
    }

    std::vector<float> source, destination, output;
};
} // namespace

TEST (PluginRampProcessorTest, AConstantRatioIsLimitedToZeroToOne)
{
    const struct
    {
        float ratio, used;
    } cases[] = { { 0.0f, 0.0f }, { 0.25f, 0.25f }, { 1.0f, 1.0f }, { -0.5f, 0.0f }, { 3.0f, 1.0f } };

    for (const auto& c : cases)
    {
        PluginRampProcessor ramp;
        Buffers b (5);
        ramp.crossfade (b.source.data(), b.destination.data(), b.output.data(), 5, c.ratio);

        EXPECT_EQ (ramp.getCrossfadeRatio(), c.used) << c.ratio;
        EXPECT_EQ (b.output, std::vector<float> (5, c.used)) << c.ratio;
    }
}

TEST (PluginRampProcessorTest, TheMixWeighsSourceAndDestination)
{
    PluginRampProcessor ramp;
    const float source[] = { 2.0f, -4.0f };
    const float destination[] = { 6.0f, 4.0f };
    float output[2] {};

    ramp.crossfade (source, destination, output, 2, 0.25f);
    EXPECT_FLOAT_EQ (output[0], 3.0f);
    EXPECT_FLOAT_EQ (output[1], -2.0f);
}

TEST (PluginRampProcessorTest, RampsStartOneStepInAndStopAtTheirTarget)
{
    // Over 8 samples; a rising ramp starts at 0, a falling one at 1.
    const struct
    {
        const char* name;
        float step;
        std::vector<float> expected;
        float last;
    } cases[] = {
        { "full rise", 0.125f, { 0.125f, 0.25f, 0.375f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f }, 1.0f },
        { "double rise stops at 1", 0.25f, { 0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 1 }, 1.0f },
        { "half rise stops at 0.5", 0.0625f, { 0.0625f, 0.125f, 0.1875f, 0.25f, 0.3125f, 0.375f, 0.4375f, 0.5f }, 0.5f },
        { "full fall", -0.125f, { 0.875f, 0.75f, 0.625f, 0.5f, 0.375f, 0.25f, 0.125f, 0.0f }, 0.0f },
        { "double fall stops at 0", -0.25f, { 0.75f, 0.5f, 0.25f, 0, 0, 0, 0, 0 }, 0.0f },
        { "no step holds 0", 0.0f, std::vector<float> (8, 0.0f), 0.0f },
        { "a step beyond the range is limited", 3.0f, std::vector<float> (8, 1.0f), 1.0f },
    };

    for (const auto& c : cases)
    {
        PluginRampProcessor ramp;
        Buffers b (8);
        ramp.crossfade (b.source.data(), b.destination.data(), b.output.data(), 8, PluginRampProcessor::Step { c.step });

        EXPECT_EQ (b.output, c.expected) << c.name;
        EXPECT_EQ (ramp.getCrossfadeRatio(), c.last) << c.name;
    }
}

TEST (PluginRampProcessorTest, AnEmptyRampLeavesItsStartingRatio)
{
    PluginRampProcessor ramp;
    float none = 7.0f;

    ramp.crossfade (&none, &none, &none, 0, PluginRampProcessor::Step { -0.5f });
    EXPECT_EQ (ramp.getCrossfadeRatio(), 1.0f);
    ramp.crossfade (&none, &none, &none, 0, PluginRampProcessor::Step { 0.5f });
    EXPECT_EQ (ramp.getCrossfadeRatio(), 0.0f);
    EXPECT_EQ (none, 7.0f);
}

TEST (PluginRampProcessorTest, CrossfadesAllocateNothing)
{
    PluginRampProcessor ramp;
    Buffers b (512);
    ScopedAllocationCounter counter;

    ramp.crossfade (b.source.data(), b.destination.data(), b.output.data(), 512, 0.5f);
    ramp.crossfade (b.source.data(), b.destination.data(), b.output.data(), 512, PluginRampProcessor::Step { 1.0f / 512 });
    EXPECT_EQ (counter.count(), 0u);
}
