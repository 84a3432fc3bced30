#pragma once

// Whether every one of a run of single-precision samples is finite. A float is infinite or NaN
// exactly when its exponent bits are all ones, and adding one to an exponent carries out of it
// only then: or-ing those sums over the run leaves the carry in the top bit, a loop of integer
// operations that vectorises, without a branch on each sample.

#include <cstddef>
#include <cstdint>

inline bool allFiniteSamples (const float* samples, std::size_t count) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    constexpr std::uint32_t exponentOne = 0x00800000u;
    std::uint32_t carried = 0;

    for (std::size_t i = 0; i < count; ++i)
    {
        std::uint32_t bits;
        __builtin_memcpy (&bits, samples + i, sizeof (bits));
        carried |= (bits & exponentBits) + exponentOne;
    }

    return (carried & 0x80000000u) == 0;
}
