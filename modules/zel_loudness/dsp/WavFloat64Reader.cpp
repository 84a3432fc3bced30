/*
 * Decodes little-endian 64-bit float frames into the caller's 32-bit float channel buffers, one
 * block at a time. The constructor fixes the frame size and sizes the block buffer that each read
 * reuses, so one reader cannot serve two reads at once. readSamples seeks once, then relies on the
 * stream moving forward by itself from block to block.
 */
#include "dsp/WavFloat64Reader.h"

#include <algorithm>
#include <cstring>

namespace
{
// Upper size of a block before rounding down to whole frames: six channels take 48 bytes a frame,
// so 1365 frames fill 65520 bytes.
constexpr int blockBytes = 1 << 16;
} // namespace

WavFloat64Reader::WavFloat64Reader (juce::InputStream* stream, juce::int64 start, juce::int64 length, int channels,
                                    double rate, const juce::AudioChannelSet& channelLayout)
    : juce::AudioFormatReader (stream, "WAV file"),
      dataStart (start),
      frameBytes (std::max (1, channels) * 8),
      layout (channelLayout)
{
    sampleRate = rate;
    bitsPerSample = 64;
    numChannels = static_cast<unsigned int> (std::max (0, channels));
    usesFloatingPointData = true;
    // The integer division drops a cut-off last frame: 20 bytes of mono give 2 samples.
    lengthInSamples = length > 0 ? length / frameBytes : 0;

    // At least one frame per read, so that every read moves on.
    block.resize (static_cast<std::size_t> (std::max (frameBytes, blockBytes / frameBytes * frameBytes)));
}

bool WavFloat64Reader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);

    // The call above lowers numSamples to what the file still holds, which is zero or less for a
    // start at or past the end.
    if (numSamples <= 0)
        return true;

    input->setPosition (dataStart + startSampleInFile * frameBytes);

    const auto blockFrames = static_cast<int> (block.size()) / frameBytes;
    const auto channels = static_cast<int> (numChannels);

    while (numSamples > 0)
    {
        const auto frames = std::min (blockFrames, numSamples);
        const auto wanted = frames * frameBytes;
        // A negative count from a failed read becomes 0, so the fill below silences the whole
        // block and never starts before the buffer.
        const auto got = std::max (0, input->read (block.data(), wanted));

        if (got < wanted)
            std::fill (block.begin() + got, block.begin() + wanted, 0);

        for (int channel = 0; channel < numDestChannels; ++channel)
        {
            // With usesFloatingPointData set, the framework's int pointers really address float
            // buffers; a null one marks a channel the caller does not want.
            auto* destination = reinterpret_cast<float*> (destChannels[channel]);
            if (destination == nullptr)
                continue;

            destination += startOffsetInDestBuffer;

            if (channel >= channels)
            {
                std::fill (destination, destination + frames, 0.0f);
                continue;
            }

            const auto* source = block.data() + channel * 8;
            for (int i = 0; i < frames; ++i, source += frameBytes)
            {
                // The bytes are assembled as an integer first, which settles byte order and
                // alignment, and then copied bit for bit into the double.
                const auto bits = juce::ByteOrder::littleEndianInt64 (source);
                double value = 0.0;
                std::memcpy (&value, &bits, sizeof (value));
                destination[i] = static_cast<float> (value);
            }
        }

        startOffsetInDestBuffer += frames;
        numSamples -= frames;
    }

    return true;
}
