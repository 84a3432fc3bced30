#pragma once

// Seeded noise whose level steps every half second through six levels, with a pause of a quarter
// second every two seconds: loud steps reach a limiter, the pauses the low-level rules. The same
// seed gives the same samples on every machine, so renders of it can be hashed.

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>

namespace SteppedNoise
{
// channelShift: each further channel starts its walk through the levels this many steps on.
inline juce::AudioBuffer<float> make (int channels, double rate, double seconds, const std::array<float, 6>& stepsDb,
                                      std::uint32_t seed, int channelShift)
{
    const auto length = static_cast<int> (rate * seconds);
    const auto step = static_cast<int> (rate / 2);
    juce::AudioBuffer<float> buffer (channels, length);
    std::uint32_t state = seed;

    for (int c = 0; c < channels; ++c)
    {
        auto* out = buffer.getWritePointer (c);

        for (int i = 0; i < length; ++i)
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const auto noise = static_cast<float> (state) / 2147483648.0f - 1.0f;
            const auto pause = i % (4 * step) >= 4 * step - step / 2;
            out[i] = pause ? 0.0f : noise * juce::Decibels::decibelsToGain (stepsDb[static_cast<std::size_t> ((i / step + c * channelShift) % 6)]);
        }
    }

    return buffer;
}
} // namespace SteppedNoise
