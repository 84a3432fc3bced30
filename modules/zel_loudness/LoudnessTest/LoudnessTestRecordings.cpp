#include "LoudnessTest/LoudnessTestRecordings.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace
{
constexpr double twoPi = 6.283185307179586;

// splitmix64: the same numbers on every machine and with every standard library, unlike the
// distributions of <random>.
class Noise
{
public:
    explicit Noise (std::uint64_t seed) : state (seed) {}

    // Uniform in [-1, 1).
    double next() noexcept
    {
        state += 0x9e3779b97f4a7c15ull;
        auto z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        return static_cast<double> (z >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state;
};

double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

// One drum hit starting at sample 0 of out (which it adds to, up to its length), ending in exact
// zeros: an exponential decay under a raised-cosine fade over its last 10 ms.
void addHit (float* out, int available, int kind, double gain, Noise& noise)
{
    const auto rate = static_cast<double> (LoudnessTestRecordings::sampleRate);
    const auto length = std::min (available, static_cast<int> (0.07 * rate));
    const auto fade = static_cast<int> (0.01 * rate);
    const auto decayMs = kind == 1 ? 12.0 : 25.0;
    auto phase = 0.0;
    auto previous = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / rate;
        auto envelope = std::exp (-1000.0 * t / decayMs);

        if (i >= length - fade)
            envelope *= 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * (i - (length - fade) + 1) / fade);

        double sample = 0.0;

        if (kind == 0)
        {
            // Kick: a sine gliding from 120 to 50 Hz.
            phase += twoPi * (50.0 + 70.0 * std::exp (-t / 0.03)) / rate;
            sample = std::sin (phase);
        }
        else if (kind == 1)
        {
            // Hi-hat: differentiated noise, most of its energy high up.
            const auto white = noise.next();
            sample = 0.5 * (white - previous);
            previous = white;
        }
        else
        {
            // Snare: noise over a 180 Hz body.
            phase += twoPi * 180.0 / rate;
            sample = 0.6 * noise.next() + 0.4 * std::sin (phase);
        }

        out[i] += static_cast<float> (gain * envelope * sample);
    }
}
} // namespace

juce::AudioChannelSet LoudnessTestRecordings::surround71Layout()
{
    using Set = juce::AudioChannelSet;
    return Set::channelSetWithChannels ({ Set::left, Set::right, Set::centre, Set::LFE, Set::leftSurround,
                                         Set::rightSurround, Set::leftSurroundSide, Set::rightSurroundSide });
}

juce::AudioBuffer<float> LoudnessTestRecordings::pinkNoise()
{
    const auto length = 5 * sampleRate;
    juce::AudioBuffer<float> audio (2, length);
    std::vector<double> pink (static_cast<std::size_t> (length));

    for (int c = 0; c < 2; ++c)
    {
        // Kellet's three-pole approximation of a -3 dB per octave slope.
        Noise noise (std::uint64_t { 0x70696e6b } + static_cast<std::uint64_t> (c));
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, energy = 0.0;

        for (auto& value : pink)
        {
            const auto white = noise.next();
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            value = b0 + b1 + b2 + white * 0.1848;
            energy += value * value;
        }

        // Each channel at -15 dBFS RMS: the readings, per channel or for the pair, loudness, RMS or
        // peak, lie about 5 dB or more above both distribution levels the suites aim for (-20 and
        // -28), whose distance their relative bounds divide by; the peaks stay below full scale.
        const auto scale = dbToGain (-15.0) / std::sqrt (energy / length);
        auto* out = audio.getWritePointer (c);

        for (int i = 0; i < length; ++i)
            out[i] = static_cast<float> (pink[static_cast<std::size_t> (i)] * scale);
    }

    return audio;
}

juce::AudioBuffer<float> LoudnessTestRecordings::drumLoop (int channels, int hitCount, int slots)
{
    jassert (hitCount <= slots);
    const auto spacing = sampleRate * 60.0 / drumTempo / 2.0;
    const auto length = static_cast<int> (std::lround (slots * spacing));
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();

    static constexpr int pattern[] = { 0, 1, 2, 1 };
    // Loud enough that every hit reads above -20 dB on every meter from its first block on, the
    // hi-hat's unweighted RMS included.
    static constexpr double gains[] = { 0.7, 0.6, 0.5 };

    for (int c = 0; c < channels; ++c)
    {
        // The same noise in both channels: they cross every meter threshold in the same block.
        Noise noise (std::uint64_t { 0x6472756d });
        const auto channelGain = c == 0 ? 1.0 : 0.85;

        for (int k = 0; k < hitCount; ++k)
        {
            const auto start = static_cast<int> (std::lround (k * spacing));
            const auto kind = pattern[k % 4];
            addHit (audio.getWritePointer (c, start), length - start, kind, gains[kind] * channelGain, noise);
        }
    }

    return audio;
}

juce::AudioBuffer<float> LoudnessTestRecordings::noiseWithGainRamp()
{
    const auto length = 6 * sampleRate;
    juce::AudioBuffer<float> audio (1, length);
    Noise noise (std::uint64_t { 0x72616d70 });
    auto* out = audio.getWritePointer (0);

    for (int i = 0; i < length; ++i)
        out[i] = static_cast<float> (noise.next() * dbToGain (-40.0 + 30.0 * i / length));

    return audio;
}

juce::AudioBuffer<float> LoudnessTestRecordings::surround71()
{
    const auto length = 2 * surroundSampleRate;
    juce::AudioBuffer<float> audio (8, length);
    // Channel 3 is the LFE.
    static constexpr double frequencies[] = { 220.0, 330.0, 440.0, 50.0, 550.0, 660.0, 770.0, 880.0 };

    for (int c = 0; c < 8; ++c)
    {
        auto* out = audio.getWritePointer (c);
        const auto step = twoPi * frequencies[c] / surroundSampleRate;

        for (int i = 0; i < length; ++i)
            out[i] = static_cast<float> (dbToGain (-20.0) * std::sin (step * i));
    }

    return audio;
}

juce::Result LoudnessTestRecordings::writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio,
                                               double rate, const juce::AudioChannelSet& layout)
{
    if (! file.getParentDirectory().createDirectory())
        return juce::Result::fail ("Could not create " + file.getParentDirectory().getFullPathName());

    juce::TemporaryFile temporary (file);
    {
        auto stream = temporary.getFile().createOutputStream();

        if (stream == nullptr)
            return juce::Result::fail ("Failed to open file for writing: " + temporary.getFile().getFullPathName());

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> output (stream.release());
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (output.get(), rate, layout, 24, {}, 0));

        if (writer == nullptr)
            return juce::Result::fail ("No WAV writer for " + file.getFullPathName());

        output.release(); // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush())
            return juce::Result::fail ("Failed to write " + file.getFullPathName());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("Could not replace " + file.getFullPathName());

    return juce::Result::ok();
}

juce::Result LoudnessTestRecordings::writePinkNoise (const juce::File& file)
{
    return writeWav (file, pinkNoise(), sampleRate, juce::AudioChannelSet::stereo());
}

juce::Result LoudnessTestRecordings::writeDrumLoop (const juce::File& file, int channels, int hitCount, int slots)
{
    jassert (channels == 1 || channels == 2);
    return writeWav (file, drumLoop (channels, hitCount, slots), sampleRate,
                     channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
}

juce::Result LoudnessTestRecordings::writeNoiseWithGainRamp (const juce::File& file)
{
    return writeWav (file, noiseWithGainRamp(), sampleRate, juce::AudioChannelSet::mono());
}

juce::Result LoudnessTestRecordings::writeSurround71 (const juce::File& file)
{
    return writeWav (file, surround71(), surroundSampleRate, surround71Layout());
}

juce::Result LoudnessTestRecordings::writeAll (const juce::File& dataFolder)
{
    const auto folder = dataFolder.getChildFile ("test");
    using Writer = juce::Result (*) (const juce::File&);
    const std::pair<const char*, Writer> recordings[] = {
        { pinkNoiseName, writePinkNoise },
        { drumLoopStereoName, [] (const juce::File& file) { return writeDrumLoop (file, 2); } },
        { drumLoopMonoName, [] (const juce::File& file) { return writeDrumLoop (file, 1, monoDrumHitCount, monoDrumHitCount); } },
        { noiseWithGainRampName, writeNoiseWithGainRamp },
        { surround71Name, writeSurround71 },
    };

    for (const auto& [name, write] : recordings)
        if (const auto result = write (folder.getChildFile (name)); result.failed())
            return result;

    return juce::Result::ok();
}
