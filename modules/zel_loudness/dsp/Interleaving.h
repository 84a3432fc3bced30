#pragma once

// Channels written into an interleaved buffer (frame after frame, the channels of each side by
// side). Two channels go as whole pairs, a loop that vectorises; a store to every other place,
// one channel at a time, does not.

#include <cstddef>

// frames samples of one channel into its column of a buffer of stride channels.
template <typename Sample>
void interleaveColumn (const Sample* samples, std::size_t frames, std::size_t column, std::size_t stride, Sample* out) noexcept
{
    for (std::size_t i = 0; i < frames; ++i)
        out[i * stride + column] = samples[i];
}

// frames samples of each of count channels.
template <typename Sample>
void interleaveChannels (const Sample* const* channels, std::size_t count, std::size_t frames, Sample* out) noexcept
{
    if (count == 2)
    {
        const auto* first = channels[0];
        const auto* second = channels[1];

        for (std::size_t i = 0; i < frames; ++i)
        {
            out[2 * i] = first[i];
            out[2 * i + 1] = second[i];
        }

        return;
    }

    for (std::size_t c = 0; c < count; ++c)
        interleaveColumn (channels[c], frames, c, count, out);
}
