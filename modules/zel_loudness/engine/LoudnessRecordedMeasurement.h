#pragma once

#include "dsp/LoudnessMeterSet.h"
#include "params/LoudnessParameterFunctions.h"

#include <limits>

// A meter set's last block value as the engine records it in its timeline: minus infinity for a
// per-channel type on a channel the set does not use (the LFE), so that no recorded statistic,
// the RMS and peak types included, takes that channel in. A linked type reads all channels
// together and stays as measured.
inline float recordedMeasurement (const LoudnessMeterSet& set, int channel, int type) noexcept
{
    if (isUnlinkedMeasurementType (type) && ! set.channelIsUsed (channel))
        return -std::numeric_limits<float>::infinity();

    return set.getMeasurement (channel, type);
}
