/*
 * Turns a forward-only decoder into the random-access reads the framework asks for. open takes a
 * stream through the opener, checks the layout and has findLength fill in the base class's fields
 * and settle the length. readSamples then pulls interleaved chunks through decodeChunk into
 * scratch and spreads them over the caller's channels. position must move with each chunk a read
 * decodes and return to 0 with each rewind, or reads would deliver the wrong frames; once failed
 * is set, no later read touches the decoder.
 */
#include "dsp/PluginDecodedReader.h"

#include "dsp/PluginAudioLimits.h"

#include <algorithm>

namespace
{
// scratch is sized for this many frames, so no call of decodeChunk may ask for more.
constexpr int chunkFrames = 4096;
}

PluginDecodedReader::PluginDecodedReader (juce::InputStream* stream, const juce::String& formatName,
                                          std::unique_ptr<PluginStreamDecoder> decoderToUse)
    : juce::AudioFormatReader (stream, formatName), decoder (std::move (decoderToUse))
{
}

std::unique_ptr<PluginDecodedReader> PluginDecodedReader::open (juce::InputStream* stream, bool deleteStreamIfOpeningFails,
                                                                const juce::String& formatName, Opener opener)
{
    if (stream == nullptr)
        return {};

    // Counted from the current position. A stream of unknown length (-1) gives a negative number
    // here and is refused without calling opener.
    const auto streamBytes = stream->getTotalLength() - stream->getPosition();
    auto decoder = streamBytes > 0 ? opener (*stream) : nullptr;

    std::unique_ptr<PluginDecodedReader> reader;
    if (decoder != nullptr && decoder->getChannels() >= 1 && decoder->getChannels() <= PluginAudioLimits::maxChannels
        && PluginAudioLimits::isSupportedSampleRate (decoder->getSampleRate()))
    {
        // From here the reader owns the stream, so the failure path below must clear input instead
        // of simply leaving the stream alone.
        reader.reset (new PluginDecodedReader (stream, formatName, std::move (decoder)));
        reader->lengthInSamples = reader->findLength (streamBytes);
        if (reader->lengthInSamples >= 0)
            return reader;
    }

    // The stream stays with the caller unless it is to be deleted.
    if (reader != nullptr && ! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    else if (reader == nullptr && deleteStreamIfOpeningFails)
        delete stream;

    // A refused reader is destroyed here; unless input was cleared, its base class deletes the
    // stream.
    return {};
}

juce::int64 PluginDecodedReader::findLength (juce::int64 streamBytes)
{
    numChannels = static_cast<unsigned int> (decoder->getChannels());
    sampleRate = decoder->getSampleRate();
    bitsPerSample = decoder->getBitsPerSample();
    usesFloatingPointData = true;
    scratch.resize (static_cast<std::size_t> (chunkFrames) * numChannels);

    // Held as a double so that the product can't overflow. With 1000 bytes and 10 frames per byte,
    // 10000 frames pass and 10001 are refused.
    const auto mostFrames = static_cast<double> (streamBytes) * decoder->getMaxFramesPerByte();

    if (const auto stated = decoder->getStatedLength())
        return *stated >= 0 && static_cast<double> (*stated) <= mostFrames ? *stated : -1;

    // No stated length, so the whole stream is decoded once and the samples dropped. A stream that
    // decodes to no frames gets length 0 and still opens.
    juce::int64 counted = 0;
    for (;;)
    {
        const auto frames = decodeChunk (chunkFrames);
        if (frames < 0)
            return -1;
        if (frames == 0)
            break;

        counted += frames;
        if (static_cast<double> (counted) > mostFrames)
            return -1;
    }

    // Counting has used the stream up; the first read needs the decoder back at frame 0.
    if (! decoder->rewind())
        return -1;

    position = 0;
    return counted;
}

// Leaves position alone: the caller moves it by the frames returned.
int PluginDecodedReader::decodeChunk (int count)
{
    const auto frames = decoder->decode (scratch.data(), count);
    return frames <= count ? frames : -1;
}

bool PluginDecodedReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    // The framework passes int pointers even for float data, hence the casts here and below.
    const auto clear = [&] (int from)
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr && from < numSamples)
                std::fill_n (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + from, numSamples - from, 0.0f);
    };

    if (failed || startSampleInFile < 0)
        return false;

    // With a length of 1000, a read of 256 at 900 finds 100 frames in the file and clears the
    // other 156; a read at 1200 finds none, clears all and succeeds.
    const auto inFile = static_cast<int> (std::clamp<juce::int64> (lengthInSamples - startSampleInFile, 0, numSamples));
    clear (inFile);
    if (inFile == 0)
        return true;

    if (startSampleInFile < position)
    {
        // The assignment yields true, so this sets failed and returns false in one step.
        if (! decoder->rewind())
            return ! (failed = true);
        position = 0;
    }

    const auto channels = static_cast<int> (numChannels);
    int done = 0;
    while (done < inFile)
    {
        const auto skipping = position < startSampleInFile;
        // Capping a skip at the distance left puts position exactly on the start, so no chunk
        // mixes skipped and wanted frames. From 0 to 10000 the skips are 4096, 4096 and 1808.
        const auto wanted = static_cast<int> (std::min<juce::int64> (
            chunkFrames, skipping ? startSampleInFile - position : static_cast<juce::int64> (inFile - done)));
        const auto frames = decodeChunk (wanted);

        // The stream ended before the length counted at the open, or broke.
        if (frames <= 0)
            return ! (failed = true);

        position += frames;
        if (skipping)
            continue;

        for (int c = 0; c < std::min (numDestChannels, channels); ++c)
            if (destChannels[c] != nullptr)
            {
                auto* destination = reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer + done;
                // Frames are interleaved: in stereo, frame 3 of channel 1 is scratch[7].
                for (int i = 0; i < frames; ++i)
                    destination[i] = scratch[static_cast<std::size_t> (i * channels + c)];
            }

        done += frames;
    }

    // Channels the file lacks are silenced over the part in the file; clear has done the rest.
    for (int c = channels; c < numDestChannels; ++c)
        if (destChannels[c] != nullptr)
            std::fill_n (reinterpret_cast<float*> (destChannels[c]) + startOffsetInDestBuffer, inFile, 0.0f);

    return true;
}
