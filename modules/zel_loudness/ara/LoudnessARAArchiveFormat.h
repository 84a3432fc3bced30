#pragma once

// The constants of the plug-in's document archive, shared by the archive writer and reader, the
// stored analysis and the tests that take archives apart.
//
// A tag is four ASCII letters stored in file order, so as a little-endian uint32 the first letter
// is the lowest byte.

#include <cstdint>

constexpr std::uint32_t araArchiveTag (const char (&letters)[5]) noexcept
{
    return static_cast<std::uint32_t> (static_cast<unsigned char> (letters[0]))
           | static_cast<std::uint32_t> (static_cast<unsigned char> (letters[1])) << 8
           | static_cast<std::uint32_t> (static_cast<unsigned char> (letters[2])) << 16
           | static_cast<std::uint32_t> (static_cast<unsigned char> (letters[3])) << 24;
}

struct LoudnessARAArchiveFormat
{
    static constexpr std::uint32_t magic = araArchiveTag ("LARA");
    static constexpr std::int32_t version = 1;
    static constexpr std::uint32_t parameterMagic = araArchiveTag ("APRM");
    static constexpr std::uint32_t committedParameterMagic = araArchiveTag ("ACPM");
    static constexpr std::uint32_t analysisMagic = araArchiveTag ("LANA");
    static constexpr std::uint32_t regionSequenceMagic = araArchiveTag ("ASEQ");

    // Magic, version and the two record counts.
    static constexpr int headerBytes = 16;
    static constexpr int intBytes = 4;
    static constexpr int int64Bytes = 8;

    // The fixed fields of an audio-source record after its length: persistent ID length, rate,
    // sample count and channel count.
    static constexpr int audioSourceIdentityBytes = 24;
    // Stage, "APRM" and the current state's block size.
    static constexpr int targetStateHeaderBytes = 16;
    // "LANA" and the payload size.
    static constexpr int analysisStateHeaderBytes = 12;
};
