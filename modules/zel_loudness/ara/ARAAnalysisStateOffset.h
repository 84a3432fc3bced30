#pragma once

// Where the analysis payload of an archive's only audio source begins, for the tests that change
// stored analyses in place.

#include <juce_core/juce_core.h>

#include <cstdint>

// The archive must hold exactly one audio source and no modification, with the source's current
// parameter state and its analysis: the position of the analysis payload (past the analysis tag
// and its int64 size), or -1 when any field is missing or a tag, magic, version or count differs.
std::int64_t getAnalysisStateDataOffset (const juce::MemoryBlock& archive);
