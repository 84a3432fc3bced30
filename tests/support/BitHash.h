#pragma once

// FNV-1a over the bytes of a block of values, for a test that holds results bit for bit.

#include <cstddef>
#include <cstdint>

inline std::uint64_t bitHash (const void* data, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    std::uint64_t hash = 14695981039346656037ull;

    for (std::size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;

    return hash;
}
