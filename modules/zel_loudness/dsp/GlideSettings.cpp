#include "dsp/GlideSettings.h"

#include <algorithm>
#include <cmath>

float glideStep (float& increment, const GlideSettings& settings, float current, float target) noexcept
{
    const auto diff = target - current;

    if (diff == 0.0f || std::abs (diff) < 0.001f)
    {
        increment = 0.0f;
        return target;
    }

    const auto rising = diff > 0.0f;
    const auto steps = rising ? settings.riseSteps : settings.fallSteps;

    if (steps < 1 || settings.stepsPerCall < 1)
    {
        increment = 0.0f;
        return target;
    }

    auto inc = diff / static_cast<float> (steps);

    // Constant-rate modes: a stored increment that moves faster in this direction wins.
    if (settings.glideMode == 2 || settings.glideMode == 3)
        inc = rising ? std::max (increment, inc) : std::min (increment, inc);

    const auto value = current + static_cast<float> (settings.stepsPerCall) * inc;
    increment = inc;
    return rising ? std::min (value, target) : std::max (value, target);
}

bool isQuantisationActive (int glideMode, float step) noexcept
{
    return step > 0.0f && glideMode != 1 && glideMode != 3;
}

bool sameFiveValues (const float* a, const float* b) noexcept
{
    for (int i = 0; i < 5; ++i)
        if (a[i] != b[i] && ! (std::abs (a[i] - b[i]) < 0.001f))
            return false;

    return true;
}

float safeLog2 (float x) noexcept
{
    return std::log2 (std::max (x, 1.0e-6f));
}

float exp2Of (float x) noexcept
{
    return std::exp2 (x);
}
