/*
 * Turns JSON preset entries into engine parameters and, in the other direction, finds the entry
 * that the engine's current values represent. The constructor only holds texts; load parses them,
 * and the lookups and the search then reach the arrays through entries. apply and findMatching
 * each interpret the keys of an entry, so a new form of entry needs a branch in both. The caller's
 * manualVisualRange links the two: apply sets or clears it for visual entries, and findMatching
 * reads it and may raise it.
 */
#include "engine/LoudnessRangePresets.h"

#include "dsp/LoudnessContourType.h"
#include "dsp/SplValue.h"
#include "engine/Loudness.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"
#include "util/PluginNestingLimit.h"

#include <ZelResources.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr float matchTolerance = 0.01f;
constexpr float fullRangeMin = -70.0f;
constexpr float fullRangeMax = 0.0f;
constexpr float defaultHalfWidth = 4.5f;
// A ceiling no preset gives: the entry sets no limiter values and any ceiling matches it.
constexpr float noCeiling = 6.0f;
constexpr float presetLookaheadMs = 3.0f;

constexpr const char* minPercentileKey = "sourceMinPercentile";
constexpr const char* maxPercentileKey = "sourceMaxPercentile";
constexpr const char* targetKey = "targetLUFS";
constexpr const char* halfWidthKey = "rangeLUFS";
constexpr const char* ceilingKey = "maxDBTP";
constexpr const char* autoGlobalKey = "autoGlobal";
constexpr const char* autoPerPanelKey = "autoPerPanel";
constexpr const char* manualKey = "manual";

juce::String resourceText (const char* name)
{
    int size = 0;
    if (const auto* data = ZelResources::getNamedResource (name, size))
        return juce::String::fromUTF8 (data, size);
    return {};
}

// The equality test comes first because two equal infinities subtract to NaN, which is below no
// tolerance. With the tolerance, -23 matches -23.005 but not -23.02.
bool nearlyEqual (float a, float b) { return a == b || std::abs (a - b) < matchTolerance; }

float number (const juce::var& entry, const char* key, float fallback)
{
    return entry.hasProperty (key) ? static_cast<float> (entry[key]) : fallback;
}

// Goes by the marker's value, so a key that is present but false counts as unset here.
bool flag (const juce::var& entry, const char* key)
{
    return static_cast<bool> (entry.getProperty (key, false));
}

bool isSplList (int list)
{
    return list == LoudnessRangePresets::referenceSplList || list == LoudnessRangePresets::targetSplList;
}

int splParameter (int list)
{
    return list == LoudnessRangePresets::referenceSplList ? PLUGIN_PARAM_FLOAT_REFERENCE_SPL
                                                          : PLUGIN_PARAM_FLOAT_TARGET_SPL;
}

// The reference levels as the other lists hold their entries: { "spl": [ { "name", "spl" } ] },
// read by the one reader of reference level lists, so that an entry without a name is gone and a
// missing level is the default one here too.
juce::var splListValue (const std::vector<SplValue>& values)
{
    juce::Array<juce::var> elements;

    for (const auto& value : values)
    {
        auto element = std::make_unique<juce::DynamicObject>();
        element->setProperty ("name", juce::String::fromUTF8 (value.name.c_str()));
        element->setProperty ("spl", value.spl);
        // The var takes over the object and counts its references; until this line the unique_ptr
        // would free it.
        elements.add (juce::var (element.release()));
    }

    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("spl", elements);
    return juce::var (root.release());
}

void setFloat (Loudness& engine, int index, float value)
{
    engine.setFloatCompared (index, false, nullptr, value);
}
} // namespace

// The order here must follow the list numbers in the header. Each key serves twice, as the
// settings key and as the name of the array inside the document. Lists 3 and 4 share "spl", so one
// stored text replaces both.
LoudnessRangePresets::LoudnessRangePresets()
    : lists { { { "source", resourceText ("sourceRanges_json"), {} },
                { "target", resourceText ("targetRanges_json"), {} },
                { "visual", resourceText ("visualRanges_json"), {} },
                { "spl", resourceText ("splValues_json"), {} },
                { "spl", resourceText ("splValues_json"), {} } } }
{
}

void LoudnessRangePresets::load (const juce::PropertySet& settings)
{
    for (auto& list : lists)
    {
        const bool stored = settings.containsKey (list.key);
        const auto text = stored ? settings.getValue (list.key) : list.factoryText;

        juce::var parsed;
        const auto result = PluginNestingLimit::parseJson (text, parsed);

        if (result.failed())
        {
            juce::Logger::writeToLog ("Global settings: the " + juce::String (stored ? "stored" : "factory") + " \""
                                      + list.key + "\" range presets are not valid JSON ("
                                      + result.getErrorMessage() + "); the list stays as it was.");
            continue;
        }

        // The element's address gives the list number, which is why the loop must take list by
        // reference. For an SPL list the parse above serves only as the validity check:
        // parseSplValues reads the text again and the result is rebuilt in the form that entries
        // expects.
        list.value = isSplList (static_cast<int> (&list - lists.data())) ? splListValue (parseSplValues (text.toStdString()))
                                                                        : parsed;
    }
}

// Expects an object with the array under the list's key, such as { "target": [ ... ] }. Gives null
// for an unknown list, one not loaded yet or a document of another shape. The pointer leads into
// the list's own value, so it must not be kept across a load.
const juce::Array<juce::var>* LoudnessRangePresets::entries (int list) const
{
    if (list < 0 || list >= listCount)
        return nullptr;

    const auto& l = lists[static_cast<std::size_t> (list)];
    return l.value[l.key].getArray();
}

juce::var LoudnessRangePresets::getEntry (int list, int index) const
{
    const auto* elements = entries (list);
    if (elements == nullptr || ! juce::isPositiveAndBelow (index, elements->size()))
        return {};
    return elements->getReference (index);
}

int LoudnessRangePresets::size (int list) const
{
    const auto* elements = entries (list);
    return elements != nullptr ? elements->size() : 0;
}

// Does no search of its own, so a load or a parameter edit since the last findMatching does not
// show here.
int LoudnessRangePresets::getLastMatch (int list) const noexcept
{
    return list >= 0 && list < listCount ? lastMatches[static_cast<std::size_t> (list)] : 0;
}

//==================================================================================================

void LoudnessRangePresets::apply (Loudness& engine, const juce::var& entry, int list, bool& manualVisualRange)
{
    if (entry.isVoid() || entry.isUndefined() || list < 0 || list >= listCount)
        return;

    // A visual entry settles the range mode before any bounds. The auto modes and "manual" end
    // inside this block and leave the visual bounds as they are; every other visual entry switches
    // auto off here and goes on to write its bounds below.
    if (list == visualList)
    {
        // The auto modes count by their presence alone.
        if (entry.hasProperty (autoGlobalKey) || entry.hasProperty (autoPerPanelKey))
        {
            engine.setRangeAuto (true);
            // An entry that carries both auto markers is taken as global.
            engine.setRangePerPanel (! entry.hasProperty (autoGlobalKey));
            manualVisualRange = false;
            return;
        }

        engine.setRangeAuto (false);
        engine.setRangePerPanel (false);
        manualVisualRange = entry.hasProperty (manualKey);

        if (manualVisualRange)
            return;
    }

    if (isSplList (list))
    {
        setFloat (engine, splParameter (list), static_cast<float> (readReferenceSpl (entry)));
        return;
    }

    // The maximum key alone selects this form: an entry with a maximum of 0.95 and no minimum
    // passes 0 to 0.95. It is tested before the target, so an entry holding both is applied by its
    // percentiles.
    if (entry.hasProperty (maxPercentileKey))
    {
        engine.setSourcePercentiles (LOUDNESS_TYPE_AUTO, number (entry, minPercentileKey, 0.0f),
                                     number (entry, maxPercentileKey, 1.0f));
        return;
    }

    // An entry without a target keeps these values, so applying it sets the list's range back to
    // -70 to 0.
    auto minimum = fullRangeMin;
    auto maximum = fullRangeMax;
    auto ceiling = noCeiling;

    if (entry.hasProperty (targetKey))
    {
        const auto target = number (entry, targetKey, 0.0f);
        // Half the width of the range, not all of it: target -23 with 2 gives -25 to -21, and
        // without the key -27.5 to -18.5.
        const auto halfWidth = number (entry, halfWidthKey, defaultHalfWidth);
        minimum = target - halfWidth;
        maximum = target + halfWidth;
        ceiling = number (entry, ceilingKey, noCeiling);
    }

    switch (list)
    {
        case targetList:
            // Writes the range in the form the engine currently uses: -25 to -21 goes in as those
            // two ends for type 0, and as centre -23 with span 4 for type 1. Any other type leaves
            // the distribution parameters alone, but the ceiling below is still written.
            switch (engine.getInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE))
            {
                case 0:
                    setFloat (engine, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, minimum);
                    setFloat (engine, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, maximum);
                    break;
                case 1:
                    setFloat (engine, PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, (minimum + maximum) * 0.5f);
                    setFloat (engine, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, maximum - minimum);
                    break;
                default:
                    break;
            }

            // The exact comparison holds because number returns noCeiling unchanged when the key
            // is missing. An entry that states exactly 6 is treated as having no ceiling.
            if (ceiling != noCeiling)
            {
                setFloat (engine, PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, ceiling);
                setFloat (engine, PLUGIN_PARAM_FLOAT_LIMITER_CEILING, ceiling);
                setFloat (engine, PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, presetLookaheadMs);
            }
            break;

        case visualList:
            setFloat (engine, PLUGIN_PARAM_FLOAT_LOUDNESS_MIN, minimum);
            setFloat (engine, PLUGIN_PARAM_FLOAT_LOUDNESS_MAX, maximum);
            break;

        case sourceList:
            setFloat (engine, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, minimum);
            setFloat (engine, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, maximum);
            break;

        default:
            break;
    }
}

//==================================================================================================

int LoudnessRangePresets::findMatching (Loudness& engine, int list, bool& manualVisualRange)
{
    const auto* elements = entries (list);
    if (elements == nullptr)
        return 0;

    // entries has returned null for an unknown list by now, so the index is in range.
    auto& lastMatch = lastMatches[static_cast<std::size_t> (list)];

    if (isSplList (list))
    {
        // The level is compared through the same parameter choice and the same entry reader that
        // apply uses, so both directions understand an entry alike.
        const auto spl = engine.getFloat (splParameter (list));

        for (int i = 0; i < elements->size(); ++i)
            if (nearlyEqual (static_cast<float> (readReferenceSpl (elements->getReference (i))), spl))
                return i + 1;

        lastMatch = 0;
        return 0;
    }

    const int type = engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    auto minimum = fullRangeMin;
    auto maximum = fullRangeMax;
    auto ceiling = noCeiling;
    bool perPanel = false;
    bool global = false;

    switch (list)
    {
        case targetList:
        {
            minimum = engine.getRangeMin (type, -1);
            maximum = engine.getRangeMax (type, -1);
            // The ceiling counts only in limiter modes 1 and 2. In other modes it stays at
            // noCeiling, and a target entry matches whatever its "maxDBTP".
            const int limiterMode = engine.getInt (PLUGIN_PARAM_INT_LIMITER_MODE);
            if (limiterMode == 1 || limiterMode == 2)
                ceiling = engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING);
            break;
        }

        case visualList:
        {
            minimum = engine.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MIN);
            maximum = engine.getFloat (PLUGIN_PARAM_FLOAT_LOUDNESS_MAX);
            // At most one of the two flags is set, and with auto off neither is, so the bounds or
            // the manual marker decide.
            const bool automatic = engine.getRangeAuto();
            perPanel = automatic && engine.getRangePerPanel();
            global = automatic && ! engine.getRangePerPanel();
            break;
        }

        // Only the source list gets here, as the SPL lists have returned above. The bounds span
        // all rows: -30 to -20 and -26 to -14 give -30 to -14.
        default:
            minimum = engine.getSourceRanges().minOf (type);
            maximum = engine.getSourceRanges().maxOf (type);
            break;
    }

    const bool nonDefault = minimum != fullRangeMin || maximum != fullRangeMax;
    // The manual marker belongs to the visual range: the source and target lists keep matching
    // by their ranges while the visual range is set by hand.
    const bool manual = list == visualList && manualVisualRange;

    // The engine's mode is tested before the form of the entry. While an auto mode or the manual
    // marker is in force, only an entry flagged for it matches, and its numbers are not looked at.
    const auto matches = [&] (const juce::var& entry)
    {
        const bool a = flag (entry, autoGlobalKey);
        const bool p = flag (entry, autoPerPanelKey);
        const bool m = flag (entry, manualKey);

        if (perPanel)
            return p;
        if (global)
            return a;
        if (manual)
            return m;

        // Percentiles give no fixed bounds, so the range they would produce now is computed for
        // each channel and compared with the cached source range. One channel that agrees at both
        // ends is enough. A linked type has a single range, so channel 0 stands for all.
        if (entry.hasProperty (maxPercentileKey))
        {
            const auto low = number (entry, minPercentileKey, 0.0f);
            const auto high = number (entry, maxPercentileKey, 1.0f);
            const int channels = isLinkedMeasurementType (type) ? 1 : engine.getSrcChannelCount();
            const auto& ranges = engine.getSourceRanges();

            for (int c = 0; c < channels; ++c)
            {
                float rangeMin = 0.0f;
                float rangeMax = 0.0f;
                engine.computeSourceRange (rangeMin, rangeMax, type, c, low, high);

                if (nearlyEqual (rangeMin, ranges.getMin (type, c)) && nearlyEqual (rangeMax, ranges.getMax (type, c)))
                    return true;
            }

            return false;
        }

        if (entry.hasProperty (targetKey))
        {
            // Only the centre is compared, not the width: with -25 to -21 in force, any entry with
            // target -23 passes this test, and the first in list order wins.
            if (! nearlyEqual ((minimum + maximum) * 0.5f, number (entry, targetKey, 0.0f)))
                return false;
            // With a ceiling in force, the entry must state the same one; an entry without
            // "maxDBTP" is then no match.
            return ceiling == noCeiling
                   || (entry.hasProperty (ceilingKey) && nearlyEqual (number (entry, ceilingKey, 0.0f), ceiling));
        }

        // An entry for an auto mode that is off must stop here, or it would pass as the full range
        // in the last test.
        if (a || p)
            return false;

        // This entry accepts whatever bounds are set, so entries after it in the list are not
        // reached. Once the flag is up, a visual search with auto off looks for the manual marker
        // alone until apply clears it.
        if (m)
        {
            manualVisualRange = true;
            return true;
        }

        // An entry with none of the known keys stands for the full range and matches only while
        // the bounds are exactly -70 and 0.
        return ! nonDefault;
    };

    for (int i = 0; i < elements->size(); ++i)
    {
        if (matches (elements->getReference (i)))
        {
            // Positions are 1-based because 0 is the answer for no match.
            lastMatch = i + 1;
            return lastMatch;
        }
    }

    lastMatch = 0;
    return 0;
}
