#pragma once

// A format the product reads through a PluginStreamDecoder (MP3 on libmpg123, Ogg Vorbis on
// libvorbisfile, AIFF on libsndfile, Opus on opusfile) with PluginDecodedReader's checks, in
// place of the framework's reader of that format. Nothing is written in these formats.

#include "dsp/PluginDecodedReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

class PluginDecodedAudioFormat : public juce::AudioFormat
{
public:
    // possibleRates: the rates every file of the format decodes at; empty for any rate.
    PluginDecodedAudioFormat (const juce::String& name, const juce::StringArray& extensions,
                              PluginDecodedReader::Opener opener, const juce::Array<int>& possibleRates = {});

    // The formats, read through their libraries.
    static PluginDecodedAudioFormat* createMp3();
    static PluginDecodedAudioFormat* createVorbis();
    static PluginDecodedAudioFormat* createOpus();
    static PluginDecodedAudioFormat* createAiff();

    juce::Array<int> getPossibleSampleRates() override { return possibleRates; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    using juce::AudioFormat::createWriterFor;
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override
    {
        return nullptr;
    }

private:
    const PluginDecodedReader::Opener opener;
    const juce::Array<int> possibleRates;
};
