#pragma once

// Moves a channel's gain (in dB) from its current value towards a target over one block and
// writes the gained samples. Falling means the target lies below the current gain.
//
// Slopes are in dB per sample. The maximum slope bounds the slope from above: +inf leaves it
// free, a negative value forces a fall of at least -maxSlope per sample. Input and output may
// be the same buffer. Nothing here allocates or locks.

#include "engine/GainBallisticsSettings.h"
#include "engine/GainBallisticsState.h"

// Returns the slope used. The current gain is left at the gain of the last sample; the target
// may be lowered by the slope bound. A slope that is not finite (a zero time) moves the gain to
// the target at once.
float applyGainCurve (GainBallisticsState& state,
                      const float* input,
                      float* output,
                      int count,
                      float& currentGain,
                      float& targetGain,
                      float maxSlope,
                      double now,
                      const GainBallisticsSettings& settings) noexcept;

// Sample i gets the gain currentGain + (i + 1) * slope, not beyond targetGain; a gain whose
// linear factor is not finite writes 0. The current gain is left at the gain of the last sample.
void applyGainRampDb (const float* input, float* output, int count, float& currentGain, float targetGain, float slope) noexcept;
