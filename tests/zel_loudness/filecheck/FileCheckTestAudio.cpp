#include "FileCheckTestAudio.h"

#include <cmath>

namespace FileCheckTestAudio
{
bool write (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
            const juce::AudioChannelSet& layout, int bits)
{
    file.deleteFile();
    std::unique_ptr<juce::AudioFormat> format;
    if (file.hasFileExtension ("flac"))
        format = std::make_unique<juce::FlacAudioFormat>();
    else
        format = std::make_unique<juce::WavAudioFormat>();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    const auto channelSet = layout.size() > 0 ? layout : juce::AudioChannelSet::canonicalChannelSet (audio.getNumChannels());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, channelSet, bits, {}, 0));
    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> sine (int channels, int frames, double sampleRate, float amplitude, double frequency,
                               unsigned channelMask)
{
    juce::AudioBuffer<float> audio (channels, frames);
    audio.clear();
    for (int c = 0; c < channels; ++c)
    {
        if ((channelMask & (1u << c)) == 0)
            continue;
        for (int i = 0; i < frames; ++i)
            audio.setSample (c, i, amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate));
    }
    return audio;
}

bool truncate (const juce::File& file, juce::int64 bytes)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || (juce::int64) data.getSize() <= bytes)
        return false;
    return file.replaceWithData (data.getData(), (size_t) bytes);
}
} // namespace FileCheckTestAudio
