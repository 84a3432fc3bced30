#pragma once

// Builds WAV files byte by byte, for the files no framework writer produces: damaged headers,
// odd sample sizes, plain PCM with many channels, any speaker mask, any declared length.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <initializer_list>
#include <optional>

namespace TestWavFiles
{
// One RIFF chunk: the id, the length its header declares (the body's own unless given), the body
// and, for an odd body, the pad byte.
juce::MemoryBlock chunk (const char* id, const juce::MemoryBlock& body, std::optional<juce::uint32> declaredLength = {});

// A format chunk: plain PCM (1) or float (3), or with a mask WAVE_FORMAT_EXTENSIBLE with the PCM or
// float sub-format. The block alignment is channels times the whole bytes of a sample.
juce::MemoryBlock format (int channels, int sampleRate, int bits, bool floating, std::optional<juce::uint32> mask = {});

// "RIFF", the size of what follows (unless declared), "WAVE" and the chunks.
juce::MemoryBlock riff (std::initializer_list<juce::MemoryBlock> chunks, std::optional<juce::uint32> declaredSize = {});

// Interleaved frames of a sine of the given peak amplitude on every channel: 16 or 24-bit PCM, or
// 32 or 64-bit float.
juce::MemoryBlock sine (int channels, int frames, int sampleRate, double amplitude, double frequency, int bits,
                        bool floating);

// A complete file of the sine: format chunk and data chunk.
juce::MemoryBlock sineFile (int channels, int frames, int sampleRate, double amplitude, double frequency, int bits,
                            bool floating, std::optional<juce::uint32> mask = {});

// An RF64 file: "RF64", a ds64 chunk with the sizes (the sample bytes' own unless declared), the
// format chunk and a data chunk of the samples whose own length is left at 0xffffffff.
juce::MemoryBlock rf64 (const juce::MemoryBlock& formatChunk, const juce::MemoryBlock& samples, int frames,
                        std::optional<juce::uint64> declaredDataSize = {});

bool write (const juce::File& file, const juce::MemoryBlock& bytes);

// The buffer as a 32-bit float file through the framework's own writer, as a user's recording.
bool writeFloat (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate);
} // namespace TestWavFiles
