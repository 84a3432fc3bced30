#pragma once

// The K-weighting of ITU-R BS.1770 as one fourth-order direct-form-II section per channel: the
// high-shelf pre-filter and the RLB high-pass, designed for any rate and multiplied together.
// Designing allocates the per-channel states; processing allocates nothing. Invalid arguments
// make processing a no-op and leave output buffers untouched.

#include <array>
#include <vector>

class FourthOrderFilter
{
public:
    using Coefficients = std::array<double, 5>;

    // Empties the filter, then designs the K-weighting when channels > 0 and sampleRate > 0.
    // With normalise the gain at 1 kHz is exactly 1; without it the filter keeps the standard's
    // +0.70 dB there, which the loudness offset of -0.691 dB accounts for.
    void design (int channels, bool normalise, double sampleRate);
    void designKWeighting (int channels, bool normalise, double sampleRate);

    // Back to the empty filter: no channels, rate 0.
    void clear() noexcept;

    // Zeroes every channel's state; the coefficients stay.
    void reset() noexcept;

    // |H| at a frequency clamped to 0..Nyquist; 1 while no rate is set.
    double getMagnitude (double frequency) const noexcept;

    // count samples of one channel; each input is divided by scale before filtering.
    // In and Out are float or double.
    template <typename In, typename Out>
    void processChannel (int channel, const In* in, Out* out, int count, double scale) noexcept;

    // frames interleaved frames of all channels; in and out may be the same buffer.
    template <typename In, typename Out>
    void processInterleaved (const In* in, Out* out, int frames, double scale) noexcept;

    // count samples of a channel of each of two filters of the same coefficients, side by side:
    // what processChannel on each gives unscaled, bit for bit, at about half the work. False, with
    // nothing done, when a channel is missing, the coefficients differ, both name one channel, a
    // buffer is null or count < 1.
    static bool processChannelPair (FourthOrderFilter& first, int firstChannel, FourthOrderFilter& second, int secondChannel,
                                    const float* firstIn, const float* secondIn, double* firstOut, double* secondOut,
                                    int count) noexcept;

    // Whether a channel of each of two filters has the same coefficients and the same state, bit
    // for bit: the same samples then filter to the same values. False when a channel is missing.
    static bool channelsInStep (const FourthOrderFilter& first, int firstChannel, const FourthOrderFilter& second,
                                int secondChannel) noexcept;

    // A channel takes the state of a channel of another filter; nothing happens when either is
    // missing.
    void copyChannelState (int channel, const FourthOrderFilter& other, int otherChannel) noexcept;

    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }
    const Coefficients& getNumerator() const noexcept { return b; }
    const Coefficients& getDenominator() const noexcept { return a; }

private:
    using State = std::array<double, 5>; // w0..w4

    int channels = 0;
    double sampleRate = 0.0;
    Coefficients b { 1.0, 0.0, 0.0, 0.0, 0.0 };
    Coefficients a { 1.0, 0.0, 0.0, 0.0, 0.0 };
    std::vector<State> states;
};
