#pragma once

// Moves a channel's gain (in dB) from its current value towards a target over one block and
// writes the gained samples. Falling means the target lies below the current gain.
//
// Slopes are in dB per sample. The maximum slope bounds the slope from above: +inf leaves it
// free, a negative value forces a fall of at least -maxSlope per sample. Input and output may
// be the same buffer. Nothing here allocates or locks.

#include "engine/GainBallisticsSettings.h"
#include "engine/GainBallisticsState.h"
#include "engine/GainRampMemo.h"

// Returns the slope used. The current gain is left at the gain of the last sample; the target
// may be lowered by the slope bound. A slope that is not finite (a zero time) moves the gain to
// the target at once. A memo lets the ramp reuse the factors of the same ramp converted last.
float applyGainCurve (GainBallisticsState& state,
                      const float* input,
                      float* output,
                      int count,
                      float& currentGain,
                      float& targetGain,
                      float maxSlope,
                      double now,
                      const GainBallisticsSettings& settings,
                      GainRampMemo* memo = nullptr) noexcept;

// The same for double samples: every decision (slope, holds, rates, the slope bound, the
// shortcut to a constant gain) is taken in single precision exactly as above, while the gains
// that reach the samples are formed and applied in double precision.
float applyGainCurve (GainBallisticsState& state,
                      const double* input,
                      double* output,
                      int count,
                      float& currentGain,
                      float& targetGain,
                      float maxSlope,
                      double now,
                      const GainBallisticsSettings& settings) noexcept;

// Sample i gets the gain currentGain + (i + 1) * slope, not beyond targetGain; a gain whose
// linear factor is not finite writes 0. The current gain is left at the gain of the last sample.
// The double form forms each gain in double precision from the single-precision values. With a
// memo the single-precision form applies the factors the memo holds for the same ramp, and
// otherwise leaves its own there (where they fit).
void applyGainRampDb (const float* input, float* output, int count, float& currentGain, float targetGain, float slope,
                      GainRampMemo* memo = nullptr) noexcept;
void applyGainRampDb (const double* input, double* output, int count, float& currentGain, float targetGain,
                      float slope) noexcept;
