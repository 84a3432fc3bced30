#include "engine/LoudnessStateSerializationCommon.h"

#include "engine/Loudness.h"
#include "engine/LoudnessLegacyMigration.h"
#include "params/LoudnessStateSerialization.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

} // namespace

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
                engine->setFloatCompared (i, internal, nullptr, savedFloat (tree, floatParameterId (i), engine->getFloat (i)));
        }

        for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        {
            if (! LoudnessStateSerialization::storesInt (i) || engine->intAffectsLatency (i) != latencyPass)
                continue;

            const auto current = static_cast<float> (engine->getInt (i));
            engine->setIntChecked (i, truncatedInt (savedFloat (tree, intParameterId (i), current)), internal);
        }

        for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        {
            if (! LoudnessStateSerialization::storesBool (i) || engine->boolAffectsLatency (i) != latencyPass)
                continue;

            const float current = engine->getBool (i) ? 1.0f : 0.0f;
            engine->setBoolChecked (i, savedFloat (tree, boolParameterId (i), current) > 0.5f, internal);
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
