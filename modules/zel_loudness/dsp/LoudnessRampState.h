#pragma once

// The glide state of the five values that the engine ramps per block (for the contour: SPL,
// weight, gain, true gain and a spare value): one increment per value and the dither state of
// the block offset. Values 0, 2, 3 and 4 are quantised before gliding in the quantising modes;
// value 1 (a weight, not a level) never is. Allocation-free, for the audio thread.

#include "dsp/DitherState.h"
#include "dsp/GlideSettings.h"

#include <array>
#include <cstdint>

struct LoudnessRampState
{
    using Values = std::array<float, 5>;

    // Moves current one call towards target. A non-finite first current value (as after
    // preparation) first takes all five targets. With quantisation active the targets are
    // quantised at step / 4 against the current values, with the block's offset drawn from shared
    // when given (so that several channels share one offset) or else from this record, seeded from
    // the channel. Returns the fifth current value.
    float step (Values& current, const Values& target, const GlideSettings& settings, std::intptr_t blockId,
                int channel, float ditherStep, DitherState* shared) noexcept;

    // Increments 0 and the dither state unseeded with no block.
    void reset() noexcept;

    Values increments {};
    DitherState dither;
};
