#pragma once

// Test signals generated in memory for the comparisons with libebur128, and the loudness range
// after EBU Tech 3342 computed from short-term values the reference meter reads. Segments of
// tones or seeded noise at given levels, in mono, stereo or 5.1 with a loud LFE that must not
// count.

#include "dsp/LoudnessConversions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace ReferenceSignals
{
constexpr double pi = 3.14159265358979323846;

// count samples of seeded white noise, uniform in [-1, 1).
template <typename Sample>
std::vector<Sample> whiteNoise (std::size_t count, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<Sample> white (Sample (-1), Sample (1));
    std::vector<Sample> result (count);

    for (auto& x : result)
        x = white (random);

    return result;
}

enum class Layout
{
    mono,
    stereo,
    surround51, // L, R, C, LFE, Ls, Rs
};

enum class Source
{
    tone, // sine at the segment's frequency
    interSampleTone, // sine at a quarter of the rate, sampled 45° off its peaks
    noise, // seeded white noise, level stepping at random every second
    toneAndNoise, // tone plus noise 10 dB below it
};

struct Segment
{
    double seconds;
    double dbfs; // peak level of the front left and right channels
    Source source = Source::tone;
    double frequency = 1000.0;
};

inline uint32_t channelCount (Layout layout)
{
    switch (layout)
    {
        case Layout::mono: return 1;
        case Layout::stereo: return 2;
        case Layout::surround51: return 6;
    }

    return 0;
}

// Level of each channel relative to the segment level: the EBU Tech 3341 5.0 case (centre +4 dB,
// surrounds -2 dB), and a loud LFE that must not count.
inline double channelOffsetDb (Layout layout, uint32_t channel)
{
    if (layout != Layout::surround51)
        return 0.0;

    constexpr double offsets[] = { 0.0, 0.0, 4.0, 10.0, -2.0, -2.0 };
    return offsets[channel];
}

// Interleaved frames of the segments one after the other.
inline std::vector<float> generate (uint64_t rate, Layout layout, const std::vector<Segment>& segments)
{
    const auto channels = channelCount (layout);
    const auto rateHz = static_cast<double> (rate);
    std::size_t totalFrames = 0;

    for (const auto& segment : segments)
        totalFrames += static_cast<std::size_t> (std::lround (segment.seconds * rateHz));

    std::vector<float> samples;
    samples.reserve (totalFrames * channels);

    std::mt19937 random (1770);
    std::uniform_real_distribution<double> white (-1.0, 1.0);
    std::uniform_real_distribution<double> step (-8.0, 0.0);
    std::size_t frameIndex = 0;

    for (const auto& segment : segments)
    {
        const auto frames = static_cast<std::size_t> (std::lround (segment.seconds * rateHz));
        std::vector<double> gains;

        for (uint32_t ch = 0; ch < channels; ++ch)
            gains.push_back (dbToGain (false, segment.dbfs + channelOffsetDb (layout, ch)));

        auto noiseGain = 1.0;

        for (std::size_t f = 0; f < frames; ++f, ++frameIndex)
        {
            if (f % rate == 0)
                noiseGain = dbToGain (false, step (random));

            const auto t = static_cast<double> (frameIndex) / rateHz;
            const auto tone = std::sin (2.0 * pi * segment.frequency * t);
            const auto noise = segment.source == Source::tone ? 0.0 : white (random) * noiseGain;

            for (uint32_t ch = 0; ch < channels; ++ch)
            {
                auto value = 0.0;

                switch (segment.source)
                {
                    case Source::tone: value = tone; break;
                    case Source::interSampleTone: value = std::sin (pi / 2.0 * static_cast<double> (frameIndex) + pi / 4.0); break;
                    case Source::noise: value = noise; break;
                    case Source::toneAndNoise: value = tone + dbToGain (false, -10.0) * noise; break;
                }

                // The LFE carries a 50 Hz tone whatever the front channels carry.
                if (layout == Layout::surround51 && ch == 3)
                    value = std::sin (2.0 * pi * 50.0 * t);

                samples.push_back (static_cast<float> (gains[ch] * value));
            }
        }
    }

    return samples;
}

// Loudness range after EBU Tech 3342 §3.1 from short-term loudness values in LUFS.
inline double tech3342Range (std::vector<double> values)
{
    values.erase (std::remove_if (values.begin(), values.end(), [] (double v) { return v < -70.0; }), values.end());

    if (values.empty())
        return 0.0;

    auto meanEnergy = 0.0;

    for (const auto v : values)
        meanEnergy += std::pow (10.0, v / 10.0);

    const auto gate = 10.0 * std::log10 (meanEnergy / static_cast<double> (values.size())) - 20.0;
    values.erase (std::remove_if (values.begin(), values.end(), [gate] (double v) { return v < gate; }), values.end());
    std::sort (values.begin(), values.end());

    const auto last = static_cast<double> (values.size() - 1);
    return values[static_cast<std::size_t> (std::lround (last * 0.95))] - values[static_cast<std::size_t> (std::lround (last * 0.10))];
}
} // namespace ReferenceSignals
