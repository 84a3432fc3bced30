#include "dsp/TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>

uint32_t TruePeakInterpolator::factorForRate (uint64_t sampleRate) noexcept
{
    if (sampleRate < 96000)
        return 4;

    if (sampleRate < 192000)
        return 2;

    return 0;
}

void TruePeakInterpolator::prepare (uint32_t channelCount, uint32_t oversampling)
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double negligible = 1.0e-6;

    const auto newDelay = oversampling > 0 ? (static_cast<uint32_t> (taps) + oversampling - 1) / oversampling : 0;
    std::vector<double> newCoefficients (static_cast<std::size_t> (newDelay) * oversampling, 0.0);

    // Tap j belongs to phase j mod factor at delay j / factor; the negligible ones stay zero.
    for (int j = 0; j < taps && oversampling > 0; ++j)
    {
        const auto m = static_cast<double> (j - (taps - 1) / 2);
        auto c = 1.0;

        if (std::abs (m) > negligible)
            c = std::sin (m * pi / oversampling) / (m * pi / oversampling);

        c *= 0.5 * (1.0 - std::cos (2.0 * pi * j / (taps - 1)));

        if (std::abs (c) > negligible)
            newCoefficients[static_cast<std::size_t> (j)] = c;
    }

    std::vector<double> newDelayLines (static_cast<std::size_t> (oversampling > 0 ? channelCount : 0) * 2 * newDelay, 0.0);
    std::vector<double> newPhaseSums (oversampling, 0.0);

    coefficients.swap (newCoefficients);
    delayLines.swap (newDelayLines);
    phaseSums.swap (newPhaseSums);
    channels = oversampling > 0 ? channelCount : 0;
    factor = oversampling;
    delay = newDelay;
    position = 0;
}

void TruePeakInterpolator::reset() noexcept
{
    std::fill (delayLines.begin(), delayLines.end(), 0.0);
    position = 0;
}

namespace
{
// One frame's phases in one vector; GCC and Clang lower it to the target's vector registers.
template <uint32_t phases>
struct PhaseVectorOf;

template <>
struct PhaseVectorOf<2>
{
    typedef double type __attribute__ ((vector_size (2 * sizeof (double))));
};

template <>
struct PhaseVectorOf<4>
{
    typedef double type __attribute__ ((vector_size (4 * sizeof (double))));
};

template <uint32_t phases>
using PhaseVector = typename PhaseVectorOf<phases>::type;

// The oversampled samples of one frame narrowed to single precision, one lane per phase.
template <uint32_t phases>
struct NarrowVectorOf
{
    typedef float type __attribute__ ((vector_size (phases * sizeof (float))));
};

template <uint32_t phases>
using NarrowVector = typename NarrowVectorOf<phases>::type;

// The same lanes as bits, for taking the magnitude with one mask.
template <uint32_t phases>
struct MagnitudeBitsOf
{
    typedef uint32_t type __attribute__ ((vector_size (phases * sizeof (uint32_t))));
};

template <uint32_t phases>
using MagnitudeBits = typename MagnitudeBitsOf<phases>::type;

struct ChannelRun
{
    const float* src;
    std::size_t frames;
    std::size_t stride;
    double scale;
    double* line;
    const double* rows;
    uint32_t position;
    uint32_t length;
    uint32_t phases;
    double* sums;
};

// The input sample as the delay line keeps it: divided by the scale and narrowed to single
// precision, then widened once on the way in.
template <bool scaled>
inline double lineSample (float x, double scale) noexcept
{
    if constexpr (scaled)
        return static_cast<double> (static_cast<float> (static_cast<double> (x) / scale));
    else
        return static_cast<double> (x);
}

// Every sample is written twice, length apart, so that the newest length samples lie
// contiguously up to the newest one and no tap needs to wrap. Row k of the coefficients holds
// every phase's tap at delay k, so each phase sums its taps in the order of their delays (in two
// interleaved partial sums, even and odd delays, so that each addition need not wait for the one
// before). The oversampled samples are single precision, like the input; their largest magnitude
// is gathered per phase lane and folded into the peak once per run, which picks the same value
// as comparing sample by sample.
template <uint32_t fixedPhases, bool scaled>
[[gnu::always_inline]] inline double interpolateFixed (const ChannelRun& run, double peak) noexcept
{
    static_assert (sizeof (PhaseVector<fixedPhases>) == fixedPhases * sizeof (double), "one lane per phase");
    constexpr uint32_t length = (49 + fixedPhases - 1) / fixedPhases;
    static_assert (length >= 2, "a first product for each sum");
    PhaseVector<fixedPhases> rows[length];
    __builtin_memcpy (rows, run.rows, sizeof (rows));

    NarrowVector<fixedPhases> largest {};
    auto* line = run.line;
    auto p = run.position;

    for (std::size_t frame = 0; frame < run.frames; ++frame)
    {
        line[p] = line[p + length] = lineSample<scaled> (run.src[frame * run.stride], run.scale);
        const auto* newest = line + p + length;
        // Each sum starts at its first product rather than at zero: adding it to zero could only
        // turn a -0 into +0, which the magnitude below does not tell apart.
        auto even = *newest * rows[0];
        auto odd = *(newest - 1) * rows[1];

        // Unrolled by hand: left to the compiler, the 25 delays of factor 2 stayed a loop whose
        // two sums lived in memory, and every addition waited on a store and a load.
#pragma GCC unroll 32
        for (uint32_t k = 2; k + 1 < length; k += 2)
        {
            even += *(newest - k) * rows[k];
            odd += *(newest - k - 1) * rows[k + 1];
        }

        if constexpr (length % 2 == 1)
            even += *(newest - (length - 1)) * rows[length - 1];

        // The magnitude clears the sign bit: for a NaN or a -0, where comparing with zero would
        // keep the sign, neither is ever greater than the largest, so the largest is the same.
        const auto narrowed = __builtin_convertvector (even + odd, NarrowVector<fixedPhases>);
        MagnitudeBits<fixedPhases> bits;
        __builtin_memcpy (&bits, &narrowed, sizeof (bits));
        bits &= 0x7fffffff;
        NarrowVector<fixedPhases> magnitude;
        __builtin_memcpy (&magnitude, &bits, sizeof (magnitude));
        largest = magnitude > largest ? magnitude : largest;

        if (++p == length)
            p = 0;
    }

    for (uint32_t f = 0; f < fixedPhases; ++f)
        peak = std::max (peak, static_cast<double> (largest[f]));

    return peak;
}

template <uint32_t fixedPhases>
[[gnu::always_inline]] inline double interpolateFixed (const ChannelRun& run, double peak) noexcept
{
    return run.scale == 1.0 ? interpolateFixed<fixedPhases, false> (run, peak) : interpolateFixed<fixedPhases, true> (run, peak);
}

// Any other factor, with the phase sums in memory.
inline double interpolateAny (const ChannelRun& run, double peak) noexcept
{
    const auto length = run.length;
    const auto phases = run.phases;
    auto* frameSums = run.sums;
    auto p = run.position;

    for (std::size_t frame = 0; frame < run.frames; ++frame)
    {
        const auto x = run.src[frame * run.stride];
        run.line[p] = run.line[p + length] = run.scale == 1.0 ? lineSample<false> (x, run.scale) : lineSample<true> (x, run.scale);
        const auto* newest = run.line + p + length;
        std::fill (frameSums, frameSums + phases, 0.0);

        for (uint32_t k = 0; k < length; ++k)
            for (uint32_t f = 0; f < phases; ++f)
                frameSums[f] += *(newest - k) * run.rows[static_cast<std::size_t> (k) * phases + f];

        for (uint32_t f = 0; f < phases; ++f)
            peak = std::max (peak, static_cast<double> (std::abs (static_cast<float> (frameSums[f]))));

        if (++p == length)
            p = 0;
    }

    return peak;
}

// The common factors in their own loops, with a variant for processors with wider vectors.
[[gnu::target_clones ("avx", "default")]] double interpolateFactor4 (const ChannelRun& run, double peak) noexcept
{
    return interpolateFixed<4> (run, peak);
}

[[gnu::target_clones ("avx", "default")]] double interpolateFactor2 (const ChannelRun& run, double peak) noexcept
{
    return interpolateFixed<2> (run, peak);
}
} // namespace

void TruePeakInterpolator::process (const float* src, std::size_t frames, double scale, double* peaks) noexcept
{
    if (channels == 0 || frames == 0)
        return;

    for (uint32_t c = 0; c < channels; ++c)
    {
        const ChannelRun run { src + c, frames, channels, scale, delayLines.data() + static_cast<std::size_t> (c) * 2 * delay,
                               coefficients.data(), position, delay, factor, phaseSums.data() };

        switch (factor)
        {
            case 4: peaks[c] = interpolateFactor4 (run, peaks[c]); break;
            case 2: peaks[c] = interpolateFactor2 (run, peaks[c]); break;
            default: peaks[c] = interpolateAny (run, peaks[c]); break;
        }
    }

    position = static_cast<uint32_t> ((position + frames) % delay);
}
