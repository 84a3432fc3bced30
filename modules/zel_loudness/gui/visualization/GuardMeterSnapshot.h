#pragma once

// What the guard meter draws: the rolling percentile of the programme now and at the previous
// update, its recent history (oldest first, 0..100, a non-finite value for a gap), the bead, the
// two thresholds with their enabled and engaged flags. A producer fills one and posts it to the
// meter from any thread.

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <vector>

struct GuardMeterSnapshot
{
    std::uint32_t stamp = 0;
    float previousPercentile = 0.0f;
    float currentPercentile = 0.0f;
    bool tailEngaged = false;
    bool transientEngaged = false;
    bool spareFlag = false;
    float beadPercentile = 0.0f;
    bool beadVisible = false;
    boost::circular_buffer<float> history;
    int tag = -1;
    bool valid = false;
    bool tailEnabled = false;
    bool transientEnabled = false;
    bool guardActing = false;
    float tailThreshold = 0.0f;
    float transientThreshold = 100.0f;

    // Equal for drawing: the same flags, percentiles and thresholds within 0.001, a visible bead
    // within 0.25 of a percentile. The history is compared through the ribbon it draws.
    bool drawsLike (const GuardMeterSnapshot& other) const noexcept;
};

// One row of the ribbon image: how bright the history's trace is there, and whether it passes.
struct GuardMeterColumn
{
    float intensity = 0.0f;
    bool set = false;

    bool operator== (const GuardMeterColumn& other) const noexcept { return set == other.set && intensity == other.intensity; }
};

// Equal within 0.02 of intensity per row, with the same rows set.
bool ribbonsMatch (const std::vector<GuardMeterColumn>& a, const std::vector<GuardMeterColumn>& b) noexcept;
