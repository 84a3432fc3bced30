#pragma once

// The random offset by which quantised targets are shifted, drawn once per processed block so
// that every value quantised in that block shares it. The block is identified by an id that the
// caller passes in (any pointer-sized value that changes from block to block). The generator is
// a 32-bit xorshift; two draws give a triangular offset over -step/2 .. +step/2.

#include <cstdint>

struct DitherState
{
    std::intptr_t blockId = -1; // the block the offset belongs to; -1 = none
    std::uint32_t rngState = 0; // 0 = not seeded
    float offset = 0.0f;
};

// The seed used when none is given, and for a channel whose derived seed would be 0.
inline constexpr std::uint32_t defaultDitherSeed = 0xa5a5a5a5u;

// The seed of a per-channel record: (channel + 1) × 0x9e3779b9 xor 0xa5a5a5a5, 32-bit.
std::uint32_t channelDitherSeed (int channel) noexcept;

// Draws a new offset when blockId differs from the stored one; nothing happens for step <= 0. An
// unseeded generator is seeded first, with seed or, when that is 0, defaultDitherSeed.
void drawDitherOffset (DitherState& state, std::intptr_t blockId, std::uint32_t seed, float step) noexcept;

// The target moved to the grid of the given step that runs through current, shifted by offset.
// The target itself when either value is not finite or the step is not positive.
float quantiseTowards (float current, float target, float step, float offset) noexcept;
