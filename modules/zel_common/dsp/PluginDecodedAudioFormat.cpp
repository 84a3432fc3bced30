/*
 * Describes each compressed or AIFF format to JUCE as a name, its file extensions and the open
 * function of its decoder. The create functions differ only in these values, and createReaderFor
 * hands the stored opener to PluginDecodedReader, which does the rest.
 */
#include "dsp/PluginDecodedAudioFormat.h"

#include "dsp/PluginAiffDecoder.h"
#include "dsp/PluginMp3Decoder.h"
#include "dsp/PluginOpusDecoder.h"
#include "dsp/PluginVorbisDecoder.h"

PluginDecodedAudioFormat::PluginDecodedAudioFormat (const juce::String& name, const juce::StringArray& extensions,
                                                    PluginDecodedReader::Opener openerToUse, const juce::Array<int>& rates)
    : juce::AudioFormat (name, extensions), opener (openerToUse), possibleRates (rates)
{
}

PluginDecodedAudioFormat* PluginDecodedAudioFormat::createMp3()
{
    // The caller owns the returned object, as with the other create functions.
    return new PluginDecodedAudioFormat ("MP3 file", { ".mp3" }, PluginMp3Decoder::open);
}

PluginDecodedAudioFormat* PluginDecodedAudioFormat::createVorbis()
{
    return new PluginDecodedAudioFormat ("Ogg-Vorbis file", { ".ogg" }, PluginVorbisDecoder::open);
}

PluginDecodedAudioFormat* PluginDecodedAudioFormat::createOpus()
{
    // Opus alone passes a rate list, holding the one rate its decoder names as decodingRate.
    return new PluginDecodedAudioFormat ("Opus file", { ".opus" }, PluginOpusDecoder::open,
                                         { static_cast<int> (PluginOpusDecoder::decodingRate) });
}

PluginDecodedAudioFormat* PluginDecodedAudioFormat::createAiff()
{
    return new PluginDecodedAudioFormat ("AIFF file", { ".aiff", ".aif" }, PluginAiffDecoder::open);
}

juce::AudioFormatReader* PluginDecodedAudioFormat::createReaderFor (juce::InputStream* sourceStream,
                                                                    bool deleteStreamIfOpeningFails)
{
    // JUCE's interface takes a raw pointer, so release gives the reader's ownership to the caller.
    return PluginDecodedReader::open (sourceStream, deleteStreamIfOpeningFails, getFormatName(), opener).release();
}
