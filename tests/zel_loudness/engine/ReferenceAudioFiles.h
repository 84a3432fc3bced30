#pragma once

// Audio files for the reference-loading tests, written into a folder of their own that is
// removed with it: tones through the framework's WAV writer, and RF64 headers that claim any
// length over a few real samples, the way a damaged or hostile file can.

#include "ScopedTempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

class ReferenceAudioFolder
{
public:
    juce::File file (const juce::String& name) const { return folder.file (name); }
    const juce::File& get() const noexcept { return folder.get(); }

    // A sine of frequency and amplitude, sample by sample.
    static std::vector<float> tone (double rate, int samples, float frequency, float amplitude)
    {
        std::vector<float> wave (static_cast<std::size_t> (samples));
        for (int i = 0; i < samples; ++i)
            wave[static_cast<std::size_t> (i)] =
                amplitude * static_cast<float> (std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
        return wave;
    }

    // A 24-bit file of the tone on every channel, FLAC for a name ending in ".flac" and WAV
    // otherwise, replacing any file of that name.
    juce::File writeTone (const juce::String& name, double rate, int channels, int samples, float frequency = 50.0f,
                          float amplitude = 0.5f) const
    {
        return write (name, rate, juce::AudioChannelSet::discreteChannels (channels), false, samples, frequency, amplitude);
    }

    // The same as a WAV file that names the layout's channels.
    juce::File writeToneWithLayout (const juce::String& name, double rate, const juce::AudioChannelSet& layout,
                                    int samples, float frequency = 50.0f, float amplitude = 0.5f) const
    {
        return write (name, rate, layout, true, samples, frequency, amplitude);
    }

    // A 16-bit mono RF64 file at 8000 Hz whose header claims claimedSamples while it holds only
    // realSamples of a loud square wave.
    juce::File writeClaimingRf64 (const juce::String& name, std::int64_t claimedSamples, int realSamples) const
    {
        juce::MemoryOutputStream out;
        const std::int64_t dataBytes = claimedSamples * 2;
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (dataBytes + 36 + 36);
        out.writeInt64 (dataBytes);
        out.writeInt64 (claimedSamples);
        out.writeInt (0);
        out.write ("fmt ", 4);
        out.writeInt (16);
        out.writeShort (1);     // PCM
        out.writeShort (1);     // mono
        out.writeInt (8000);    // rate
        out.writeInt (16000);   // bytes per second
        out.writeShort (2);     // bytes per frame
        out.writeShort (16);    // bits
        out.write ("data", 4);
        out.writeInt (-1);
        for (int i = 0; i < realSamples; ++i)
            out.writeShort (static_cast<short> ((i / 8) % 2 == 0 ? 32000 : -32000));

        const auto target = file (name);
        target.replaceWithData (out.getData(), out.getDataSize());
        return target;
    }

private:
    juce::File write (const juce::String& name, double rate, const juce::AudioChannelSet& layout, bool namedChannels,
                      int samples, float frequency, float amplitude) const
    {
        const auto channels = layout.size();
        const auto wave = tone (rate, samples, frequency, amplitude);
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels && samples > 0; ++ch)
            buffer.copyFrom (ch, 0, wave.data(), samples);

        const auto target = file (name);
        target.deleteFile(); // an output stream would append to it
        juce::WavAudioFormat wav;
        juce::FlacAudioFormat flac;
        auto& format = name.endsWithIgnoreCase (".flac") ? static_cast<juce::AudioFormat&> (flac) : wav;
        std::unique_ptr<juce::OutputStream> stream (target.createOutputStream().release());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            namedChannels ? format.createWriterFor (stream.get(), rate, layout, 24, {}, 0)
                          : format.createWriterFor (stream.get(), rate, static_cast<unsigned int> (channels), 24, {}, 0));
        if (writer != nullptr)
        {
            stream.release(); // the writer owns the stream now
            writer->writeFromAudioSampleBuffer (buffer, 0, samples);
        }
        return target;
    }

    ScopedTempFolder folder { "zel-reference" };
};
