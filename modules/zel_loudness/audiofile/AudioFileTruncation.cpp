/*
 * Checks a file against the length its reader reports, by one of two routes. FLAC is recognised
 * first and handed to libFLAC; otherwise the RIFF or FORM chunks are walked to the sample data and
 * its end is calculated. Whatever cannot be opened or followed counts as not truncated, so a true
 * result always rests on a completed comparison or a failed search for the last sample.
 */
#include "audiofile/AudioFileTruncation.h"

#include <FLAC/stream_decoder.h>

#include <cstring>
#include <memory>

namespace
{
bool matches (const char* bytes, const char* tag)
{
    return std::memcmp (bytes, tag, 4) == 0;
}

juce::uint32 readSize (juce::InputStream& input, bool bigEndian)
{
    // Unsigned, so that sizes from 2 GiB up do not turn negative when widened to 64 bits.
    return static_cast<juce::uint32> (bigEndian ? input.readIntBigEndian() : input.readInt());
}

// libFLAC refuses to initialise without a write and an error callback, though only the outcome of
// the seek matters here.
FLAC__StreamDecoderWriteStatus ignoreFrame (const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*)
{
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void ignoreError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* decoder) const noexcept
    {
        FLAC__stream_decoder_delete (decoder);
    }
};
} // namespace

juce::int64 AudioFileTruncation::findSampleDataStart (juce::InputStream& input)
{
    char header[12] = {};

    if (input.read (header, 12) != 12)
        return -1;

    const bool wave = matches (header + 8, "WAVE")
                      && (matches (header, "RIFF") || matches (header, "RIFX") || matches (header, "RF64")
                          || matches (header, "BW64"));
    const bool aiff = matches (header, "FORM") && (matches (header + 8, "AIFF") || matches (header + 8, "AIFC"));

    if (! wave && ! aiff)
        return -1;

    const bool bigEndian = aiff || matches (header, "RIFX");
    const auto total = input.getTotalLength();

    for (juce::int64 position = 12; position + 8 <= total;)
    {
        char id[4] = {};

        if (! input.setPosition (position) || input.read (id, 4) != 4)
            return -1;

        // For a chunk of size 5 the walk moves on by 8 + 5 + 1 = 14 bytes.
        const auto size = static_cast<juce::int64> (readSize (input, bigEndian));

        if (wave && matches (id, "data"))
            return position + 8;

        // SSND holds an offset and a block size, 4 bytes each, before the samples. A chunk at 38
        // with offset 0 has its first frame at 54.
        if (aiff && matches (id, "SSND"))
            return position + 16 + static_cast<juce::int64> (readSize (input, true));

        // Chunks are padded to an even length.
        position += 8 + size + (size & 1);
    }

    return -1;
}

bool AudioFileTruncation::isFlac (juce::InputStream& input)
{
    char magic[4] = {};
    return input.setPosition (0) && input.read (magic, 4) == 4 && matches (magic, "fLaC");
}

bool AudioFileTruncation::flacEndsBefore (const juce::File& file, juce::int64 declaredSamples)
{
    const std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder (FLAC__stream_decoder_new());

    if (decoder == nullptr
        || FLAC__stream_decoder_init_file (decoder.get(), file.getFullPathName().toRawUTF8(), ignoreFrame, nullptr, ignoreError, nullptr)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;

    // Samples count from zero: with 48000 declared, the seek goes to 47999. The caller guarantees
    // at least one sample.
    const auto found = FLAC__stream_decoder_process_until_end_of_metadata (decoder.get())
                       && FLAC__stream_decoder_seek_absolute (decoder.get(), static_cast<FLAC__uint64> (declaredSamples - 1));
    FLAC__stream_decoder_finish (decoder.get());
    return ! found;
}

bool AudioFileTruncation::isTruncated (const juce::File& file, const juce::AudioFormatReader& reader)
{
    if (reader.bitsPerSample <= 0 || reader.numChannels == 0 || reader.lengthInSamples <= 0)
        return false;

    juce::FileInputStream input (file);

    if (! input.openedOk())
        return false;

    if (isFlac (input))
        return flacEndsBefore (file, reader.lengthInSamples);

    // isFlac has moved the read position, and the header must be read from the first byte.
    if (! input.setPosition (0))
        return false;

    const auto dataStart = findSampleDataStart (input);

    if (dataStart < 0)
        return false;

    // Bits are rounded up to whole bytes: stereo at 24 bits gives 2 * 3 = 6 bytes a frame.
    const auto frameBytes = static_cast<juce::int64> (reader.numChannels) * ((reader.bitsPerSample + 7) / 8);
    // Data from byte 44 with 1000 such frames ends at 6044: a file of 6044 bytes is whole, one of
    // 6043 is truncated.
    return dataStart + reader.lengthInSamples * frameBytes > input.getTotalLength();
}
