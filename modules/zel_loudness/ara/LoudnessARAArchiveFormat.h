#pragma once

// The constants of the plug-in's document archive, shared by the archive writer and reader and
// the tests that take archives apart.

#include "engine/ArchiveTag.h"

#include <cstdint>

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
