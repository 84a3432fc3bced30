#pragma once

// The level ranges the history's views are given, per panel, measurement type (0 to 11) and
// timeline value slot (0 Source, 1 Normal, 2 Target, 3 Output): a low and a high end each. A
// range never given, or one asked for outside the model, reads 0 to 0.
//
// Guarded by the model's own mutex, so a view may read while another thread sets a range.
// setRange allocates when it meets a new panel; getRange never does.

#include "dsp/MeasurementType.h"

#include <array>
#include <mutex>
#include <vector>

class LoudnessRangeModel
{
public:
    static constexpr int slotCount = 4;

    // Nothing for a negative panel, a type outside 0 to 11 or a slot outside 0 to 3.
    void setRange (int panel, int type, int slot, float low, float high);

    void getRange (int panel, int type, int slot, float& low, float& high) const;

private:
    struct Range
    {
        float low = 0.0f;
        float high = 0.0f;
    };

    using Panel = std::array<std::array<Range, slotCount>, LOUDNESS_TYPE_COUNT>;

    static bool isCell (int panel, int type, int slot) noexcept;

    mutable std::mutex mutex;
    std::vector<Panel> panels;
};
