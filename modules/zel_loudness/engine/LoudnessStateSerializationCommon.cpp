#include "engine/LoudnessStateSerializationCommon.h"

#include "engine/Loudness.h"
#include "engine/LoudnessLegacyMigration.h"
#include "params/LoudnessStateSerialization.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
void setTreeProperty (juce::ValueTree& tree, const juce::Identifier& name, const juce::var& value,
                      juce::ValueTree::Listener* listenerToExclude, juce::UndoManager* undoManager)
{
    if (listenerToExclude != nullptr)
        tree.setPropertyExcludingListener (listenerToExclude, name, value, undoManager);
    else
        tree.setProperty (name, value, undoManager);
}

// The property as a number, or none when the tree lacks it. Text that is no number reads as 0,
// as the framework converts it.
std::optional<double> savedNumber (const juce::ValueTree& tree, const juce::Identifier& name)
{
    const auto* property = tree.getPropertyPointer (name);
    if (property == nullptr)
        return std::nullopt;
    return static_cast<double> (*property);
}

bool isWithin (double value, double min, double max) noexcept { return value >= min && value <= max; }
} // namespace

std::optional<float> LoudnessStateSerializationCommon::storedFloat (int index, double value) noexcept
{
    if (std::isnan (value))
        return std::nullopt;

    float min = 0.0f, max = 0.0f;
    if (! LoudnessStateSerialization::floatRange (index, min, max))
    {
        const auto narrowed = static_cast<float> (value);
        return std::isfinite (narrowed) ? std::optional<float> (narrowed) : std::nullopt;
    }

    // Clamped as a double: a value beyond the float range must not become an infinity first.
    return static_cast<float> (std::clamp (value, static_cast<double> (min), static_cast<double> (max)));
}

std::optional<float> LoudnessStateSerializationCommon::storedFloat (int index, const juce::ValueTree& tree,
                                                                   const juce::Identifier& name)
{
    const auto saved = savedNumber (tree, name);
    return saved.has_value() ? storedFloat (index, *saved) : std::nullopt;
}

std::optional<int> LoudnessStateSerializationCommon::storedInt (int index, double value) noexcept
{
    if (std::isnan (value))
        return std::nullopt;

    int min = 0, max = 0;
    if (! LoudnessStateSerialization::intRange (index, min, max))
    {
        min = std::numeric_limits<int>::min();
        max = std::numeric_limits<int>::max();
    }

    return static_cast<int> (std::clamp (std::trunc (value), static_cast<double> (min), static_cast<double> (max)));
}

std::optional<bool> LoudnessStateSerializationCommon::storedBool (double value) noexcept
{
    if (std::isnan (value))
        return std::nullopt;
    return value > 0.5;
}

void LoudnessStateSerializationCommon::clampStoredValues (juce::ValueTree& tree)
{
    const auto rewrite = [&tree] (const char* id, auto&& inRange, auto&& clamped)
    {
        const juce::Identifier name (id);
        const auto value = savedNumber (tree, name);
        if (! value.has_value() || inRange (*value))
            return;

        if (const auto replacement = clamped (*value); replacement.has_value())
            tree.setProperty (name, *replacement, nullptr);
        else
            tree.removeProperty (name, nullptr);
    };

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        float min = 0.0f, max = 0.0f;
        const bool ranged = LoudnessStateSerialization::floatRange (i, min, max);
        rewrite (floatParameterId (i),
                 // As the engine holds it: a float's own digits may read back just beside its range.
                 [&] (double v)
                 {
                     const auto narrowed = static_cast<float> (v);
                     return ranged ? isWithin (narrowed, min, max) : std::isfinite (narrowed);
                 },
                 [i] (double v)
                 {
                     const auto stored = storedFloat (i, v);
                     return stored.has_value() ? std::optional<juce::var> (static_cast<double> (*stored)) : std::nullopt;
                 });
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        int min = 0, max = 0;
        if (! LoudnessStateSerialization::intRange (i, min, max))
            continue;
        rewrite (intParameterId (i), [&] (double v) { return isWithin (v, min, max); },
                 [i] (double v)
                 {
                     const auto stored = storedInt (i, v);
                     return stored.has_value() ? std::optional<juce::var> (*stored) : std::nullopt;
                 });
    }

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        if (! LoudnessStateSerialization::storesBool (i))
            continue;
        rewrite (boolParameterId (i), [] (double v) { return v == 0.0 || v == 1.0; },
                 [] (double v)
                 {
                     const auto stored = storedBool (v);
                     return stored.has_value() ? std::optional<juce::var> (*stored) : std::nullopt;
                 });
    }
}

float LoudnessStateSerializationCommon::savedFloat (const juce::ValueTree& tree, const juce::Identifier& name,
                                                   float fallback)
{
    const auto* property = tree.getPropertyPointer (name);

    if (property == nullptr)
        return fallback;

    const auto value = static_cast<float> (static_cast<double> (*property));
    return std::isnan (value) ? fallback : value;
}

bool LoudnessStateSerializationCommon::isOutputFloat (int index) noexcept
{
    return index == PLUGIN_PARAM_FLOAT_GAIN_REDUCTION || index == PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE;
}

int LoudnessStateSerializationCommon::truncatedInt (float value) noexcept
{
    constexpr auto lowest = static_cast<float> (std::numeric_limits<int>::min());
    constexpr auto highest = 2147483520.0f; // the largest float below 2^31

    if (std::isnan (value))
        return 0;

    if (value <= lowest)
        return std::numeric_limits<int>::min();

    if (value >= highest)
        return static_cast<int> (highest);

    return static_cast<int> (value);
}

void LoudnessStateSerializationCommon::writeParameters (juce::ValueTree& tree, int mode,
                                                        juce::ValueTree::Listener* listenerToExclude,
                                                        juce::UndoManager* undoManager) const
{
    if (engine == nullptr)
        return;

    const bool hostValues = mode == 1 && host != nullptr;

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        if (! LoudnessStateSerialization::storesFloat (i))
            continue;

        const juce::Identifier id (floatParameterId (i));

        if (isOutputFloat (i))
        {
            if (tree.hasProperty (id))
                tree.removeProperty (id, undoManager);
            continue;
        }

        const auto* parameter = hostValues ? host->floatParameter (i) : nullptr;
        const float value = parameter != nullptr ? parameter->get() : engine->getFloat (i);
        setTreeProperty (tree, id, static_cast<double> (value), listenerToExclude, undoManager);
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        if (! LoudnessStateSerialization::storesInt (i))
            continue;

        const auto* parameter = hostValues ? host->intParameter (i) : nullptr;
        const int value = parameter != nullptr ? parameter->get() : engine->getInt (i);
        setTreeProperty (tree, intParameterId (i), value, listenerToExclude, undoManager);
    }

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        if (! LoudnessStateSerialization::storesBool (i))
            continue;

        const auto* parameter = hostValues ? host->boolParameter (i) : nullptr;
        const bool value = parameter != nullptr ? parameter->get() : engine->getBool (i);
        setTreeProperty (tree, boolParameterId (i), value, listenerToExclude, undoManager);
    }
}

std::optional<float> LoudnessStateSerializationCommon::readFloat (int index, const juce::ValueTree& tree)
{
    const auto saved = savedNumber (tree, floatParameterId (index));
    if (! saved.has_value())
        return std::nullopt;

    const auto value = static_cast<float> (*saved);
    return std::isfinite (value) ? std::optional<float> (value) : storedFloat (index, *saved);
}

void LoudnessStateSerializationCommon::readParameters (const juce::ValueTree& tree, bool internal) const
{
    if (engine == nullptr)
        return;

    // Parameters that move the latency first, so that the others are judged at the final one.
    for (const bool latencyPass : { true, false })
    {
        for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        {
            if (! LoudnessStateSerialization::storesFloat (i) || engine->floatAffectsLatency (i) != latencyPass)
                continue;

            if (isOutputFloat (i))
                engine->setFloatCompared (i, true, nullptr, 0.0f);
            else
                engine->setFloatCompared (i, internal, nullptr, readFloat (i, tree).value_or (engine->getFloat (i)));
        }

        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        {
            if (! LoudnessStateSerialization::storesInt (i) || engine->intAffectsLatency (i) != latencyPass)
                continue;

            const auto saved = savedNumber (tree, intParameterId (i));
            const auto value = saved.has_value() ? storedInt (i, *saved) : std::nullopt;
            engine->setIntChecked (i, value.value_or (engine->getInt (i)), internal);
        }

        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        {
            if (! LoudnessStateSerialization::storesBool (i) || engine->boolAffectsLatency (i) != latencyPass)
                continue;

            const auto saved = savedNumber (tree, boolParameterId (i));
            const auto value = saved.has_value() ? storedBool (*saved) : std::nullopt;
            engine->setBoolChecked (i, value.value_or (engine->getBool (i)), internal);
        }
    }

    LoudnessLegacyMigration::migrate (tree, *engine, internal);
}

juce::ValueTree LoudnessStateSerializationCommon::writeParameterState (int mode) const
{
    juce::ValueTree tree (LoudnessStateSerialization::parameterStateNodeName);
    writeParameters (tree, mode, nullptr, nullptr);
    return tree;
}
