#include "audiofile/AudioFileTruncation.h"

#include <cstring>

namespace
{
bool matches (const char* bytes, const char* tag)
{
    return std::memcmp (bytes, tag, 4) == 0;
}

juce::uint32 readSize (juce::InputStream& input, bool bigEndian)
{
    return static_cast<juce::uint32> (bigEndian ? input.readIntBigEndian() : input.readInt());
}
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

        const auto size = static_cast<juce::int64> (readSize (input, bigEndian));

        if (wave && matches (id, "data"))
            return position + 8;

        if (aiff && matches (id, "SSND"))
            return position + 16 + static_cast<juce::int64> (readSize (input, true));

        // Chunks are padded to an even length.
        position += 8 + size + (size & 1);
    }

    return -1;
}

bool AudioFileTruncation::isTruncated (const juce::File& file, const juce::AudioFormatReader& reader)
{
    if (reader.bitsPerSample <= 0 || reader.numChannels == 0 || reader.lengthInSamples <= 0)
        return false;

    juce::FileInputStream input (file);

    if (! input.openedOk())
        return false;

    const auto dataStart = findSampleDataStart (input);

    if (dataStart < 0)
        return false;

    const auto frameBytes = static_cast<juce::int64> (reader.numChannels) * ((reader.bitsPerSample + 7) / 8);
    return dataStart + reader.lengthInSamples * frameBytes > input.getTotalLength();
}
