#pragma once

// The FLAC format for every place that opens audio files: files are read by PluginFlacReader,
// which fails on a damaged stream instead of reading silence or past its buffers as the
// framework's FLAC reader does; files are written by the framework's FLAC writer.

#include <juce_audio_formats/juce_audio_formats.h>

class PluginFlacAudioFormat : public juce::AudioFormat
{
public:
    PluginFlacAudioFormat();

    // The framework's WAV format as the default, this FLAC format, and AIFF, Ogg Vorbis, Opus and
    // MP3 read through their libraries (PluginDecodedAudioFormat) in place of the framework's.
    static void registerBasicFormats (juce::AudioFormatManager& formats);

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }
    juce::StringArray getQualityOptions() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                              unsigned int numberOfChannels, int bitsPerSample,
                                              const juce::StringPairArray& metadataValues, int qualityOptionIndex) override;

private:
    juce::FlacAudioFormat writing;
};
