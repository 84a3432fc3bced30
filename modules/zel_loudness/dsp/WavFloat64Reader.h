#pragma once

// Reads the samples of a WAV file that stores them as 64-bit floating point, which the
// framework's WAV reader does not open, as 32-bit floats. The header has been walked already
// (WavHeader): this reader only knows where the samples start and how many bytes they take.
// A read past the end of the file fills the rest with silence, as the framework's readers do.

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

class WavFloat64Reader : public juce::AudioFormatReader
{
public:
    // Takes ownership of stream.
    WavFloat64Reader (juce::InputStream* stream, juce::int64 dataStart, juce::int64 dataLength, int channels,
                      double sampleRate, const juce::AudioChannelSet& layout);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    juce::AudioChannelSet getChannelLayout() override { return layout; }

private:
    const juce::int64 dataStart;
    const int frameBytes;
    const juce::AudioChannelSet layout;
    std::vector<char> block;

    JUCE_DECLARE_NON_COPYABLE (WavFloat64Reader)
};
