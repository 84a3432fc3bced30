#pragma once

// The processor a playback state or an audio file belongs to in the tests: only its rate, block
// size, non-realtime flag and (with an editor) its editor matter. 48 kHz, blocks of 512.

#include <juce_audio_processors/juce_audio_processors.h>

class AudioFileTestOwner : public juce::AudioProcessor
{
public:
    explicit AudioFileTestOwner (bool withEditor = false) : editor (withEditor)
    {
        setRateAndBufferSizeDetails (48000.0, 512);
    }

    using juce::AudioProcessor::processBlock;

    const juce::String getName() const override { return "owner"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return editor ? new Editor (*this) : nullptr; }
    bool hasEditor() const override { return editor; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    struct Editor : juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& owner) : juce::AudioProcessorEditor (owner) { setSize (400, 300); }
    };

    const bool editor;
};
