#pragma once

// A one-channel, linear-phase sample-rate converter in double precision on libsoxr, with the
// streaming interface the contour design uses to move a stored kernel from its design rate to the
// processing rate: feed input in pieces of at most the maximum input length, collect whatever
// output each piece yields (the converter's own delay is compensated, so output sample 0 lines up
// with input sample 0, and the first pieces may yield nothing), and clear it for the next signal.
//
// The transition band is the percentage of the narrower Nyquist band between the end of the pass
// band and Nyquist; the stop band is reached at Nyquist, with the converter's highest (32-bit)
// precision. For design work, not for the audio thread: processing allocates.

#include <vector>

struct soxr;

class KernelResampler
{
public:
    // Throws std::invalid_argument for rates that are not positive and finite or a maximum input
    // length below 1, std::runtime_error when the converter cannot be made.
    KernelResampler (double sourceRate, double destinationRate, int maxInputLength, double transitionBandPercent = 2.0);
    ~KernelResampler();

    KernelResampler (const KernelResampler&) = delete;
    KernelResampler& operator= (const KernelResampler&) = delete;

    // Converts length (at most the maximum input length) samples; output points at the samples
    // this call produced, valid until the next call. Returns their count; 0 for a length outside
    // 1 .. maximum input length.
    int process (const double* input, int length, const double*& output);

    // Forgets all input, as if newly made.
    void clear();

    int getMaxInputLength() const noexcept { return maxInputLength; }

private:
    soxr* converter = nullptr;
    int maxInputLength = 0;
    double ratio = 1.0;
    std::vector<double> produced;
};
