#pragma once

#include "dsp/LoudnessMeterSet.h"
#include "params/LoudnessParameterFunctions.h"

#include <limits>

// A meter set's last block value as the engine records it in its timeline: minus infinity for a
// per-channel type on a channel the set does not use (the LFE), so that no recorded statistic,
// the RMS and peak types included, takes that channel in. A linked type reads all channels
// together and stays as measured.
//
// In two parts, for a caller that reads many values of one set per block: source is where the set
// keeps the value (LoudnessMeterSet::getMeasurementSource), dropped whether the type is a
// per-channel one on an unused channel.
inline float recordedMeasurement (const float* source, bool dropped) noexcept
{
    return dropped || source == nullptr ? -std::numeric_limits<float>::infinity() : *source;
}

inline float recordedMeasurement (const LoudnessMeterSet& set, int channel, int type) noexcept
{
    return recordedMeasurement (set.getMeasurementSource (channel, type), isUnlinkedMeasurementType (type) && ! set.channelIsUsed (channel));
}
