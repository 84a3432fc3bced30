/*
 * Carries settings saved under older keys over to the parameters that replaced them, by reading
 * the saved tree and writing to the engine. Most steps share one rule: the new parameter is one
 * the state stores, the old key is in the tree and the new key is not, so a value saved under the
 * new key wins. Later steps fill in parameters the tree lacks altogether. The limiter steps read
 * ceilings back from the engine, so the engine must already hold the tree's values when migrate is
 * called.
 */
#include "engine/LoudnessLegacyMigration.h"

#include "engine/Loudness.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "params/LoudnessStateSerialization.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <cmath>
#include <limits>

namespace
{
// Keys by parameter kind and index: the keys of earlier versions are parameters of the table too.
juce::Identifier floatKey (int index) { return floatParameterId (index); }
juce::Identifier intKey (int index) { return intParameterId (index); }
juce::Identifier boolKey (int index) { return boolParameterId (index); }

// NaN is the fallback so that callers can recognise it and write nothing; a fallback of 0 would
// look like a saved value.
float savedFloatOrNaN (const juce::ValueTree& tree, const juce::Identifier& key)
{
    return LoudnessStateSerializationCommon::savedFloat (tree, key, std::numeric_limits<float>::quiet_NaN());
}

// The fallback 0 cannot be told from a saved 0, so callers first check that the key is there.
int intOf (const juce::ValueTree& tree, const juce::Identifier& key)
{
    return LoudnessStateSerializationCommon::truncatedInt (LoudnessStateSerializationCommon::savedFloat (tree, key, 0.0f));
}

// The limiter threshold, ceiling and threshold link of each measurement type, in the order the
// per-type defaults are derived.
struct TypeLimiter
{
    // Parameter indexes, not values: threshold and ceiling count among the floats, link among the
    // bools.
    int threshold, ceiling, link;
};

constexpr TypeLimiter typeLimiters[] = {
    { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_INTEGRATED, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_INTEGRATED,
      PLUGIN_PARAM_BOOL_THRESHOLD_LINK_INTEGRATED },
    { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_SHORT_TERM, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_SHORT_TERM,
      PLUGIN_PARAM_BOOL_THRESHOLD_LINK_SHORT_TERM },
    { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_MOMENTARY,
      PLUGIN_PARAM_BOOL_THRESHOLD_LINK_MOMENTARY },
    { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_RMS, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_RMS, PLUGIN_PARAM_BOOL_THRESHOLD_LINK_RMS },
    { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_PEAK, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_PEAK, PLUGIN_PARAM_BOOL_THRESHOLD_LINK_PEAK },
    { PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_TRUE_PEAK, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_TRUE_PEAK,
      PLUGIN_PARAM_BOOL_THRESHOLD_LINK_TRUE_PEAK },
};

// An int whose identifier gained a version suffix: copied when the tree has only the old key.
struct RenamedInt
{
    int oldIndex, newIndex;
};

// The numbers carry over unchanged; settings whose numbering differs have their own steps in
// migrate.
constexpr RenamedInt renamedInts[] = {
    { PLUGIN_PARAM_INT_LOUDNESS_TYPE, PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2 },
    { PLUGIN_PARAM_INT_METER_TYPE, PLUGIN_PARAM_INT_METER_TYPE_V2 },
    { PLUGIN_PARAM_INT_LOOKAHEAD_MODE, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2 },
};
} // namespace

void LoudnessLegacyMigration::migrate (const juce::ValueTree& tree, Loudness& engine, bool internal)
{
    using S = LoudnessStateSerialization;

    // Looks at the tree, which migrate never changes, so a value written to the engine by one step
    // does not alter the conditions of a later one.
    const auto has = [&tree] (const juce::Identifier& key) { return tree.hasProperty (key); };
    // What a migration derives from a stored value is a stored value too.
    const auto setInt = [&engine, internal] (int index, int value)
    {
        // An empty result leaves the parameter as it is.
        if (const auto stored = LoudnessStateSerializationCommon::storedInt (index, value); stored.has_value())
            engine.setIntChecked (index, *stored, internal);
    };
    const auto setFloat = [&engine, internal] (int index, float value)
    {
        if (const auto stored = LoudnessStateSerializationCommon::storedFloat (index, value); stored.has_value())
            engine.setFloatCompared (index, internal, nullptr, *stored);
    };
    const auto setBool = [&engine, internal] (int index, bool value) { engine.setBoolChecked (index, value, internal); };
    // Copies a float to its successor, scaled by factor: a bucket count of 72 with the factor
    // 100/144 becomes a size of 50. A NaN is not written.
    const auto copiedFloat = [&] (int oldIndex, int newIndex, float factor)
    {
        if (S::storesFloat (newIndex) && has (floatKey (oldIndex)) && ! has (floatKey (newIndex)))
            if (const float value = savedFloatOrNaN (tree, floatKey (oldIndex)); ! std::isnan (value))
                setFloat (newIndex, value * factor);
    };

    for (const auto& renamed : renamedInts)
        if (S::storesInt (renamed.newIndex) && has (intKey (renamed.oldIndex)) && ! has (intKey (renamed.newIndex)))
            setInt (renamed.newIndex, intOf (tree, intKey (renamed.oldIndex)));

    // The eight old timing modes are four modes, each with and without low latency.
    if (S::storesInt (PLUGIN_PARAM_INT_TIMING_MODE_V3))
    {
        const auto v1 = intKey (PLUGIN_PARAM_INT_TIMING_MODE);
        const auto v2 = intKey (PLUGIN_PARAM_INT_TIMING_MODE_V2);
        const auto v3 = intKey (PLUGIN_PARAM_INT_TIMING_MODE_V3);

        // The oldest key is asked first, so it decides when both older keys are in the tree.
        if (has (v1) && ! has (v3))
        {
            const int v = intOf (tree, v1);
            // 0 to 3 and 4 to 7 fold onto the same modes 1 to 4: 2 and 6 both give 3. A number
            // outside 0 to 7 gives mode 1.
            setInt (PLUGIN_PARAM_INT_TIMING_MODE_V3, v >= 0 && v <= 7 ? v % 4 + 1 : 1);
        }
        else if (has (v2) && ! has (v3))
        {
            const int v = intOf (tree, v2);
            // 1, 2 and 3 move up to 2, 3 and 4; everything else, 0 included, becomes 1.
            setInt (PLUGIN_PARAM_INT_TIMING_MODE_V3, v >= 1 && v <= 3 ? v + 1 : 1);
        }

        // Tested apart from the mode, so a tree that already has the newest mode but no
        // low-latency key still gets the switch from the oldest one.
        if (has (v1) && ! has (boolKey (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY)))
        {
            const int v = intOf (tree, v1);
            // The half that the modulo above drops: 1 and 5 both give mode 2, but only 5 turns low
            // latency on.
            setBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, v >= 4 && v <= 7);
        }
    }

    if (S::storesInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3) && ! has (intKey (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3)))
    {
        // Stays -1 when neither older key is present, and then nothing is written. The V2 key is
        // preferred to the first one.
        int v = -1;

        if (has (intKey (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2)))
            v = intOf (tree, intKey (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2));
        else if (has (intKey (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE)))
            v = intOf (tree, intKey (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE));

        // The numbering changed: 1 becomes 2, 2 becomes 3, and 0 or anything above 2 becomes 0.
        if (v >= 0)
            setInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, v == 1 ? 2 : (v == 2 ? 3 : 0));
    }

    if (S::storesInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2) && has (intKey (PLUGIN_PARAM_INT_SIDECHAIN_MODE))
        && ! has (intKey (PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2)))
        setInt (PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2, intOf (tree, intKey (PLUGIN_PARAM_INT_SIDECHAIN_MODE)));

    if (S::storesInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2) && has (intKey (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS))
        && ! has (intKey (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2)))
    {
        const int v = intOf (tree, intKey (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS));
        // 1 stays 1, 2 becomes 3, and every other number becomes 0.
        setInt (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, v == 1 ? 1 : (v == 2 ? 3 : 0));
    }

    if (S::storesInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2) && has (intKey (PLUGIN_PARAM_INT_FFT_SCALE_TYPE))
        && ! has (intKey (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2)))
        setInt (PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, intOf (tree, intKey (PLUGIN_PARAM_INT_FFT_SCALE_TYPE)));

    // The true-gain switch of the first versions; the true-gain mode itself is copied below.
    if (S::storesBool (PLUGIN_PARAM_BOOL_APPLY_GAIN) && has (boolKey (PLUGIN_PARAM_BOOL_APPLY_GAIN))
        && ! has (intKey (PLUGIN_PARAM_INT_TRUE_GAIN_MODE)) && ! has (intKey (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2)))
        setInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2,
                static_cast<bool> (tree.getProperty (boolKey (PLUGIN_PARAM_BOOL_APPLY_GAIN))) ? 0 : 2);

    // Cannot meet the step above in one tree: that one needs this older mode key to be missing, so
    // the saved mode takes precedence over the switch.
    if (S::storesInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2) && has (intKey (PLUGIN_PARAM_INT_TRUE_GAIN_MODE))
        && ! has (intKey (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2)))
        setInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, intOf (tree, intKey (PLUGIN_PARAM_INT_TRUE_GAIN_MODE)));

    if (S::storesInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2) && has (intKey (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE))
        && ! has (intKey (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2)))
    {
        const int v = intOf (tree, intKey (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE));
        // Positive types move up by one, which leaves 1 unused: 0 stays 0, 1 becomes 2, 3 becomes
        // 4.
        setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, v > 0 ? v + 1 : v);
    }

    // 144 buckets spanned what 100 dB of bucket size span now.
    copiedFloat (PLUGIN_PARAM_FLOAT_BUCKET_COUNT, PLUGIN_PARAM_FLOAT_BUCKET_SIZE, 100.0f / 144.0f);
    // With a factor of 1 only the key changes, not the value.
    copiedFloat (PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2, 1.0f);
    copiedFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 1.0f);

    migrateRatioToPercent (tree, engine, internal, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO,
                           PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT);
    migrateRatioToPercent (tree, engine, internal, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO,
                           PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT);
    migrateRatioToPercent (tree, engine, internal, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO,
                           PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT);
    migrateRatioToPercent (tree, engine, internal, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO,
                           PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT);

    // Parameters that earlier versions did not have get the values those versions worked with.
    if (S::storesInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE) && ! has (intKey (PLUGIN_PARAM_INT_BALLISTICS_TYPE)))
        setInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 3);

    const struct
    {
        int index;
        float value;
    } windows[] = { { PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 300.0f },
                    { PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, 400.0f },
                    { PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 3000.0f } };

    // Absence from the tree decides, not what the engine holds, so a window length left from
    // before is replaced too.
    for (const auto& window : windows)
        if (S::storesFloat (window.index) && ! has (floatKey (window.index)))
            setFloat (window.index, window.value);

    // A threshold that was not saved starts at its ceiling (as read), linked to it.
    if (S::storesFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD))
    {
        // Read from the engine, not the tree, so it also works when the tree has no ceiling: with
        // the engine's ceiling at -1, the threshold becomes -1.
        if (! has (floatKey (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD)))
            setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING));

        // Independent of the threshold test: a saved threshold keeps its value, yet a missing link
        // is still switched on.
        if (! has (boolKey (PLUGIN_PARAM_BOOL_THRESHOLD_LINK)))
            setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, true);
    }

    // The same rule for each measurement type, with its own ceiling. Whether the state stores the
    // threshold decides for the link as well.
    for (const auto& limiter : typeLimiters)
    {
        if (! S::storesFloat (limiter.threshold))
            continue;

        if (! has (floatKey (limiter.threshold)))
            setFloat (limiter.threshold, engine.getFloat (limiter.ceiling));

        if (! has (boolKey (limiter.link)))
            setBool (limiter.link, true);
    }

    if (S::storesBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION) && ! has (boolKey (PLUGIN_PARAM_BOOL_SHOW_COMPANION)))
        setBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION, false);

    // Internal writes did not move the distribution; do it once for all of them.
    if (internal && S::storesFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS))
        engine.applyDistributionParameters();
}

// Turns a saved ratio into the percent parameter that replaced it. It writes nothing when the
// percent is not stored, the ratio is missing or a percent was saved, so a saved percent is never
// overwritten.
void LoudnessLegacyMigration::migrateRatioToPercent (const juce::ValueTree& tree, Loudness& engine, bool internal,
                                                     int ratioIndex, int percentIndex)
{
    const auto ratioKey = floatKey (ratioIndex);

    if (! LoudnessStateSerialization::storesFloat (percentIndex) || ! tree.hasProperty (ratioKey)
        || tree.hasProperty (floatKey (percentIndex)))
        return;

    // A ratio of 0.25 becomes 25 percent. A NaN ratio, or a product for which storedFloat gives no
    // value, leaves the engine's percent as it is.
    if (const float ratio = savedFloatOrNaN (tree, ratioKey); ! std::isnan (ratio))
        if (const auto stored = LoudnessStateSerializationCommon::storedFloat (percentIndex, ratio * 100.0); stored.has_value())
            engine.setFloatCompared (percentIndex, internal, nullptr, *stored);
}
