/*
 * Builds small MP3, Ogg Vorbis, Opus and AIFF files, damages them in repeatable ways and checks
 * what a given open function makes of them. fuzz drives it all: it takes the seeds (AIFF assembled
 * in memory, the others encoded by ffmpeg), demands an exact reading of them, tries the fixed
 * cases of keptCases, and then lets two threads open the numbered products of mutate. The byte
 * helpers serve both sides, writing chunks and page fields and finding header fields to damage.
 * The threads only collect results under a mutex; these are reported after the join.
 */
#include "TestDecodedFormatFiles.h"

#include "ScopedTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace TestDecodedFormatFiles
{
namespace
{
// Also gives the frame count expected of an encoded seed: 22,050 at 44.1 kHz, 4,000 at 8 kHz.
constexpr double seedSeconds = 0.5;

juce::uint8* bytesOf (juce::MemoryBlock& file)
{
    return static_cast<juce::uint8*> (file.getData());
}

const juce::uint8* bytesOf (const juce::MemoryBlock& file)
{
    return static_cast<const juce::uint8*> (file.getData());
}

// Any output counts as a failure, which suits ffmpeg at "-v error": it prints only when something
// went wrong.
bool runToEnd (const juce::StringArray& command)
{
    juce::ChildProcess process;
    return process.start (command, juce::ChildProcess::wantStdErr) && process.readAllProcessOutput().isEmpty()
           && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}

// A sine of each channel's own frequency, encoded by ffmpeg with the codec arguments.
bool encode (const juce::File& file, double rate, int channels, const juce::StringArray& codec)
{
    // The source is one 997 Hz sine; "-ac" makes ffmpeg derive the wanted number of channels from
    // it.
    juce::StringArray command { "ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "sine=frequency=997:sample_rate=" + juce::String (static_cast<int> (rate))
                                    + ":duration=" + juce::String (seedSeconds),
                                "-ac", juce::String (channels) };
    command.addArray (codec);
    // Keeps version stamps and other varying data out of the file, so that the same ffmpeg yields
    // the same seed and a mutant's number keeps its meaning.
    command.addArray ({ "-fflags", "+bitexact", file.getFullPathName() });
    return runToEnd (command);
}

// Only the low bytes of value are written, so a negative sample cast to unsigned comes out in
// two's complement: -2 in two bytes is ff fe.
void appendBigEndian (juce::MemoryBlock& block, juce::uint64 value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
    {
        const auto byte = static_cast<juce::uint8> ((value >> (8 * i)) & 0xff);
        block.append (&byte, 1);
    }
}

juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, juce::int64 declaredSize = -1)
{
    juce::MemoryBlock block (id, 4);
    appendBigEndian (block, static_cast<juce::uint64> (declaredSize >= 0 ? declaredSize : static_cast<juce::int64> (body.getSize())), 4);
    block.append (body.getData(), body.getSize());
    // Chunks start at even offsets. The pad byte is not part of the declared size: a body of 5
    // bytes declares 5 and takes 14 with its header.
    if (body.getSize() % 2 != 0)
        block.append ("", 1);
    return block;
}

// The common chunk: channels, frames, bits, and the rate as an 80-bit extended float.
juce::MemoryBlock common (int channels, juce::uint32 frames, int bits, double rate)
{
    juce::MemoryBlock body;
    appendBigEndian (body, static_cast<juce::uint64> (channels), 2);
    appendBigEndian (body, frames, 4);
    appendBigEndian (body, static_cast<juce::uint64> (bits), 2);
    int exponent = 0;
    // frexp gives a mantissa from 0.5 up to 1, while the extended format counts from 1 with a bias
    // of 16383 and stores the leading bit, hence 16382 and the factor 2^64. For 44100 the exponent
    // is 16, so 16398 (0x400e) is written, then ac44 followed by six zero bytes.
    const auto mantissa = std::frexp (rate, &exponent);
    appendBigEndian (body, static_cast<juce::uint64> (16382 + exponent), 2);
    appendBigEndian (body, static_cast<juce::uint64> (std::ldexp (mantissa, 64)), 8);
    return chunk ("COMM", body);
}

juce::MemoryBlock sound (const juce::MemoryBlock& samples)
{
    juce::MemoryBlock body;
    appendBigEndian (body, 0, 8); // offset and block size
    body.append (samples.getData(), samples.getSize());
    return chunk ("SSND", body);
}

juce::MemoryBlock form (const std::vector<juce::MemoryBlock>& chunks)
{
    // The outer size covers the AIFF tag and the padded chunks. With a common chunk alone that is
    // 4 + 26 = 30, which makes a file of 38 bytes.
    juce::MemoryBlock body ("AIFF", 4);
    for (const auto& c : chunks)
        body.append (c.getData(), c.getSize());
    return chunk ("FORM", body);
}

// Big-endian samples of a sine, each channel its own phase.
juce::MemoryBlock sineSamples (int channels, int frames, int bits, double rate)
{
    juce::MemoryBlock samples;
    // Half of full scale, so rounding cannot leave the sample range: the peak is 16384 at 16 bits.
    const auto scale = std::ldexp (0.5, bits - 1);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const auto value = static_cast<juce::int64> (std::lround (scale * std::sin (2.0 * 3.14159265358979 * 997.0 * i / rate + c)));
            appendBigEndian (samples, static_cast<juce::uint64> (value), bits / 8);
        }
    return samples;
}

Seed aiffSeed (const char* name, int channels, int bits, double rate)
{
    // A tenth of a second: 4,410 frames at 44.1 kHz, 800 at 8 kHz. The common chunk and the
    // expected frame count both take this number.
    const auto frames = static_cast<int> (rate / 10.0);
    return { name, form ({ common (channels, static_cast<juce::uint32> (frames), bits, rate), sound (sineSamples (channels, frames, bits, rate)) }),
             channels, rate, frames };
}

// Ogg pages: where each starts and how long it is.
struct Page
{
    size_t start;
    size_t length;
};

// Walks from page to page and stops at the first place that is no page or where one runs past the
// end of the file. The pages returned therefore lie wholly inside the file, which lets
// fixChecksums write to damaged files without checks of its own.
std::vector<Page> oggPages (const juce::MemoryBlock& file)
{
    std::vector<Page> pages;
    const auto* data = bytesOf (file);
    const auto size = file.getSize();
    for (size_t at = 0; at + 27 <= size && std::memcmp (data + at, "OggS", 4) == 0;)
    {
        const size_t segments = data[at + 26];
        if (at + 27 + segments > size)
            break;
        // A page is its 27-byte header, one length byte per segment, and the sum of those lengths.
        // Two segments of 255 and 10 bytes make 27 + 2 + 265 = 294.
        size_t length = 27 + segments;
        for (size_t s = 0; s < segments; ++s)
            length += data[at + 27 + s];
        if (at + length > size)
            break;
        pages.push_back ({ at, length });
        at += length;
    }
    return pages;
}

// Ogg's checksum: CRC-32 of polynomial 0x04c11db7, not reflected, over the page with its
// checksum field zero.
void fixChecksums (juce::MemoryBlock& file)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t {};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto r = i << 24;
            for (int b = 0; b < 8; ++b)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();

    auto* data = bytesOf (file);
    for (const auto& page : oggPages (file))
    {
        // The old checksum has to be cleared first, as these four bytes are part of what is
        // summed. The result is stored low byte first.
        std::memset (data + page.start + 22, 0, 4);
        juce::uint32 crc = 0;
        for (size_t i = 0; i < page.length; ++i)
            crc = (crc << 8) ^ table[((crc >> 24) ^ data[page.start + i]) & 0xff];
        for (int i = 0; i < 4; ++i)
            data[page.start + 22 + static_cast<size_t> (i)] = static_cast<juce::uint8> (crc >> (8 * i));
    }
}

size_t find (const juce::MemoryBlock& file, const char* text, size_t length)
{
    const auto* data = bytesOf (file);
    for (size_t at = 0; at + length <= file.getSize(); ++at)
        if (std::memcmp (data + at, text, length) == 0)
            return at;
    // The file's size stands for "not found"; keptCases relies on it to skip its flips through the
    // range check alone.
    return file.getSize();
}

// The first MPEG frame after an ID3v2 tag.
size_t firstFrame (const juce::MemoryBlock& file)
{
    const auto* data = bytesOf (file);
    size_t at = 0;
    // The tag's size holds seven bits per byte and leaves out the 10-byte tag header: 00 00 02 01
    // means 257, so the search starts at 267.
    if (file.getSize() > 10 && std::memcmp (data, "ID3", 3) == 0)
        at = 10 + ((static_cast<size_t> (data[6]) << 21) | (static_cast<size_t> (data[7]) << 14) | (static_cast<size_t> (data[8]) << 7) | data[9]);
    // A frame begins with eleven set bits. Without a match the result is the file's size, or more
    // when a damaged tag claims to reach beyond the end, so callers must check it against the
    // size.
    while (at + 1 < file.getSize() && ! (data[at] == 0xff && (data[at + 1] & 0xe0) == 0xe0))
        ++at;
    return at;
}

juce::MemoryBlock joined (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    auto both = a;
    both.append (b.getData(), b.getSize());
    return both;
}

juce::MemoryBlock withLastGranule (juce::MemoryBlock file, juce::uint64 granule)
{
    // The granule position is 8 bytes, low byte first, at offset 6 of the page. Changing it makes
    // the page's checksum wrong, so that is computed again, or a decoder would drop the page
    // before looking at the claim.
    const auto pages = oggPages (file);
    if (! pages.empty())
        for (int i = 0; i < 8; ++i)
            bytesOf (file)[pages.back().start + 6 + static_cast<size_t> (i)] = static_cast<juce::uint8> (granule >> (8 * i));
    fixChecksums (file);
    return file;
}

// Offsets where a header field sits: the Ogg page headers, the AIFF chunk headers and common
// chunk, the ID3 size and the first MPEG frame's header.
std::vector<size_t> fieldOffsets (const juce::MemoryBlock& file)
{
    std::vector<size_t> offsets;
    const auto* data = bytesOf (file);
    // In a page with one segment the payload starts at 28, so the later offsets fall into the
    // codec's own header: 39 is the channel count of Vorbis, 37 that of Opus. The checksum at 22
    // to 25 is left out.
    for (const auto& page : oggPages (file))
        for (const size_t field : { 4, 5, 6, 10, 13, 14, 18, 26, 27, 28, 29, 30, 31, 35, 37, 39, 40, 41, 44, 45, 48 })
            if (field < page.length)
                offsets.push_back (page.start + field);

    // Chunks follow the 12 bytes of FORM, size and type. The walk also runs over files already
    // damaged: each step moves on by at least 8 bytes, so it ends even when a size is zero, and a
    // huge size just leaves the file.
    if (file.getSize() >= 12 && std::memcmp (data, "FORM", 4) == 0)
        for (size_t at = 12; at + 8 <= file.getSize();)
        {
            offsets.push_back (at + 4);
            if (std::memcmp (data + at, "COMM", 4) == 0)
                for (const size_t field : { 8, 10, 12, 14, 16, 18, 20 })
                    offsets.push_back (at + field);
            const auto size = (static_cast<size_t> (data[at + 4]) << 24) | (static_cast<size_t> (data[at + 5]) << 16)
                              | (static_cast<size_t> (data[at + 6]) << 8) | data[at + 7];
            at += 8 + size + (size & 1);
        }

    if (file.getSize() > 10 && std::memcmp (data, "ID3", 3) == 0)
        for (const size_t field : { 3, 5, 6, 7, 8, 9 })
            offsets.push_back (field);
    // This runs for every format. In an Ogg or AIFF file a chance pair of bytes may pass for a
    // frame header, which merely adds up to 40 more places to damage.
    const auto frame = firstFrame (file);
    for (size_t field = 0; field < 40 && frame + field < file.getSize(); ++field)
        offsets.push_back (frame + field);

    // The fields of a common chunk near a cut end were added unchecked. mutate uses the offsets as
    // indices, so those past the end must go.
    offsets.erase (std::remove_if (offsets.begin(), offsets.end(), [&] (size_t o) { return o >= file.getSize(); }), offsets.end());
    return offsets;
}
} // namespace

const char* nameOf (Format format)
{
    // Indexed by the enum's value: the order here and in extensionOf must follow that of Format.
    static const char* const names[] = { "MP3", "Ogg Vorbis", "Opus", "AIFF" };
    return names[static_cast<int> (format)];
}

const char* extensionOf (Format format)
{
    static const char* const extensions[] = { ".mp3", ".ogg", ".opus", ".aiff" };
    return extensions[static_cast<int> (format)];
}

bool canEncode()
{
    juce::ChildProcess probe;
    if (! probe.start (juce::StringArray { "ffmpeg", "-hide_banner", "-encoders" }))
        return false;
    const auto encoders = probe.readAllProcessOutput();
    // All three encoders are required, whichever format is to be tested.
    return encoders.contains ("libmp3lame") && encoders.contains ("libvorbis") && encoders.contains ("libopus");
}

std::vector<Seed> seeds (Format format, const juce::File& folder)
{
    // AIFF needs neither ffmpeg nor the folder.
    if (format == Format::aiff)
        return { aiffSeed ("stereo 16 bit.aiff", 2, 16, 44100.0), aiffSeed ("mono 24 bit.aiff", 1, 24, 48000.0),
                 aiffSeed ("5.1 16 bit.aiff", 6, 16, 48000.0), aiffSeed ("mono 8 bit.aiff", 1, 8, 8000.0) };

    struct Encoding
    {
        const char* name;
        double rate;
        int channels;
        juce::StringArray codec;
    };
    // The first two entries of each list have a further use: keptCases joins them into one file
    // whose channel count changes midway. The serial offset gives the mono Ogg stream a serial
    // number of its own in that chain.
    std::vector<Encoding> encodings;
    if (format == Format::mp3)
        encodings = { { "MPEG-1 stereo 44.1 kHz.mp3", 44100.0, 2, { "-c:a", "libmp3lame", "-b:a", "128k" } },
                      { "MPEG-2 mono 22.05 kHz.mp3", 22050.0, 1, { "-c:a", "libmp3lame", "-b:a", "32k" } },
                      { "MPEG-2.5 mono 8 kHz.mp3", 8000.0, 1, { "-c:a", "libmp3lame", "-b:a", "16k" } } };
    else if (format == Format::vorbis)
        encodings = { { "stereo 44.1 kHz.ogg", 44100.0, 2, { "-c:a", "libvorbis", "-q:a", "0" } },
                      { "mono 48 kHz.ogg", 48000.0, 1, { "-c:a", "libvorbis", "-q:a", "0", "-serial_offset", "7" } },
                      { "5.1 48 kHz.ogg", 48000.0, 6, { "-c:a", "libvorbis", "-q:a", "0" } } };
    else
        encodings = { { "stereo.opus", 48000.0, 2, { "-c:a", "libopus", "-b:a", "64k" } },
                      { "mono.opus", 48000.0, 1, { "-c:a", "libopus", "-b:a", "24k", "-serial_offset", "7" } },
                      { "5.1.opus", 48000.0, 6, { "-c:a", "libopus", "-b:a", "128k", "-mapping_family", "1" } } };

    folder.createDirectory();
    std::vector<Seed> made;
    for (const auto& e : encodings)
    {
        const auto file = folder.getChildFile (e.name);
        Seed seed { e.name, {}, e.channels, e.rate, static_cast<juce::int64> (e.rate * seedSeconds) };
        // One failed encoding discards the whole set, and fuzz stops at the empty list instead of
        // testing fewer seeds unnoticed.
        if (! encode (file, e.rate, e.channels, e.codec) || ! file.loadFileAsData (seed.bytes))
            return {};
        made.push_back (std::move (seed));
    }
    return made;
}

// Files that each aim at one trap. Where a last number is given, it is the most frames the file
// may be read as: 0 allows an empty reading, and -1 is met only by a negative frame count.
std::vector<Kept> keptCases (Format format, const std::vector<Seed>& seeds)
{
    if (format == Format::aiff)
    {
        // The count promises 65,535 notes, but the chunk holds 14 bytes in all, so a reader that
        // trusts the count runs far past it.
        juce::MemoryBlock notes;
        appendBigEndian (notes, 65535, 2);
        appendBigEndian (notes, 0, 8);
        notes.append ("note", 4);

        // In the first case one frame takes 30,000 channels of 4 bytes, 120,000 bytes; the sound
        // chunk holds four such frames of silence.
        return {
            { "frame wider than any read buffer.aiff",
              form ({ common (30000, 4, 32, 44100.0), sound (juce::MemoryBlock (4 * 30000 * 4, true)) }) },
            { "38 bytes without sound declaring 100 million frames.aiff", form ({ common (2, 100000000, 16, 44100.0) }) },
            { "comment chunk claiming 65,535 notes.aiff",
              form ({ common (2, 4410, 16, 44100.0), chunk ("COMT", notes), sound (sineSamples (2, 4410, 16, 44100.0)) }), 4410 },
            { "sound before common at 4 bits.aiff",
              form ({ sound (juce::MemoryBlock (4410, true)), common (2, 4410, 4, 44100.0) }), 4410 },
            { "100 million frames over 8,820 bytes.aiff",
              form ({ common (1, 100000000, 16, 44100.0), sound (sineSamples (1, 4410, 16, 44100.0)) }), -1 },
            { "rate of 1 GHz.aiff", form ({ common (1, 4410, 16, 1.0e9), sound (sineSamples (1, 4410, 16, 44100.0)) }) },
            { "rate of 1 Hz.aiff", form ({ common (1, 4410, 16, 1.0), sound (sineSamples (1, 4410, 16, 44100.0)) }) },
        };
    }

    if (seeds.size() < 2)
        return {};

    if (format == Format::mp3)
    {
        const auto& first = seeds.front().bytes;
        // An MPEG-1 stereo frame has 4 bytes of header and 32 of side information, so 31 bytes end
        // before any audio. min keeps the cut inside the file.
        const auto cut = std::min (first.getSize(), firstFrame (first) + 31);
        return { { "first frame cut to 31 bytes.mp3", juce::MemoryBlock (first.getData(), cut), 0 },
                 { "MPEG-1 stereo then MPEG-2 mono.mp3", joined (first, seeds[1].bytes) } };
    }

    const auto& stereo = seeds[0];
    const auto& mono = seeds[1];
    // The claimed granule is 144,000,000, against 22,050 frames in the Vorbis seed and 24,000 in
    // the Opus one. The 5,760 frames allowed on top are 120 ms at 48 kHz.
    std::vector<Kept> kept {
        { std::string ("chain stereo then mono") + extensionOf (format), joined (stereo.bytes, mono.bytes) },
        // The end is trimmed to the last granule only when it falls inside the last packet: a
        // claim past it leaves the packet's padding, at most a long block or a 120 ms packet.
        { std::string ("last granule claims 50 minutes") + extensionOf (format), withLastGranule (stereo.bytes, 50ull * 60 * 48000),
          stereo.frames + 5760 },
    };

    if (format == Format::vorbis)
    {
        // The setup header starts with its type byte 5 and the codec's name; the offsets below
        // count from that type byte and lie beyond these seven bytes.
        const auto setup = find (stereo.bytes, "\x05vorbis", 7);
        for (const size_t offset : { 9, 40, 120, 300, 700 })
            for (const int bit : { 0, 5 })
            {
                auto flipped = stereo.bytes;
                if (setup + offset >= flipped.getSize())
                    continue;
                bytesOf (flipped)[setup + offset] ^= static_cast<juce::uint8> (1 << bit);
                // With the old checksum the page would be rejected and the flipped bit would not
                // reach the setup parser.
                fixChecksums (flipped);
                kept.push_back ({ "setup header bit " + std::to_string (bit) + " of byte " + std::to_string (offset) + " flipped.ogg",
                                  flipped, stereo.frames });
            }
    }
    return kept;
}

// The result depends on the seed and the number alone, so a failing mutant can be made again. The
// generator's raw output is reduced by modulo because the standard fixes mt19937's sequence but
// not the results of its distributions. Adding, removing or reordering a draw changes what the
// numbers stand for.
Mutant mutate (const juce::MemoryBlock& seed, std::uint32_t number)
{
    std::mt19937 random (number);
    const auto below = [&random] (size_t count) { return count == 0 ? size_t { 0 } : static_cast<size_t> (random() % count); };

    Mutant mutant { seed, {}, true };
    const auto operations = 1 + below (3);
    // One to three operations, each working on the result of the one before; a cut to nothing ends
    // the series.
    for (size_t op = 0; op < operations && mutant.bytes.getSize() > 0; ++op)
    {
        auto& bytes = mutant.bytes;
        const auto size = bytes.getSize();
        // Half of the operations stay within the first 512 bytes, where the headers are; spread
        // evenly, few would hit them.
        const auto near = below (2) == 0;
        const auto offset = near ? below (std::min<size_t> (size, 512)) : below (size);
        const auto kind = below (5);

        if (kind == 0)
        {
            // Cut at a random length, mostly near the headers.
            const auto length = near ? below (std::min<size_t> (size, 600)) : below (size);
            // The length drawn is below the present size, so a cut does shorten the file. onlyCut
            // stays as it is: fuzz holds files that were merely cut to a stricter rule.
            bytes.setSize (length);
            mutant.description += "cut to " + std::to_string (length) + "; ";
            continue;
        }

        mutant.onlyCut = false;
        if (kind == 1 || kind == 2)
        {
            const auto fields = fieldOffsets (bytes);
            // Kind 1 aims at a known header field, kind 2 at the random offset, which also serves
            // when no field was found. The width is 1, 2 or 4 bytes, clipped at the end of the
            // file.
            const auto at = fields.empty() || kind == 2 ? offset : fields[below (fields.size())];
            const auto width = std::min<size_t> (size - at, size_t { 1 } << below (3));
            static const juce::uint8 values[] = { 0x00, 0xff, 0x7f, 0x80, 0x01, 0xfe };
            const auto value = values[below (std::size (values))];
            // Forms the extremes of a big-endian number. Over four bytes 0x7f becomes 7f ff ff ff,
            // the largest signed value, 0x80 becomes 80 00 00 00 and 0x01 becomes 01 00 00 00,
            // while 0x00 and 0xff fill the whole width.
            for (size_t i = 0; i < width; ++i)
                bytesOf (bytes)[at + i] = i == 0 || value == 0x00 || value == 0xff ? value : static_cast<juce::uint8> (value == 0x7f ? 0xff : 0x00);
            mutant.description += "set " + std::to_string (width) + " bytes at " + std::to_string (at) + " to " + std::to_string (value) + "; ";
        }
        else if (kind == 3)
        {
            const auto flips = 1 + below (4);
            for (size_t i = 0; i < flips; ++i)
            {
                const auto at = near ? below (std::min<size_t> (size, 512)) : below (size);
                const auto bit = below (8);
                bytesOf (bytes)[at] ^= static_cast<juce::uint8> (1u << bit);
                mutant.description += "flipped bit " + std::to_string (bit) + " of byte " + std::to_string (at) + "; ";
            }
        }
        else
        {
            // A stretch of the file again, elsewhere.
            const auto from = below (size);
            const auto length = std::min (size - from, 1 + below (256));
            // Copied out first, since insert may move the block's memory while it reads the
            // source.
            juce::MemoryBlock copy (bytesOf (bytes) + from, length);
            bytes.insert (copy.getData(), length, offset);
            mutant.description += "copied " + std::to_string (length) + " bytes from " + std::to_string (from) + " to "
                                  + std::to_string (offset) + "; ";
        }
    }

    // Most damage to an Ogg file reaches its decoder only with the pages' checksums right.
    if (! mutant.onlyCut && mutant.bytes.getSize() >= 4 && std::memcmp (mutant.bytes.getData(), "OggS", 4) == 0 && below (3) != 0)
    {
        // Two in three damaged Ogg files get here; the rest keep their stale checksums and so test
        // the page check itself.
        fixChecksums (mutant.bytes);
        mutant.description += "checksums fixed; ";
    }
    return mutant;
}

bool write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Replaces the whole content. fuzz reuses its paths, and the tail of a longer earlier file
    // must not remain.
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

namespace
{
// A read of channels or a rate the product never reads is a failure of its own.
Outcome checked (Outcome outcome)
{
    // A negative frame count means nothing was read, so its format is not judged. A failure
    // already reported is kept. The 1 GHz case of keptCases fails here if it is opened at the rate
    // it declares.
    if (outcome.failure.empty() && outcome.frames >= 0
        && (outcome.channels < 1 || outcome.channels > 64 || outcome.rate < 8000.0 || outcome.rate > 384000.0))
        outcome.failure = "read " + std::to_string (outcome.channels) + " channels at " + std::to_string (outcome.rate) + " Hz";
    return outcome;
}
} // namespace

// open is called from two threads at once and must allow that. The skip and the ASSERT macros
// return from this function, which therefore has to stay void.
void fuzz (Format format, int mutants, std::uint32_t firstNumber, const std::function<Outcome (const juce::File&)>& open)
{
    if (format != Format::aiff && ! canEncode())
        GTEST_SKIP() << "ffmpeg cannot encode MP3, Vorbis and Opus here";

    const ScopedTempFolder scratch ("zel-decoded-format-fuzz");
    const auto all = seeds (format, scratch.file ("seeds"));
    ASSERT_FALSE (all.empty());
    const auto extension = juce::String (extensionOf (format));

    // The undamaged files must be read exactly; otherwise the answers to their mutants would say
    // little.
    for (const auto& seed : all)
    {
        SCOPED_TRACE (seed.name);
        const auto input = scratch.file ("seed" + extension);
        ASSERT_TRUE (write (input, seed.bytes));
        const auto outcome = checked (open (input));
        EXPECT_EQ (outcome.failure, "");
        EXPECT_EQ (outcome.channels, seed.channels);
        EXPECT_EQ (outcome.rate, seed.rate);
        EXPECT_EQ (outcome.frames, seed.frames);
    }

    for (const auto& kept : keptCases (format, all))
    {
        SCOPED_TRACE (kept.name);
        const auto input = scratch.file ("kept" + extension);
        ASSERT_TRUE (write (input, kept.bytes));
        const auto outcome = checked (open (input));
        EXPECT_EQ (outcome.failure, "");
        EXPECT_LE (outcome.frames, kept.mostFrames) << outcome.answer;
    }

    // Guards the three results below. The seeds are shared too, but the threads only read them.
    std::mutex mutex;
    std::map<std::string, int> answers;
    std::vector<std::string> failures;
    int tried = 0;

    // Two at a time, as two cores are what CI has.
    constexpr int workers = 2;
    std::vector<std::thread> threads;
    for (int worker = 0; worker < workers; ++worker)
        threads.emplace_back ([&, worker]
                              {
                                  // Each thread takes every second index, 0, 2, 4 and 1, 3, 5, so
                                  // no counter is shared and no index is tried twice.
                                  for (int index = worker; index < mutants; index += workers)
                                  {
                                      const auto& seed = all[static_cast<size_t> (index) % all.size()];
                                      // Seed and number follow from the index, not from the
                                      // thread, so timing does not change the set of mutants. With
                                      // the four AIFF seeds, index 6 damages all[2] with
                                      // firstNumber + 6.
                                      const auto mutant = mutate (seed.bytes, firstNumber + static_cast<std::uint32_t> (index));
                                      // A file per thread, or one would overwrite what the other
                                      // is reading.
                                      const auto input = scratch.file ("mutant " + juce::String (worker) + extension);
                                      auto outcome = write (input, mutant.bytes) ? checked (open (input)) : Outcome { "could not write the mutant", "unwritten" };
                                      // A cut file holds a part of its seed, so more frames than
                                      // the seed has must be invented.
                                      if (outcome.failure.empty() && mutant.onlyCut && outcome.frames > seed.frames)
                                          outcome.failure = "read " + std::to_string (outcome.frames) + " frames of a cut file";

                                      // Taken only after the file was opened, so that the decoding
                                      // itself runs in parallel.
                                      const std::lock_guard<std::mutex> lock (mutex);
                                      ++tried;
                                      ++answers[outcome.answer];
                                      if (! outcome.failure.empty())
                                          failures.push_back ("mutant " + std::to_string (index) + " of " + seed.name + " ("
                                                              + mutant.description + "): " + outcome.failure.substr (0, 2000));
                                  }
                              });
    // From here on the results are read without the mutex.
    for (auto& thread : threads)
        thread.join();

    std::cout << nameOf (format) << " mutants tried: " << tried << "; answers:";
    for (const auto& [answer, count] : answers)
        std::cout << " " << answer << ": " << count << ";";
    std::cout << "\n";

    EXPECT_EQ (tried, mutants);
    // The message is built only when the expectation fails, so front() is not reached on an empty
    // list. With the loop below, at most five failures are printed.
    EXPECT_TRUE (failures.empty()) << failures.size() << " mutants failed; the first:\n" << failures.front();
    for (size_t i = 1; i < std::min<size_t> (failures.size(), 5); ++i)
        ADD_FAILURE() << failures[i];
}

} // namespace TestDecodedFormatFiles
