#include "engine/GainGateState.h"

#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int modeSwitch = 1;
constexpr int modeSoft = 2;

// Whole samples, rounded up; a negative or NaN duration counts as 0.
float millisecondsToSamples (float ms, float sampleRate) noexcept
{
    const auto samples = std::ceil (ms / 1000.0f * sampleRate);
    return samples > 0.0f ? samples : 0.0f;
}
} // namespace

void GainGateState::applyReleaseTime (const PluginParams& params, float& time, float level, float threshold)
{
    applyTime (params, time, false, false, level, threshold);
}

float GainGateState::applyAttackTime (const PluginParams& params, float& time, float level, float threshold)
{
    return applyTime (params, time, true, true, level, threshold);
}

float GainGateState::applyTime (const PluginParams& params, float& time, bool attackSide, bool advance, float level, float threshold)
{
    const auto sampleRate = params.getSampleRate();
    const auto gateTime = millisecondsToSamples (params.getFloat (attackSide ? PLUGIN_PARAM_FLOAT_GATE_ATTACK_MS
                                                                             : PLUGIN_PARAM_FLOAT_GATE_RELEASE_MS),
                                                 sampleRate);
    const auto hold = millisecondsToSamples (params.getFloat (attackSide ? PLUGIN_PARAM_FLOAT_GATE_ATTACK_HOLD_MS
                                                                         : PLUGIN_PARAM_FLOAT_GATE_RELEASE_HOLD_MS),
                                             sampleRate);
    const auto mode = params.getInt (attackSide ? PLUGIN_PARAM_INT_GATE_ATTACK_MODE : PLUGIN_PARAM_INT_GATE_RELEASE_MODE);

    // A crossing during an unfinished hold continues from the mirrored point. A NaN level
    // crosses nothing and keeps the gate as it was.
    if ((level >= threshold && ! open) || (level < threshold && open))
    {
        open = ! open;
        counter = hold - std::min (counter, hold);
    }

    const auto fraction = hold > 0.0f ? counter / hold : 1.0f;
    const auto holding = fraction < 1.0f;

    if (open)
    {
        if (holding && mode == modeSwitch)
            time = gateTime;
        else if (holding && mode == modeSoft)
            time = fraction * time + (1.0f - fraction) * gateTime;
    }
    else
    {
        if (holding && mode == modeSoft)
            time = (1.0f - fraction) * time + fraction * gateTime;
        else if (! holding && (mode == modeSwitch || mode == modeSoft))
            time = gateTime;
    }

    if (advance)
        counter += static_cast<float> (params.getBlockSizeSamples());

    return counter;
}
