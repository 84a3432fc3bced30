/*
 * Writes the preset store's JSON entries into one engine's parameters and finds the entry that the
 * current parameters represent. applyPreset wraps applyQuietly, which clones the entry, upgrades
 * the first format, resets the engine where needed and runs writeParameters twice; a saved default
 * takes the same path. findMatchingEntry repeats the skip, look-ahead scaling and level conversion
 * rules of writeParameters, so a change to one belongs in the other, or an entry just applied may
 * no longer be recognised. currentName connects both sides: applying sets it, and matching uses it
 * to choose among several candidates.
 */
#include "engine/LoudnessPresets.h"

#include "engine/Loudness.h"
#include "engine/LoudnessAraBinding.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessPresetStore.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
constexpr const char* fullResetName = "Full Reset";
constexpr float matchTolerance = 0.01f;
constexpr float trueGainLimit = 48.0f;

// These values index parameterObjects and are also the kind argument of the store's
// parameterIndexByName, so the numbers and the order of the names below have to stay in step.
constexpr int kindInt = 0;
constexpr int kindFloat = 1;
constexpr int kindBool = 2;
constexpr const char* parameterObjects[] = { "parametersInt", "parametersFloat", "parametersBool" };

bool isVoidEntry (const juce::var& entry) { return entry.isVoid() || entry.isUndefined(); }

// An entry without a name reads as the empty string here and therefore counts as an ordinary
// entry.
bool isFullReset (const juce::var& entry) { return entry["name"].toString() == fullResetName; }

bool isColourChannel (int index)
{
    // Relies on the colour parameters being numbered without a gap: any parameter inserted between
    // these two would be loaded and compared as part of a theme.
    return index >= PLUGIN_PARAM_FLOAT_SOURCE_R && index <= PLUGIN_PARAM_FLOAT_OUTPUT_B;
}

// The look-ahead lengths a preset may give in multiples of the measurement window.
bool scalesWithWindow (int index)
{
    return index == PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS || index == PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS
           || index == PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2 || index == PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_MS;
}

// Modes 0 to 3 are split between these two functions. For any other mode both return false, and
// neither the target level nor the true gain is written or compared.
bool writesTargetSpl (int trueGainMode) { return trueGainMode == 1 || trueGainMode == 2; }
bool writesTrueGain (int trueGainMode) { return trueGainMode == 0 || trueGainMode == 3; }

// The equality test comes first because equal infinities have a NaN difference, which would fail
// the tolerance test. The bound is exclusive: 5.0 and 5.005 count as equal, 5.0 and 5.02 do not.
bool nearlyEqual (float a, float b) { return a == b || std::abs (a - b) < matchTolerance; }

// Calls visit (key, value) for every member of a JSON object, in stored order; nothing for
// anything else.
template <typename Visit>
void forEachMember (const juce::var& object, Visit&& visit)
{
    // The loop walks the live property set, so visit must not add or remove members of the same
    // object.
    if (auto* members = object.getDynamicObject())
        for (const auto& member : members->getProperties())
            visit (member.name.toString(), member.value);
}

const char* identifierOf (int kind, int index)
{
    switch (kind)
    {
        case kindInt: return intParameterId (index);
        case kindFloat: return floatParameterId (index);
        default: return boolParameterId (index);
    }
}

// Floats pass through float before being stored as double, so the JSON holds the value at
// parameter precision: 0.1 becomes about 0.1000000015.
juce::var asKind (int kind, const juce::var& value)
{
    switch (kind)
    {
        case kindInt: return static_cast<int> (value);
        case kindFloat: return static_cast<double> (static_cast<float> (value));
        default: return static_cast<bool> (value);
    }
}

// Adds the current identifier of every key of the first format (decimal positions, or
// identifiers) to the parameter objects; the old keys stay. Of keys reaching one parameter the
// last wins.
void addIdentifierKeys (const juce::var& preset)
{
    const auto& store = LoudnessPresetStore::instance();

    for (int kind = kindInt; kind <= kindBool; ++kind)
    {
        // This var shares its object with preset, so the properties set through it below end up in
        // the preset itself.
        const auto parameters = preset[parameterObjects[kind]];
        auto* object = parameters.getDynamicObject();
        if (object == nullptr)
            continue;

        // Results are collected first and added afterwards, because setting new properties during
        // the walk would change the set being iterated.
        std::map<juce::String, juce::var> translated;
        forEachMember (parameters, [&] (const juce::String& key, const juce::var& value)
        {
            const int index = store.parameterIndexByName (1, key, kind);
            if (index >= 0)
                translated[identifierOf (kind, index)] = asKind (kind, value);
        });

        for (const auto& [identifier, value] : translated)
            object->setProperty (identifier, value);
    }
}

// Raises the engine's reset depth for the lifetime of the object (when asked to).
class PendingUse
{
public:
    // Without hold the pointer stays null and both constructor and destructor do nothing, which
    // lets the caller decide at run time with a single scoped object.
    PendingUse (Loudness& engineToHold, bool hold) : engine (hold ? &engineToHold : nullptr)
    {
        if (engine != nullptr)
            engine->waitForPendingUse();
    }

    ~PendingUse()
    {
        if (engine != nullptr)
            engine->endReset();
    }

    // A copy would call endReset a second time for one waitForPendingUse.
    PendingUse (const PendingUse&) = delete;
    PendingUse& operator= (const PendingUse&) = delete;

private:
    Loudness* const engine;
};
} // namespace

//==================================================================================================

template <PresetType type>
void LoudnessPresets<type>::applyPreset (const juce::var& entry, bool respectLoadRules)
{
    if (isVoidEntry (entry))
        return;

    // Lives until the function returns, so the writes and the notification below both happen while
    // the reset depth is raised. Themes do not raise it.
    const PendingUse pending (*engine, type == PRESET_TYPE_PRESET);
    applyQuietly (entry, respectLoadRules);
    engine->notifyParametersReset();
}

template <PresetType type>
void LoudnessPresets<type>::applyQuietly (const juce::var& entry, bool respectLoadRules)
{
    if (isVoidEntry (entry))
        return;

    auto& store = LoudnessPresetStore::instance();

    // Never the caller's entry itself: copies of it may be read on other threads meanwhile.
    const auto preset = entry.clone();
    currentName = preset["name"].toString();

    bool forced = false;
    if constexpr (type == PRESET_TYPE_PRESET)
    {
        // Only presets carry this option; for a theme forced stays false and the member is left
        // alone.
        forced = LoudnessPresetStore::forceLoadPresetRanges (preset);
        forceLoadPresetRanges = forced;
    }

    if (currentName == fullResetName)
    {
        // The cast selects the engine's presets instance even when a theme asked for the reset.
        // That instance's currentName is set anew by loading the default, while a theme instance
        // keeps "Full Reset" as its own.
        engine->reset (true, true, false);
        static_cast<LoudnessPresets<PRESET_TYPE_PRESET>&> (*engine).loadDefaultQuietly();
        return;
    }

    bool changed = false;
    auto options = preset["options"];

    // Missing or malformed options are replaced by an empty object, so that a version can be
    // stored. If the entry itself is no object, the new options stay detached and nothing goes
    // back to the store.
    if (! options.isObject())
    {
        options = juce::var (new juce::DynamicObject());

        if (auto* object = preset.getDynamicObject())
        {
            object->setProperty ("options", options);
            changed = true;
        }
    }

    const bool scale = static_cast<bool> (options["scaleLookahead"]);
    int version = options.hasProperty ("version") ? static_cast<int> (options["version"]) : 1;

    // An entry without a version counts as first format. After the translation it is read as
    // version 2, where decimal keys no longer resolve, so the old keys that stay behind are not
    // written a second time.
    if (! options.hasProperty ("version") || version == 1)
    {
        addIdentifierKeys (preset);
        options.getDynamicObject()->setProperty ("version", 2);
        version = 2;
        changed = preset.isObject();
    }

    // The store looks for the original object by identity, so it needs entry and not the clone. A
    // caller that applies the same old copy again gets it translated again, but the list no longer
    // holds that object and stays as it is.
    if (changed)
        store.replaceEntry (type, entry, preset);

    // Has to run before the writes, since it compares the entry with the parameters still in
    // force.
    if constexpr (type == PRESET_TYPE_PRESET)
        if (presetChangesAnalysis (preset))
            engine->reset (false, false, false);

    // The window, the true-gain mode and the reference level are read while writing; the second
    // pass repeats every write with what the first one left.
    for (int pass = 0; pass < 2; ++pass)
        writeParameters (preset, version, scale, forced, respectLoadRules);
}

// One pass over the preset in two rounds, latency parameters first. Within a round integers come
// before floats, so the floats see the modes just set, and booleans come last. Each key is written
// in the one round that fits its parameter; unknown keys are ignored.
template <PresetType type>
void LoudnessPresets<type>::writeParameters (const juce::var& preset, int version, bool scale, bool forced,
                                             bool respectLoadRules)
{
    const auto& store = LoudnessPresetStore::instance();
    auto& params = *engine;
    // A theme under load rules touches colour floats only, so the integer and boolean loops are
    // skipped as a whole. Without the rules a theme entry is written like a preset.
    const bool themeRules = type == PRESET_TYPE_THEME && respectLoadRules;
    const bool presetRules = type == PRESET_TYPE_PRESET && respectLoadRules;
    // A document's clips keep the raster their views were drawn with.
    const bool boundToAraDocument = presetRules && LoudnessAraBinding::isBoundToAraDocument (*engine);

    // Parameters that change the latency first, so that the others see the new latency.
    for (const bool latency : { true, false })
    {
        if (! themeRules)
        {
            forEachMember (preset[parameterObjects[kindInt]], [&] (const juce::String& key, const juce::var& value)
            {
                const int index = store.intParameterIndex (version, key);
                if (index < 0 || params.intAffectsLatency (index) != latency)
                    return;
                if (presetRules
                    && (LoudnessGlobals::presetSkipsIntParameter (index, forced)
                        || (boundToAraDocument && index == PLUGIN_PARAM_INT_RASTER_TYPE)))
                    return;
                // A value for which storedInt yields nothing leaves the parameter as it was.
                if (const auto stored = LoudnessStateSerializationCommon::storedInt (index, static_cast<double> (value)))
                    params.setIntChecked (index, *stored, false);
            });
        }

        // Read after this round's integers but before its floats, so a float that alters the
        // window takes effect in the next round or pass. If the window is 400 ms here and 3000 ms
        // after the writes, a scaled look-ahead of 0.5 first becomes 200 ms and then 1500 ms.
        const float window = params.getMeterWindowMs (params.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), false);
        const int trueGainMode = params.getInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2);

        forEachMember (preset[parameterObjects[kindFloat]], [&] (const juce::String& key, const juce::var& value)
        {
            const int index = store.floatParameterIndex (version, key);
            if (index < 0 || params.floatAffectsLatency (index) != latency)
                return;
            // findMatchingEntry leaves out the same two parameters; a preset that holds them
            // neither sets them nor fails to match because of them.
            if (index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)
                return;
            if (themeRules && ! isColourChannel (index))
                return;
            if (presetRules && LoudnessGlobals::presetSkipsFloatParameter (index, forced))
                return;

            const auto stored = LoudnessStateSerializationCommon::storedFloat (index, static_cast<double> (value));
            if (! stored.has_value())
                return;

            auto v = *stored;
            // Fetched for every key, so a reference level written earlier in this loop already
            // counts for the keys after it.
            const auto referenceSpl = params.getFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL);

            if (index == PLUGIN_PARAM_FLOAT_TARGET_SPL)
            {
                // Only the level that the active mode works with is written. In mode 0 a reference
                // of 83 and a stored target of 80 give a true gain of 3; a difference of 60 would
                // be cut to 48.
                if (writesTargetSpl (trueGainMode))
                    params.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_SPL, false, nullptr, v);
                else if (writesTrueGain (trueGainMode))
                    params.setFloatCompared (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, false, nullptr,
                                             std::clamp (referenceSpl - v, -trueGainLimit, trueGainLimit));
                // Ends here for every mode, so the general write at the bottom cannot store the
                // level a second time.
                return;
            }

            if (index == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3)
            {
                if (writesTargetSpl (trueGainMode))
                    params.setFloatCompared (PLUGIN_PARAM_FLOAT_TARGET_SPL, false, nullptr, referenceSpl + v);
                else if (writesTrueGain (trueGainMode))
                    params.setFloatCompared (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, false, nullptr, v);
                return;
            }

            // v starts from the stored value on each pass, so the second pass does not scale an
            // already scaled result.
            if (scale && scalesWithWindow (index))
                v *= window;
            params.setFloatCompared (index, false, nullptr, v);
        });

        if (! themeRules)
        {
            forEachMember (preset[parameterObjects[kindBool]], [&] (const juce::String& key, const juce::var& value)
            {
                const int index = store.boolParameterIndex (version, key);
                if (index >= 0 && params.boolAffectsLatency (index) == latency)
                    params.setBoolChecked (index, static_cast<bool> (value), false);
            });
        }
    }
}

//==================================================================================================

template <PresetType type>
void LoudnessPresets<type>::loadDefaultPreset()
{
    const auto saved = LoudnessPresetStore::instance().getDefaultPreset();

    // Without a saved default no parameter is written, hence no notification; otherwise
    // applyPreset sends it.
    if (isVoidEntry (saved))
        loadDefaultQuietly();
    else
        applyPreset (saved, false);
}

template <PresetType type>
void LoudnessPresets<type>::loadDefaultQuietly()
{
    const auto& store = LoudnessPresetStore::instance();
    const auto saved = store.getDefaultPreset();

    if (isVoidEntry (saved))
    {
        currentName = store.getFactoryDefaultPreset();
        forceLoadPresetRanges = false;
        return;
    }

    // A saved default named like the reset preset would lead back here without end: its
    // parameters are written like those of any other entry.
    auto unnamed = saved.clone();
    // The name is removed from the clone only, because the saved value shares its object with the
    // store.
    if (isFullReset (unnamed))
        if (auto* object = unnamed.getDynamicObject())
            object->removeProperty ("name");

    applyQuietly (unnamed, false);

    // applyQuietly has taken the empty name of the stripped clone, so the real one is put back.
    if (isFullReset (saved))
        currentName = fullResetName;
}

//==================================================================================================

template <PresetType type>
bool LoudnessPresets<type>::presetChangesAnalysis (const juce::var& entry) const
{
    // Up to and including the analyzing state there is no finished result that a preset could
    // invalidate.
    if (engine->getOptimizationState() <= LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING)
        return false;
    // A full reset needs no check, as applyQuietly resets the engine for it anyway.
    if (isVoidEntry (entry) || isFullReset (entry))
        return false;

    const auto& store = LoudnessPresetStore::instance();
    const auto& params = *engine;
    const auto options = entry["options"];
    // Worked out here because callers may pass an entry that was never applied and still has
    // first-format keys.
    const int version = options.isObject() && options.hasProperty ("version") ? static_cast<int> (options["version"]) : 1;
    bool changes = false;

    forEachMember (entry[parameterObjects[kindInt]], [&] (const juce::String& key, const juce::var& value)
    {
        const int index = store.intParameterIndex (version, key);
        const int v = static_cast<int> (value);

        // With analyzeAll currently on, a different measurement type does not count as a change.
        // The older type parameter is compared with the current value of its V2 successor.
        if ((index == PLUGIN_PARAM_INT_LOUDNESS_TYPE || index == PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)
            && ! params.getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL) && v != params.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2))
            changes = true;
        if (index == PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2 && v != params.getInt (index))
            changes = true;
    });

    forEachMember (entry[parameterObjects[kindFloat]], [&] (const juce::String& key, const juce::var& value)
    {
        const int index = store.floatParameterIndex (version, key);

        if ((index == PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS || index == PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS
             || index == PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS)
            && ! nearlyEqual (static_cast<float> (value), params.getFloat (index)))
            changes = true;
    });

    forEachMember (entry[parameterObjects[kindBool]], [&] (const juce::String& key, const juce::var& value)
    {
        const int index = store.boolParameterIndex (version, key);

        if (index == PLUGIN_PARAM_BOOL_ANALYZE_ALL && static_cast<bool> (value) != params.getBool (index))
            changes = true;
    });

    // The visitors cannot stop the walk early, so each one only raises the flag and the result is
    // returned after all three groups.
    return changes;
}

//==================================================================================================

template <PresetType type>
int LoudnessPresets<type>::findMatchingEntry()
{
    const auto& store = LoudnessPresetStore::instance();
    const auto& params = *engine;
    // This copy keeps the array alive while entries points into it, even if another thread
    // installs a new list meanwhile.
    const auto list = store.getList (type);
    const float window = params.getMeterWindowMs (params.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), false);
    const int trueGainMode = params.getInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2);
    const float trueGain = clampTrueGain (params, params.getFloat (PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3));
    const float referenceSpl = params.getFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL);
    constexpr bool isTheme = type == PRESET_TYPE_THEME;
    const bool boundToAraDocument = ! isTheme && LoudnessAraBinding::isBoundToAraDocument (*engine);

    int matches = 0, nameMatch = -1, lastMatch = -1;
    const auto* entries = list.getArray();

    for (int i = 0; entries != nullptr && i < entries->size(); ++i)
    {
        const auto& entry = entries->getReference (i);
        if (isFullReset (entry))
            continue;

        const bool forced = LoudnessPresetStore::forceLoadPresetRanges (entry);
        const auto options = entry["options"];
        const bool scale = options.isObject() && static_cast<bool> (options["scaleLookahead"]);
        const int version = options.isObject() && options.hasProperty ("version") ? static_cast<int> (options["version"]) : 1;
        // Only the keys an entry holds are compared, so parameters it does not mention never rule
        // it out, and an entry with no comparable key counts as a match.
        bool differs = false;

        if (! isTheme)
        {
            forEachMember (entry[parameterObjects[kindInt]], [&] (const juce::String& key, const juce::var& value)
            {
                const int index = store.intParameterIndex (version, key);
                if (index < 0 || LoudnessGlobals::presetSkipsIntParameter (index, forced)
                    || (boundToAraDocument && index == PLUGIN_PARAM_INT_RASTER_TYPE))
                    return;
                differs = differs || static_cast<int> (value) != params.getInt (index);
            });
        }

        forEachMember (entry[parameterObjects[kindFloat]], [&] (const juce::String& key, const juce::var& value)
        {
            const int index = store.floatParameterIndex (version, key);
            if (index < 0 || index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE)
                return;
            if (isTheme ? ! isColourChannel (index) : LoudnessGlobals::presetSkipsFloatParameter (index, forced))
                return;

            auto v = static_cast<float> (value);
            float current = params.getFloat (index);

            if (index == PLUGIN_PARAM_FLOAT_TARGET_SPL || index == PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3)
            {
                const bool isTargetSpl = index == PLUGIN_PARAM_FLOAT_TARGET_SPL;

                // Applies the conversion of writeParameters in reverse: the current level is
                // expressed in the terms of the stored key and compared with the untouched stored
                // value.
                if (writesTargetSpl (trueGainMode))
                    current = isTargetSpl ? params.getFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL)
                                          : params.getFloat (PLUGIN_PARAM_FLOAT_TARGET_SPL) - referenceSpl;
                else if (writesTrueGain (trueGainMode))
                    current = isTargetSpl ? referenceSpl - trueGain : trueGain;
                else
                    return;
            }
            else if (scale && scalesWithWindow (index))
            {
                v *= window;
            }

            // Once differs is set the remaining keys are still visited, but their values are no
            // longer compared.
            differs = differs || ! nearlyEqual (v, current);
        });

        if (! isTheme)
        {
            forEachMember (entry[parameterObjects[kindBool]], [&] (const juce::String& key, const juce::var& value)
            {
                const int index = store.boolParameterIndex (version, key);
                if (index >= 0)
                    differs = differs || static_cast<bool> (value) != params.getBool (index);
            });
        }

        if (differs)
            continue;

        ++matches;
        lastMatch = i;
        // If several matching entries carry the current name, the last of them is kept.
        if (entry["name"].toString() == currentName)
            nameMatch = i;
    }

    // With matches at positions 2 and 5 and currentName at 5, the result is 6 and currentIndex 5.
    // If neither has the name, the result is 0 and currentIndex 0. Since currentIndex is also 0
    // for a match on the first entry, only the return value tells the two apart.
    const int found = nameMatch >= 0 ? nameMatch : (matches == 1 ? lastMatch : -1);
    currentIndex = std::max (found, 0);
    return found + 1;
}

// The header declares these instantiations extern, so the template's code for other source files
// comes from here; a further PresetType value would need its own line.
template class LoudnessPresets<PRESET_TYPE_PRESET>;
template class LoudnessPresets<PRESET_TYPE_THEME>;
