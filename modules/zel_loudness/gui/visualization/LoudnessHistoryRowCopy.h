#pragma once

// A frame's own copy of one history ring, taken while the engine's history is held: the values
// pushed since the last take are added to it, so that the time the history stays held does not
// grow with its length, and the columns are built from the copy once the history is free again.
// The whole ring is copied only when the copy follows another ring, the ring started again or
// was reshaped, or more than it keeps arrived since the last take.
//
// Plain data, render thread only; a take allocates only when the ring's capacity changed.

#include "engine/LoudnessHistoryRecord.h"
#include "gui/visualization/LoudnessHistoryColumns.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>
#include <limits>

class LoudnessHistoryRowCopy
{
public:
    // The caller holds the history's mutex.
    void take (const LoudnessHistoryRecord::ChannelRing& ring);

    // The copy as the row of c values the columns consume.
    LoudnessHistoryColumns::Row row (int c) const noexcept { return { &values, pushed, c }; }

    float getMaximum() const noexcept { return maximum; }

private:
    bool followsOn (const LoudnessHistoryRecord::ChannelRing& ring) const noexcept;

    const LoudnessHistoryRecord::ChannelRing* source = nullptr;
    boost::circular_buffer<float> values;
    std::int64_t pushed = 0;
    float maximum = -std::numeric_limits<float>::infinity();
};
