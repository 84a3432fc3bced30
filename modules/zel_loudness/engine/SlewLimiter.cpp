#include "engine/SlewLimiter.h"

#include <algorithm>

namespace
{
// The share of the distance to cover; more than 1 is cut to the full distance by the caller.
float shareOfDistance (int elapsed, float time) noexcept
{
    if (elapsed <= 0)
        return 0.0f;

    if (! (time > 0.0f))
        return 1.0f;

    return static_cast<float> (elapsed) / time;
}
} // namespace

float SlewLimiter::step (float target, float current) const noexcept
{
    if (target > current)
    {
        const auto distance = target - current;
        return current + std::min (distance, shareOfDistance (elapsed, risingTime) * distance);
    }

    const auto distance = current - target;
    return current - std::min (distance, shareOfDistance (elapsed, fallingTime) * distance);
}
