#pragma once

// A frame's own copy of one history ring, taken while the engine's history is held, so that the
// columns are built from the copy once the history is free again. What one hold copies is
// bounded, however long the history: a take first follows the ring by the values pushed since
// the last take and then copies, newest first, as many of the older values it still lacks as the
// hold has room for; the rest follows over the next frames. Until then the copy is the ring's
// newest part, and the older values it lacks read as no value. The ring moves on between takes:
// its push count tells which values are new, and a copy that can no longer tell (another ring,
// a ring that started again or was reshaped, more new values than the hold has room for) starts
// again, empty, from the ring's newest value.
//
// Plain data, render thread only; a take allocates only when the ring's capacity changed.

#include "engine/LoudnessHistoryRecord.h"
#include "gui/visualization/LoudnessHistoryColumns.h"

#include <boost/circular_buffer.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>

class LoudnessHistoryRowCopy
{
public:
    // The most ring values one hold copies, into all of a frame's copies together: a tenth to a
    // quarter of a millisecond of copying, while a twenty-minute history's ring holds 1.2 M
    // values.
    static constexpr std::size_t valuesPerHold = 1 << 16;

    // The first part of a take, the caller holding the history's mutex: adds the values the ring
    // took since the last take when there are at most allowance of them; otherwise, or when the
    // ring is not the one the copy follows, starts again, empty. Returns the values copied.
    std::size_t follow (const LoudnessHistoryRecord::ChannelRing& ring, std::size_t allowance);

    // The second part, under the same hold and after follow with the same ring: copies up to
    // allowance of the older values the copy lacks, newest first. Returns the values copied.
    std::size_t fillIn (const LoudnessHistoryRecord::ChannelRing& ring, std::size_t allowance);

    // Whether the copy holds every value the ring held at the last take.
    bool isComplete() const noexcept { return values.size() == ringSize; }

    // Whether the last take changed the copy other than by new values after its newest one: the
    // columns are then built anew from the whole row.
    bool wasRebuilt() const noexcept { return rebuilt; }

    // The copy as the row of c values the columns consume.
    LoudnessHistoryColumns::Row row (int c) const noexcept { return { &values, pushed, c }; }

    float getMaximum() const noexcept { return maximum; }

private:
    bool followsOn (const LoudnessHistoryRecord::ChannelRing& ring) const noexcept;
    void startAgain (const LoudnessHistoryRecord::ChannelRing& ring);

    const LoudnessHistoryRecord::ChannelRing* source = nullptr;
    // The ring's newest values, oldest first.
    boost::circular_buffer<float> values;
    // The ring's value count and push count at the last take.
    std::size_t ringSize = 0;
    std::int64_t pushed = 0;
    float maximum = -std::numeric_limits<float>::infinity();
    bool rebuilt = false;
};
