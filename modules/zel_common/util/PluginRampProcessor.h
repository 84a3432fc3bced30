#pragma once

// The common base of the ramp processors that processing streams carry. Its virtual destructor
// lets a ramp processor be owned and released through this base.
//
// It also mixes two signals: crossfade writes (1 - r) * source + r * destination per sample,
// with r either constant or moving by a fixed step per sample, and keeps the ratio it ended on.
// Ratios are limited to 0 to 1. Real-time safe: nothing allocates, locks or throws.

class PluginRampProcessor
{
public:
    // The ratio change per sample of a ramped crossfade. A rising ramp (step >= 0) starts at 0,
    // a falling one at 1; either stops at its target, start + numSamples * step, limited to 0..1.
    struct Step
    {
        float perSample;
    };

    virtual ~PluginRampProcessor();

    // A constant ratio for the whole block.
    void crossfade (const float* source, const float* destination, float* output, int numSamples, float ratio) noexcept;

    // A ramp of that step over the block. The first sample already carries one step.
    void crossfade (const float* source, const float* destination, float* output, int numSamples, Step step) noexcept;

    // The ratio of the last sample written, or the ramp's start after an empty block.
    float getCrossfadeRatio() const noexcept { return crossfadeRatio; }

private:
    float crossfadeRatio = 0.0f;
};
