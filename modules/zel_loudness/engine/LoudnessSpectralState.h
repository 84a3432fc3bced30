#pragma once

// The per-channel state of the spectral view: for every channel a ring of spectral frames, a
// magnitude spectrum and a peak-hold spectrum, and one windowed FFT shared by the channels. Its
// size, window type and Kaiser beta follow the parameters fftWindowSize, fftWindowType and
// kaiserBeta. Preparing with an unchanged layout only clears the records, so the buffers stay.
//
// prepare and resizeFrames allocate and belong off the audio thread.

#include "dsp/LoudnessFFT.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <vector>

class PluginParams;

class LoudnessSpectralState
{
public:
    // One analysed frame: the stream position it was taken at, and its level and peak.
    struct Frame
    {
        std::int64_t position = 0;
        float level = 0.0f;
        float peak = 0.0f;
    };
    static_assert (sizeof (Frame) == 16, "frames are packed into the ring at 16 bytes each");

    struct Channel
    {
        boost::circular_buffer<Frame> frames;
        std::int64_t position = 0;
        std::int64_t counter = 0;
        // fft size values rounded up to a multiple of 32; the padding stays 0.
        std::vector<float> magnitudes;
        std::vector<float> peaks;
    };

    // Sizes the FFT and channelCount records with rings of frameCapacity entries; magnitudes 0,
    // peaks minus infinity. A negative channelCount counts as 0. A negative frameCapacity
    // throws std::length_error ("circular_buffer") and leaves no records.
    void prepare (int channelCount, int frameCapacity, const PluginParams& params);

    // Gives the channel's ring exactly capacity entries: zero frames are added before the
    // oldest, or the oldest are dropped, so the newest frames stay in order. A negative capacity
    // throws std::length_error ("circular_buffer"); a channel out of range is ignored.
    void resizeFrames (int channel, int capacity);

    int getNumChannels() const noexcept { return static_cast<int> (channels.size()); }

    // nullptr for a channel out of range.
    Channel* getChannel (int channel) noexcept;
    const Channel* getChannel (int channel) const noexcept;

    const LoudnessFFT& getFFT() const noexcept { return fft; }

private:
    bool keepsLayout (int channelCount, int frameCapacity) const noexcept;
    void clear (Channel& record) const;

    LoudnessFFT fft;
    std::vector<Channel> channels;
};
