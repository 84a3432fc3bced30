#pragma once

// Which loudness types and which value indexes (Source, Normal, Target, Output) of a histogram set
// have storage: twelve type bytes, then four value bytes, each 1 for enabled and 0 for disabled.

#include "dsp/MeasurementType.h"

#include <array>
#include <cstdint>

struct LoudnessHistogramFlags
{
    std::array<std::uint8_t, LOUDNESS_TYPE_COUNT> types { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
    std::array<std::uint8_t, 4> values { 1, 1, 1, 1 };

    // Every type and every value index.
    static LoudnessHistogramFlags all() noexcept { return {}; }

    // One type (LOUDNESS_TYPE_AUTO for all twelve, any other value outside 0 to 11 for none) and
    // one value index (none when outside 0 to 3).
    static LoudnessHistogramFlags single (int type, int valueIndex) noexcept
    {
        LoudnessHistogramFlags flags;
        flags.types.fill (type == LOUDNESS_TYPE_AUTO ? 1 : 0);
        flags.values.fill (0);

        if (type >= 0 && type < LOUDNESS_TYPE_COUNT)
            flags.types[static_cast<std::size_t> (type)] = 1;

        if (valueIndex >= 0 && valueIndex < 4)
            flags.values[static_cast<std::size_t> (valueIndex)] = 1;

        return flags;
    }

    bool operator== (const LoudnessHistogramFlags& other) const noexcept
    {
        return types == other.types && values == other.values;
    }

    bool operator!= (const LoudnessHistogramFlags& other) const noexcept { return ! (*this == other); }
};
