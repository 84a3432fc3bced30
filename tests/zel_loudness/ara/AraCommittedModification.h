#pragma once

// A modification with a committed result, as a restored project gives it: what a clip plays
// once it loads.

#include "AraTaskHost.h"

// The modification holds a stored committed state over [start, end) of the source (equal ends:
// all of it) and has loaded it.
inline bool loadCommittedModification (AraTaskHost& h, juce::int64 start = 0, juce::int64 end = 0)
{
    LoudnessARAAudioModification::PersistentState record;
    record.currentParameters = h.modification->makeParameterTree();
    record.stage = ARA_TARGET_STAGE_COMMITTED;
    record.sourceStart = start;
    record.sourceEnd = end;
    h.modification->setPersistentState (record);
    h.modification->applyStoredState();
    return h.prepare (*h.modification) && h.modification->isReady() && h.modification->hasPersistentResult();
}
