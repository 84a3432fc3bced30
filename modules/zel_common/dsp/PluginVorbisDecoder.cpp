/*
 * Decodes Ogg Vorbis through libvorbisfile and interleaves its per-channel output. open and rewind
 * both go through openFile, which closes the previous state, seeks to the construction position
 * and parses the headers again. The first open records channel count and rate, and hasLayout holds
 * later opens and decoded blocks to them.
 */
#include "dsp/PluginVorbisDecoder.h"

#include <algorithm>

namespace
{
size_t readBytes (void* buffer, size_t size, size_t count, void* source)
{
    // The cap keeps the cast to int in range; a short read is allowed, as with fread.
    const auto bytes = std::min<size_t> (size * count, 1 << 20);
    const auto read = static_cast<juce::InputStream*> (source)->read (buffer, static_cast<int> (bytes));
    return size > 0 && read > 0 ? static_cast<size_t> (read) / size : 0;
}
} // namespace

PluginVorbisDecoder::PluginVorbisDecoder (juce::InputStream& s) : stream (s), start (s.getPosition())
{
}

PluginVorbisDecoder::~PluginVorbisDecoder()
{
    closeFile();
}

std::unique_ptr<PluginStreamDecoder> PluginVorbisDecoder::open (juce::InputStream& stream)
{
    std::unique_ptr<PluginVorbisDecoder> decoder (new PluginVorbisDecoder (stream));
    if (! decoder->openFile())
        return {};
    return decoder;
}

bool PluginVorbisDecoder::openFile()
{
    closeFile();

    // No seek function: libvorbisfile reads the pages in order and trusts no granule position
    // for the length.
    const ov_callbacks callbacks { readBytes, nullptr, nullptr, nullptr };
    if (! stream.setPosition (start) || ov_open_callbacks (&stream, &file, nullptr, 0, callbacks) != 0)
        return false;
    // Set before the layout checks, so that a stream they reject is still released by closeFile.
    isOpen = true;

    const auto* info = ov_info (&file, -1);
    if (info == nullptr || info->channels < 1)
        return false;

    if (channels == 0)
    {
        channels = info->channels;
        rate = info->rate;
    }

    return hasLayout();
}

void PluginVorbisDecoder::closeFile()
{
    if (isOpen)
        ov_clear (&file);
    isOpen = false;
}

bool PluginVorbisDecoder::hasLayout()
{
    const auto* info = ov_info (&file, -1);
    return info != nullptr && info->channels == channels && info->rate == rate;
}

int PluginVorbisDecoder::decode (float* destination, int maxFrames)
{
    if (! isOpen)
        return -1;

    float** pcm = nullptr;
    int link = 0;
    const auto frames = ov_read_float (&file, &pcm, maxFrames, &link);

    // The layout is checked before the copy, since pcm holds only as many channel pointers as the
    // current link has.
    if (frames < 0 || frames > maxFrames || (frames > 0 && (pcm == nullptr || ! hasLayout())))
        return -1;

    // pcm belongs to the library, so the samples are copied out now. In stereo, frame 3 of channel
    // 1 lands at index 7.
    for (int c = 0; c < channels; ++c)
        for (long i = 0; i < frames; ++i)
            destination[i * channels + c] = pcm[c][i];

    return static_cast<int> (frames);
}

bool PluginVorbisDecoder::rewind()
{
    return openFile();
}
