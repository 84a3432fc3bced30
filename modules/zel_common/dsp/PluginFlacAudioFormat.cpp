/*
 * Joins two FLAC implementations behind one format: reading goes to PluginFlacReader, while
 * writing and the rates, depths and qualities on offer come from the framework's format held in
 * writing. registerBasicFormats puts this format into a manager beside the others.
 */
#include "dsp/PluginFlacAudioFormat.h"

#include "dsp/PluginDecodedAudioFormat.h"
#include "dsp/PluginFlacReader.h"

PluginFlacAudioFormat::PluginFlacAudioFormat() : juce::AudioFormat ("FLAC file", ".flac")
{
}

void PluginFlacAudioFormat::registerBasicFormats (juce::AudioFormatManager& formats)
{
    // The manager takes ownership of each format. The flag marks the default, so just one call
    // passes true.
    formats.registerFormat (new juce::WavAudioFormat(), true);
    formats.registerFormat (PluginDecodedAudioFormat::createAiff(), false);
    formats.registerFormat (new PluginFlacAudioFormat(), false);
    formats.registerFormat (PluginDecodedAudioFormat::createVorbis(), false);
    formats.registerFormat (PluginDecodedAudioFormat::createOpus(), false);
    formats.registerFormat (PluginDecodedAudioFormat::createMp3(), false);
}

juce::Array<int> PluginFlacAudioFormat::getPossibleSampleRates()
{
    // Answers for the writer; the reader takes its rate and depth from the file's header.
    return writing.getPossibleSampleRates();
}

juce::Array<int> PluginFlacAudioFormat::getPossibleBitDepths()
{
    return writing.getPossibleBitDepths();
}

juce::StringArray PluginFlacAudioFormat::getQualityOptions()
{
    return writing.getQualityOptions();
}

juce::AudioFormatReader* PluginFlacAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    // Ownership passes to the caller; a failed open gives null.
    return PluginFlacReader::open (sourceStream, deleteStreamIfOpeningFails).release();
}

juce::AudioFormatWriter* PluginFlacAudioFormat::createWriterFor (juce::OutputStream* streamToWriteTo, double sampleRateToUse,
                                                                 unsigned int numberOfChannels, int bitsPerSample,
                                                                 const juce::StringPairArray& metadataValues, int qualityOptionIndex)
{
    return writing.createWriterFor (streamToWriteTo, sampleRateToUse, numberOfChannels, bitsPerSample, metadataValues,
                                    qualityOptionIndex);
}
