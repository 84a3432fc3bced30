#pragma once

// The plain value part of the parameter store: one typed array per parameter kind, addressed
// by the catalogue's indices. No behaviour, so it can be copied and compared freely. Each value is
// a relaxed atomic: the host's automation writes it on the audio thread while the message thread
// reads it.

#include "params/PluginParameterCatalogue.h"
#include "params/PluginRelaxedValue.h"

struct PluginParameterState
{
    PluginRelaxedValue<float> floats[PLUGIN_PARAM_FLOAT_COUNT] {};
    PluginRelaxedValue<int> ints[PLUGIN_PARAM_INT_COUNT] {};
    PluginRelaxedValue<bool> bools[PLUGIN_PARAM_BOOL_COUNT] {};
};
