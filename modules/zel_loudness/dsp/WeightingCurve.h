#pragma once

// The frequency-weighting curves that a loudness measurement can apply before squaring. The
// underlying type is fixed so that stored ints map directly; only 0 to 4 name a curve. The display
// names ("K-weighting", ...) are weightingCurveName (int), shared with the parameter choice list.

#include "params/PluginParameterChoices.h" // weightingCurveName

enum WeightingCurve : int
{
    WEIGHTING_CURVE_K = 0,
    WEIGHTING_CURVE_ECMA418 = 1,
    WEIGHTING_CURVE_ITU468 = 2,
    WEIGHTING_CURVE_A = 3,
    WEIGHTING_CURVE_C = 4,
    WEIGHTING_CURVE_COUNT = 5,
};

// The stable text identifier written to analysis records ("k-weighting", "ecma-418", "itu-468",
// "a-weighting", "c-weighting"); an empty text for any other value.
const char* weightingCurveId (int curve) noexcept;
