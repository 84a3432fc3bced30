#pragma once

// The distribution range of the current loudness type as the four distribution parameters give
// it, read from an optimisation state's range caches apart from being published: a reader that
// must hold the lock under which the range rows are resized (the default stream's mutex) reads
// under it and tells the parameter listeners after releasing it.

#include <limits>

class LoudnessOptimizationState;
class PluginParams;

struct LoudnessDistributionSettings
{
    // Without range rows nothing is read and publish applies only the threshold link.
    bool hasRows = false;
    float minimum = -std::numeric_limits<float>::infinity();
    float maximum = std::numeric_limits<float>::infinity();
    float loudness = 0.0f;
    float range = 0.0f;

    // The range of store's loudness type in the representation distributionRangeType selects.
    static LoudnessDistributionSettings read (const LoudnessOptimizationState& state, const PluginParams& store) noexcept;

    // First, when the threshold link is on, the limiter ceiling follows the threshold; then the
    // four distribution parameters (listeners hear only of changed values).
    void publish (PluginParams& store) const;
};
