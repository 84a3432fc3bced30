/*
 * Stores the smoothing coefficient, turning NaN and infinities into 0 because std::clamp would let
 * NaN through.
 */
#include "engine/LoudnessGainStageReadings.h"

#include <algorithm>
#include <cmath>

void LoudnessGainStageReadings::setGainChangeSmoothing (float coefficient) noexcept
{
    gainChangeSmoothing.store (std::isfinite (coefficient) ? std::clamp (coefficient, 0.0f, 1.0f) : 0.0f,
                               std::memory_order_relaxed);
}
