#pragma once

// Turns a filter kernel into the minimum-phase kernel of (nearly) the same magnitude response by
// the real-cepstrum method, in single precision on FFTW, and rescales it so that its magnitude at a
// reference frequency stays what it was. The minimum-phase kernel puts its energy as early as the
// magnitude allows, so a contour filter built from it has no delay to report.
//
// setup sizes the transform for kernels of up to n values: M points, the smallest power of two of
// at least 4n, which keeps the cepstrum's time aliasing small. setup runs off the audio thread
// (plans are made under LoudnessFFT's planner mutex); convert allocates nothing and takes no lock,
// but one object must not convert on two threads at once (it works in its own buffers).

#include <memory>

class PluginMinimumPhase
{
public:
    PluginMinimumPhase();
    ~PluginMinimumPhase();

    PluginMinimumPhase (const PluginMinimumPhase&) = delete;
    PluginMinimumPhase& operator= (const PluginMinimumPhase&) = delete;

    // A length below 1 only releases. Throws std::bad_alloc when FFTW cannot plan.
    void setup (int kernelLength);
    void release() noexcept;

    int getKernelLength() const noexcept { return kernelLength; }
    int getFftSize() const noexcept { return fftSize; }

    // The smallest power of two of at least 4 n (n >= 1).
    static int fftSizeFor (int n) noexcept;

    // Converts the n (at most getKernelLength) values of kernel in place. With a positive rate the
    // result is scaled to the magnitude the kernel had at referenceHz (unless the new magnitude
    // there is below 1e-12). Nothing happens for n < 1 or more values than were set up.
    void convert (double* kernel, int n, double sampleRate, double referenceHz) noexcept;

    // |sum h[k] e^(-i w k)| with w = 2 pi frequency / sampleRate.
    static double magnitudeAt (const double* kernel, int n, double frequency, double sampleRate) noexcept;

private:
    struct Plans;

    int kernelLength = 0;
    int fftSize = 0;
    std::unique_ptr<Plans> plans;
};
