#include "engine/LoudnessSoftLimitCurve.h"

#include "engine/Loudness.h"
#include "engine/LoudnessKneeCurve.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <cmath>

LoudnessSoftLimitCurve LoudnessSoftLimitCurve::read (const Loudness& engine)
{
    const auto peak = isPeakMeasurementType (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    return { engine.getFloat (peak ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS),
             engine.kneeWidth() };
}

float LoudnessSoftLimitCurve::levelFor (float level) const noexcept
{
    if (! std::isfinite (level) || ! std::isfinite (threshold))
        return level;

    // A negative or unknown width is no knee.
    const auto half = knee > 0.0f ? 0.5f * knee : 0.0f;
    const auto low = threshold - half;
    const auto high = threshold + half;

    if (level <= low)
        return level;

    if (level >= high)
        return threshold;

    return blendKneeCurve (low, high, low, threshold, threshold, level);
}
