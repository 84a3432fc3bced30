#pragma once

// Writes the structures of the plug-in's document archive (the header, the analysis of a record,
// target states, region-sequence records) as fields of the field writer, whose sticky ok flag
// holds for them as well.

#include "engine/ArchiveFieldWriter.h"

#include <juce_data_structures/juce_data_structures.h>

struct ARARegionSequenceRecord;
struct ARATargetParameterStates;

class ARAArchiveWriter : public ArchiveFieldWriter
{
public:
    using ArchiveFieldWriter::ArchiveFieldWriter;

    // Magic, version and the two record counts; a negative count fails.
    bool writeHeader (std::int32_t audioSourceCount, std::int32_t audioModificationCount);

    // The analysis tag and the payload as a block; nothing at all for an empty payload.
    bool writeAnalysisState (const juce::MemoryBlock& payload);

    // The stage, the current tree under the parameter tag and, only in the committed stage and
    // with a committed tree, that tree under the committed-parameter tag.
    bool writeParameterStates (const ARATargetParameterStates& states);

    // The tag and the tree as a block in the framework's binary XML form (that of
    // juce::AudioProcessor::copyXmlToBinary). An invalid tree, or a form above 2147483647
    // bytes, fails without clearing ok and writes nothing.
    bool writeTaggedState (std::uint32_t tag, const juce::ValueTree& tree);

    // One sized region-sequence record: the layout's name, order index and entries (modification
    // ID, start and duration in modification time, start and duration in playback time, flags),
    // the target state and the analysis. A layout without entries fails without clearing ok.
    bool writeRegionSequenceRecord (const ARARegionSequenceRecord& record);
};
