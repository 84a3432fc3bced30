#pragma once

// The sample loops every multi-channel IIR filter of the measurement shares: each input is divided
// by the scale, filtered by the channel's own state and written in the output's format. A call
// with nothing to do or a scale that cannot divide leaves outputs and states untouched.

#include <cmath>
#include <cstddef>

inline bool isInvalidFilterScale (double scale) noexcept
{
    return scale == 0.0 || std::isnan (scale);
}

// count samples of one channel; tick (x) filters one sample through that channel's state.
template <typename Tick, typename In, typename Out>
void filterChannelSamples (Tick&& tick, const In* in, Out* out, int count, double scale) noexcept
{
    if (in == nullptr || out == nullptr || count <= 0 || isInvalidFilterScale (scale))
        return;

    for (int i = 0; i < count; ++i)
        out[i] = static_cast<Out> (tick (static_cast<double> (in[i]) / scale));
}

// frames interleaved frames; tick (channel, x) filters one sample through that channel's state.
// in and out may be the same buffer.
template <typename Tick, typename In, typename Out>
void filterInterleavedSamples (Tick&& tick, int channels, const In* in, Out* out, int frames, double scale) noexcept
{
    if (channels <= 0 || in == nullptr || out == nullptr || frames <= 0 || isInvalidFilterScale (scale))
        return;

    const auto numChannels = static_cast<std::size_t> (channels);
    const auto total = static_cast<std::size_t> (frames) * numChannels;

    // Dividing by 1 changes no sample; the common unscaled call skips the division.
    if (scale == 1.0)
    {
        for (std::size_t frame = 0; frame < total; frame += numChannels)
            for (std::size_t c = 0; c < numChannels; ++c)
                out[frame + c] = static_cast<Out> (tick (c, static_cast<double> (in[frame + c])));

        return;
    }

    for (std::size_t frame = 0; frame < total; frame += numChannels)
        for (std::size_t c = 0; c < numChannels; ++c)
            out[frame + c] = static_cast<Out> (tick (c, static_cast<double> (in[frame + c]) / scale));
}

// The filters' processChannel and processInterleaved are member templates defined in their .cpp
// files; this instantiates them there for every pairing of float and double samples.
#define ZEL_INSTANTIATE_FILTER_PROCESSING(Filter)                                                              \
    template void Filter::processChannel (int, const float*, float*, int, double) noexcept;                   \
    template void Filter::processChannel (int, const float*, double*, int, double) noexcept;                  \
    template void Filter::processChannel (int, const double*, float*, int, double) noexcept;                  \
    template void Filter::processChannel (int, const double*, double*, int, double) noexcept;                 \
    template void Filter::processInterleaved (const float*, float*, int, double) noexcept;                    \
    template void Filter::processInterleaved (const float*, double*, int, double) noexcept;                   \
    template void Filter::processInterleaved (const double*, float*, int, double) noexcept;                   \
    template void Filter::processInterleaved (const double*, double*, int, double) noexcept;
