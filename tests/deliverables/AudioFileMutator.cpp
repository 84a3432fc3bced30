/*
 * Makes damaged variants of WAV and FLAC files held in memory. mutate copies the file and applies
 * one to three random steps, and before each step parse maps the copy as it then stands: number
 * fields, spans of chunks or blocks, and the range of the audio. A step that finds nothing of its
 * kind to work on falls back to a simpler one, so unrecognized data can be mutated too. All
 * choices draw on one generator whose state carries over between calls, so getting a mutant again
 * takes the same seed and the same calls before it.
 */
#include "AudioFileMutator.h"

#include <algorithm>
#include <cstring>

namespace
{
const juce::uint8* bytesOf (const juce::MemoryBlock& file)
{
    return static_cast<const juce::uint8*> (file.getData());
}

// Builds the value from its most significant byte down, whichever end of the field that is. The
// bytes 01 02 give 0x0201 in little-endian order and 0x0102 in big-endian. The caller must make
// sure that offset + bytes lies within the file, and bytes may be at most 8.
juce::uint64 readWord (const juce::MemoryBlock& file, size_t offset, int bytes, bool bigEndian)
{
    juce::uint64 value = 0;
    for (int i = 0; i < bytes; ++i)
    {
        const auto byte = static_cast<juce::uint64> (bytesOf (file)[offset + static_cast<size_t> (bigEndian ? i : bytes - 1 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

// The reverse of readWord, starting at the least significant byte. Bits of the value above the
// field's width are dropped, and the file keeps its size.
void writeWord (juce::MemoryBlock& file, size_t offset, int bytes, bool bigEndian, juce::uint64 value)
{
    auto* data = static_cast<juce::uint8*> (file.getData());
    for (int i = 0; i < bytes; ++i)
        data[offset + static_cast<size_t> (bigEndian ? bytes - 1 - i : i)] = static_cast<juce::uint8> ((value >> (8 * i)) & 0xff);
}

// False when fewer than four bytes are left at the offset, so it can be asked about a file of any
// size.
bool isTag (const juce::MemoryBlock& file, size_t offset, const char* tag)
{
    return offset + 4 <= file.getSize() && std::memcmp (bytesOf (file) + offset, tag, 4) == 0;
}
} // namespace

AudioFileMutator::AudioFileMutator (std::uint32_t seed) : random (seed)
{
}

// Gives 0 to count - 1. A count of 0 gives 0 instead of dividing by zero, and that 0 is then not a
// valid index, so callers that index a list make sure it is not empty.
size_t AudioFileMutator::below (size_t count)
{
    return count == 0 ? 0 : static_cast<size_t> (random() % count);
}

// Picks a value at which size arithmetic tends to break. For 16 bits and an original of 10 the
// choices are 0, 1, 2, 65535, 65534, 32768, 32767, 11, 9, 20, 5 and a random one. Some may equal
// the original, so a field can come out unchanged.
juce::uint64 AudioFileMutator::boundaryValue (juce::uint64 original, int bits)
{
    // A shift by 64 is undefined for a 64-bit type, so the full width, which the ds64 fields use,
    // has its own case.
    const auto all = bits >= 64 ? ~juce::uint64 { 0 } : (juce::uint64 { 1 } << bits) - 1;
    const auto top = juce::uint64 { 1 } << (bits - 1);
    const juce::uint64 values[] = { 0, 1, 2, all, all - 1, top, top - 1, original + 1, original - 1, original * 2, original / 2,
                                    (static_cast<juce::uint64> (random()) << 32) | random() };
    // The mask brings wrapped results back into the field: an original of 0 less 1 becomes all
    // ones of that width.
    return values[below (std::size (values))] & all;
}

//==================================================================================================
AudioFileMutator::Structure AudioFileMutator::parse (const juce::MemoryBlock& file) const
{
    Structure structure;
    // For data that is not recognized this stays: no fields, no spans and an empty audio range at
    // the end of the file.
    structure.audioStart = structure.audioEnd = file.getSize();

    if (isTag (file, 0, "fLaC"))
        parseFlac (file, structure);
    else if (file.getSize() >= 12 && (isTag (file, 0, "RIFF") || isTag (file, 0, "RF64")))
        parseWav (file, structure);

    return structure;
}

// Walks the chunks after the 12-byte header. The lengths may already be damaged, so they are only
// used after being held to the file's size.
void AudioFileMutator::parseWav (const juce::MemoryBlock& file, Structure& structure) const
{
    const auto size = file.getSize();
    // The RIFF size. It lies within the file because parse requires 12 bytes.
    structure.fields.push_back ({ 4, 4, false });

    for (size_t position = 12; position + 8 <= size;)
    {
        const auto length = static_cast<size_t> (readWord (file, position + 4, 4, false));
        const auto body = position + 8;
        // Chunks are padded to an even length: a length of 5 puts the next chunk 6 bytes after the
        // body's start. The pad byte belongs to the span, so moving or dropping a span keeps the
        // rest aligned.
        auto end = std::min (size, body + length + (length & 1));
        structure.fields.push_back ({ position + 4, 4, false });

        // The three 64-bit numbers of ds64 are the RIFF size, the data size and the sample count.
        if (isTag (file, position, "ds64") && body + 28 <= size)
            for (const size_t field : { size_t { 0 }, size_t { 8 }, size_t { 16 } })
                structure.fields.push_back ({ body + field, 8, false });
        else if (isTag (file, position, "fmt ") && body + 16 <= size)
        {
            for (const auto& [offset, bytes] : { std::pair { 0, 2 }, { 2, 2 }, { 4, 4 }, { 8, 4 }, { 12, 2 }, { 14, 2 } })
                structure.fields.push_back ({ body + static_cast<size_t> (offset), bytes, false });
            // The extensible format's extra size, valid bits, channel mask and format code are
            // added only if the chunk declares them and the file really holds them.
            if (body + 40 <= size && length >= 40)
                for (const auto& [offset, bytes] : { std::pair { 16, 2 }, { 18, 2 }, { 20, 4 }, { 24, 4 } })
                    structure.fields.push_back ({ body + static_cast<size_t> (offset), bytes, false });
        }
        else if (isTag (file, position, "data"))
        {
            // With several data chunks the last one sets the audio range. Without any, the range
            // stays empty at the end of the file, and every field counts as a header field.
            structure.audioStart = body;
            structure.audioEnd = end;
            // An RF64 data chunk declares no length of its own; its samples run to the end.
            if (length == 0xffffffffu)
                end = size;
        }

        structure.spans.push_back ({ position, end });
        // The walk ends only if the position grows with every pass.
        if (end <= position)
            break;
        position = end;
    }
}

// Walks the metadata blocks after the four-byte tag until one has its last-block flag set or the
// file runs out, and takes all that follows as audio.
void AudioFileMutator::parseFlac (const juce::MemoryBlock& file, Structure& structure) const
{
    structure.flac = true;
    const auto size = file.getSize();
    size_t position = 4;

    for (bool last = false; ! last && position + 4 <= size;)
    {
        const auto* bytes = bytesOf (file) + position;
        last = (bytes[0] & 0x80) != 0;
        const auto length = static_cast<size_t> (readWord (file, position + 1, 3, true));
        const auto end = std::min (size, position + 4 + length);
        // The first byte, with its last-block flag and type, is described as eight bits from bit
        // 0, and the length as a whole three-byte word.
        structure.fields.push_back ({ position, 1, true, 0, 8 });
        structure.fields.push_back ({ position + 1, 3, true });

        if ((bytes[0] & 0x7f) == 0 && position + 4 + 18 <= size)
        {
            // STREAMINFO: block sizes, frame sizes, rate, channels, bits, total samples.
            const std::pair<int, int> packed[] = { { 0, 16 }, { 16, 16 }, { 32, 24 }, { 56, 24 }, { 80, 20 }, { 100, 3 }, { 103, 5 }, { 108, 36 } };
            // Bit positions count from the top bit of the block's body. The widths add up to 144
            // bits, the 18 bytes checked for above; the checksum that follows is left out.
            for (const auto& [bit, width] : packed)
                structure.fields.push_back ({ position + 4, 18, true, bit, width });
        }

        structure.spans.push_back ({ position, end });
        position = end;
    }

    structure.audioStart = position;
    structure.audioEnd = size;

    // Frames start at a sync code; the byte after the code's second byte holds the block size and
    // rate codes, the next the channel assignment and sample size.
    for (auto offset = position; offset + 4 <= size; ++offset)
    {
        const auto* bytes = bytesOf (file) + offset;
        if (bytes[0] == 0xff && (bytes[1] & 0xfe) == 0xf8)
        {
            // Compressed data can hold the same two bytes by chance, so some of these fields may
            // not belong to a real frame header.
            structure.fields.push_back ({ offset + 1, 1, true, 0, 8 });
            structure.fields.push_back ({ offset + 2, 1, true, 0, 8 });
            structure.fields.push_back ({ offset + 3, 1, true, 0, 8 });
        }
    }
}

size_t AudioFileMutator::boundaryOf (const Structure& structure)
{
    // These three entries are there even for an unrecognized file, so there is always something to
    // pick. Neighbouring spans share an edge, which enters the list twice and is picked more
    // often.
    std::vector<size_t> boundaries { 0, structure.audioStart, structure.audioEnd };
    for (const auto& span : structure.spans)
    {
        boundaries.push_back (span.start);
        boundaries.push_back (span.end);
    }
    return boundaries[below (boundaries.size())];
}

//==================================================================================================
juce::MemoryBlock AudioFileMutator::mutate (const juce::MemoryBlock& file, std::string& description)
{
    auto mutant = file;
    const auto count = 1 + below (3);

    for (size_t step = 0; step < count && mutant.getSize() > 0; ++step)
    {
        // Parsed again for each step, since the step before may have shifted offsets or changed
        // the size.
        const auto structure = parse (mutant);
        description += step == 0 ? "" : "; ";

        // The eighth choice, the frame header, is drawn only for FLAC.
        switch (below (structure.flac ? 8 : 7))
        {
            case 0: setField (mutant, structure, description); break;
            case 1: cut (mutant, structure, description); break;
            case 2: duplicate (mutant, structure, description); break;
            case 3: move (mutant, structure, description); break;
            case 4: drop (mutant, structure, description); break;
            case 5: flipBits (mutant, structure, description); break;
            case 6: insertText (mutant, structure, description); break;
            default: rewriteFrameHeader (mutant, structure, description); break;
        }
    }

    return mutant;
}

void AudioFileMutator::setField (juce::MemoryBlock& file, const Structure& structure, std::string& description)
{
    // Header fields get most of the attention; frame headers have their own mutation.
    std::vector<Field> headerFields;
    for (const auto& field : structure.fields)
        if (field.offset < structure.audioStart)
            headerFields.push_back (field);

    // Also reached by a recognized file without any field ahead of its audio, such as a bare FLAC
    // tag. mutate never passes an empty file, so flipBits has at least one byte to work on.
    if (headerFields.empty())
        return flipBits (file, structure, description);

    const auto field = headerFields[below (headerFields.size())];
    // A negative bit marks a field made of whole bytes; the others are runs of bits and are
    // handled below.
    if (field.bit < 0)
    {
        const auto value = boundaryValue (readWord (file, field.offset, field.bytes, field.bigEndian), 8 * field.bytes);
        writeWord (file, field.offset, field.bytes, field.bigEndian, value);
        description += "field at " + std::to_string (field.offset) + " = " + std::to_string (value);
        return;
    }

    auto* bytes = static_cast<juce::uint8*> (file.getData()) + field.offset;
    juce::uint64 original = 0;
    // Collects the bits from the top down. In STREAMINFO the channel bits 100 to 102 lie in byte
    // 12, at shifts 3, 2 and 1.
    for (int bit = field.bit; bit < field.bit + field.width; ++bit)
        original = (original << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);

    const auto value = boundaryValue (original, field.width);
    // Goes from the lowest bit of the value, which belongs at the end of the run, and touches no
    // bit outside it: the neighbours in a shared byte keep their values.
    for (int i = 0; i < field.width; ++i)
    {
        const auto bit = field.bit + field.width - 1 - i;
        const auto mask = static_cast<juce::uint8> (1u << (7 - bit % 8));
        bytes[bit / 8] = static_cast<juce::uint8> (((value >> i) & 1u) != 0 ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
    }
    description += "bits " + std::to_string (field.bit) + "+" + std::to_string (field.width) + " at " + std::to_string (field.offset)
                   + " = " + std::to_string (value);
}

void AudioFileMutator::cut (juce::MemoryBlock& file, const Structure& structure, std::string& description)
{
    const auto at = below (2) == 0 ? boundaryOf (structure) + below (9) - std::min<size_t> (4, boundaryOf (structure))
                                   : below (file.getSize());
    // Holds the result to the present size, so a cut never makes the file longer. A size of 0 is
    // possible and ends the loop in mutate.
    const auto size = std::min (at, file.getSize());
    file.setSize (size);
    description += "cut to " + std::to_string (size);
}

void AudioFileMutator::duplicate (juce::MemoryBlock& file, const Structure& structure, std::string& description)
{
    if (structure.spans.empty())
        return cut (file, structure, description);

    const auto span = structure.spans[below (structure.spans.size())];
    // Taken into a block of its own first, because the insertion may move the file's storage.
    const juce::MemoryBlock copy (static_cast<const char*> (file.getData()) + span.start, span.end - span.start);
    const auto at = std::min (boundaryOf (structure), file.getSize());
    file.insert (copy.getData(), copy.getSize(), at);
    description += "copy of " + std::to_string (span.start) + "-" + std::to_string (span.end) + " at " + std::to_string (at);
}

void AudioFileMutator::move (juce::MemoryBlock& file, const Structure& structure, std::string& description)
{
    // A single span has no other to trade places with, so it is copied instead.
    if (structure.spans.size() < 2)
        return duplicate (file, structure, description);

    // A span to the end of the file, or to the front of the structure (for FLAC: the last-block
    // flags stay where they were, so the file's last block may come first).
    const auto span = structure.spans[below (structure.spans.size())];
    const juce::MemoryBlock moved (static_cast<const char*> (file.getData()) + span.start, span.end - span.start);
    file.removeSection (span.start, span.end - span.start);
    const auto front = structure.flac ? size_t { 4 } : size_t { 12 };
    // Measured after the removal, so the end is that of the shortened file. Spans start behind the
    // tag or the 12-byte header, which therefore stays in place and lets the next step recognize
    // the file.
    const auto at = below (2) == 0 ? file.getSize() : std::min (front, file.getSize());
    file.insert (moved.getData(), moved.getSize(), at);
    description += "moved " + std::to_string (span.start) + "-" + std::to_string (span.end) + " to " + std::to_string (at);
}

void AudioFileMutator::drop (juce::MemoryBlock& file, const Structure& structure, std::string& description)
{
    if (structure.spans.empty())
        return cut (file, structure, description);

    const auto span = structure.spans[below (structure.spans.size())];
    // Sizes declared elsewhere, such as the RIFF size, are not adjusted and no longer match.
    file.removeSection (span.start, span.end - span.start);
    description += "dropped " + std::to_string (span.start) + "-" + std::to_string (span.end);
}

void AudioFileMutator::flipBits (juce::MemoryBlock& file, const Structure& structure, std::string& description)
{
    // Mostly in the samples (frames), where damage goes unseen longest; sometimes anywhere.
    const auto inAudio = below (4) != 0 && structure.audioEnd > structure.audioStart;
    const auto from = inAudio ? structure.audioStart : 0;
    const auto span = inAudio ? structure.audioEnd - structure.audioStart : file.getSize();
    // One to 16 flips. Two may hit the same bit and cancel out, so the number in the description
    // is that of the attempts.
    const auto flips = 1 + below (16);
    auto* bytes = static_cast<juce::uint8*> (file.getData());

    for (size_t i = 0; i < flips; ++i)
        bytes[from + below (span)] ^= static_cast<juce::uint8> (1u << below (8));

    description += std::to_string (flips) + " bits flipped in " + std::to_string (from) + "+" + std::to_string (span);
}

void AudioFileMutator::insertText (juce::MemoryBlock& file, const Structure& structure, std::string& description)
{
    // Any bytes as text: UTF-8 that is not, no terminator, lengths that do not add up.
    juce::MemoryBlock text;
    // 0 to 39 bytes; an empty text is among the cases.
    const auto length = below (40);
    for (size_t i = 0; i < length; ++i)
    {
        const auto byte = static_cast<juce::uint8> (below (2) == 0 ? 0x80 + below (0x80) : 0x20 + below (0x60));
        text.append (&byte, 1);
    }

    juce::MemoryBlock inserted;
    // For a LIST chunk length + 12 is exact: two tags, the inner length and the text, so 22 for 10
    // bytes of text. A bext chunk holds just the 10 bytes, and the FLAC block, with the text in it
    // twice, 32. In one of four cases a boundary value of 24 bits replaces it, which still fits
    // the three length bytes of a FLAC block.
    const auto declared = static_cast<juce::uint32> (below (4) == 0 ? boundaryValue (length, 24) : length + 12);
    if (structure.flac)
    {
        // A vorbis comment block: a vendor string and one comment.
        const juce::uint8 header[] = { 4, static_cast<juce::uint8> (declared >> 16), static_cast<juce::uint8> (declared >> 8),
                                       static_cast<juce::uint8> (declared) };
        inserted.append (header, 4);
        const auto vendor = static_cast<juce::uint32> (length);
        inserted.append (&vendor, 4);
        inserted.append (text.getData(), text.getSize());
        const juce::uint32 comments = 1;
        inserted.append (&comments, 4);
        inserted.append (&vendor, 4);
        inserted.append (text.getData(), text.getSize());
    }
    else
    {
        static const char* const kinds[] = { "LISTINFOINAM", "LISTINFOICMT", "LISTadtllabl", "bext", "iXML", "axml" };
        const std::string kind = kinds[below (std::size (kinds))];
        // The chunk's length belongs between its tag and the list type, so the name is written in
        // two parts: LIST, the length, then for example INFOINAM.
        inserted.append (kind.data(), 4);
        inserted.append (&declared, 4);
        inserted.append (kind.data() + 4, kind.size() - 4);
        if (kind.size() > 4)
        {
            const auto inner = static_cast<juce::uint32> (length);
            inserted.append (&inner, 4);
        }
        inserted.append (text.getData(), text.getSize());
    }

    // The fixed places are right behind the FLAC tag or the WAV header, ahead of all other blocks.
    // A boundary can also be 0, which puts the text before the tag, so later steps see an
    // unrecognized file.
    const auto at = std::min (below (2) == 0 ? boundaryOf (structure) : (structure.flac ? size_t { 4 } : size_t { 12 }), file.getSize());
    file.insert (inserted.getData(), inserted.getSize(), at);
    description += "text block of " + std::to_string (length) + " bytes (declared " + std::to_string (declared) + ") at "
                   + std::to_string (at);
}

// Only offered for FLAC, where fields from the audio start on are bytes of possible frame headers.
void AudioFileMutator::rewriteFrameHeader (juce::MemoryBlock& file, const Structure& structure, std::string& description)
{
    std::vector<Field> frameFields;
    for (const auto& field : structure.fields)
        if (field.offset >= structure.audioStart)
            frameFields.push_back (field);

    if (frameFields.empty())
        return flipBits (file, structure, description);

    // A nibble of the block size, rate, channel or sample size codes, or the blocking strategy.
    const auto field = frameFields[below (frameFields.size())];
    auto* byte = static_cast<juce::uint8*> (file.getData()) + field.offset;
    const auto high = below (2) == 0;
    // The new nibble can equal the old one. In the sync code's second byte, 0xf8 with a low nibble
    // of 9 becomes 0xf9, the other blocking strategy, while a new high nibble mostly destroys the
    // sync code.
    const auto nibble = static_cast<juce::uint8> (below (16));
    *byte = high ? static_cast<juce::uint8> ((*byte & 0x0f) | (nibble << 4)) : static_cast<juce::uint8> ((*byte & 0xf0) | nibble);
    description += "frame header byte at " + std::to_string (field.offset) + " = " + std::to_string (*byte);
}
