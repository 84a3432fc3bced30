#pragma once

// Estimates the true peak of an interleaved stream by oversampling it with a polyphase
// windowed-sinc interpolator (49 Hann-windowed taps) and taking the largest magnitude of the
// oversampled signal. prepare() allocates everything; process() allocates nothing.
//
// The coefficients are kept as one row of all phases per delay tap (zero where a phase has no
// tap). Each phase sums its taps in the order of their delays, in double precision. The common
// factors 2 and 4 have their own loops, chosen at run time for AVX or AVX-512, which take
// consecutive output frames of one phase side by side in a vector and leave out the taps that
// are zero (phase 0 is the input sample itself), giving the same peaks as every product would.

#include <cstddef>
#include <cstdint>
#include <vector>

class TruePeakInterpolator
{
public:
    // The oversampling factor for a rate: 4 below 96 kHz, 2 below 192 kHz, 0 (none) above.
    static uint32_t factorForRate (uint64_t sampleRate) noexcept;

    // Sizes the delay lines for channelCount channels; the delay lines start at zero. A factor of
    // 0 leaves the interpolator empty (process does nothing). Throws std::bad_alloc.
    void prepare (uint32_t channelCount, uint32_t oversampling);

    // Zeroes the delay lines and the write position.
    void reset() noexcept;

    uint32_t getFactor() const noexcept { return factor; }

    // Oversamples frames frames of src, each sample divided by scale, and raises peaks[channel] to
    // the largest magnitude of that channel's oversampled output.
    void process (const float* src, std::size_t frames, double scale, double* peaks) noexcept;

private:
    static constexpr int taps = 49;

    std::vector<double> coefficients; // delay rows of factor phases
    std::vector<double> delayLines; // 2 and 4: each channel's last delay − 1 samples; else its line twice over
    std::vector<double> phaseSums; // the sums of one output frame for factors without their own loop
    uint32_t channels = 0;
    uint32_t factor = 0;
    uint32_t delay = 0;
    uint32_t position = 0;
    bool middleTapOnly = false; // the rows allow the fixed loops' fast form
};
