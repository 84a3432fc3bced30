#include "processor/PluginAudioProcessor.h"

#include "processor/PluginBusesProperties.h"

#include <cmath>

namespace
{
float normalisedValueOf (const juce::AudioProcessorParameter& parameter)
{
    return parameter.getValue();
}
} // namespace

PluginAudioProcessor::PluginAudioProcessor() : PluginAudioProcessor (makeBusesProperties (false, false)) {}

PluginAudioProcessor::PluginAudioProcessor (const PluginBusesProperties& buses)
    : juce::AudioProcessor (buses),
      PluginAudioParameterState (*this, PLUGIN_PARAM_FLOAT_COUNT, PLUGIN_PARAM_INT_COUNT, PLUGIN_PARAM_BOOL_COUNT)
{
    replaceStateTree (pluginShortName);
    params.resetToDefaults (true, true, true);

    // After the reset, so the host defaults are the catalogue defaults.
    registerParameters (params);
    params.addListener (*this);
}

PluginAudioProcessor::~PluginAudioProcessor() = default;

//==============================================================================
const juce::String PluginAudioProcessor::getName() const
{
    return pluginShortName;
}

void PluginAudioProcessor::prepareToPlay (double, int) {}

void PluginAudioProcessor::releaseResources() {}

void PluginAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

void PluginAudioProcessor::processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) {}

bool PluginAudioProcessor::supportsDoublePrecisionProcessing() const
{
    return true;
}

double PluginAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

bool PluginAudioProcessor::acceptsMidi() const
{
    return false;
}

bool PluginAudioProcessor::producesMidi() const
{
    return false;
}

bool PluginAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* PluginAudioProcessor::createEditor()
{
    return nullptr;
}

bool PluginAudioProcessor::hasEditor() const
{
    return false;
}

int PluginAudioProcessor::getNumPrograms()
{
    return 1;
}

int PluginAudioProcessor::getCurrentProgram()
{
    return 0;
}

void PluginAudioProcessor::setCurrentProgram (int) {}

const juce::String PluginAudioProcessor::getProgramName (int)
{
    return "Default";
}

void PluginAudioProcessor::changeProgramName (int, const juce::String&) {}

bool PluginAudioProcessor::isBusesLayoutSupported (const BusesLayout&) const
{
    return true;
}

void PluginAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    const auto treeLock = lockStateTree();
    writeEditorSize (getStateTree(), this);
    writeState (destination);
}

void PluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool PluginAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (! readState (data, sizeInBytes))
        return false;

    const auto treeLock = lockStateTree();
    readEditorSize (getStateTree());
    return true;
}

//==============================================================================
PluginParams& PluginAudioProcessor::getParams()
{
    return params;
}

const PluginParams& PluginAudioProcessor::getParams() const
{
    return params;
}

void PluginAudioProcessor::floatParameterChanged (int index, bool internal, float, float newValue)
{
    setHostFloat (index, internal, newValue);
}

void PluginAudioProcessor::intParameterChanged (int index, int, int newValue, bool internal)
{
    setHostInt (index, newValue, internal);
}

void PluginAudioProcessor::boolParameterChanged (int index, bool, bool newValue, bool internal)
{
    setHostBool (index, newValue, internal);
}

void PluginAudioProcessor::applyHostParameter (int hostIndex, float)
{
    if (hostIndex < 0)
        return;

    const bool internal = isCurrentNoUndoSource();
    auto& store = getParams();

    // The parameter object already holds the new value; the callback's value is not needed.
    if (const int f = hostToFloatIndex (hostIndex); f != -1)
    {
        if (f < PLUGIN_PARAM_FLOAT_COUNT)
            if (auto* parameter = getHostFloatParameter (f))
                store.setFloat (f, internal, parameter->get());
    }
    else if (const int i = hostToIntIndex (hostIndex); i != -1)
    {
        if (i < PLUGIN_PARAM_INT_COUNT)
            if (auto* parameter = getHostIntParameter (i))
                store.setInt (i, static_cast<int> (std::nearbyint (parameter->convertFrom0to1 (normalisedValueOf (*parameter)))),
                              internal);
    }
    else if (const int b = hostToBoolIndex (hostIndex); b != -1)
    {
        if (b < PLUGIN_PARAM_BOOL_COUNT)
            if (auto* parameter = getHostBoolParameter (b))
                store.setBool (b, normalisedValueOf (*parameter) >= 0.5f, internal);
    }
}

int PluginAudioProcessor::mainInputChannels() const
{
    return getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
}
