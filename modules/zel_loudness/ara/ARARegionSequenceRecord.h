#pragma once

// A region sequence's entry in the document archive: the layout it was stored for, its target
// state and its analysis (empty when it has none).

#include "ara/ARARegionSequenceLayout.h"
#include "ara/ARATargetParameterStates.h"

#include <juce_core/juce_core.h>

struct ARARegionSequenceRecord
{
    ARARegionSequenceLayout layout;
    ARATargetParameterStates states;
    juce::MemoryBlock analysis;
};
