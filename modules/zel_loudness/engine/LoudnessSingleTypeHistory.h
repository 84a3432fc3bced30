#pragma once

// The recent Normal values of one measurement type with the histogram that counts exactly those
// values: its users (the guard and the history view of one type) keep a pair, the first member
// as long as the engine's guard window, the second as long as its history. The engine's history
// sizes, fills and restores them (LoudnessHistory's single-type operations); the pair is owned by
// its user, the history only points to the one attached last.
//
// Until its first push or sizing a history follows no type and has no channels. Not
// synchronised: used under the engine's histogram mutex.

#include "engine/LoudnessHistograms.h"
#include "engine/LoudnessHistoryRecord.h"

#include <cstdint>

struct LoudnessSingleTypeHistory
{
    // A MeasurementType or LOUDNESS_TYPE_AUTO (every type); -1 while it follows none.
    std::int32_t type = -1;
    LoudnessHistoryRecord record;
    LoudnessHistograms set; // value index 1 (Normal) only
    std::int32_t length = 0;

    // Forgets every value: the counts of the set and the record's rings; the type, the channels
    // and the length stay.
    void reset();
};

struct LoudnessSingleTypePair
{
    LoudnessSingleTypeHistory first;  // guard window
    LoudnessSingleTypeHistory second; // history length
};
