/*
 * Turns the cached range rows of the current loudness type into four matching values (minimum,
 * maximum, centre and width) and writes them to the parameters. Reading only fills a value object,
 * and publishing needs nothing but that object and the store, so the two steps can run at
 * different times.
 */
#include "engine/LoudnessDistributionSettings.h"

#include "engine/LoudnessOptimizationState.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

LoudnessDistributionSettings LoudnessDistributionSettings::read (const LoudnessOptimizationState& state,
                                                                 const PluginParams& store) noexcept
{
    LoudnessDistributionSettings settings;

    if (! state.hasRangeCaches())
        return settings;

    settings.hasRows = true;
    const auto type = store.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    const auto& ranges = state.getDistributionRanges();
    const auto& centres = state.getDistributionCentres();

    switch (store.getInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE))
    {
        case 0:
            // The rows hold the two ends here: -24 and -14 give a centre of -19 and a width of 10.
            settings.minimum = ranges.minOf (type);
            settings.maximum = ranges.maxOf (type);
            settings.loudness = (settings.minimum + settings.maximum) * 0.5f;
            settings.range = settings.maximum - settings.minimum;
            break;

        case 1:
            // These rows hold a centre in the minimum slot and a width in the maximum slot, so the
            // ends are derived: -19 and 10 give -24 and -14.
            settings.loudness = centres.minOf (type);
            settings.range = centres.maxOf (type);
            settings.minimum = settings.loudness - 0.5f * settings.range;
            settings.maximum = settings.loudness + 0.5f * settings.range;
            break;

        default:
            break;
    }

    return settings;
}

void LoudnessDistributionSettings::publish (PluginParams& store) const
{
    if (store.getBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK))
        store.setFloatCompared (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, nullptr,
                                store.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD));

    // The threshold link above does not depend on the rows, so it has to stay ahead of this
    // return.
    if (! hasRows)
        return;

    store.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, true, nullptr, minimum);
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, true, nullptr, maximum);
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, true, nullptr, loudness);
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, true, nullptr, range);
}
