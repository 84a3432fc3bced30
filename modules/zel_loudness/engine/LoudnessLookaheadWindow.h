#pragma once

// The blocks of the analysed timeline that a block's look-ahead statistic looks at: from the
// block being output (first) on, offsets counting forward or backward, the block indices wrapped
// around the timeline or clamped to its blocks, then raised to an optional lower bound. A window
// reads one type and channel, and value 0 (the measured level) or 2 (the target); on an
// optimised engine (targets given) a target is always the mapping of the entry's level and
// distribution position instead of the stored value.
//
// Built on the stack per use, under the lock that guards the timeline. Reading allocates
// nothing and never throws: a timeline without blocks, a block past the stored ones, a channel
// or type the timeline does not hold and an unknown value index all read as minus infinity, the
// engine's "no level", which every statistic skips.

#include "dsp/MeasurementType.h"

#include <cstdint>
#include <optional>
#include <vector>

class LoudnessTargetLevel;
class LoudnessTimeline;
class LoudnessTimelineEntry;

class LoudnessLookaheadWindow
{
public:
    // Value offset of the window, or its target when target is set.
    float at (std::int64_t offset, bool target) const;

    // The window's value at offset: value valueIndex of the block's entry, or, for value 2 on
    // an optimised engine, the target mapped from its level and position.
    float valueAt (std::int64_t offset) const;

    // The stored target (value 2) before optimisation, the mapped target after it.
    float targetAt (std::int64_t offset) const;

    // The finite values (or targets) of the window of count blocks, |count| + 1 blocks from
    // offset 0 in the direction of count's sign, in ascending order; false when there are none.
    // sorted grows only when its capacity is short, so a caller on the audio thread reserves
    // |count| + 1 values beforehand.
    bool collectSorted (int count, bool target, std::vector<float>& sorted) const;

    //==============================================================================================
    const LoudnessTimeline* timeline = nullptr;
    int first = 0;
    bool wrap = false;
    std::optional<int> lowerBound;
    MeasurementType type = LOUDNESS_TYPE_MOMENTARY;
    int channel = 0;
    int valueIndex = 0;

    // Set on an optimised engine: how targets are mapped.
    const LoudnessTargetLevel* targets = nullptr;

private:
    const LoudnessTimelineEntry* entryAt (std::int64_t offset) const;
};
