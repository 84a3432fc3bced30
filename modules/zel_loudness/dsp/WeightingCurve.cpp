#include "dsp/WeightingCurve.h"

const char* weightingCurveId (int curve) noexcept
{
    static constexpr const char* ids[WEIGHTING_CURVE_COUNT] = { "k-weighting", "ecma-418", "itu-468",
                                                                "a-weighting", "c-weighting" };
    return curve >= 0 && curve < WEIGHTING_CURVE_COUNT ? ids[curve] : "";
}
