#pragma once

// The sliding minimum a history record keeps per channel (row) next to its value rings: the
// lowest value of the last `window` pushes, plus the lowest value since the last reset. The
// record's push feeds it; a row is a channel index.

#include "util/SlidingMinimum.h"

#include <cstddef>

class LoudnessHistoryStats : public SlidingMinimum
{
public:
    using SlidingMinimum::SlidingMinimum;

    // Returns the number of pairs the row keeps in its window.
    std::size_t add (std::size_t row, float value) noexcept { return push (static_cast<int> (row), value); }
};
