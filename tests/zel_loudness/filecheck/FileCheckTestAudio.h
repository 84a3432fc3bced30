#pragma once

// Writes the audio files the file-check tests measure.

#include <juce_audio_formats/juce_audio_formats.h>

namespace FileCheckTestAudio
{
// Writes the buffer as WAV (or FLAC when the name ends in .flac) with the given layout (empty:
// the default layout of the channel count). Float WAV unless bits says otherwise.
bool write (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
            const juce::AudioChannelSet& layout = {}, int bits = 32);

// A sine of the given amplitude and frequency on every channel in the mask (bit c: channel c).
juce::AudioBuffer<float> sine (int channels, int frames, double sampleRate, float amplitude,
                               double frequency = 997.0, unsigned channelMask = ~0u);

// Keeps only the first bytes of the file.
bool truncate (const juce::File& file, juce::int64 bytes);
} // namespace FileCheckTestAudio
