#pragma once

// A real FFT of n points in double precision on FFTW, without a window, for fast convolution: the
// forward transform into the internal spectrum order, the unnormalised inverse from it, the
// product of two spectra, the reordering into the canonical order and the magnitudes of a
// canonical spectrum. The internal order is FFTW's half-complex one (r0, r1 ... r(n/2), i(n/2-1)
// ... i1); the canonical order is DC, Nyquist, then the real and imaginary parts of bins 1 to
// n/2 - 1. n is even and at least 2; every spectrum and signal buffer holds n doubles.
//
// setup plans the transforms and must run off the audio thread (FFTW's planner is not
// thread-safe; plans are made and destroyed under LoudnessFFT's planner mutex). The transforms
// work on any buffers, aligned or not, allocate nothing, take no lock and may run on several
// threads at once.

#include <memory>

class FftConvolutionTransform
{
public:
    FftConvolutionTransform();
    ~FftConvolutionTransform();

    FftConvolutionTransform (const FftConvolutionTransform&) = delete;
    FftConvolutionTransform& operator= (const FftConvolutionTransform&) = delete;

    // Plans for size points; a size below 2 or odd only releases. Throws std::bad_alloc when FFTW
    // cannot plan.
    void setup (int size);
    void release() noexcept;

    int getSize() const noexcept { return size; }
    int getBinCount() const noexcept { return size > 0 ? size / 2 + 1 : 0; }

    // n rounded up to a multiple of 32, the length of the filter's buffers.
    static int paddedLength (int n) noexcept { return (n + 31) / 32 * 32; }

    // Signal → internal-order spectrum, and back (the inverse is size times too large). Input
    // and output are different buffers; the forward transform leaves its input as it is, the
    // inverse may overwrite the spectrum.
    void forward (const double* input, double* spectrum) const noexcept;
    void inverse (double* spectrum, double* output) const noexcept;

    // destination = a × b × scale bin by bin, all in the internal order; destination may be a or b.
    void multiply (const double* a, const double* b, double* destination, double scale) const noexcept;

    // The internal order → the canonical order (different buffers).
    void toCanonical (const double* spectrum, double* canonical) const noexcept;

    // The getBinCount magnitudes of a canonical spectrum: |DC|, |X[k]| of the inner bins,
    // |Nyquist|. Normalised, DC and Nyquist are divided by size and the inner bins multiplied by
    // 2 / size.
    void magnitudes (const double* canonical, float* destination, bool normalise) const noexcept;

private:
    struct Plans;

    int size = 0;
    std::unique_ptr<Plans> plans;
};
