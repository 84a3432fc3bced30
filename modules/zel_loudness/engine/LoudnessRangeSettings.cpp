/*
 * Copies the range parameters from the store into a plain struct, so that code working from it
 * sees the same values throughout, even if a parameter changes meanwhile.
 */
#include "engine/LoudnessRangeSettings.h"

#include "params/PluginParams.h"

// Nothing is checked or clamped: a type outside the known values passes through as stored. A field
// added to the struct needs its own line here, or it silently keeps its initial value.
LoudnessRangeSettings LoudnessRangeSettings::read (const PluginParams& store, int sourceChannels, bool rangesUpdatable)
{
    LoudnessRangeSettings s;
    s.loudnessType = store.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    s.distributionRangeType = store.getInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE);
    s.distributionType = store.getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE);
    s.analyzeAll = store.getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL);
    s.targetMinLUFS = store.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS);
    s.targetMaxLUFS = store.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS);
    s.targetMinDBFS = store.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS);
    s.targetMaxDBFS = store.getFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS);
    s.distributionMin = store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN);
    s.distributionMax = store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX);
    s.distributionLoudness = store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS);
    s.distributionRange = store.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE);
    s.sourceChannels = sourceChannels;
    s.rangesUpdatable = rangesUpdatable;
    return s;
}
