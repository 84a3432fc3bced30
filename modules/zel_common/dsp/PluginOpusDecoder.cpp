/*
 * Decodes Ogg Opus by letting opusfile pull bytes from a juce::InputStream through a single read
 * callback. open keeps a new decoder only if openFile succeeds, and rewind runs openFile again, so
 * going back means a complete reopen from the position the stream had at construction. The first
 * open that gets past the headers fixes the channel count; later opens and decode fail on a
 * different one.
 */
#include "dsp/PluginOpusDecoder.h"

#include <opusfile.h>

#include <algorithm>

namespace
{
int readStream (void* stream, unsigned char* data, int bytes)
{
    // opusfile takes a negative count as a read error; raised to 0, it reads as the end of the
    // data.
    return std::max (static_cast<juce::InputStream*> (stream)->read (data, bytes), 0);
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
        // Counts outside 1 to 8 have no speaker order here, so their channels are only numbered.
        default: return Set::discreteChannels (channels);
    }
}
} // namespace

PluginOpusDecoder::PluginOpusDecoder (juce::InputStream& s) : stream (s), start (s.getPosition())
{
}

PluginOpusDecoder::~PluginOpusDecoder()
{
    closeFile();
}

std::unique_ptr<PluginStreamDecoder> PluginOpusDecoder::open (juce::InputStream& stream)
{
    std::unique_ptr<PluginOpusDecoder> decoder (new PluginOpusDecoder (stream));
    if (! decoder->openFile())
        return {};
    return decoder;
}

bool PluginOpusDecoder::openFile()
{
    closeFile();

    // No seek function: opusfile reads the pages in order and trusts no granule position for
    // the length.
    const OpusFileCallbacks callbacks { readStream, nullptr, nullptr, nullptr };
    int error = 0;
    // If the seek fails, opusfile is not called and file stays null from closeFile, which makes
    // decode return -1.
    if (! stream.setPosition (start) || (file = op_open_callbacks (&stream, &callbacks, nullptr, 0, &error)) == nullptr)
        return false;

    const auto count = op_channel_count (file, -1);
    // 0 means no open has set the count yet; a reopen must not replace it, since callers size
    // their buffers by it.
    if (channels == 0)
        channels = count;

    return count >= 1 && count == channels;
}

void PluginOpusDecoder::closeFile()
{
    if (file != nullptr)
        op_free (file);
    file = nullptr;
}

juce::AudioChannelSet PluginOpusDecoder::getLayout() const
{
    return vorbisOrderLayout (channels);
}

int PluginOpusDecoder::decode (float* destination, int maxFrames)
{
    if (file == nullptr)
        return -1;

    // opusfile takes the buffer size in floats over all channels but returns frames per channel:
    // 1024 stereo frames pass 2048 and return at most 1024.
    const auto frames = op_read_float (file, destination, maxFrames * channels, nullptr);
    // Asked after the read, because the read itself may have moved on to the next chained link.
    if (frames < 0 || frames > maxFrames || op_channel_count (file, -1) != channels)
        return -1;

    return frames;
}

bool PluginOpusDecoder::rewind()
{
    return openFile();
}
