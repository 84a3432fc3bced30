#pragma once

// A target's stage with its current and committed parameter-state trees ("LoudnessParameterState"
// elements), as the document archive stores and restores them. Either tree may be invalid; the
// committed one is stored only in the committed stage.

#include "ara/ARATargetStage.h"

#include <juce_data_structures/juce_data_structures.h>

struct ARATargetParameterStates
{
    juce::ValueTree current;
    juce::ValueTree committed;
    ARATargetStage stage = ARA_TARGET_STAGE_NONE;
};
