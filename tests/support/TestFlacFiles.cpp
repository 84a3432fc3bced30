/*
 * Encodes audio to FLAC in memory, then reads and patches the STREAMINFO fields of the result in
 * place. Those accesses count bits from a fixed body offset and check no bounds, so they need a
 * file whose first block is STREAMINFO. The metadata walk reads the lengths the file declares, so
 * it follows patched ones too.
 */
#include "TestFlacFiles.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace TestFlacFiles
{
juce::MemoryBlock encode (const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    juce::MemoryBlock bytes;
    {
        // The inner scope destroys the writer, and with it the stream, before bytes is returned;
        // until then the encoder may still hold frames.
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            flac.createWriterFor (new juce::MemoryOutputStream (bytes, false), rate,
                                  static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));
        jassert (writer != nullptr);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    return bytes;
}

juce::MemoryBlock tone (int channels, int frames, double rate, int bits)
{
    juce::AudioBuffer<float> audio (channels, frames);
    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < frames; ++i)
            audio.setSample (channel, i,
                             0.25f * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * (440.0 + 110.0 * channel) * i / rate)));
    return encode (audio, rate, bits);
}

juce::uint64 get (const juce::MemoryBlock& file, Field field)
{
    const auto* bytes = static_cast<const juce::uint8*> (file.getData()) + streamInfoBody;
    juce::uint64 value = 0;
    // Bits run from the highest of each byte: channelsLessOne starts at bit 100, so byte 12, shift
    // 3.
    for (int bit = field.bit; bit < field.bit + field.width; ++bit)
        value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
    return value;
}

void set (juce::MemoryBlock& file, Field field, juce::uint64 value)
{
    auto* bytes = static_cast<juce::uint8*> (file.getData()) + streamInfoBody;
    for (int i = 0; i < field.width; ++i)
    {
        // Goes from the value's lowest bit at the field's end backwards; neighbouring fields keep
        // their bits and value bits beyond the width are dropped.
        const auto bit = field.bit + field.width - 1 - i;
        const auto mask = static_cast<juce::uint8> (1u << (7 - bit % 8));
        bytes[bit / 8] = static_cast<juce::uint8> (((value >> i) & 1u) != 0 ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
    }
}

std::vector<Block> blocks (const juce::MemoryBlock& file)
{
    std::vector<Block> found;
    const auto* bytes = static_cast<const juce::uint8*> (file.getData());
    const auto size = static_cast<int> (file.getSize());

    for (int offset = 4; offset + 4 <= size;)
    {
        // A block whose length passes the end is still listed; the next offset then ends the loop.
        const Block block { offset, bytes[offset] & 0x7f, (bytes[offset + 1] << 16) | (bytes[offset + 2] << 8) | bytes[offset + 3],
                            (bytes[offset] & 0x80) != 0 };
        found.push_back (block);
        if (block.last)
            break;
        offset += 4 + block.length;
    }
    return found;
}

int audioStart (const juce::MemoryBlock& file)
{
    const auto all = blocks (file);
    return all.empty() ? 4 : all.back().headerOffset + 4 + all.back().length;
}
} // namespace TestFlacFiles
