#include "dsp/PluginMinimumPhase.h"

#include "dsp/LoudnessFFT.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

namespace
{
constexpr double pi = 3.14159265358979323846;
} // namespace

// The two working buffers and the forward and inverse half-complex plans between them; made and
// destroyed under the planner mutex.
struct PluginMinimumPhase::Plans
{
    explicit Plans (int n)
    {
        const std::lock_guard<std::mutex> lock (LoudnessFFT::plannerMutex());
        time = fftwf_alloc_real (static_cast<size_t> (n));
        spectrum = fftwf_alloc_real (static_cast<size_t> (n));

        if (time != nullptr && spectrum != nullptr)
        {
            forward = fftwf_plan_r2r_1d (n, time, spectrum, FFTW_R2HC, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
            inverse = fftwf_plan_r2r_1d (n, spectrum, time, FFTW_HC2R, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);

            // Without a half-complex kernel of this size that leaves its input alone, FFTW keeps
            // the input by copying it into a buffer it allocates at every execution, and runs the
            // transform that may overwrite it on the copy. convert never reads the spectrum after
            // an inverse transform, so that transform runs on the spectrum itself: the same
            // arithmetic, so the same bits, and nothing allocated when a kernel is converted on
            // the audio thread.
            if (inverse != nullptr)
            {
                char* description = fftwf_sprint_plan (inverse);

                if (description == nullptr || LoudnessFFT::describesBufferedPlan (description))
                {
                    fftwf_destroy_plan (inverse);
                    inverse = description == nullptr ? nullptr
                                                     : fftwf_plan_r2r_1d (n, spectrum, time, FFTW_HC2R,
                                                                          FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
                }

                std::free (description);
            }
        }

        if (forward == nullptr || inverse == nullptr)
        {
            releaseLocked();
            throw std::bad_alloc();
        }
    }

    ~Plans()
    {
        const std::lock_guard<std::mutex> lock (LoudnessFFT::plannerMutex());
        releaseLocked();
    }

    Plans (const Plans&) = delete;
    Plans& operator= (const Plans&) = delete;

    void releaseLocked() noexcept
    {
        if (forward != nullptr)
            fftwf_destroy_plan (forward);
        if (inverse != nullptr)
            fftwf_destroy_plan (inverse);
        fftwf_free (time);
        fftwf_free (spectrum);
        forward = inverse = nullptr;
        time = spectrum = nullptr;
    }

    float* time = nullptr;
    float* spectrum = nullptr;
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

PluginMinimumPhase::PluginMinimumPhase() = default;
PluginMinimumPhase::~PluginMinimumPhase() = default;

int PluginMinimumPhase::fftSizeFor (int n) noexcept
{
    int m = 1;
    while (m < 4 * n)
        m *= 2;
    return m;
}

void PluginMinimumPhase::setup (int newKernelLength)
{
    release();

    if (newKernelLength < 1)
        return;

    const auto m = fftSizeFor (newKernelLength);
    plans = std::make_unique<Plans> (m);
    kernelLength = newKernelLength;
    fftSize = m;
}

void PluginMinimumPhase::release() noexcept
{
    plans.reset();
    kernelLength = 0;
    fftSize = 0;
}

double PluginMinimumPhase::magnitudeAt (const double* kernel, int n, double frequency, double sampleRate) noexcept
{
    if (n < 1 || ! (sampleRate > 0.0))
        return 0.0;

    // e^(-i w k) by rotation: one complex multiplication per tap.
    const auto w = 2.0 * pi * frequency / sampleRate;
    const auto stepRe = std::cos (w), stepIm = -std::sin (w);
    double rotRe = 1.0, rotIm = 0.0, sumRe = 0.0, sumIm = 0.0;

    for (int k = 0; k < n; ++k)
    {
        sumRe += kernel[k] * rotRe;
        sumIm += kernel[k] * rotIm;
        const auto re = rotRe * stepRe - rotIm * stepIm;
        rotIm = rotRe * stepIm + rotIm * stepRe;
        rotRe = re;
    }

    return std::sqrt (sumRe * sumRe + sumIm * sumIm);
}

void PluginMinimumPhase::convert (double* kernel, int n, double sampleRate, double referenceHz) noexcept
{
    if (plans == nullptr || kernel == nullptr || n < 1 || n > kernelLength)
        return;

    const auto m = fftSize;
    const auto half = m / 2;
    auto* time = plans->time;
    auto* spectrum = plans->spectrum;
    const auto scale = 1.0f / static_cast<float> (m);

    const auto reference = magnitudeAt (kernel, n, referenceHz, sampleRate);

    std::fill (time, time + m, 0.0f);
    for (int k = 0; k < n; ++k)
        time[k] = static_cast<float> (kernel[k]);

    fftwf_execute (plans->forward);

    // The log magnitude needs a floor far below the smallest magnitude that is there.
    auto smallest = std::numeric_limits<float>::infinity();
    const auto consider = [&smallest] (float magnitude)
    {
        if (magnitude > 0.0f && magnitude < smallest)
            smallest = magnitude;
    };

    consider (std::abs (spectrum[0]));
    consider (std::abs (spectrum[half]));
    for (int k = 1; k < half; ++k)
        consider (std::sqrt (spectrum[k] * spectrum[k] + spectrum[m - k] * spectrum[m - k]));

    const auto floor = std::isfinite (smallest) ? 1.0e-7f * smallest : 1.0e-19f;

    spectrum[0] = std::log (std::abs (spectrum[0]) + floor);
    spectrum[half] = std::log (std::abs (spectrum[half]) + floor);
    for (int k = 1; k < half; ++k)
    {
        spectrum[k] = std::log (std::sqrt (spectrum[k] * spectrum[k] + spectrum[m - k] * spectrum[m - k]) + floor);
        spectrum[m - k] = 0.0f;
    }

    // The real cepstrum, folded onto the causal side.
    fftwf_execute (plans->inverse);

    time[0] *= scale;
    time[half] *= scale;
    for (int k = 1; k < half; ++k)
    {
        time[k] *= 2.0f * scale;
        time[m - k] = 0.0f;
    }

    // exp of the folded cepstrum's spectrum is the minimum-phase spectrum.
    fftwf_execute (plans->forward);

    spectrum[0] = std::exp (spectrum[0]);
    spectrum[half] = std::exp (spectrum[half]);
    for (int k = 1; k < half; ++k)
    {
        const auto magnitude = std::exp (spectrum[k]);
        const auto phase = spectrum[m - k];
        spectrum[k] = magnitude * std::cos (phase);
        spectrum[m - k] = magnitude * std::sin (phase);
    }

    fftwf_execute (plans->inverse);

    for (int k = 0; k < n; ++k)
        kernel[k] = static_cast<double> (time[k] * scale);

    if (! (sampleRate > 0.0))
        return;

    const auto converted = magnitudeAt (kernel, n, referenceHz, sampleRate);
    if (converted > 1.0e-12)
    {
        const auto gain = reference / converted;
        for (int k = 0; k < n; ++k)
            kernel[k] *= gain;
    }
}
