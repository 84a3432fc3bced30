#include "processor/PluginParameterTraits.h"

#include "params/PluginParameterCatalogue.h"
#include "processor/PluginAudioParameterState.h"
#include "processor/PluginAudioProcessor.h"
#include "util/PluginSafeFile.h"
#include "util/PluginUserPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// JSON has no non-finite numbers; they travel as the texts "nan", "inf" and "-inf".
juce::var numberValue (float value)
{
    const auto widened = static_cast<double> (value);

    if (std::isnan (widened))
        return "nan";

    if (widened > std::numeric_limits<double>::max())
        return "inf";

    if (widened < -std::numeric_limits<double>::max())
        return "-inf";

    return widened;
}

// The framework parameter classes hide these two behind their base.
float normalisedValueOf (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getValue();
}

float normalisedDefaultOf (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getDefaultValue();
}

const char* categoryName (juce::AudioProcessorParameter::Category category) noexcept
{
    switch (category)
    {
        case juce::AudioProcessorParameter::genericParameter:
            return "genericParameter";
        case juce::AudioProcessorParameter::inputGain:
            return "inputGain";
        case juce::AudioProcessorParameter::outputGain:
            return "outputGain";
        case juce::AudioProcessorParameter::inputMeter:
            return "inputMeter";
        case juce::AudioProcessorParameter::outputMeter:
            return "outputMeter";
        case juce::AudioProcessorParameter::compressorLimiterGainReductionMeter:
            return "compressorLimiterGainReductionMeter";
        case juce::AudioProcessorParameter::expanderGateGainReductionMeter:
            return "expanderGateGainReductionMeter";
        case juce::AudioProcessorParameter::analysisMeter:
            return "analysisMeter";
        case juce::AudioProcessorParameter::otherMeter:
            return "otherMeter";
        default:
            return "unknown";
    }
}

juce::DynamicObject::Ptr entryStart (int index, bool supported, bool latency, bool latencyDeferred,
                                     const juce::var& cachedValue)
{
    juce::DynamicObject::Ptr entry (new juce::DynamicObject());
    entry->setProperty ("index", index);
    entry->setProperty ("supported", supported);
    entry->setProperty ("latency", latency);
    entry->setProperty ("latencyDeferred", latencyDeferred);
    entry->setProperty ("cachedValue", cachedValue);
    return entry;
}

void addHostFlags (juce::DynamicObject& entry, const juce::AudioProcessorParameter& parameter)
{
    entry.setProperty ("parameterAutomatable", parameter.isAutomatable());
    entry.setProperty ("parameterMeta", parameter.isMetaParameter());
}

juce::var floatEntry (const PluginAudioParameterState& state, const PluginParams& params, int index)
{
    const auto* parameter = state.getHostFloatParameter (index);
    auto entry = entryStart (index, parameter != nullptr, params.floatAffectsLatency (index),
                             params.floatLatencyDeferred (index), numberValue (params.getFloat (index)));

    if (parameter != nullptr)
    {
        const auto& range = parameter->getNormalisableRange();
        const auto category = parameter->getCategory();

        entry->setProperty ("id", floatParameterId (index));
        entry->setProperty ("name", floatParameterName (index));
        entry->setProperty ("label", floatParameterLabel (index));
        entry->setProperty ("description", floatParameterDescription (index));
        entry->setProperty ("defaultValue", numberValue (parameter->convertFrom0to1 (normalisedDefaultOf (*parameter))));
        entry->setProperty ("currentValue", numberValue (parameter->get()));
        entry->setProperty ("parameterMin", numberValue (range.start));
        entry->setProperty ("parameterMax", numberValue (range.end));
        entry->setProperty ("parameterInterval", numberValue (range.interval));
        entry->setProperty ("parameterSkew", numberValue (range.skew));
        entry->setProperty ("parameterSymmetricSkew", range.symmetricSkew);
        addHostFlags (*entry, *parameter);
        entry->setProperty ("parameterCategory", static_cast<int> (category));
        entry->setProperty ("parameterCategoryName", categoryName (category));
        entry->setProperty ("parameterMeterCategory", PluginAudioParameterState::isMeterCategory (category));
    }

    return entry.get();
}

juce::var intEntry (const PluginAudioParameterState& state, const PluginParams& params, int index)
{
    const auto* parameter = state.getHostIntParameter (index);
    auto entry = entryStart (index, parameter != nullptr, params.intAffectsLatency (index),
                             params.intLatencyDeferred (index), params.getInt (index));

    if (parameter != nullptr)
    {
        const auto& range = parameter->getNormalisableRange();
        const int minimum = static_cast<int> (range.start);

        entry->setProperty ("id", intParameterId (index));
        entry->setProperty ("name", intParameterName (index));
        entry->setProperty ("description", intParameterDescription (index));
        entry->setProperty ("defaultValue",
                            static_cast<int> (std::round (parameter->convertFrom0to1 (normalisedDefaultOf (*parameter)))));
        entry->setProperty ("currentValue",
                            static_cast<int> (std::nearbyint (parameter->convertFrom0to1 (normalisedValueOf (*parameter)))));
        entry->setProperty ("parameterMin", minimum);
        entry->setProperty ("parameterMax", std::max (minimum, static_cast<int> (range.end)));
        addHostFlags (*entry, *parameter);
    }

    return entry.get();
}

juce::var boolEntry (const PluginAudioParameterState& state, const PluginParams& params, int index)
{
    const auto* parameter = state.getHostBoolParameter (index);
    auto entry = entryStart (index, parameter != nullptr, params.boolAffectsLatency (index),
                             params.boolLatencyDeferred (index), params.getBool (index));

    if (parameter != nullptr)
    {
        entry->setProperty ("id", boolParameterId (index));
        entry->setProperty ("name", boolParameterName (index));
        entry->setProperty ("label", boolParameterLabel (index));
        entry->setProperty ("description", boolParameterDescription (index));
        entry->setProperty ("defaultValue", normalisedDefaultOf (*parameter) > 0.5f);
        entry->setProperty ("currentValue", normalisedValueOf (*parameter) >= 0.5f);
        addHostFlags (*entry, *parameter);
    }

    return entry.get();
}

// Adds "<kind>EnumCount", "<kind>SupportedCount" and "<kind>Params" for one parameter kind.
template <typename MakeEntry>
void addKind (juce::DynamicObject& document, const char* kind, int count, MakeEntry&& makeEntry)
{
    juce::Array<juce::var> entries;
    int supported = 0;

    for (int index = 0; index < count; ++index)
    {
        const auto entry = makeEntry (index);
        supported += static_cast<bool> (entry["supported"]) ? 1 : 0;
        entries.add (entry);
    }

    const juce::String prefix (kind);
    document.setProperty (prefix + "EnumCount", count);
    document.setProperty (prefix + "SupportedCount", supported);
    document.setProperty (prefix + "Params", entries);
}

juce::File outputFileFor (const juce::String& path)
{
    if (path.isEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (PluginAudioProcessor::pluginShortName)
                                                                      + "-param-traits.json");

    return resolveUserPath (path);
}
} // namespace

bool PluginAudioParameterState::dumpParameterTraits (const PluginAudioParameterState& state, const PluginParams& params,
                                                     const juce::String& path)
{
    const auto file = outputFileFor (path);
    const auto folder = file.getParentDirectory();

    if (folder.getFullPathName().isNotEmpty() && ! folder.exists())
    {
        const auto created = folder.createDirectory();

        if (created.failed())
        {
            juce::Logger::writeToLog ("Failed to create parameter trait output directory: " + folder.getFullPathName());
            juce::Logger::writeToLog (created.getErrorMessage());
            return false;
        }
    }

    juce::DynamicObject::Ptr document (new juce::DynamicObject());
    document->setProperty ("version", 1);
    document->setProperty ("pluginName", PluginAudioProcessor::pluginName);
    document->setProperty ("pluginShortName", PluginAudioProcessor::pluginShortName);
    document->setProperty ("generatedAtUtc", juce::Time::getCurrentTime().toISO8601 (true));
    addKind (*document, "float", PLUGIN_PARAM_FLOAT_COUNT, [&] (int i) { return floatEntry (state, params, i); });
    addKind (*document, "int", PLUGIN_PARAM_INT_COUNT, [&] (int i) { return intEntry (state, params, i); });
    addKind (*document, "bool", PLUGIN_PARAM_BOOL_COUNT, [&] (int i) { return boolEntry (state, params, i); });

    const auto text = juce::JSON::toString (document.get(), true, 15) + "\n";

    // Never over a device, a FIFO or a folder, and never a half-written file over a good one.
    if (PluginSafeFile::writeText (file, text, "\r\n").failed())
    {
        juce::Logger::writeToLog ("Failed to write parameter traits to file: " + file.getFullPathName());
        return false;
    }

    juce::Logger::writeToLog ("Wrote parameter traits to file: " + file.getFullPathName());
    return true;
}

bool writeParameterTraits (PluginAudioProcessor& processor, const juce::String& path)
{
    return PluginAudioParameterState::dumpParameterTraits (processor, processor.getParams(), path);
}
