#pragma once

// 40 s of two tones under a slow swell (220 Hz left, 330 Hz right), louder than the programmes'
// targets, written as a 24-bit stereo WAV file: the file the processor tests open, optimise and
// play as a user does.

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

inline juce::File writeSwellingTones (const juce::File& file, double rate)
{
    std::unique_ptr<juce::FileOutputStream> stream (file.createOutputStream());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 24, {}, 0));
    stream.release();
    const int length = static_cast<int> (40 * rate);
    juce::AudioBuffer<float> samples (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
        {
            const double t = i / rate;
            samples.setSample (c, i, static_cast<float> (0.3 * (0.6 + 0.4 * std::sin (1.5 * t))
                                                         * std::sin (2.0 * juce::MathConstants<double>::pi * (c == 0 ? 220.0 : 330.0) * t)));
        }
    writer->writeFromAudioSampleBuffer (samples, 0, length);
    return file;
}
