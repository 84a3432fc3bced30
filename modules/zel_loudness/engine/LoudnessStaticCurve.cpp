// The engine's static level curve and its knee: what the transfer-function view and the
// threshold overlay show of the block target and the gain law.

#include "engine/Loudness.h"

#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessGainStage.h"
#include "engine/LoudnessSoftLimitCurve.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <cmath>

float Loudness::kneeWidth() const
{
    const auto knee = getFloat (PLUGIN_PARAM_FLOAT_KNEE);

    if (getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE) != LoudnessGainStage::sourceToTarget)
        return knee;

    const auto peak = isPeakMeasurementType (getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    const auto sourceMax = getFloat (peak ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS);
    const auto sourceMin = getFloat (peak ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS);
    return std::min (knee, (sourceMax - sourceMin) / 2.0f);
}

float Loudness::compressLoudness (float level, float levelForBypass, float* out, float offset)
{
    const auto settings = blockTargetSettings();
    const auto type = settings.ranges.loudnessType;
    // The visualisation draws the curve while a preparation may resize the rows.
    const auto ranges = [this, &settings, type]
    {
        const std::lock_guard<std::mutex> rowsLock (rangeRowsMutex);
        return LoudnessBlockTarget::Ranges::read (*this, settings.ranges, type, -1);
    }();
    const LoudnessTargetLevel mapping (distribution, settings.mapping);

    // A steady level's place in the analysed source distribution: the share of analysed blocks
    // below it, the results being normalised over the source range (evenly without results).
    const auto sourceWidth = ranges.sourceMax - ranges.sourceMin;
    const auto normalised = sourceWidth > LoudnessTargetLevel::flatWidth ? (level - ranges.sourceMin) / sourceWidth : 0.5f;
    const auto position = std::isfinite (normalised) ? results.fractionBelow (type, type, normalised)
                                                     : (level > ranges.sourceMax ? 1.0f : 0.0f);

    auto target = LoudnessBlockTarget::applyRangeRules (level, mapping.targetLevelFor (level, position), offset,
                                                        settings.lowLevelType, ranges);

    // Below the source range Hold, Bypass and Gate keep the pass level rather than the judged one.
    if (level < ranges.sourceMin && settings.lowLevelType != LoudnessBlockTarget::lowLevelMakeup)
        target = LoudnessBlockTarget::applyLowLevelRule (levelForBypass, target, offset, settings.lowLevelType, ranges);

    LoudnessGainStage::Settings law;
    law.dynamicsType = getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE);
    law.maxRangePositive = getFloat (PLUGIN_PARAM_FLOAT_MAX_RANGE_POSITIVE);
    law.maxRangeNegative = getFloat (PLUGIN_PARAM_FLOAT_MAX_RANGE_NEGATIVE);

    // As the block target: soft limiting aims at its own curve.
    if (law.dynamicsType == LoudnessGainStage::softLimiting)
        target = LoudnessSoftLimitCurve::read (*this).levelFor (level);

    const auto judged = level < ranges.sourceMin && settings.lowLevelType != LoudnessBlockTarget::lowLevelMakeup
                            ? levelForBypass
                            : level;
    const auto gain = LoudnessGainStage::gainBeforeCompensation (law, false, false, judged, target);

    if (out != nullptr)
        *out = gain;

    return judged + gain;
}
