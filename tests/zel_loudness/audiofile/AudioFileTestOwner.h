#pragma once

// The processor a playback state or an audio file belongs to in the tests: only its rate, block
// size, non-realtime flag and (with an editor) its editor matter. 48 kHz, blocks of 512.

#include "BareAudioProcessor.h"

class AudioFileTestOwner : public BareAudioProcessor
{
public:
    explicit AudioFileTestOwner (bool withEditor = false) : editor (withEditor)
    {
        setRateAndBufferSizeDetails (48000.0, 512);
    }

    const juce::String getName() const override { return "owner"; }
    juce::AudioProcessorEditor* createEditor() override { return editor ? new Editor (*this) : nullptr; }
    bool hasEditor() const override { return editor; }

private:
    struct Editor : juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& owner) : juce::AudioProcessorEditor (owner) { setSize (400, 300); }
    };

    const bool editor;
};
