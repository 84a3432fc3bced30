/*
 * Checks which float, int and bool indices LoudnessStateSerialization stores by comparing its
 * answers with those of PluginParameterSupport, index by index. Floats have one exception, the
 * four bounds of the target range, which must be stored whether or not they are declared.
 */
#include "params/LoudnessStateSerialization.h"

#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParameterSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST (LoudnessStateSerialization, StoresTheDeclaredParametersAndTheTargetRangeFloats)
{
    const int targetRange[] = { PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS,
                                PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS };
    int extraFloats = 0;

    // Starts at -2 and includes the count itself, so indices on both sides of the table are asked
    // about as well as those in it.
    for (int i = -2; i <= PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        const bool isTargetRange = std::find (std::begin (targetRange), std::end (targetRange), i) != std::end (targetRange);
        const bool declared = PluginParameterSupport::isFloatSupported (i);
        EXPECT_EQ (declared || isTargetRange, LoudnessStateSerialization::storesFloat (i)) << "float " << i;
        // A target bound that is also declared adds nothing here, so the total may be below four,
        // hence the upper limit checked later.
        extraFloats += LoudnessStateSerialization::storesFloat (i) && ! declared ? 1 : 0;
    }

    for (int i = -2; i <= PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_EQ (PluginParameterSupport::isIntSupported (i), LoudnessStateSerialization::storesInt (i)) << "int " << i;

    for (int i = -2; i <= PLUGIN_PARAM_BOOL_COUNT; ++i)
        EXPECT_EQ (PluginParameterSupport::isBoolSupported (i), LoudnessStateSerialization::storesBool (i)) << "bool " << i;

    // Only the target range is stored beyond the declared set, and nothing beyond the tables.
    EXPECT_LE (extraFloats, 4);
    EXPECT_TRUE (LoudnessStateSerialization::storesFloat (PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS));
    EXPECT_FALSE (LoudnessStateSerialization::storesFloat (PLUGIN_PARAM_FLOAT_COUNT));
    EXPECT_FALSE (LoudnessStateSerialization::storesInt (PLUGIN_PARAM_INT_COUNT));
    EXPECT_FALSE (LoudnessStateSerialization::storesBool (-1));
}
