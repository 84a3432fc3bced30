/*
 * Writes the archive header, target states, analyses and region-sequence records in the field
 * order that ARAArchiveReader expects. Optional parts are simply left out, tag included, and the
 * reader takes the missing tag as their absence. A region-sequence record wraps the other two in
 * one sized block.
 */
#include "ara/ARAArchiveWriter.h"

#include "ara/ARARegionSequenceRecord.h"
#include "ara/ARATargetParameterStates.h"
#include "ara/LoudnessARAArchiveFormat.h"

#include <juce_audio_processors/juce_audio_processors.h>

bool ARAArchiveWriter::writeHeader (std::int32_t audioSourceCount, std::int32_t audioModificationCount)
{
    if (! ok())
        return false;

    if (audioSourceCount < 0 || audioModificationCount < 0)
        return fail();

    return writeUInt32 (LoudnessARAArchiveFormat::magic) && writeInt (LoudnessARAArchiveFormat::version)
           && writeInt (audioSourceCount) && writeInt (audioModificationCount);
}

bool ARAArchiveWriter::writeAnalysisState (const juce::MemoryBlock& payload)
{
    // An empty payload writes nothing and is no error; the reader then returns an empty payload
    // too.
    if (! ok() || payload.isEmpty())
        return ok();

    return writeUInt32 (LoudnessARAArchiveFormat::analysisMagic) && writeBlock (payload);
}

bool ARAArchiveWriter::writeParameterStates (const ARATargetParameterStates& states)
{
    if (! writeInt (static_cast<std::int32_t> (states.stage))
        || ! writeTaggedState (LoudnessARAArchiveFormat::parameterMagic, states.current))
        return false;

    // The reader refuses a committed tree at any other stage, so one held there is not written.
    if (states.stage != ARA_TARGET_STAGE_COMMITTED || ! states.committed.isValid())
        return true;

    return writeTaggedState (LoudnessARAArchiveFormat::committedParameterMagic, states.committed);
}

bool ARAArchiveWriter::writeTaggedState (std::uint32_t tag, const juce::ValueTree& tree)
{
    if (! ok() || ! tree.isValid())
        return false;

    const auto xml = tree.createXml();

    if (xml == nullptr)
        return false;

    juce::MemoryBlock binary;
    juce::AudioProcessor::copyXmlToBinary (*xml, binary);

    // Checked before the tag goes out, so a tree that is too large leaves neither a tag nor a
    // partial block behind.
    if (binary.getSize() > static_cast<std::size_t> (largestCount))
        return false;

    return writeUInt32 (tag) && writeBlock (binary);
}

bool ARAArchiveWriter::writeRegionSequenceRecord (const ARARegionSequenceRecord& record)
{
    const auto& layout = record.layout;

    // These checks come before the block is opened, so a refused layout writes nothing.
    if (! ok() || ! layout.isValid() || layout.entries.size() > static_cast<std::size_t> (largestCount))
        return false;

    std::int64_t start = 0;

    if (! beginSizedBlock (start) || ! writeString (layout.name) || ! writeInt (layout.orderIndex)
        || ! writeInt (static_cast<std::int32_t> (layout.entries.size())))
        return false;

    // With an empty ID an entry takes 4 + 32 + 4 = 40 bytes, the reader's regionEntryBytes; a
    // change to these fields must be made there too.
    for (const auto& entry : layout.entries)
        if (! writeString (entry.modificationID) || ! writeDouble (entry.startInModificationTime)
            || ! writeDouble (entry.durationInModificationTime) || ! writeDouble (entry.startInPlaybackTime)
            || ! writeDouble (entry.durationInPlaybackTime) || ! writeInt (entry.transformationFlags))
            return false;

    // The block is closed last, using the start that beginSizedBlock filled in, so that it also
    // covers the states and the analysis.
    return writeParameterStates (record.states) && writeAnalysisState (record.analysis) && endSizedBlock (start);
}
