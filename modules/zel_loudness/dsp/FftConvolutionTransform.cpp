/*
 * Owns a pair of FFTW plans and does the spectrum arithmetic around them. setup stores the plans
 * and the size together once both plans exist, and release drops both, so every transform or
 * spectrum call before setup does nothing. To convolve, run forward on both signals, multiply with
 * a scale of 1 / size to cancel the inverse's growth, then run inverse.
 */
#include "dsp/FftConvolutionTransform.h"

#include "dsp/LoudnessFFT.h"

#include <fftw3.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>

// Both plans, destroyed under the planner mutex.
struct FftConvolutionTransform::Plans
{
    Plans() = default;

    ~Plans()
    {
        const std::lock_guard<std::mutex> lock (LoudnessFFT::plannerMutex());

        if (forward != nullptr)
            fftw_destroy_plan (forward);
        if (inverse != nullptr)
            fftw_destroy_plan (inverse);
    }

    Plans (const Plans&) = delete;
    Plans& operator= (const Plans&) = delete;

    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
};

FftConvolutionTransform::FftConvolutionTransform() = default;

// Defaulted here, where Plans is complete, because the unique_ptr must be able to delete it.
FftConvolutionTransform::~FftConvolutionTransform() = default;

void FftConvolutionTransform::setup (int newSize)
{
    // Runs before the lock below, since ~Plans takes the same non-recursive mutex. It also leaves
    // the object empty if the size is refused or planning fails.
    release();

    if (newSize < 2 || newSize % 2 != 0)
        return;

    auto made = std::make_unique<Plans>();

    {
        const std::lock_guard<std::mutex> lock (LoudnessFFT::plannerMutex());

        // The plans are made on scratch buffers; FFTW_UNALIGNED lets them run on the caller's.
        auto* in = fftw_alloc_real (static_cast<size_t> (newSize));
        auto* out = fftw_alloc_real (static_cast<size_t> (newSize));

        if (in != nullptr && out != nullptr)
        {
            // FFTW_ESTIMATE plans without timing trial transforms, so the scratch contents don't
            // matter.
            const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_PRESERVE_INPUT;
            made->forward = fftw_plan_r2r_1d (newSize, in, out, FFTW_R2HC, flags);
            made->inverse = fftw_plan_r2r_1d (newSize, in, out, FFTW_HC2R, flags);

            // Without a half-complex kernel of this size that leaves its input alone, FFTW keeps
            // the input by copying it into a buffer it allocates at every execution, and runs the
            // transform that may overwrite it on the copy. That transform on the caller's
            // spectrum itself is the same arithmetic, so the same bits, and allocates nothing.
            if (made->inverse != nullptr)
            {
                char* description = fftw_sprint_plan (made->inverse);

                // Without a description the plan cannot be checked, so it is dropped and setup
                // ends in the throw.
                if (description == nullptr || LoudnessFFT::describesBufferedPlan (description))
                {
                    fftw_destroy_plan (made->inverse);
                    made->inverse = description == nullptr
                                        ? nullptr
                                        : fftw_plan_r2r_1d (newSize, in, out, FFTW_HC2R, FFTW_ESTIMATE | FFTW_UNALIGNED | FFTW_DESTROY_INPUT);
                }

                // The string comes from malloc, hence free rather than fftw_free.
                std::free (description);
            }
        }

        fftw_free (in);
        fftw_free (out);
    }

    // Also reached when a scratch buffer was null, as both plans are then still null.
    if (made->forward == nullptr || made->inverse == nullptr)
        throw std::bad_alloc();

    plans = std::move (made);
    size = newSize;
}

void FftConvolutionTransform::release() noexcept
{
    plans.reset();
    size = 0;
}

void FftConvolutionTransform::forward (const double* input, double* spectrum) const noexcept
{
    // FFTW's signature takes a non-const pointer; FFTW_PRESERVE_INPUT keeps the plan from writing
    // through it.
    if (plans != nullptr)
        fftw_execute_r2r (plans->forward, const_cast<double*> (input), spectrum);
}

void FftConvolutionTransform::inverse (double* spectrum, double* output) const noexcept
{
    if (plans != nullptr)
        fftw_execute_r2r (plans->inverse, spectrum, output);
}

void FftConvolutionTransform::multiply (const double* a, const double* b, double* destination, double scale) const noexcept
{
    if (size < 2)
        return;

    const auto half = size / 2;
    // DC and Nyquist are purely real, so a plain product is enough.
    destination[0] = a[0] * b[0] * scale;
    destination[half] = a[half] * b[half] * scale;

    for (int k = 1; k < half; ++k)
    {
        // All four parts are read before either write, which lets destination be a or b. For size
        // 8, bin 3 has its real part at 3 and its imaginary part at 5; (1 + 2i)(3 + 4i) gives -5
        // and 10.
        const auto ar = a[k], ai = a[size - k];
        const auto br = b[k], bi = b[size - k];
        destination[k] = (ar * br - ai * bi) * scale;
        destination[size - k] = (ar * bi + ai * br) * scale;
    }
}

void FftConvolutionTransform::toCanonical (const double* spectrum, double* canonical) const noexcept
{
    if (size < 2)
        return;

    const auto half = size / 2;
    canonical[0] = spectrum[0];
    // For size 8 the slots 0, 1, 2, 3 come from 0, 4, 1, 7.
    canonical[1] = spectrum[half];

    for (int k = 1; k < half; ++k)
    {
        canonical[2 * k] = spectrum[k];
        canonical[2 * k + 1] = spectrum[size - k];
    }
}

void FftConvolutionTransform::magnitudes (const double* canonical, float* destination, bool normalise) const noexcept
{
    if (size < 2)
        return;

    const auto half = size / 2;
    const auto edgeScale = normalise ? 1.0 / size : 1.0;
    // Inner bins count twice, for their mirror images: a sine of amplitude 1 centred on a bin has
    // magnitude size / 2, which scales to 1.
    const auto innerScale = normalise ? 2.0 / size : 1.0;

    destination[0] = static_cast<float> (std::abs (canonical[0]) * edgeScale);

    for (int k = 1; k < half; ++k)
        destination[k] = static_cast<float> (std::sqrt (canonical[2 * k] * canonical[2 * k] + canonical[2 * k + 1] * canonical[2 * k + 1]) * innerScale);

    destination[half] = static_cast<float> (std::abs (canonical[1]) * edgeScale);
}
