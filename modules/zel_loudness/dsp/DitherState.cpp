/*
 * Draws one random offset per block and rounds targets to a grid with it. The offset and the
 * generator live in the caller's DitherState, so drawDitherOffset has to run before its offset
 * goes to quantiseTowards.
 */
#include "dsp/DitherState.h"

#include <cmath>

namespace
{
std::uint32_t nextXorshift (std::uint32_t& x) noexcept
{
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
}
} // namespace

std::uint32_t channelDitherSeed (int channel) noexcept
{
    return (static_cast<std::uint32_t> (channel) + 1u) * 0x9e3779b9u ^ defaultDitherSeed;
}

void drawDitherOffset (DitherState& state, std::intptr_t blockId, std::uint32_t seed, float step) noexcept
{
    if (! (step > 0.0f))
        return;

    // Xorshift maps 0 to 0, so an unseeded generator would never leave it.
    if (state.rngState == 0)
        state.rngState = seed != 0 ? seed : defaultDitherSeed;

    if (blockId == state.blockId)
        return;

    state.blockId = blockId;
    auto x = state.rngState;
    const auto r1 = nextXorshift (x);
    const auto r2 = nextXorshift (x);
    state.rngState = r2;

    constexpr double scale = 1.0 / 4294967296.0;
    // The difference lies between -1 and 1, so a step of 0.25 gives at most ±0.125.
    state.offset = static_cast<float> ((static_cast<double> (r1) * scale - static_cast<double> (r2) * scale)
                                       * static_cast<double> (step) / 2.0);
}

float quantiseTowards (float current, float target, float step, float offset) noexcept
{
    // Without a grid there is nothing to round to; dividing by it would give NaN.
    if (! std::isfinite (current) || ! std::isfinite (target) || ! (step > 0.0f))
        return target;

    return step * std::round ((target - current + offset) / step) + current;
}
