#pragma once

// The dynamics of one channel that survive from block to block: its current gain and whether
// it has one yet, the ballistics record the gain curve times its holds from, the levels of the
// current block per measurement type, which half of the vibe-check swing it is in, the state of
// the gain-change dither and the level gate.
//
// A fresh record is not ready and sits at 0 dB; the dither generator is unseeded (state 0).

#include "dsp/DitherState.h"
#include "dsp/MeasurementType.h"
#include "engine/GainBallisticsState.h"
#include "engine/GainGateState.h"

#include <array>
#include <limits>

struct LoudnessChannelState
{
    static constexpr float noLevel = -std::numeric_limits<float>::infinity();

    // Set while the delay line fills and after a discontinuity; cleared once a gain is set.
    bool notReady = true;
    float gainDb = 0.0f;
    // The gain the channel's last output sample got: gainDb until a jump moves that; not a
    // number before the first gained block.
    float outputGainDb = std::numeric_limits<float>::quiet_NaN();
    GainBallisticsState ballistics;

    // The level of the block being output plus the gain chosen for it, before compensation.
    float expectedOutputDb = noLevel;

    // The detector level of each type for the current block, and the level its target came from.
    std::array<float, LOUDNESS_TYPE_COUNT> levelByType = filledWith (noLevel);
    std::array<float, LOUDNESS_TYPE_COUNT> sourceLevelByType = filledWith (noLevel);

    bool vibeDown = false;

    // The gain-change dither: the offset of the output block it was drawn for (the block's
    // outputBlockCount is its id) and the xorshift state.
    DitherState dither;

    GainGateState gate;

private:
    static constexpr std::array<float, LOUDNESS_TYPE_COUNT> filledWith (float value) noexcept
    {
        std::array<float, LOUDNESS_TYPE_COUNT> values {};
        for (auto& v : values)
            v = value;
        return values;
    }
};
