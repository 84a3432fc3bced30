#include "dsp/LoudnessFFT.h"

#include <juce_dsp/juce_dsp.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{
using Windowing = juce::dsp::WindowingFunction<double>;

constexpr int windowNone = 0;
constexpr int windowHann = 1;
constexpr int windowHamming = 2;
constexpr int windowBlackman = 3;
constexpr int windowKaiser = 4;

Windowing::WindowingMethod windowingMethod (int windowType) noexcept
{
    switch (windowType)
    {
        case windowHann:     return Windowing::hann;
        case windowHamming:  return Windowing::hamming;
        case windowBlackman: return Windowing::blackman;
        case windowKaiser:   return Windowing::kaiser;
        case windowNone:
        default:             return Windowing::rectangular;
    }
}
} // namespace

// The FFTW buffers and the forward plan over them; made and destroyed under the planner mutex.
struct LoudnessFFT::Plan
{
    explicit Plan (int n)
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        input = fftw_alloc_real (static_cast<size_t> (n));
        output = fftw_alloc_complex (static_cast<size_t> (n / 2 + 1));

        if (input != nullptr && output != nullptr)
            forward = fftw_plan_dft_r2c_1d (n, input, output, FFTW_ESTIMATE);

        if (forward == nullptr)
        {
            release();
            throw std::bad_alloc();
        }
    }

    ~Plan()
    {
        const std::lock_guard<std::mutex> lock (plannerMutex());
        release();
    }

    Plan (const Plan&) = delete;
    Plan& operator= (const Plan&) = delete;

    // Called with the planner mutex held.
    void release() noexcept
    {
        if (forward != nullptr)
            fftw_destroy_plan (forward);
        fftw_free (input);
        fftw_free (output);
        forward = nullptr;
        input = nullptr;
        output = nullptr;
    }

    double* input = nullptr;
    fftw_complex* output = nullptr;
    fftw_plan forward = nullptr;
};

LoudnessFFT::LoudnessFFT() = default;
LoudnessFFT::~LoudnessFFT() = default;

std::mutex& LoudnessFFT::plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool LoudnessFFT::describesBufferedPlan (const char* description) noexcept
{
    constexpr char buffered[] = "(rdft-buffered";
    return description != nullptr && std::strncmp (description, buffered, sizeof (buffered) - 1) == 0;
}

void LoudnessFFT::configure (int newSize, int newWindowType, float newKaiserBeta)
{
    if (newSize < 1)
    {
        plan.reset();
        window.clear();
        window.shrink_to_fit();
        size = 0;
        normaliser = 0.0;
    }
    else if (newSize != size || plan == nullptr)
    {
        // The new plan is complete before the old one goes, so a failure keeps the old transform.
        auto newPlan = std::make_unique<Plan> (newSize);
        std::vector<double> newWindow (static_cast<size_t> (newSize));
        plan = std::move (newPlan);
        window = std::move (newWindow);
        size = newSize;
    }

    windowType = newWindowType;
    kaiserBeta = newKaiserBeta;

    if (size > 0)
        fillWindow();
}

void LoudnessFFT::fillWindow()
{
    const auto method = windowingMethod (windowType);

    // The symmetric windows divide by size - 1; a single point is left unweighted.
    if (size < 2)
        std::fill (window.begin(), window.end(), 1.0);
    else
        Windowing::fillWindowingTables (window.data(), window.size(), method, method != Windowing::kaiser,
                                        static_cast<double> (kaiserBeta));

    normaliser = 0.0;
    for (const auto value : window)
        normaliser += value;
}

void LoudnessFFT::perform (const float* input) noexcept
{
    if (plan == nullptr)
        return;

    for (int i = 0; i < size; ++i)
        plan->input[i] = static_cast<double> (input[i]) * window[static_cast<size_t> (i)];

    fftw_execute (plan->forward);
}

void LoudnessFFT::magnitudes (float* destination, bool normalise) const noexcept
{
    if (plan == nullptr)
        return;

    const auto edgeScale = normalise ? 1.0 / normaliser : 1.0;
    const auto innerScale = normalise ? 2.0 / normaliser : 1.0;
    const auto bins = getBinCount();

    for (int k = 0; k < bins; ++k)
    {
        const auto& bin = plan->output[k];
        const auto isEdge = k == 0 || 2 * k == size;
        destination[k] = static_cast<float> (std::sqrt (bin[0] * bin[0] + bin[1] * bin[1]) * (isEdge ? edgeScale : innerScale));
    }
}
