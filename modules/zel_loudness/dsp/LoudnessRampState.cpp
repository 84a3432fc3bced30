#include "dsp/LoudnessRampState.h"

#include <cmath>

float LoudnessRampState::step (Values& current, const Values& target, const GlideSettings& settings,
                               std::intptr_t blockId, int channel, float ditherStep, DitherState* shared) noexcept
{
    if (! std::isfinite (current[0]))
        current = target;

    auto goal = target;
    const auto q = ditherStep * 0.25f;

    if (isQuantisationActive (settings.glideMode, ditherStep) && q > 0.0f)
    {
        auto& state = shared != nullptr ? *shared : dither;
        drawDitherOffset (state, blockId, channelDitherSeed (channel), q);

        for (const auto i : { 0, 2, 3, 4 })
            goal[static_cast<std::size_t> (i)] = quantiseTowards (current[static_cast<std::size_t> (i)],
                                                                  target[static_cast<std::size_t> (i)], q, state.offset);
    }

    for (std::size_t i = 0; i < current.size(); ++i)
        current[i] = glideStep (increments[i], settings, current[i], goal[i]);

    return current[4];
}

void LoudnessRampState::reset() noexcept
{
    increments = {};
    dither = DitherState {};
}
