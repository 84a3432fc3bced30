/*
 * Lets libopusfile pull bytes from a framework stream through three callbacks, and turns its
 * interleaved floats into separate channels. The constructor opens the file and fills in the
 * format fields; readSamples then decodes in steps, seeking only when a request does not continue
 * the last one. Reads share the decoder, its position and one scratch buffer, so two must not run
 * at once on the same reader.
 */
#include "audiofile/OpusAudioFormatReader.h"

#include <opusfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// The longest packet Opus decodes is 120 ms at 48000 Hz.
constexpr int framesPerRead = 5760;

int readStream (void* stream, unsigned char* data, int bytes)
{
    return static_cast<juce::InputStream*> (stream)->read (data, bytes);
}

// Follows fseek: 0 on success, -1 on failure. SEEK_END with offset -100 on a stream of 1000 bytes
// goes to 900, and any target below 0 is refused.
int seekStream (void* stream, opus_int64 offset, int whence)
{
    auto* input = static_cast<juce::InputStream*> (stream);
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += input->getPosition();
    else if (whence == SEEK_END)
    {
        const auto total = input->getTotalLength();
        // A stream of unknown length has no end to count from.
        if (total < 0)
            return -1;
        target += total;
    }

    return target >= 0 && input->setPosition (target) ? 0 : -1;
}

opus_int64 tellStream (void* stream)
{
    return static_cast<juce::InputStream*> (stream)->getPosition();
}

// The channel orders of Opus mapping family 1 (the Vorbis orders), as framework channel types.
juce::AudioChannelSet vorbisOrderLayout (int channels)
{
    using Set = juce::AudioChannelSet;

    const auto make = [] (std::initializer_list<Set::ChannelType> types)
    {
        Set set;
        for (const auto type : types)
            set.addChannel (type);
        return set;
    };

    switch (channels)
    {
        case 1: return Set::mono();
        case 2: return Set::stereo();
        case 3: return make ({ Set::left, Set::centre, Set::right });
        case 4: return make ({ Set::left, Set::right, Set::leftSurround, Set::rightSurround });
        case 5: return make ({ Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround });
        case 6: return make ({ Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround, Set::LFE });
        case 7:
            return make ({ Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround, Set::centreSurround,
                           Set::LFE });
        case 8:
            return make ({ Set::left, Set::centre, Set::right, Set::leftSurround, Set::rightSurround,
                           Set::leftSurroundRear, Set::rightSurroundRear, Set::LFE });
        // Also reached with 0 channels, by a reader that did not open.
        default: return Set::discreteChannels (channels);
    }
}
} // namespace

OpusAudioFormatReader::OpusAudioFormatReader (juce::InputStream* sourceStream)
    : juce::AudioFormatReader (sourceStream, "Opus file")
{
    // The null close callback leaves the stream alone when the decoder is freed; deleting it is
    // the base class's task.
    const OpusFileCallbacks callbacks { readStream, seekStream, tellStream, nullptr };

    int error = 0;
    file = op_open_callbacks (input, &callbacks, nullptr, 0, &error);

    if (file == nullptr)
        return;

    const auto channels = op_channel_count (file, -1);
    // With -1 this is the length of the whole stream, and negative when the stream cannot seek, so
    // such a stream is refused below.
    const auto total = op_pcm_total (file, -1);

    if (channels < 1 || total < 0)
    {
        op_free (file);
        // Makes isOpen answer false and keeps the destructor from freeing the decoder twice.
        file = nullptr;
        return;
    }

    sampleRate = decodingRate;
    numChannels = static_cast<unsigned int> (channels);
    lengthInSamples = total;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    // Holds the largest step readSamples asks for, 11520 floats in stereo, so reading needs no
    // allocation.
    interleaved.resize (static_cast<std::size_t> (framesPerRead * channels));
}

OpusAudioFormatReader::~OpusAudioFormatReader()
{
    // The base destructor deletes the stream after this body, so the decoder goes while its stream
    // still exists.
    if (file != nullptr)
        op_free (file);
}

juce::AudioChannelSet OpusAudioFormatReader::getChannelLayout()
{
    return vorbisOrderLayout (static_cast<int> (numChannels));
}

bool OpusAudioFormatReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                         juce::int64 startSampleInFile, int numSamples)
{
    if (file == nullptr)
        return false;

    const auto channels = static_cast<int> (numChannels);
    int done = 0;

    // A read of 4800 samples from 0 followed by one from 4800 needs no seek. A start at or past
    // the end skips both this and the loop, and the whole request becomes silence.
    if (startSampleInFile < lengthInSamples && startSampleInFile != decodePosition)
    {
        if (op_pcm_seek (file, startSampleInFile) != 0)
            return false;
        decodePosition = startSampleInFile;
    }

    while (done < numSamples && startSampleInFile + done < lengthInSamples)
    {
        // A request for 10000 samples far from the end asks for 5760 first; the decoder may return
        // fewer, so the next step goes by what actually came.
        const auto wanted = static_cast<int> (std::min<juce::int64> ({ static_cast<juce::int64> (numSamples - done),
                                                                       lengthInSamples - startSampleInFile - done,
                                                                       framesPerRead }));
        // The buffer size is given in floats over all channels, but the result counts samples per
        // channel.
        const auto frames = op_read_float (file, interleaved.data(), wanted * channels, nullptr);

        if (frames < 0)
            return false;

        // The stream ended before its declared length; the rest is filled with silence below.
        if (frames == 0)
            break;

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            if (destChannels[channel] == nullptr)
                continue;

            // The framework passes int pointers, but these hold floats because
            // usesFloatingPointData is set.
            auto* destination = reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer + done;

            // The caller may ask for more channels than the file has.
            if (channel >= channels)
            {
                std::fill (destination, destination + frames, 0.0f);
                continue;
            }

            // In stereo, sample 3 of channel 1 comes from index 3 * 2 + 1 = 7.
            for (int i = 0; i < frames; ++i)
                destination[i] = interleaved[static_cast<std::size_t> (i * channels + channel)];
        }

        done += frames;
        // Must follow the decoder exactly, or the next read would skip a seek it needs.
        decodePosition += frames;
    }

    // If 600 of 1000 samples were decoded, the last 400 are cleared, so no old buffer content is
    // left in them.
    for (int channel = 0; channel < numDestChannels; ++channel)
        if (destChannels[channel] != nullptr && done < numSamples)
            std::fill (reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer + done,
                       reinterpret_cast<float*> (destChannels[channel]) + startOffsetInDestBuffer + numSamples, 0.0f);

    return true;
}
