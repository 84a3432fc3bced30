#pragma once

// The plain value part of the parameter store: one typed array per parameter kind, addressed
// by the catalogue's indices. No behaviour, so it can be copied and compared freely.

#include "params/PluginParameterCatalogue.h"

struct PluginParameterState
{
    float floats[PLUGIN_PARAM_FLOAT_COUNT] {};
    int ints[PLUGIN_PARAM_INT_COUNT] {};
    bool bools[PLUGIN_PARAM_BOOL_COUNT] {};
};
