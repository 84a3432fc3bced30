#include "engine/LoudnessSpectralState.h"

#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"
#include "params/PluginParams.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>

namespace
{
// Spectra are padded to whole vector blocks.
constexpr std::size_t spectrumAlignment = 32;

std::size_t paddedLength (int fftSize) noexcept
{
    const auto n = static_cast<std::size_t> (fftSize);
    return (n + spectrumAlignment - 1) / spectrumAlignment * spectrumAlignment;
}

void checkCapacity (int capacity)
{
    if (capacity < 0)
        throw std::length_error ("circular_buffer");
}
} // namespace

void LoudnessSpectralState::prepare (int channelCount, int frameCapacity, const PluginParams& params)
{
    const auto size = fftSizeFor (params);
    const auto windowType = params.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE);
    const auto beta = params.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA);
    channelCount = std::max (0, channelCount);

    if (size == fft.getSize() && keepsLayout (channelCount, frameCapacity))
    {
        fft.configure (size, windowType, beta);

        for (auto& record : channels)
            clear (record);

        return;
    }

    channels.clear();
    channels.shrink_to_fit();
    fft.configure (size, windowType, beta);
    checkCapacity (frameCapacity);

    std::vector<Channel> records (static_cast<std::size_t> (channelCount));

    for (auto& record : records)
    {
        record.frames.set_capacity (static_cast<std::size_t> (frameCapacity));
        record.magnitudes.assign (paddedLength (size), 0.0f);
        record.peaks.assign (paddedLength (size), 0.0f);
        clear (record);
    }

    channels = std::move (records);
}

void LoudnessSpectralState::resizeFrames (int channel, int capacity)
{
    checkCapacity (capacity);

    auto* record = getChannel (channel);
    if (record == nullptr)
        return;

    const auto newCapacity = static_cast<std::size_t> (capacity);
    record->frames.rresize (newCapacity, Frame {});
    record->frames.rset_capacity (newCapacity);
}

LoudnessSpectralState::Channel* LoudnessSpectralState::getChannel (int channel) noexcept
{
    if (channel < 0 || channel >= getNumChannels())
        return nullptr;
    return &channels[static_cast<std::size_t> (channel)];
}

const LoudnessSpectralState::Channel* LoudnessSpectralState::getChannel (int channel) const noexcept
{
    if (channel < 0 || channel >= getNumChannels())
        return nullptr;
    return &channels[static_cast<std::size_t> (channel)];
}

bool LoudnessSpectralState::keepsLayout (int channelCount, int frameCapacity) const noexcept
{
    if (frameCapacity < 0 || getNumChannels() != channelCount)
        return false;

    return std::all_of (channels.begin(), channels.end(), [frameCapacity] (const Channel& record)
    {
        return record.frames.capacity() == static_cast<std::size_t> (frameCapacity)
            && ! record.magnitudes.empty() && ! record.peaks.empty();
    });
}

void LoudnessSpectralState::clear (Channel& record) const
{
    record.frames.clear();
    record.position = 0;
    record.counter = 0;
    std::fill (record.magnitudes.begin(), record.magnitudes.end(), 0.0f);

    const auto size = std::min (static_cast<std::size_t> (fft.getSize()), record.peaks.size());
    std::fill_n (record.peaks.begin(), size, -std::numeric_limits<float>::infinity());
}
