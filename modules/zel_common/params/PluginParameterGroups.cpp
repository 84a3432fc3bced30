#include "params/PluginParameterGroups.h"

#include "params/PluginParameterIndex.h"

bool isThresholdParameter (int floatIndex) noexcept
{
    switch (floatIndex)
    {
        case PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS:
        case PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS:
        case PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD:
        case PLUGIN_PARAM_FLOAT_LOW_LEVEL_THRESHOLD:
        case PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD:
            return true;
        default:
            return false;
    }
}

int bandParameterIndex (int band, int firstIndex) noexcept
{
    constexpr int bandCount = 8;
    return band >= 0 && band < bandCount ? firstIndex + band : firstIndex;
}
