#include "dsp/TruePeakInterpolator.h"

#include <algorithm>
#include <cmath>
#include <limits>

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

    // The factors with their own loops keep the last delay − 1 samples of each channel (see
    // interpolateFixed); any other factor keeps each channel's line twice over.
    const std::size_t lineLength = hasOwnLoop (oversampling) ? newDelay - 1 : 2 * static_cast<std::size_t> (newDelay);
    std::vector<double> newDelayLines (static_cast<std::size_t> (oversampling > 0 ? channelCount : 0) * lineLength, 0.0);
    std::vector<double> newPhaseSums (oversampling, 0.0);

    // Whether the rows have the shape the fixed loops' fast form relies on: no taps at the last
    // delay, and phase 0 only its middle tap, of exactly 1.
    auto fastForm = hasOwnLoop (oversampling);

    for (uint32_t k = 0; k < newDelay && fastForm; ++k)
        for (uint32_t f = 0; f < oversampling; ++f)
        {
            const auto c = newCoefficients[static_cast<std::size_t> (k) * oversampling + f];
            const auto middle = 2 * k + 1 == newDelay;

            if ((k + 1 == newDelay && c != 0.0) || (f == 0 && c != (middle ? 1.0 : 0.0)))
                fastForm = false;
        }

    coefficients.swap (newCoefficients);
    delayLines.swap (newDelayLines);
    phaseSums.swap (newPhaseSums);
    channels = oversampling > 0 ? channelCount : 0;
    factor = oversampling;
    delay = newDelay;
    position = 0;
    middleTapOnly = fastForm;
}

void TruePeakInterpolator::reset() noexcept
{
    std::fill (delayLines.begin(), delayLines.end(), 0.0);
    position = 0;
}

namespace
{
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

inline bool isFinite (double x) noexcept
{
    return std::abs (x) <= std::numeric_limits<double>::max();
}

// The magnitude of an oversampled sample, narrowed to single precision like the input.
inline float magnitudeOf (double sum) noexcept
{
    return std::abs (static_cast<float> (sum));
}

//==================================================================================================
// The factors 2 and 4 as the rows define them. Every phase sums its products in the order of
// their delays, in two interleaved partial sums (even delays and odd delays, each started at its
// first product) added at the end; nothing may fuse a product into its sum, which the build
// forbids for this file. The window makes the last delay's taps zero, and phase 0 (the input
// sample itself) has one tap of exactly 1 at the middle delay: with finite samples, where a
// product with a zero tap is a zero that adds nothing to a sum's magnitude, phase 0 is the
// delayed sample exactly and the other phases need one delay fewer. That is the fast form;
// a non-finite sample in reach (a scaled sample too large for single precision) takes every
// product as the rows give it, NaN included, which is never the largest magnitude.
//
// The buffer holds delay − 1 samples of history, then the frames, then zeros up to a whole vector.
// How wide a vector is and how many phases one pass takes are the processor's: a pass keeps its
// taps in registers where there are enough of them.
constexpr std::size_t pieceFrames = 256;
constexpr uint32_t widestVector = 8;

template <uint32_t lanes>
struct VectorsOf
{
    typedef double Doubles __attribute__ ((vector_size (lanes * sizeof (double))));
    typedef float Floats __attribute__ ((vector_size (lanes * sizeof (float))));
    typedef int32_t Indices __attribute__ ((vector_size (lanes * sizeof (int32_t))));
};

// Lane i holds i: the lanes of a vector starting at frame first are valid below n − first.
template <typename Indices>
[[gnu::always_inline]] inline void validLanes (Indices& valid, std::size_t first, std::size_t n) noexcept
{
    constexpr int32_t indices[widestVector] { 0, 1, 2, 3, 4, 5, 6, 7 };
    static_assert (sizeof (Indices) <= sizeof (indices), "one index per lane");
    __builtin_memcpy (&valid, indices, sizeof (valid));
    valid = valid < static_cast<int32_t> (std::min<std::size_t> (widestVector, n - first));
}

// Raises most to the magnitudes of the valid lanes of samples.
template <typename Floats, typename Indices>
[[gnu::always_inline]] inline void raise (Floats& most, const Floats& samples, const Indices& valid) noexcept
{
    const auto magnitude = valid ? (samples < 0.0f ? -samples : samples) : Floats {};
    most = magnitude > most ? magnitude : most;
}

// The buffer lies only as aligned as its doubles. Into a reference, so that no vector crosses a
// call.
template <typename Doubles>
[[gnu::always_inline]] inline void load (Doubles& v, const double* at) noexcept
{
    __builtin_memcpy (&v, at, sizeof (v));
}

template <uint32_t fixedPhases>
struct FixedForm
{
    static constexpr uint32_t length = (49 + fixedPhases - 1) / fixedPhases;
    static constexpr uint32_t history = length - 1;
    static constexpr uint32_t middle = history / 2;
    static_assert (history % 2 == 0, "the fast form takes its products in pairs of delays");
};

// Every frame of the buffer's n as the rows give it, one product after another; the largest
// magnitude raised.
template <uint32_t fixedPhases>
void peakOfEveryProduct (const double* buffer, std::size_t n, const double* rows, float& largest) noexcept
{
    constexpr auto length = FixedForm<fixedPhases>::length;
    const auto* x = buffer + FixedForm<fixedPhases>::history;

    for (std::size_t i = 0; i < n; ++i)
    {
        for (uint32_t f = 0; f < fixedPhases; ++f)
        {
            auto even = x[i] * rows[f];
            auto odd = x[i - 1] * rows[fixedPhases + f];

            for (uint32_t k = 2; k + 1 < length; k += 2)
            {
                even += x[i - k] * rows[k * fixedPhases + f];
                odd += x[i - k - 1] * rows[(k + 1) * fixedPhases + f];
            }

            if constexpr (length % 2 == 1)
                even += x[i - (length - 1)] * rows[(length - 1) * fixedPhases + f];

            const auto magnitude = magnitudeOf (even + odd);
            largest = magnitude > largest ? magnitude : largest;
        }
    }
}

// The fast form of phases first to first + count − 1 over n frames, lanes consecutive frames of
// one phase in one vector; lanes past n read the buffer's zero padding and are left out. The last
// pass also takes phase 0, the sample half the delay line back, exact in single precision.
template <uint32_t fixedPhases, uint32_t lanes, uint32_t first, uint32_t count>
[[gnu::always_inline]] inline void peakOfPhases (const double* x, std::size_t n, const double* rows,
                                                 typename VectorsOf<lanes>::Floats& most) noexcept
{
    typedef typename VectorsOf<lanes>::Doubles Doubles;
    typedef typename VectorsOf<lanes>::Floats Floats;
    constexpr auto history = FixedForm<fixedPhases>::history;
    double taps[history][count];

    for (uint32_t k = 0; k < history; ++k)
        for (uint32_t f = 0; f < count; ++f)
            taps[k][f] = rows[k * fixedPhases + first + f];

    for (std::size_t i = 0; i < n; i += lanes)
    {
        Doubles even[count], odd[count];
        Doubles newest, before;
        load (newest, x + i);
        load (before, x + i - 1);

        for (uint32_t f = 0; f < count; ++f)
        {
            even[f] = newest * taps[0][f];
            odd[f] = before * taps[1][f];
        }

#pragma GCC unroll 32
        for (uint32_t k = 2; k < history; k += 2)
        {
            Doubles a, b;
            load (a, x + i - k);
            load (b, x + i - k - 1);

            for (uint32_t f = 0; f < count; ++f)
            {
                even[f] += a * taps[k][f];
                odd[f] += b * taps[k + 1][f];
            }
        }

        typename VectorsOf<lanes>::Indices valid;
        validLanes (valid, i, n);

        for (uint32_t f = 0; f < count; ++f)
            raise (most, __builtin_convertvector (even[f] + odd[f], Floats), valid);

        if constexpr (first + count == fixedPhases)
        {
            Doubles delayed;
            load (delayed, x + i - FixedForm<fixedPhases>::middle);
            raise (most, __builtin_convertvector (delayed, Floats), valid);
        }
    }

    if constexpr (first + count < fixedPhases)
        peakOfPhases<fixedPhases, lanes, first + count, std::min (count, fixedPhases - first - count)> (x, n, rows, most);
}

template <uint32_t fixedPhases, uint32_t lanes, uint32_t phasesPerPass>
[[gnu::always_inline]] inline void peakOfFiniteFrames (const double* buffer, std::size_t n, const double* rows, float& largest) noexcept
{
    typename VectorsOf<lanes>::Floats most {};
    peakOfPhases<fixedPhases, lanes, 1, std::min (phasesPerPass, fixedPhases - 1)> (buffer + FixedForm<fixedPhases>::history, n, rows, most);

    for (uint32_t l = 0; l < lanes; ++l)
        largest = most[l] > largest ? most[l] : largest;
}

// A group of one or two channels, whose lines lie one after the other: the group's samples are
// taken from the interleaved input in one pass, each channel's into a buffer of its own.
template <uint32_t fixedPhases, uint32_t group, uint32_t lanes, uint32_t phasesPerPass, bool scaled>
[[gnu::always_inline]] inline void interpolateFixed (const ChannelRun& run, bool fastRows) noexcept
{
    constexpr auto history = FixedForm<fixedPhases>::history;
    constexpr auto bufferLength = history + pieceFrames + lanes;
    double buffers[group][bufferLength];
    float largest[group] {};

    for (uint32_t c = 0; c < group; ++c)
        std::copy (run.line + c * history, run.line + (c + 1) * history, buffers[c]);

    for (std::size_t first = 0; first < run.frames; first += pieceFrames)
    {
        const auto n = std::min (pieceFrames, run.frames - first);
        const auto* src = run.src + first * run.stride;
        // Counted rather than and-ed, so that the loops vectorise.
        std::size_t notFinite[group] {};

        for (uint32_t c = 0; c < group; ++c)
            for (std::size_t i = 0; i < history; ++i)
                notFinite[c] += isFinite (buffers[c][i]) ? 0u : 1u;

        for (std::size_t i = 0; i < n; ++i)
        {
            for (uint32_t c = 0; c < group; ++c)
            {
                const auto x = lineSample<scaled> (src[i * run.stride + c], run.scale);
                buffers[c][history + i] = x;
                notFinite[c] += isFinite (x) ? 0u : 1u;
            }
        }

        for (uint32_t c = 0; c < group; ++c)
        {
            auto* const buffer = buffers[c];
            std::fill (buffer + history + n, buffer + history + n + lanes, 0.0);

            if (notFinite[c] == 0 && fastRows)
                peakOfFiniteFrames<fixedPhases, lanes, phasesPerPass> (buffer, n, run.rows, largest[c]);
            else
                peakOfEveryProduct<fixedPhases> (buffer, n, run.rows, largest[c]);

            std::copy (buffer + n, buffer + n + history, buffer);
        }
    }

    for (uint32_t c = 0; c < group; ++c)
    {
        std::copy (buffers[c], buffers[c] + history, run.line + c * history);
        run.peaks[c] = std::max (run.peaks[c], static_cast<double> (largest[c]));
    }
}

template <uint32_t fixedPhases, uint32_t group, uint32_t lanes, uint32_t phasesPerPass>
[[gnu::always_inline]] inline void interpolateFixed (const ChannelRun& run, bool fastRows) noexcept
{
    if (run.scale == 1.0)
        interpolateFixed<fixedPhases, group, lanes, phasesPerPass, false> (run, fastRows);
    else
        interpolateFixed<fixedPhases, group, lanes, phasesPerPass, true> (run, fastRows);
}

// The common factors in their own loops, for a pair of channels and for one, in a version for
// each kind of processor (chosen when the program loads): with AVX-512 a vector holds eight
// frames and 32 registers hold two phases' taps; with AVX four frames and one phase's taps; the
// x86-64 minimum, two frames.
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

// The common factors in their own loops, for a pair of channels and for one, in a version for
// each kind of processor, chosen once: with AVX-512 a vector holds eight frames and the 32
// registers hold two phases' taps; with AVX four frames and every phase in one pass, which reads
// the frames once (its 16 registers keep the taps of one phase at most, and three passes cost
// more than taps read from memory); at the x86-64 minimum, two frames.
template <uint32_t lanes, uint32_t phasesPerPass>
[[gnu::always_inline]] inline void interpolateGroup (const ChannelRun& run, uint32_t group, bool fastRows) noexcept
{
    if (run.phases == 4)
        group == 2 ? interpolateFixed<4, 2, lanes, phasesPerPass> (run, fastRows) : interpolateFixed<4, 1, lanes, phasesPerPass> (run, fastRows);
    else
        group == 2 ? interpolateFixed<2, 2, lanes, phasesPerPass> (run, fastRows) : interpolateFixed<2, 1, lanes, phasesPerPass> (run, fastRows);
}

[[gnu::target ("avx512f")]] void interpolateGroupWide (const ChannelRun& run, uint32_t group, bool fastRows) noexcept
{
    interpolateGroup<8, 2> (run, group, fastRows);
}

[[gnu::target ("avx")]] void interpolateGroupAvx (const ChannelRun& run, uint32_t group, bool fastRows) noexcept
{
    interpolateGroup<4, 3> (run, group, fastRows);
}

void interpolateGroupPlain (const ChannelRun& run, uint32_t group, bool fastRows) noexcept
{
    interpolateGroup<2, 1> (run, group, fastRows);
}

using GroupInterpolation = void (*) (const ChannelRun&, uint32_t, bool) noexcept;

GroupInterpolation chooseGroupInterpolation() noexcept
{
    __builtin_cpu_init();

    if (__builtin_cpu_supports ("avx512f"))
        return interpolateGroupWide;

    return __builtin_cpu_supports ("avx") ? interpolateGroupAvx : interpolateGroupPlain;
}

// Chosen when the program or the plug-in is loaded, so that no audio thread waits for the choice.
const GroupInterpolation groupInterpolation = chooseGroupInterpolation();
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

        position = static_cast<uint32_t> ((position + frames) % delay);
        return;
    }

    // Pairs of channels first, then the odd one alone.
    for (uint32_t c = 0; c < channels;)
    {
        const auto group = channels - c >= 2 ? 2u : 1u;
        const ChannelRun run { src + c, frames, channels, scale, delayLines.data() + static_cast<std::size_t> (c) * (delay - 1),
                               coefficients.data(), 0, delay, factor, nullptr, peaks + c };
        groupInterpolation (run, group, middleTapOnly);
        c += group;
    }
}
