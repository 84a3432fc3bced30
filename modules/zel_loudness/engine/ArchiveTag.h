#pragma once

// A tag of the document archive and of the analysis stored in it: four ASCII letters stored in
// file order, so as a little-endian uint32 the first letter is the lowest byte.

#include <cstdint>

constexpr std::uint32_t araArchiveTag (const char (&letters)[5]) noexcept
{
    return static_cast<std::uint32_t> (static_cast<unsigned char> (letters[0]))
           | static_cast<std::uint32_t> (static_cast<unsigned char> (letters[1])) << 8
           | static_cast<std::uint32_t> (static_cast<unsigned char> (letters[2])) << 16
           | static_cast<std::uint32_t> (static_cast<unsigned char> (letters[3])) << 24;
}
