/*
 * Rebuilds target states, analyses and region-sequence records from archive bytes. A
 * region-sequence record is read as layout, then target states, then analysis, and the optional
 * parts are found by reading a tag and seeking back when it belongs to something else. States and
 * records are built in locals and moved to the caller at the end, so a failure halfway leaves the
 * caller's object untouched. Running out of memory goes through fail(), while refused content
 * returns a plain false, so that a caller can tell the two apart.
 */
#include "ara/ARAArchiveReader.h"

#include "ara/ARARegionSequenceRecord.h"
#include "ara/ARATargetParameterStates.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "params/LoudnessStateSerialization.h"
#include "util/PluginXmlDocumentType.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

bool ARAArchiveReader::readAnalysisState (juce::MemoryBlock& payload)
{
    payload.reset();

    if (! ok())
        return false;

    // No room for a tag is the normal end of a record without analysis, so this succeeds with an
    // empty payload.
    if (bytesLeft() < LoudnessARAArchiveFormat::intBytes)
        return true;

    const auto tagPosition = getPosition();
    std::uint32_t tag = 0;

    if (! readUInt32 (tag))
        return false;

    if (tag == LoudnessARAArchiveFormat::analysisMagic)
        return readMemoryBlock (payload);

    return setPosition (tagPosition);
}

bool ARAArchiveReader::readParameterStates (ARATargetParameterStates& states)
{
    std::int32_t stage = 0;
    std::uint32_t tag = 0;
    ARATargetParameterStates read;

    if (! readInt (stage) || stage < 0)
        return false;

    if (stage > ARA_TARGET_STAGE_STARTED)
    {
        newerRecord = true;
        return false;
    }

    // The checks above leave only values from 0 to the started stage, so the cast yields a known
    // stage.
    read.stage = static_cast<ARATargetStage> (stage);

    if (! readUInt32 (tag) || tag != LoudnessARAArchiveFormat::parameterMagic || ! readParameterState (read.current))
        return false;

    // The committed tree is optional. In a region-sequence record the next tag may be the analysis
    // tag instead; seeking back lets readAnalysisState find it.
    if (bytesLeft() >= LoudnessARAArchiveFormat::intBytes)
    {
        const auto tagPosition = getPosition();

        if (! readUInt32 (tag))
            return false;

        if (tag == LoudnessARAArchiveFormat::committedParameterMagic)
        {
            if (read.stage != ARA_TARGET_STAGE_COMMITTED || ! readParameterState (read.committed))
                return false;
        }
        else if (! setPosition (tagPosition))
        {
            return false;
        }
    }

    states = std::move (read);
    return true;
}

bool ARAArchiveReader::readParameterState (juce::ValueTree& tree)
{
    // An element with attributes only needs two: the XML declaration and the element itself.
    constexpr int mostOpenings = 3;
    // The framework puts a magic number and the text length, four bytes each, before the text.
    // They are left out of the count because a length of 60, for example, holds the byte 0x3C,
    // which is '<'.
    constexpr int binaryHeaderBytes = 8;

    juce::MemoryBlock binary;

    // The limit keeps the size within int, which the cast for getXmlFromBinary below relies on.
    if (! readMemoryBlock (binary, std::numeric_limits<std::int32_t>::max()))
        return false;

    const auto* text = static_cast<const char*> (binary.getData());
    int openings = 0;

    // Counted on the raw bytes, before parsing, so that text with many elements is turned away
    // without building them; the fourth '<' refuses it.
    for (std::size_t i = binaryHeaderBytes; i < binary.getSize(); ++i)
        if (text[i] == '<' && ++openings > mostOpenings)
            return false;

    if (PluginXmlDocumentType::declaredInBinary (binary.getData(), binary.getSize()))
        return false;

    try
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (binary.getData(), static_cast<int> (binary.getSize()));

        if (xml == nullptr || ! xml->hasTagName (LoudnessStateSerialization::parameterStateNodeName)
            || xml->getNumChildElements() > 0)
            return false;

        auto read = juce::ValueTree::fromXml (*xml);

        if (! read.isValid())
            return false;

        // Goes backwards because a removal moves later properties down: with index 1 removed, the
        // old index 2 becomes 1 and has already been visited.
        for (int i = read.getNumProperties(); --i >= 0;)
        {
            const auto name = read.getPropertyName (i);

            if (std::isnan (static_cast<double> (read.getProperty (name))))
                read.removeProperty (name, nullptr);
        }

        // Checked here, before any record is applied, by the rule every stored state follows;
        // the tree is kept and stored again as it is now.
        LoudnessStateSerializationCommon::clampStoredValues (read);

        tree = read;
    }
    catch (const std::bad_alloc&)
    {
        return fail();
    }

    return true;
}

bool ARAArchiveReader::readRegionSequenceRecord (ARARegionSequenceRecord& record)
{
    ARARegionSequenceRecord read;
    auto& layout = read.layout;
    std::int32_t count = 0;

    if (! readString (layout.name) || ! readInt (layout.orderIndex) || ! readInt (count))
        return false;

    const auto left = bytesLeft();

    // Bounds the count before the loop: with 100 bytes left, 100 / 40 allows 2 entries and a count
    // of 3 is refused. Dividing also avoids the overflow that count * 40 could cause.
    if (count <= 0 || left < 0 || count > left / regionEntryBytes)
        return false;

    // Grown with the entries that arrive: a stream of unknown length bounds neither the block
    // nor the count.
    for (std::int32_t i = 0; i < count; ++i)
    {
        ARARegionLayoutEntry entry;

        if (! readString (entry.modificationID) || ! readDouble (entry.startInModificationTime)
            || ! readDouble (entry.durationInModificationTime) || ! readDouble (entry.startInPlaybackTime)
            || ! readDouble (entry.durationInPlaybackTime) || ! readInt (entry.transformationFlags))
            return false;

        // Tested before isValid, so an entry with flags marks newerRecord even if its times would
        // be refused as well.
        if (entry.transformationFlags != 0)
        {
            newerRecord = true;
            return false;
        }

        if (! entry.isValid())
            return false;

        try
        {
            layout.entries.push_back (std::move (entry));
        }
        catch (const std::bad_alloc&)
        {
            return fail();
        }
    }

    layout.sortCanonically();

    if (! readParameterStates (read.states) || ! readAnalysisState (read.analysis))
        return false;

    if (read.states.stage == ARA_TARGET_STAGE_NONE && read.analysis.isEmpty())
        return false;

    record = std::move (read);
    return true;
}
