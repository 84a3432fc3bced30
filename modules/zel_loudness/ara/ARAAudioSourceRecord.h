#pragma once

// An audio source's entry read from the document archive: the source it was stored for (its
// persistent ID and the shape of its audio), its target state and its analysis (empty when it
// has none).

#include "ara/ARATargetParameterStates.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>

struct ARAAudioSourceRecord
{
    std::string persistentID;
    double sampleRate = 0.0;
    std::int64_t sampleCount = 0;
    std::int32_t channelCount = 0;
    ARATargetParameterStates states;
    juce::MemoryBlock analysis;
};
