/*
 * Converts sample counts to whole blocks by integer division, with a rounding of its own per
 * function: nearest, down or up. Only the chunk size starts from a float product, so it passes
 * through saturate before the integer arithmetic. The functions keep no state and do not call one
 * another.
 */
#include "engine/LoudnessBlockCounts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Out of range and NaN saturate instead of being undefined.
std::int32_t saturate (double value) noexcept
{
    // The clamp below would let NaN through, since every comparison with it is false, and the cast
    // would then be undefined.
    if (std::isnan (value))
        return 0;

    constexpr auto lowest = static_cast<double> (std::numeric_limits<std::int32_t>::min());
    constexpr auto highest = static_cast<double> (std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t> (std::min (std::max (value, lowest), highest));
}
} // namespace

std::int32_t LoudnessBlockCounts::samplesToBlocks (std::int64_t samples, int blockSize) noexcept
{
    if (samples == -1)
        return 0;

    // In whole integers: a float quotient rounds to the wrong block once sample counts pass 2^24
    // blocks' worth of precision (about 1.5 hours of 1 ms blocks), and the look-ahead would then
    // plan from the block after the one being output.
    const auto b = static_cast<std::int64_t> (blockSize);
    auto blocks = samples / b;
    const auto remainder = samples % b;

    // Compares the remainder with what is left of the block, which finds the half without
    // doubling. With blocks of 32, 47 samples give 1 and 48 give 2; -48 leaves -16 and goes from
    // -1 to -2.
    if (remainder >= b - remainder)
        ++blocks;
    else if (-remainder >= b + remainder)
        --blocks;

    constexpr auto lowest = static_cast<std::int64_t> (std::numeric_limits<std::int32_t>::min());
    constexpr auto highest = static_cast<std::int64_t> (std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t> (std::clamp (blocks, lowest, highest));
}

std::int32_t LoudnessBlockCounts::blockContaining (std::int64_t sample, int blockSize) noexcept
{
    const auto b = static_cast<std::int64_t> (blockSize);
    auto blocks = sample / b;

    // Division truncates towards zero, so a negative position inside a block comes out one too
    // high: with blocks of 32, sample -1 gives 0 and is moved to -1, while -32 divides evenly and
    // stays at -1.
    if (sample % b < 0)
        --blocks;

    constexpr auto lowest = static_cast<std::int64_t> (std::numeric_limits<std::int32_t>::min());
    constexpr auto highest = static_cast<std::int64_t> (std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t> (std::clamp (blocks, lowest, highest));
}

std::int32_t LoudnessBlockCounts::budgetBlocks (int lookaheadBudgetSamples, int attackBudgetSamples, int blockSize) noexcept
{
    // Widened before adding, as two large int budgets could overflow their sum.
    const auto total = static_cast<std::int64_t> (std::max (0, lookaheadBudgetSamples))
                       + static_cast<std::int64_t> (std::max (0, attackBudgetSamples));

    if (total == 0)
        return 0;

    // Rounds up: with blocks of 32, a total of 32 gives 1 and 33 gives 2.
    return static_cast<std::int32_t> ((total - 1) / blockSize + 1);
}

std::int32_t LoudnessBlockCounts::analysisChunkSamples (float sampleRate, float seconds, int blockSize,
                                                       float* unrounded) noexcept
{
    const auto d = sampleRate * seconds + static_cast<float> (blockSize);

    if (unrounded != nullptr)
        *unrounded = d;

    const auto n = static_cast<std::int64_t> (saturate (std::trunc (d)));

    // The rounding below would turn 0 into one whole block, because (0 - 1) / b truncates to 0.
    if (n == 0)
        return 0;

    const auto b = static_cast<std::int64_t> (blockSize);
    // For 44100 Hz, 0.5 s and blocks of 32, n is 22082 and becomes 691 blocks, 22112 samples.
    return saturate (static_cast<double> (b * ((n - 1) / b + 1)));
}
