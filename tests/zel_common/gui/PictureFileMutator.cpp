#include "PictureFileMutator.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace
{
juce::uint8* bytesOf (juce::MemoryBlock& file)
{
    return static_cast<juce::uint8*> (file.getData());
}

const juce::uint8* bytesOf (const juce::MemoryBlock& file)
{
    return static_cast<const juce::uint8*> (file.getData());
}

size_t bigEndianAt (const juce::MemoryBlock& file, size_t offset, int bytes)
{
    size_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | bytesOf (file)[offset + static_cast<size_t> (i)];
    return value;
}

void putBigEndian (juce::MemoryBlock& file, size_t offset, int bytes, juce::uint64 value)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        bytesOf (file)[offset + static_cast<size_t> (i)] = static_cast<juce::uint8> (value & 0xff);
}

juce::MemoryBlock sliceOf (const juce::MemoryBlock& file, size_t start, size_t end)
{
    return juce::MemoryBlock (bytesOf (file) + start, end - start);
}

void insertAt (juce::MemoryBlock& file, const juce::MemoryBlock& bytes, size_t at)
{
    file.insert (bytes.getData(), bytes.getSize(), at);
}
} // namespace

PictureFileMutator::PictureFileMutator (std::uint32_t seed) : random (seed)
{
}

size_t PictureFileMutator::below (size_t count)
{
    return count == 0 ? 0 : static_cast<size_t> (random() % count);
}

juce::uint64 PictureFileMutator::boundaryValue (juce::uint64 original, int bits)
{
    const auto all = (juce::uint64 { 1 } << bits) - 1;
    const juce::uint64 values[] = { 0, 1, 2, all, all - 1, all >> 1, (all >> 1) + 1, original + 1, original - 1,
                                    original * 2, original * 1000, random() };
    return values[below (std::size (values))] & all;
}

bool PictureFileMutator::isPng (const juce::MemoryBlock& file) const
{
    return file.getSize() >= 8 && std::memcmp (file.getData(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

std::vector<PictureFileMutator::Span> PictureFileMutator::parse (const juce::MemoryBlock& file) const
{
    std::vector<Span> spans;
    const auto size = file.getSize();
    const auto* bytes = bytesOf (file);

    if (isPng (file))
    {
        for (size_t at = 8; at + 12 <= size;)
        {
            const auto end = std::min (size, at + 12 + bigEndianAt (file, at, 4));
            spans.push_back ({ at, at + 8, end });
            at = end;
        }
        return spans;
    }

    // JPEG: segments after the start-of-image marker; a scan header's entropy-coded data runs to
    // the next marker that is neither a stuffed zero nor a restart.
    for (size_t at = 2; at + 4 <= size && bytes[at] == 0xff;)
    {
        const auto marker = bytes[at + 1];
        if (marker == 0xd9)
            break;

        const auto end = std::min (size, at + 2 + bigEndianAt (file, at + 2, 2));
        spans.push_back ({ at, at + 4, end });
        at = end;

        if (marker == 0xda)
        {
            auto data = at;
            while (data + 1 < size && ! (bytes[data] == 0xff && bytes[data + 1] != 0 && (bytes[data + 1] < 0xd0 || bytes[data + 1] > 0xd7)))
                ++data;
            spans.push_back ({ at, at, data });
            at = data;
        }
    }
    return spans;
}

juce::MemoryBlock PictureFileMutator::mutate (const juce::MemoryBlock& file, std::string& description)
{
    auto mutant = file;
    const auto count = 1 + below (3);

    for (size_t step = 0; step < count && mutant.getSize() > 0; ++step)
    {
        const auto spans = parse (mutant);
        description += step == 0 ? "" : "; ";

        if (spans.empty())
        {
            cut (mutant, spans, description);
            continue;
        }

        switch (below (7))
        {
            case 0: setField (mutant, spans, description); break;
            case 1: cut (mutant, spans, description); break;
            case 2: duplicate (mutant, spans, description); break;
            case 3: move (mutant, spans, description); break;
            case 4: drop (mutant, spans, description); break;
            case 5: flipBits (mutant, spans, description); break;
            default: insertChunk (mutant, spans, description); break;
        }
    }

    return mutant;
}

void PictureFileMutator::maybeMendChecksum (juce::MemoryBlock& file, const Span& span, std::string& description)
{
    if (! isPng (file) || span.end < span.body + 4 || below (2) == 0)
        return;

    const auto* typeAndData = bytesOf (file) + span.start + 4;
    const auto crc = crc32 (0, typeAndData, static_cast<uInt> (span.end - 4 - (span.start + 4)));
    putBigEndian (file, span.end - 4, 4, crc);
    description += " (checksum mended)";
}

void PictureFileMutator::setField (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description)
{
    // The first chunk or segment of a PNG (IHDR) or of a JPEG's frame and scan headers holds most
    // of what a decoder trusts; a third of the time the field is there, else anywhere in a header.
    const bool png = isPng (file);
    auto span = spans[below (spans.size())];
    if (below (3) == 0)
    {
        for (const auto& candidate : spans)
        {
            const auto marker = png ? 0 : bytesOf (file)[candidate.start + 1];
            if ((png && candidate.start == 8) || (! png && candidate.body != candidate.start && marker >= 0xc0 && marker <= 0xda))
            {
                span = candidate;
                if (below (2) == 0)
                    break;
            }
        }
    }

    const int widths[] = { 1, 2, 4 };
    const int bytes = widths[below (3)];
    // The length field itself, or a field of the body.
    const auto first = span.body == span.start ? span.start : (png ? span.start : span.start + 2);
    const auto last = png && span.end >= 4 ? span.end - 4 : span.end;
    if (last < first + static_cast<size_t> (bytes))
        return cut (file, spans, description);

    const auto offset = first + below (last - first - static_cast<size_t> (bytes) + 1);
    const auto value = boundaryValue (bigEndianAt (file, offset, bytes), 8 * bytes);
    putBigEndian (file, offset, bytes, value);
    description += "field of " + std::to_string (bytes) + " at " + std::to_string (offset) + " = " + std::to_string (value);
    maybeMendChecksum (file, span, description);
}

void PictureFileMutator::cut (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description)
{
    size_t size = below (file.getSize());
    if (! spans.empty() && below (2) == 0)
    {
        const auto& span = spans[below (spans.size())];
        const size_t boundaries[] = { span.start, span.body, span.end };
        // Two bytes either side; every boundary lies past the first two bytes.
        size = std::min (file.getSize() - 1, boundaries[below (3)] + below (5) - 2);
    }
    file.setSize (size);
    description += "cut to " + std::to_string (size);
}

void PictureFileMutator::duplicate (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description)
{
    const auto& span = spans[below (spans.size())];
    const auto at = below (2) == 0 ? span.end : spans[below (spans.size())].start;
    insertAt (file, sliceOf (file, span.start, span.end), at);
    description += "copy of " + std::to_string (span.start) + "-" + std::to_string (span.end) + " at " + std::to_string (at);
}

void PictureFileMutator::move (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description)
{
    const auto& span = spans[below (spans.size())];
    const auto moved = sliceOf (file, span.start, span.end);
    file.removeSection (span.start, span.end - span.start);
    const auto at = std::min (file.getSize(), spans[below (spans.size())].start);
    insertAt (file, moved, at);
    description += "moved " + std::to_string (span.start) + "-" + std::to_string (span.end) + " to " + std::to_string (at);
}

void PictureFileMutator::drop (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description)
{
    const auto& span = spans[below (spans.size())];
    file.removeSection (span.start, span.end - span.start);
    description += "dropped " + std::to_string (span.start) + "-" + std::to_string (span.end);
}

void PictureFileMutator::flipBits (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description)
{
    const auto& span = spans[below (spans.size())];
    if (span.end <= span.body)
        return drop (file, spans, description);

    const auto flips = 1 + below (8);
    for (size_t i = 0; i < flips; ++i)
        bytesOf (file)[span.body + below (span.end - span.body)] ^= static_cast<juce::uint8> (1u << below (8));
    description += std::to_string (flips) + " bits flipped in " + std::to_string (span.body) + "-" + std::to_string (span.end);
    maybeMendChecksum (file, span, description);
}

void PictureFileMutator::insertChunk (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description)
{
    const auto length = below (2) == 0 ? below (16) : below (70000);
    juce::MemoryBlock body (length);
    for (size_t i = 0; i < length; ++i)
        bytesOf (body)[i] = static_cast<juce::uint8> (random());

    juce::MemoryBlock chunk;
    const bool png = isPng (file);
    if (png)
    {
        // An ancillary or a critical chunk, named as libpng knows them or not.
        static const char* const types[] = { "tEXt", "zTXt", "iCCP", "PLTE", "tRNS", "IDAT", "IEND", "abCD", "ABCD" };
        const auto* type = types[below (std::size (types))];
        chunk.setSize (12 + length);
        putBigEndian (chunk, 0, 4, length);
        std::memcpy (bytesOf (chunk) + 4, type, 4);
        chunk.copyFrom (body.getData(), 8, length);
        putBigEndian (chunk, 8 + length, 4, crc32 (0, bytesOf (chunk) + 4, static_cast<uInt> (4 + length)));
    }
    else
    {
        // An application, comment, table or restart segment, its length declared right or not.
        const juce::uint8 markers[] = { 0xe1, 0xfe, 0xdb, 0xc4, 0xdd, 0xc2, 0xda };
        const auto declared = below (2) == 0 ? length + 2 : below (65536);
        chunk.setSize (4 + length);
        bytesOf (chunk)[0] = 0xff;
        bytesOf (chunk)[1] = markers[below (std::size (markers))];
        putBigEndian (chunk, 2, 2, declared);
        chunk.copyFrom (body.getData(), 4, length);
    }

    const auto at = spans[below (spans.size())].start;
    insertAt (file, chunk, at);
    description += "chunk of " + std::to_string (length) + " bytes at " + std::to_string (at);
}
