#pragma once

// An audio modification's entry read from the document archive: its persistent ID, its target
// state, the range of its source it covers [rangeStart, rangeEnd) and its analysis (empty when
// it has none).

#include "ara/ARATargetParameterStates.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

struct ARAAudioModificationRecord
{
    std::string persistentID;
    ARATargetParameterStates states;
    std::int64_t rangeStart = 0;
    std::int64_t rangeEnd = 0;
    juce::MemoryBlock analysis;
};
