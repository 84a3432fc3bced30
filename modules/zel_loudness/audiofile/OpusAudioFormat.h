#pragma once

// Opus files (".opus", Ogg Opus) for the framework's format registry, read through libopusfile;
// the framework has no Opus format of its own. Reading only: the export writes WAV. Opus always
// decodes at 48000 Hz, in 32-bit floating point.

#include <juce_audio_formats/juce_audio_formats.h>

class OpusAudioFormat : public juce::AudioFormat
{
public:
    OpusAudioFormat();
    ~OpusAudioFormat() override;

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    // Null when the stream holds no Opus audio; the stream is then deleted only when asked.
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // Always null: Opus files are not written.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;
    using juce::AudioFormat::createWriterFor;
};
