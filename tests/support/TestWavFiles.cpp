/*
 * Assembles WAV and RF64 files in memory, little-endian whatever the host. Sample data and format
 * fields are wrapped into chunks, and the chunks into a container. Declared lengths replace just
 * the number in a header, never the bytes that follow, which is how a file comes to contradict
 * itself. Float recordings take another path, through the framework's writer straight to disk.
 */
#include "TestWavFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace TestWavFiles
{
namespace
{
void append (juce::MemoryBlock& block, const void* data, std::size_t bytes)
{
    block.append (data, bytes);
}

void appendUint16 (juce::MemoryBlock& block, juce::uint32 value)
{
    const juce::uint8 bytes[] = { (juce::uint8) (value & 0xff), (juce::uint8) ((value >> 8) & 0xff) };
    append (block, bytes, 2);
}

// Low half first, so 0x11223344 is stored as 44 33 22 11.
void appendUint32 (juce::MemoryBlock& block, juce::uint32 value)
{
    appendUint16 (block, value & 0xffff);
    appendUint16 (block, value >> 16);
}

void appendUint64 (juce::MemoryBlock& block, juce::uint64 value)
{
    appendUint32 (block, static_cast<juce::uint32> (value & 0xffffffffu));
    appendUint32 (block, static_cast<juce::uint32> (value >> 32));
}
} // namespace

// id must hold at least four characters, as exactly four are copied without a terminator.
juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, std::optional<juce::uint32> declaredLength)
{
    juce::MemoryBlock block;
    append (block, id, 4);
    appendUint32 (block, declaredLength.value_or (static_cast<juce::uint32> (body.getSize())));
    block.append (body.getData(), body.getSize());

    // The pad keeps the next chunk on an even offset and is not counted in the length: a 3-byte
    // body declares 3 but the chunk takes 12 bytes.
    if ((body.getSize() & 1) != 0)
    {
        const juce::uint8 pad = 0;
        append (block, &pad, 1);
    }

    return block;
}

juce::MemoryBlock format (int channels, int sampleRate, int bits, bool floating, std::optional<juce::uint32> mask)
{
    // Bits round up to whole bytes: 12 bits take 2, and stereo at 24 bits gives an alignment of 6,
    // so 288000 bytes a second at 48000 Hz.
    const auto align = static_cast<juce::uint32> (channels) * static_cast<juce::uint32> ((bits + 7) / 8);
    juce::MemoryBlock body;
    appendUint16 (body, mask.has_value() ? 0xfffe : (floating ? 3 : 1));
    appendUint16 (body, static_cast<juce::uint32> (channels));
    appendUint32 (body, static_cast<juce::uint32> (sampleRate));
    appendUint32 (body, static_cast<juce::uint32> (sampleRate) * align);
    appendUint16 (body, align);
    appendUint16 (body, static_cast<juce::uint32> (bits));

    if (mask.has_value())
    {
        // The extension's 22 bytes are the valid bits (2), the mask (4) and the sub-format GUID
        // (16), whose first four bytes carry the same 1 or 3 a plain header would.
        appendUint16 (body, 22);
        appendUint16 (body, static_cast<juce::uint32> (bits));
        appendUint32 (body, *mask);
        appendUint32 (body, floating ? 3 : 1);
        const juce::uint8 rest[] = { 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        append (body, rest, sizeof (rest));
    }

    return chunk ("fmt ", body);
}

juce::MemoryBlock riff (std::initializer_list<juce::MemoryBlock> chunks, std::optional<juce::uint32> declaredSize)
{
    juce::MemoryBlock content;
    append (content, "WAVE", 4);
    for (const auto& c : chunks)
        content.append (c.getData(), c.getSize());

    juce::MemoryBlock block;
    append (block, "RIFF", 4);
    // The size counts "WAVE" and the chunks but not the 8 bytes before them, so it is the file's
    // length less 8.
    appendUint32 (block, declaredSize.value_or (static_cast<juce::uint32> (content.getSize())));
    block.append (content.getData(), content.getSize());
    return block;
}

juce::MemoryBlock sine (int channels, int frames, int sampleRate, double amplitude, double frequency, int bits,
                        bool floating)
{
    // Sized once: growing by a few bytes a sample costs a copy of the whole block per step under
    // the sanitizers' allocators, which never grow in place.
    const auto bytesPerSample = static_cast<std::size_t> (floating ? bits / 8 : (bits + 7) / 8);
    juce::MemoryBlock block (static_cast<std::size_t> (std::max (0, frames)) * static_cast<std::size_t> (std::max (0, channels))
                             * bytesPerSample);
    auto* out = static_cast<juce::uint8*> (block.getData());
    // Advances out with no bounds check; the block's size must equal what the loops below write.
    // Zero or negative frames or channels give an empty block and no writes.
    const auto put = [&out] (juce::uint64 value, std::size_t bytes)
    {
        for (std::size_t b = 0; b < bytes; ++b)
            *out++ = static_cast<juce::uint8> ((value >> (8 * b)) & 0xff);
    };

    for (int i = 0; i < frames; ++i)
    {
        const auto x = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);

        for (int c = 0; c < channels; ++c)
        {
            if (floating && bits == 64)
            {
                juce::uint64 raw = 0;
                std::memcpy (&raw, &x, 8);
                put (raw, 8);
            }
            else if (floating)
            {
                const auto f = static_cast<float> (x);
                juce::uint32 raw = 0;
                std::memcpy (&raw, &f, 4);
                put (raw, 4);
            }
            else
            {
                // Full scale is symmetric: at 16 bits it is 32767, so 1.0 gives 32767 and -1.0
                // gives -32767, stored as 01 80. An amplitude above 1 would wrap, since put keeps
                // just the low bytes.
                const auto scale = std::ldexp (1.0, bits - 1) - 1.0;
                const auto value = static_cast<juce::uint32> (static_cast<juce::int32> (std::lround (x * scale)));
                put (value, bytesPerSample);
            }
        }
    }

    return block;
}

juce::MemoryBlock sineFile (int channels, int frames, int sampleRate, double amplitude, double frequency, int bits,
                            bool floating, std::optional<juce::uint32> mask)
{
    // Both chunks get the same channels, rate and bits, so the header describes the samples that
    // follow it.
    return riff ({ format (channels, sampleRate, bits, floating, mask),
                   chunk ("data", sine (channels, frames, sampleRate, amplitude, frequency, bits, floating)) });
}

// formatChunk is a whole chunk with its header, as format returns it, and samples is the bare
// data. No pad byte follows samples of odd length.
juce::MemoryBlock rf64 (const juce::MemoryBlock& formatChunk, const juce::MemoryBlock& samples, int frames,
                        std::optional<juce::uint64> declaredDataSize)
{
    juce::MemoryBlock block;
    append (block, "RF64", 4);
    appendUint32 (block, 0xffffffffu);
    append (block, "WAVEds64", 8);
    // The ds64 body: two 64-bit sizes, the 64-bit frame count and a 32-bit table count of zero, 28
    // bytes in all.
    appendUint32 (block, 28);
    // "WAVE" (4), the ds64 chunk with its header (36), the format chunk, the data header (8) and
    // the samples. A 24-byte format chunk and 1000 sample bytes give 1072, in a file of 1080. A
    // declared data size does not change this sum.
    appendUint64 (block, 4 + 36 + formatChunk.getSize() + 8 + samples.getSize());
    appendUint64 (block, declaredDataSize.value_or (samples.getSize()));
    appendUint64 (block, static_cast<juce::uint64> (frames));
    appendUint32 (block, 0);
    block.append (formatChunk.getData(), formatChunk.getSize());
    append (block, "data", 4);
    appendUint32 (block, 0xffffffffu);
    block.append (samples.getData(), samples.getSize());
    return block;
}

bool write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

bool writeFloat (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (samples.getNumChannels()), 32, {}, 0));
    if (writer == nullptr)
        return false;

    // The writer owns the stream once it exists, so the pointer lets go here to avoid a double
    // delete; on the earlier return it still frees the stream. The file is completed when the
    // writer is destroyed on leaving.
    stream.release();
    return writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}
} // namespace TestWavFiles
