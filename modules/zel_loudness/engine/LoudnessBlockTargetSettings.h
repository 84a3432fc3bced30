#pragma once

// What the engine's block targets read of the parameters, the optimisation state and the ranges
// for any type and channel (Loudness::BlockTargetSettings), read once per host call: the gain
// stage asks for the targets of every type and channel of every block of a call, and nothing the
// call does moves them.

#include "dsp/MeasurementType.h"
#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessRangeSettings.h"
#include "engine/LoudnessSoftLimitCurve.h"
#include "engine/LoudnessTargetLevel.h"

#include <array>

struct LoudnessBlockTargetSettings
{
    LoudnessRangeSettings ranges;
    LoudnessTargetLevel::Settings mapping;
    int lookaheadMode = 0;
    int lookaheadBlocks = 0;
    int lowLevelType = 0;
    bool optimized = false;
    bool softLimiting = false;
    LoudnessSoftLimitCurve softCurve;

    // The ranges of a type's first channels, as LoudnessBlockTarget::Ranges::read gives them
    // with these settings; channels from rangeRows on (and every channel before cacheRanges)
    // are read when asked for.
    static constexpr int cachedRangeRows = 8;
    std::array<std::array<LoudnessBlockTarget::Ranges, cachedRangeRows>, LOUDNESS_TYPE_COUNT> rowRanges {};
    int rangeRows = 0;
};
