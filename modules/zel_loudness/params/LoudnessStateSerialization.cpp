#include "params/LoudnessStateSerialization.h"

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
