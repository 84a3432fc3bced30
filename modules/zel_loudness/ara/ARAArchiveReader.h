#pragma once

// Reads the structures of the plug-in's document archive (the analysis of a record, target
// states, region-sequence records) from the fields the field reader takes apart; the field
// reader's sticky ok flag and its sized blocks hold for them as well.

#include "engine/ArchiveFieldReader.h"

#include <juce_data_structures/juce_data_structures.h>

struct ARARegionSequenceRecord;
struct ARATargetParameterStates;

class ARAArchiveReader : public ArchiveFieldReader
{
public:
    using ArchiveFieldReader::ArchiveFieldReader;

    // Set by a record reader when a record carries a value that only a newer writer produces; the
    // record reader then fails while ok stays true, and the restore skips the record and clears
    // the mark.
    bool newerRecord = false;

    // The optional analysis of a record: emptied first; when at least a tag is left before the
    // record end and it is the analysis tag, the payload block that follows; any other tag is
    // left where it was for the next reader.
    bool readAnalysisState (juce::MemoryBlock& payload);

    // A target state: the stage, the current tree after the parameter tag and, when a committed
    // tag follows, the committed tree, which only the committed stage may carry; another tag is
    // left where it was. A stage of 3 or more marks newerRecord. A refused stage, tag or tree
    // fails the record with ok left true; states changes only on success.
    bool readParameterStates (ARATargetParameterStates& states);

    // One tree in the framework's binary XML form: a "LoudnessParameterState" element with
    // attributes only, at most three '<' in its text. Attributes whose value reads as NaN are
    // dropped; the parameters' values then follow the rule of every stored state
    // (LoudnessStateSerializationCommon::clampStoredValues: outside their range or infinite,
    // clamped). A refused tree fails with ok left true.
    bool readParameterState (juce::ValueTree& tree);

    // The fields of a region-sequence record, inside its open sized block: the layout (at least
    // one entry, no more than 40 bytes each can account for; sorted into canonical order), the
    // target state and the analysis. An entry with transformation flags marks newerRecord. An
    // entry without ID or with impossible times, or a record with neither stage nor analysis,
    // fails with ok left true. record changes only on success.
    bool readRegionSequenceRecord (ARARegionSequenceRecord& record);

    // The smallest bytes an entry of a region-sequence record takes: the ID's length, four
    // doubles and the flags.
    static constexpr int regionEntryBytes = 40;
};
