#pragma once

// Which parameters this deliverable offers to the host: one bit per typed index, set for every
// declaration of the host table. The state writer and reader, the ARA persistence and the
// self-tests use it to decide which parameters a state carries.
//
// The process-wide sets are built once, on first use, for the deliverable the process runs as;
// the one-time build is thread-safe and the sets are read-only afterwards. A separately built
// object reflects the deliverable at the time it is built.

#include "params/PluginParameterCatalogue.h"

#include <bitset>

class PluginParameterSupport
{
public:
    PluginParameterSupport();

    static const PluginParameterSupport& instance();

    // False for an index outside the set rather than failing.
    static bool isFloatSupported (int index);
    static bool isIntSupported (int index);
    static bool isBoolSupported (int index);

    std::bitset<PLUGIN_PARAM_FLOAT_COUNT> supportedFloats;
    std::bitset<PLUGIN_PARAM_INT_COUNT> supportedInts;
    std::bitset<PLUGIN_PARAM_BOOL_COUNT> supportedBools;
};
