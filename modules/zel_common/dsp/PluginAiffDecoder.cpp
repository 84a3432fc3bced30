/*
 * Lets libsndfile read AIFF audio out of a juce::InputStream through five callbacks, which share
 * the decoder's Source as their user data. Opening first checks the header and finds the declared
 * frame count by hand, then has libsndfile parse the same bytes and compares the two results.
 * Decoding and rewinding afterwards go through the open handle, which moves the stream's own
 * position, so nothing else may move the stream in between.
 */
#include "dsp/PluginAiffDecoder.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdio>

namespace
{
PluginAiffDecoder::Source& sourceOf (void* data)
{
    return *static_cast<PluginAiffDecoder::Source*> (data);
}

sf_count_t fileLength (void* data)
{
    const auto& source = sourceOf (data);
    return source.stream->getTotalLength() - source.start;
}

sf_count_t seekBytes (sf_count_t offset, int whence, void* data)
{
    const auto& source = sourceOf (data);
    auto& stream = *source.stream;
    // Both offset and target count from start, so the AIFF data may begin anywhere in the stream.
    // With start 100, SEEK_SET to 12 moves the stream to 112 and returns 12.
    juce::int64 target = offset;

    if (whence == SEEK_CUR)
        target += stream.getPosition() - source.start;
    else if (whence == SEEK_END)
        target += stream.getTotalLength() - source.start;
    else if (whence != SEEK_SET)
        return -1;

    return target >= 0 && stream.setPosition (source.start + target) ? target : -1;
}

sf_count_t readBytes (void* buffer, sf_count_t count, void* data)
{
    // The stream's read takes an int, so one call is held to 1 MiB; a larger count gives a short
    // read.
    const auto bytes = static_cast<int> (std::clamp<sf_count_t> (count, 0, 1 << 20));
    return std::max (sourceOf (data).stream->read (buffer, bytes), 0);
}

sf_count_t writeBytes (const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t tellBytes (void* data)
{
    const auto& source = sourceOf (data);
    return source.stream->getPosition() - source.start;
}

// The bytes a sample takes in the file; 0 for a sample format that is not read.
int sampleBytes (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}
// The frame count the common chunk declares; -1 without a whole common chunk.
juce::int64 declaredFrames (juce::InputStream& stream, juce::int64 start)
{
    const auto end = stream.getTotalLength();
    // The first chunk follows the 12-byte form header. The 26 bytes are an 8-byte chunk header
    // plus the 18 bytes that a common chunk has at least.
    for (auto at = start + 12; at + 26 <= end;)
    {
        char id[4] = {};
        if (! stream.setPosition (at) || stream.read (id, 4) != 4)
            return -1;
        // Going through uint32 keeps sizes of 2^31 and above positive, so the walk always moves
        // forward and ends.
        const auto size = static_cast<juce::int64> (static_cast<juce::uint32> (stream.readIntBigEndian()));
        if (std::equal (id, id + 4, "COMM"))
        {
            // The 16-bit channel count stands before the frame count.
            stream.skipNextBytes (2);
            return size >= 18 ? static_cast<juce::int64> (static_cast<juce::uint32> (stream.readIntBigEndian())) : -1;
        }
        // Chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return -1;
}
} // namespace

void PluginAiffDecoder::FileDeleter::operator() (sf_private_tag* f) const noexcept
{
    sf_close (f);
}

PluginAiffDecoder::PluginAiffDecoder (juce::InputStream& stream) : source { &stream, stream.getPosition() }
{
}

PluginAiffDecoder::~PluginAiffDecoder() = default;

std::unique_ptr<PluginStreamDecoder> PluginAiffDecoder::open (juce::InputStream& stream)
{
    // libsndfile opens many formats; only a file that says it is AIFF is passed on.
    char header[12] = {};
    const auto start = stream.getPosition();
    const auto isAiff = stream.read (header, sizeof (header)) == sizeof (header) && std::equal (header, header + 4, "FORM")
                        && (std::equal (header + 8, header + 12, "AIFF") || std::equal (header + 8, header + 12, "AIFC"));
    // libsndfile reads the sound chunk's frames when it holds fewer than the common chunk
    // declares: a file cut short is refused, as every other reader refuses one.
    const auto declared = isAiff ? declaredFrames (stream, start) : -1;
    // The header check and the chunk walk moved the stream; libsndfile must begin at start again.
    if (declared < 0 || ! stream.setPosition (start))
        return {};

    std::unique_ptr<PluginAiffDecoder> decoder (new PluginAiffDecoder (stream));
    SF_VIRTUAL_IO io { fileLength, seekBytes, readBytes, writeBytes, tellBytes };
    SF_INFO info {};
    // libsndfile copies the callback table, so io may be a local, but it keeps the Source pointer.
    // That has to point into the heap-allocated decoder, which lives as long as the handle.
    decoder->file.reset (sf_open_virtual (&io, SFM_READ, &info, &decoder->source));

    const auto width = sampleBytes (info.format);
    if (decoder->file == nullptr || (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_AIFF || width == 0
        || info.channels < 1 || info.frames != declared)
        return {};

    // The frames must fit into the file, counted without overflow for any channel count.
    const auto bytes = stream.getTotalLength() - start;
    // Dividing avoids the product frames * width * channels. For 16-bit stereo, 1000 bytes allow
    // at most 1000 / 2 / 2 = 250 frames.
    if (info.frames > bytes / width / info.channels)
        return {};

    decoder->channels = info.channels;
    decoder->rate = static_cast<double> (info.samplerate);
    decoder->bits = width * 8;
    decoder->frames = info.frames;
    return decoder;
}

int PluginAiffDecoder::decode (float* destination, int maxFrames)
{
    const auto read = sf_readf_float (file.get(), destination, maxFrames);
    // A short read also occurs at the plain end of the audio, so the handle's error state tells a
    // failure (-1) from the end (0).
    return read < 0 || sf_error (file.get()) != SF_ERR_NO_ERROR ? -1 : static_cast<int> (read);
}

bool PluginAiffDecoder::rewind()
{
    return sf_seek (file.get(), 0, SEEK_SET) == 0;
}
