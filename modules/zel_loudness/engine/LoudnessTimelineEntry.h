#pragma once

// One measurement of one block in a LoudnessTimeline: four levels, minus infinity where nothing
// was measured. Value 0 is the measured source level, 1 the block's rank in the optimisation,
// 2 the planned target level and 3 the measured output level; the histograms use the same
// numbering for their value index.

#include <array>
#include <cstddef>
#include <limits>

class LoudnessTimelineEntry
{
public:
    enum Value : int
    {
        source = 0,
        normal = 1,
        target = 2,
        output = 3,
    };

    static constexpr int valueCount = 4;

    // The display name of value index i ("Source", "Normal", "Target", "Output"); empty for an
    // index outside 0 to 3.
    static const char* getValueName (int i) noexcept;

    // Bounds-tested: an index outside 0 to 3 throws std::out_of_range.
    float getMeasurement (int i) const { return values.at (static_cast<std::size_t> (i)); }
    void setMeasurement (int i, float value) { values.at (static_cast<std::size_t> (i)) = value; }

    std::array<float, valueCount> values { { -std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity() } };
};
