/*
 * Connects the framework's format interface to OpusAudioFormatReader, which does the opening and
 * decoding; this class keeps no state of its own.
 */
#include "audiofile/OpusAudioFormat.h"

#include "audiofile/OpusAudioFormatReader.h"

OpusAudioFormat::OpusAudioFormat() : juce::AudioFormat ("Opus file", ".opus")
{
}

OpusAudioFormat::~OpusAudioFormat() = default;

juce::Array<int> OpusAudioFormat::getPossibleSampleRates()
{
    return { static_cast<int> (OpusAudioFormatReader::decodingRate) };
}

juce::Array<int> OpusAudioFormat::getPossibleBitDepths()
{
    return { 32 };
}

juce::AudioFormatReader* OpusAudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    if (sourceStream == nullptr)
        return nullptr;

    auto reader = std::make_unique<OpusAudioFormatReader> (sourceStream);

    // From here the caller owns the reader, and through it the stream.
    if (reader->isOpen())
        return reader.release();

    // The reader owns the stream; a stream that must stay with the caller is taken back first.
    if (! deleteStreamIfOpeningFails)
        reader->releaseStream();

    // The unopened reader is destroyed on return and deletes its stream, unless releaseStream has
    // detached it. On a null return without deletion, the caller still owns the stream.
    return nullptr;
}

juce::AudioFormatWriter* OpusAudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                           const juce::StringPairArray&, int)
{
    return nullptr;
}
