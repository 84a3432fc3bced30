#include "dsp/TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>

namespace
{
// The factors whose loops are written for them (interpolateFixed); any other takes interpolateAny.
bool hasOwnLoop (uint32_t factor) noexcept
{
    return factor == 2 || factor == 4;
}
} // namespace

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

    // The factors with their own loops keep each sample once per phase (see interpolateFixed).
    const std::size_t slotWidth = hasOwnLoop (oversampling) ? oversampling : 1;
    std::vector<double> newDelayLines (static_cast<std::size_t> (oversampling > 0 ? channelCount : 0) * 2 * newDelay * slotWidth, 0.0);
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
// The delay line of a channel group as the fixed factors keep it: each slot holds every sample of
// the group repeated once per phase, so that a slot is one vector operand lane for lane against a
// row of coefficients.
template <uint32_t phases, uint32_t group>
struct LanesOf
{
    typedef double type __attribute__ ((vector_size (phases * group * sizeof (double))));
};

template <uint32_t phases, uint32_t group>
using Lanes = typename LanesOf<phases, group>::type;

// The oversampled samples of one frame narrowed to single precision, one lane per phase and channel.
template <uint32_t lanes>
struct NarrowVectorOf
{
    typedef float type __attribute__ ((vector_size (lanes * sizeof (float))));
};

template <uint32_t lanes>
using NarrowVector = typename NarrowVectorOf<lanes>::type;

// The same lanes as bits, for taking the magnitude with one mask.
template <uint32_t lanes>
struct MagnitudeBitsOf
{
    typedef uint32_t type __attribute__ ((vector_size (lanes * sizeof (uint32_t))));
};

template <uint32_t lanes>
using MagnitudeBits = typename MagnitudeBitsOf<lanes>::type;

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
    double* peaks;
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

// A slot of the delay line, which lies only as aligned as its doubles. By reference: always
// inlined, so no vector crosses a call.
template <typename Slot>
[[gnu::always_inline]] inline const Slot& slotAt (const double* slot) noexcept
{
    typedef Slot UnalignedSlot __attribute__ ((aligned (alignof (double))));
    return *reinterpret_cast<const UnalignedSlot*> (slot);
}

// Every slot is written twice, length apart, so that the newest length slots lie contiguously up
// to the newest one and no tap needs to wrap. Row k of the coefficients holds every phase's tap at
// delay k, so each phase sums its taps in the order of their delays (in two interleaved partial
// sums, even and odd delays, so that each addition need not wait for the one before). The group's
// channels take their own lanes beside one another: each lane multiplies and adds exactly what a
// channel alone would, in the same order, so a channel's samples do not depend on its neighbour
// (nothing may fuse a product into its sum, which the build forbids for this file). The
// oversampled samples are single precision, like the input; their largest magnitude is gathered
// per lane and folded into each channel's peak once per run, which picks the same value as
// comparing sample by sample.
template <uint32_t fixedPhases, uint32_t group, bool scaled>
[[gnu::always_inline]] inline void interpolateFixed (const ChannelRun& run) noexcept
{
    typedef Lanes<fixedPhases, group> Slot;
    constexpr uint32_t lanes = fixedPhases * group;
    static_assert (sizeof (Slot) == lanes * sizeof (double), "one lane per phase and channel");
    constexpr uint32_t length = (49 + fixedPhases - 1) / fixedPhases;
    static_assert (length >= 2, "a first product for each sum");
    Slot rows[length];

    for (uint32_t k = 0; k < length; ++k)
        for (uint32_t lane = 0; lane < lanes; ++lane)
            rows[k][lane] = run.rows[k * fixedPhases + lane % fixedPhases];

    NarrowVector<lanes> largest {};
    auto* line = run.line;
    auto p = run.position;

    for (std::size_t frame = 0; frame < run.frames; ++frame)
    {
        Slot fresh;

        for (uint32_t c = 0; c < group; ++c)
        {
            auto x = lineSample<scaled> (run.src[frame * run.stride + c], run.scale);

            // GCC 12, packing a pair's two scaled samples into one vector, divides them together
            // and then drops the narrowing to single precision; the empty statement makes it
            // take each narrowed value as it is.
            if constexpr (scaled && group > 1)
                asm ("" : "+x"(x));

            for (uint32_t f = 0; f < fixedPhases; ++f)
                fresh[c * fixedPhases + f] = x;
        }

        __builtin_memcpy (line + p * lanes, &fresh, sizeof (fresh));
        __builtin_memcpy (line + (p + length) * lanes, &fresh, sizeof (fresh));
        const auto* newest = line + (p + length) * lanes;
        // Each sum starts at its first product rather than at zero: adding it to zero could only
        // turn a -0 into +0, which the magnitude below does not tell apart.
        auto even = fresh * rows[0];
        auto odd = slotAt<Slot> (newest - lanes) * rows[1];

        // Unrolled by hand: left to the compiler, the 25 delays of factor 2 stayed a loop whose
        // two sums lived in memory, and every addition waited on a store and a load.
#pragma GCC unroll 32
        for (uint32_t k = 2; k + 1 < length; k += 2)
        {
            even += slotAt<Slot> (newest - k * lanes) * rows[k];
            odd += slotAt<Slot> (newest - (k + 1) * lanes) * rows[k + 1];
        }

        if constexpr (length % 2 == 1)
            even += slotAt<Slot> (newest - (length - 1) * lanes) * rows[length - 1];

        // The magnitude clears the sign bit: for a NaN or a -0, where comparing with zero would
        // keep the sign, neither is ever greater than the largest, so the largest is the same.
        const auto narrowed = __builtin_convertvector (even + odd, NarrowVector<lanes>);
        MagnitudeBits<lanes> bits;
        __builtin_memcpy (&bits, &narrowed, sizeof (bits));
        bits &= 0x7fffffff;
        NarrowVector<lanes> magnitude;
        __builtin_memcpy (&magnitude, &bits, sizeof (magnitude));
        largest = magnitude > largest ? magnitude : largest;

        if (++p == length)
            p = 0;
    }

    for (uint32_t c = 0; c < group; ++c)
        for (uint32_t f = 0; f < fixedPhases; ++f)
            run.peaks[c] = std::max (run.peaks[c], static_cast<double> (largest[c * fixedPhases + f]));
}

template <uint32_t fixedPhases, uint32_t group>
[[gnu::always_inline]] inline void interpolateFixed (const ChannelRun& run) noexcept
{
    if (run.scale == 1.0)
        interpolateFixed<fixedPhases, group, false> (run);
    else
        interpolateFixed<fixedPhases, group, true> (run);
}

// Any other factor, with the phase sums in memory.
inline void interpolateAny (const ChannelRun& run) noexcept
{
    const auto length = run.length;
    const auto phases = run.phases;
    auto* frameSums = run.sums;
    auto p = run.position;
    auto peak = *run.peaks;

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

    *run.peaks = peak;
}

// The common factors in their own loops, for a pair of channels and for one, with variants for
// processors with wider vectors: with 32 of them, a pair at factor 4 keeps all its rows in
// registers and takes one instruction per product and one per sum for both channels.
[[gnu::target_clones ("avx512f", "avx", "default")]] void interpolateFactor4Pair (const ChannelRun& run) noexcept
{
    interpolateFixed<4, 2> (run);
}

[[gnu::target_clones ("avx512f", "avx", "default")]] void interpolateFactor4 (const ChannelRun& run) noexcept
{
    interpolateFixed<4, 1> (run);
}

[[gnu::target_clones ("avx512f", "avx", "default")]] void interpolateFactor2Pair (const ChannelRun& run) noexcept
{
    interpolateFixed<2, 2> (run);
}

[[gnu::target_clones ("avx512f", "avx", "default")]] void interpolateFactor2 (const ChannelRun& run) noexcept
{
    interpolateFixed<2, 1> (run);
}
} // namespace

void TruePeakInterpolator::process (const float* src, std::size_t frames, double scale, double* peaks) noexcept
{
    if (channels == 0 || frames == 0)
        return;

    if (! hasOwnLoop (factor))
    {
        for (uint32_t c = 0; c < channels; ++c)
        {
            const ChannelRun run { src + c, frames, channels, scale, delayLines.data() + static_cast<std::size_t> (c) * 2 * delay,
                                   coefficients.data(), position, delay, factor, phaseSums.data(), peaks + c };
            interpolateAny (run);
        }
    }
    else
    {
        // Pairs of channels first, then the odd one alone; a group's line lies after the lines
        // of the groups before it.
        auto* line = delayLines.data();

        for (uint32_t c = 0; c < channels;)
        {
            const auto group = channels - c >= 2 ? 2u : 1u;
            const ChannelRun run { src + c, frames, channels, scale, line, coefficients.data(), position, delay, factor, nullptr, peaks + c };

            if (factor == 4)
                group == 2 ? interpolateFactor4Pair (run) : interpolateFactor4 (run);
            else
                group == 2 ? interpolateFactor2Pair (run) : interpolateFactor2 (run);

            line += static_cast<std::size_t> (2 * delay) * group * factor;
            c += group;
        }
    }

    position = static_cast<uint32_t> ((position + frames) % delay);
}
