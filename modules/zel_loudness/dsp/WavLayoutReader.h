#pragma once

// A framework reader with the channel layout its file's speaker mask actually gives. The
// framework's WAV reader reads a mask with its top bit set as a single speaker, and so leaves
// channels of such a file without their positions; this one answers the layout WavHeader
// worked out and passes every read through.

#include <juce_audio_formats/juce_audio_formats.h>

class WavLayoutReader : public juce::AudioSubsectionReader
{
public:
    // Takes ownership of sourceReader.
    WavLayoutReader (juce::AudioFormatReader* sourceReader, const juce::AudioChannelSet& layout);

    juce::AudioChannelSet getChannelLayout() override { return layout; }

private:
    const juce::AudioChannelSet layout;

    JUCE_DECLARE_NON_COPYABLE (WavLayoutReader)
};
