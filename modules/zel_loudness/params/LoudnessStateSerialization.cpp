#include "params/LoudnessStateSerialization.h"

#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParameterSupport.h"

bool LoudnessStateSerialization::storesFloat (int index)
{
    if (index < 0 || index >= PLUGIN_PARAM_FLOAT_COUNT)
        return false;

    return PluginParameterSupport::isFloatSupported (index) || index == PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS
           || index == PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS || index == PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS
           || index == PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS;
}

bool LoudnessStateSerialization::storesInt (int index)
{
    return PluginParameterSupport::isIntSupported (index);
}

bool LoudnessStateSerialization::storesBool (int index)
{
    return PluginParameterSupport::isBoolSupported (index);
}

bool LoudnessStateSerialization::floatRange (int index, float& min, float& max)
{
    if (index < 0 || index >= PLUGIN_PARAM_FLOAT_COUNT)
        return false;

    switch (index)
    {
        case PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS:
        case PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS:
            min = -70.0f;
            max = 0.0f;
            return true;
        case PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS:
        case PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS:
            min = -70.0f;
            max = 6.0f;
            return true;
        // The engine publishes these from its measurements, beyond their host ranges where the
        // measured range is wider; an archive keeps them as published.
        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN:
        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX:
        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS:
        case PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE:
            return false;
        default:
            break;
    }

    const auto& info = floatParameterInfo (index);
    if (info.host == HostExposure::none)
        return false;

    min = info.hostMin;
    max = info.hostMax;
    return true;
}

bool LoudnessStateSerialization::intRange (int index, int& min, int& max)
{
    if (index < 0 || index >= PLUGIN_PARAM_INT_COUNT)
        return false;

    const auto& info = intParameterInfo (index);
    if (info.host == HostExposure::none)
        return false;

    min = info.hostMin;
    max = info.hostMax;
    return true;
}
