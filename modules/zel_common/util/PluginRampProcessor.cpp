/*
 * Mixes two signals sample by sample, at a held ratio or along a linear ramp, and stores the last
 * ratio for getCrossfadeRatio.
 */
#include "util/PluginRampProcessor.h"

#include <algorithm>

namespace
{
float limitRatio (float r) noexcept
{
    return r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
}

void mix (const float* source, const float* destination, float* output, int i, float r) noexcept
{
    output[i] = (1.0f - r) * source[i] + r * destination[i];
}
} // namespace

PluginRampProcessor::~PluginRampProcessor() = default;

void PluginRampProcessor::crossfade (const float* source, const float* destination, float* output, int numSamples,
                                     float ratio) noexcept
{
    const auto r = limitRatio (ratio);

    for (int i = 0; i < numSamples; ++i)
        mix (source, destination, output, i, r);

    crossfadeRatio = r;
}

void PluginRampProcessor::crossfade (const float* source, const float* destination, float* output, int numSamples,
                                     Step step) noexcept
{
    const auto s = step.perSample;
    const auto start = s < 0.0f ? 1.0f : 0.0f;
    // Step 0.25 over 4 samples gives target 1 and ratios 0.25, 0.5, 0.75, 1; step -0.5 gives
    // target 0 and ratios 0.5, 0, 0, 0.
    const auto target = limitRatio (static_cast<float> (numSamples) * s + start);
    const auto first = start + s;
    auto r = start;

    for (int i = 0; i < numSamples; ++i)
    {
        auto v = std::min (start, 1.0f);

        // Computed from the index rather than summed, so rounding errors do not build up. A zero
        // step takes neither branch and stays at 0, the source alone.
        if (s > 0.0f)
            v = std::min (static_cast<float> (i) * s + first, target);
        else if (s < 0.0f)
            v = std::max (static_cast<float> (i) * s + first, target);

        r = limitRatio (v);
        mix (source, destination, output, i, r);
    }

    crossfadeRatio = r;
}
