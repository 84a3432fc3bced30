#include "dsp/WavHeader.h"

#include "dsp/WavFloat64Reader.h"
#include "dsp/WavLayoutReader.h"
#include "dsp/Ebur128State.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

static_assert (WavHeader::maxChannels == static_cast<int> (Ebur128State::maxChannels),
               "files may have as many channels as the linked measurement sums");

namespace
{
constexpr int waveFormatPcm = 1;
constexpr int waveFormatFloat = 3;
constexpr int waveFormatExtensible = 0xfffe;

// The speaker positions a WAVE_FORMAT_EXTENSIBLE mask defines; the higher bits are reserved.
constexpr int speakerBits = 18;

// The framework's reader takes what these chunks declare as the size of a buffer it fills.
constexpr const char* bufferedChunks[] = { "bext", "smpl", "inst", "INST", "cue ", "axml", "iXML", "Trkn", "acid" };

// The chunks whose text the framework decodes, and the id it is shown for them instead: one it
// skips like any unknown chunk.
constexpr const char* textChunks[] = { "LIST", "bext", "axml", "iXML", "Trkn" };
constexpr std::array<char, 4> skippedId { 'J', 'U', 'N', 'K' };

// The reserved top bit of a speaker mask.
constexpr juce::uint32 maskTopBit = 0x80000000u;

bool isTag (const char* bytes, const char* tag)
{
    return std::memcmp (bytes, tag, 4) == 0;
}

struct SubFormat
{
    juce::uint32 data1 = 0;
    juce::uint16 data2 = 0;
    juce::uint16 data3 = 0;
    juce::uint8 data4[8] {};

    bool is (juce::uint32 d1, juce::uint16 d2, juce::uint16 d3, std::initializer_list<juce::uint8> d4) const
    {
        return data1 == d1 && data2 == d2 && data3 == d3 && std::equal (d4.begin(), d4.end(), data4);
    }

    // The GUIDs of the sub-formats the framework reads.
    bool isPcm() const
    {
        return is (1, 0, 0x10, { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 })
               || is (1, 0x0721, 0x11d3, { 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 }); // ambisonic B-format
    }

    bool isFloat() const { return is (3, 0, 0x10, { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 }); }
};

bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    const auto status = std::filesystem::status (file.getFullPathName().toStdString(), error);
    return ! error && std::filesystem::is_regular_file (status);
}
} // namespace

//==================================================================================================
WavHeader WavHeader::read (const juce::File& file)
{
    WavHeader header;

    // A FIFO or device blocks in open, and a folder opens and then fails every read.
    if (! isRegularFile (file))
        return header;

    juce::FileInputStream input (file);
    if (! input.openedOk())
        return header;

    char start[12] = {};
    if (input.read (start, 12) != 12 || ! (isTag (start, "RIFF") || isTag (start, "RF64")) || ! isTag (start + 8, "WAVE"))
    {
        header.verdict = Verdict::other;
        return header;
    }

    header.walkChunks (input, input.getTotalLength());
    return header;
}

void WavHeader::walkChunks (juce::InputStream& input, juce::int64 fileSize)
{
    // Follows the framework's reader step by step: the same chunks, the same ends, the same stops.
    char tag[4] = {};
    input.setPosition (0);
    input.read (tag, 4);
    const auto rf64 = isTag (tag, "RF64");
    const auto riffSize = static_cast<juce::uint32> (input.readInt());

    juce::uint64 end = static_cast<juce::uint64> (riffSize) + 8;
    juce::int64 position = 12;
    juce::int64 largeDataLength = 0;

    if (rf64)
    {
        // Without its ds64 chunk first an RF64 file has no sizes, and the framework reads nothing.
        input.setPosition (12);
        if (input.read (tag, 4) != 4 || ! isTag (tag, "ds64"))
            return;

        const auto length = static_cast<juce::uint32> (input.readInt());
        if (length < 28)
            return;

        end = static_cast<juce::uint64> (input.readInt64()) + 8;
        largeDataLength = input.readInt64();
        position = 20 + static_cast<juce::int64> (length) + (length & 1);

        // More sample bytes than the whole file holds is a damaged size, not a cut-off file; the
        // framework would add it to a position and overflow.
        if (largeDataLength > fileSize)
            return;
    }

    auto kind = SampleKind::none;

    while (static_cast<juce::uint64> (position) < end && position < fileSize)
    {
        // Fewer than eight bytes left: the framework reads a zero header and stops there.
        if (position + 8 > fileSize)
            break;

        input.setPosition (position);
        input.read (tag, 4);
        const auto length = static_cast<juce::uint32> (input.readInt());
        const auto body = position + 8;
        auto chunkEnd = body + static_cast<juce::int64> (length) + (length & 1);

        if (length > 0
            && std::any_of (std::begin (textChunks), std::end (textChunks), [&tag] (const char* name) { return isTag (tag, name); }))
            hide (position);

        if (isTag (tag, "fmt "))
        {
            formatAfterData = formatAfterData || dataStart >= 0;
            readFormat (input, body, length);
            kind = sampleKind (length);
        }
        else if (isTag (tag, "data"))
        {
            dataStart = body;
            dataLength = rf64 && largeDataLength > 0 ? largeDataLength : static_cast<juce::int64> (length);

            if (rf64 && largeDataLength > 0)
                chunkEnd = body + largeDataLength + (largeDataLength & 1);
        }
        else if (isTag (tag, "LIST"))
        {
            // The reader walks the entries of a cue-label list up to the list's padded end; past
            // the end of the file it would read empty entries there for ever.
            char listType[4] = {};
            const auto labels = input.read (listType, 4) == 4 && isTag (listType, "adtl");

            if (body + static_cast<juce::int64> (length) > fileSize || (labels && chunkEnd > fileSize))
                return;
        }
        else if (std::any_of (std::begin (bufferedChunks), std::end (bufferedChunks),
                              [&tag] (const char* name) { return isTag (tag, name); }))
        {
            if (body + static_cast<juce::int64> (length) > fileSize)
                return;
        }
        else if (length == 0)
        {
            break;
        }

        position = chunkEnd;
    }

    judge (kind);
}

void WavHeader::readFormat (juce::InputStream& input, juce::int64 body, juce::uint32 length)
{
    input.setPosition (body);
    formatCode = static_cast<juce::uint16> (input.readShort());
    channels = static_cast<juce::uint16> (input.readShort());
    sampleRate = static_cast<double> (input.readInt());
    input.skipNextBytes (6); // byte rate and block alignment: the framework works them out itself
    bitsPerSample = input.readShort();
    formatSeen = true;
    extensible = formatCode == waveFormatExtensible;
    subFormatIsPcm = false;
    subFormatIsFloat = false;
    channelMask = 0;

    if (! extensible || length < 40)
        return;

    input.skipNextBytes (4); // the extension's size and the valid bits of the container
    channelMask = static_cast<juce::uint32> (input.readInt());

    if ((channelMask & maskTopBit) != 0)
    {
        const auto shown = channelMask & ~maskTopBit;
        PatchedInputStream::Patch patch { body + 20, {} };
        for (size_t i = 0; i < patch.bytes.size(); ++i)
            patch.bytes[i] = static_cast<char> ((shown >> (8 * i)) & 0xff);
        frameworkPatches.push_back (patch);
    }

    SubFormat subFormat;
    subFormat.data1 = static_cast<juce::uint32> (input.readInt());
    subFormat.data2 = static_cast<juce::uint16> (input.readShort());
    subFormat.data3 = static_cast<juce::uint16> (input.readShort());
    input.read (subFormat.data4, 8);
    subFormatIsPcm = subFormat.isPcm();
    subFormatIsFloat = subFormat.isFloat();
}

void WavHeader::hide (juce::int64 position)
{
    frameworkPatches.push_back ({ position, skippedId });
}

WavHeader::SampleKind WavHeader::sampleKind (juce::uint32 formatLength) const
{
    // The framework refuses an extensible format chunk too short to hold its extension.
    if (extensible && formatLength < 40)
        return SampleKind::damaged;

    if (formatCode == waveFormatPcm || (extensible && subFormatIsPcm))
        return SampleKind::pcm;

    if (formatCode == waveFormatFloat || (extensible && subFormatIsFloat))
        return SampleKind::floating;

    return SampleKind::unsupported;
}

void WavHeader::judge (SampleKind kind)
{
    if (! formatSeen || formatAfterData || channels == 0 || kind == SampleKind::damaged)
        verdict = Verdict::unreadable;
    else if (channels > maxChannels)
        verdict = Verdict::tooManyChannels;
    else if (kind == SampleKind::pcm && (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32))
        verdict = Verdict::readable;
    else if (kind == SampleKind::floating && (bitsPerSample == 32 || bitsPerSample == 64))
        verdict = Verdict::readable;
    else
        verdict = Verdict::unsupportedFormat;

    floatingPoint = kind == SampleKind::floating;
}

//==================================================================================================
std::unique_ptr<juce::AudioFormatReader> WavHeader::createReader (juce::AudioFormatManager& formats,
                                                                  std::unique_ptr<juce::InputStream> stream) const
{
    if (stream == nullptr || (verdict != Verdict::readable && verdict != Verdict::other))
        return {};

    if (verdict == Verdict::other)
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (std::move (stream)));

    if (floatingPoint && bitsPerSample == 64)
    {
        if (sampleRate <= 0.0)
            return {};

        return std::make_unique<WavFloat64Reader> (stream.release(), dataStart, dataLength, channels, sampleRate,
                                                   extensible ? layoutForMask (channelMask, channels)
                                                              : juce::AudioChannelSet::canonicalChannelSet (channels));
    }

    if (! frameworkPatches.empty())
        stream = std::make_unique<PatchedInputStream> (std::move (stream), frameworkPatches);

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));

    if (reader == nullptr || ! extensible)
        return reader;

    const auto layout = layoutForMask (channelMask, channels);
    if (reader->getChannelLayout() == layout)
        return reader;

    return std::make_unique<WavLayoutReader> (reader.release(), layout);
}

juce::AudioChannelSet WavHeader::layoutForMask (juce::uint32 mask, int channelCount)
{
    if (mask == 0 && channelCount <= 2)
        return juce::AudioChannelSet::canonicalChannelSet (channelCount);

    juce::AudioChannelSet layout;
    auto unassigned = 0;

    for (int bit = 0; bit < 32 && layout.size() + unassigned < channelCount; ++bit)
    {
        if ((mask & (1u << bit)) == 0)
            continue;

        // The mask's bits in order are the framework's speaker types from left on.
        if (bit < speakerBits)
            layout.addChannel (static_cast<juce::AudioChannelSet::ChannelType> (bit + 1));
        else
            ++unassigned;
    }

    for (auto index = 0; layout.size() < channelCount; ++index)
        layout.addChannel (static_cast<juce::AudioChannelSet::ChannelType> (juce::AudioChannelSet::discreteChannel0 + index));

    return layout;
}

bool WavHeader::hasUnassignedChannels (const juce::AudioChannelSet& layout)
{
    for (const auto type : layout.getChannelTypes())
        if (type >= juce::AudioChannelSet::discreteChannel0)
            return true;

    return false;
}
