#include "processor/LoudnessAudioProcessor.h"

LoudnessAudioProcessor::LoudnessAudioProcessor() = default;

LoudnessAudioProcessor::~LoudnessAudioProcessor() = default;

bool LoudnessAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    return ! out.isDisabled() && (in.isDisabled() || in == out);
}

template <typename Sample>
void LoudnessAudioProcessor::clearUnusedOutputs (juce::AudioBuffer<Sample>& buffer)
{
    // Outputs without a matching input would otherwise carry whatever the host left in them.
    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    clearUnusedOutputs (buffer);
}

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    clearUnusedOutputs (buffer);
}
