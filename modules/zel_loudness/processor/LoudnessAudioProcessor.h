#pragma once

// The product's audio processor, built by both deliverables under the code name ZELVantorin.
// For now it is the common processor base with its parameters and state, passing audio through
// unchanged; the engine, its rendering and the editor attach here.

#include "processor/PluginAudioProcessor.h"

class LoudnessAudioProcessor : public PluginAudioProcessor
{
public:
    LoudnessAudioProcessor();
    ~LoudnessAudioProcessor() override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

private:
    template <typename Sample>
    void clearUnusedOutputs (juce::AudioBuffer<Sample>& buffer);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessor)
};
