#pragma once

// FLAC files for the reader tests, written by the framework's encoder, and their header fields
// read and set bit by bit, for the files no encoder writes: a header that contradicts the
// frames, a metadata block that runs past the end, any declared sample count.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

namespace TestFlacFiles
{
// A field of STREAMINFO: where it starts in the block's body, in bits from the first, and how
// many bits it takes. Channels and bits per sample are stored less one, as the format does.
struct Field
{
    int bit;
    int width;
};

inline constexpr Field minBlockSize { 0, 16 };
inline constexpr Field maxBlockSize { 16, 16 };
inline constexpr Field minFrameSize { 32, 24 };
inline constexpr Field maxFrameSize { 56, 24 };
inline constexpr Field sampleRate { 80, 20 };
inline constexpr Field channelsLessOne { 100, 3 };
inline constexpr Field bitsLessOne { 103, 5 };
inline constexpr Field totalSamples { 108, 36 };

// Where STREAMINFO's body sits in a file the encoder wrote: after "fLaC" and its block header.
inline constexpr int streamInfoBody = 8;

struct Block
{
    int headerOffset;
    int type;
    int length;
    bool last;
};

// The encoder's file of the audio at the rate, 16 or 24 bits per sample.
juce::MemoryBlock encode (const juce::AudioBuffer<float>& audio, double rate, int bits);

// A few seconds of a tone on every channel (each channel its own frequency), as the encoder
// writes it.
juce::MemoryBlock tone (int channels, int frames, double rate, int bits);

juce::uint64 get (const juce::MemoryBlock& file, Field field);
void set (juce::MemoryBlock& file, Field field, juce::uint64 value);

// The metadata blocks as the file declares them, up to the last one or the end of the file.
std::vector<Block> blocks (const juce::MemoryBlock& file);

// The byte offset of the first frame: just after the last metadata block.
int audioStart (const juce::MemoryBlock& file);
} // namespace TestFlacFiles
