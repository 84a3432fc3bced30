// The restore of the document archive: the whole archive is parsed before anything is applied;
// then the sources and modifications the host's filter names take their records, and the track
// records wait in the pending list until the edit cycle ends, when they are matched to tracks
// by layout.
//
// Every defect of a non-empty archive answers false, applying nothing: a host told that a
// damaged archive loaded would drop the lost states with its next save. The parse checks the
// values too (a parameter outside its range is clamped, as in every stored state), so the apply
// finds nothing left to refuse once the first source has taken its record. Only a record that a
// newer writer made is skipped alone.
//
// A record that reads well but no longer fits the object the filter names (a modification range
// beyond its source's samples, a source whose rate, length or channel count changed) is no
// defect of the archive: like a record of an object the host no longer has, it is ignored and
// the restore answers true. False would make the host report a damaged document to the user for
// audio the user edited; true tells it the archive was read, and the record it could not take is
// replaced with the next store, as it would be had the host dropped the object.

#include "ara/LoudnessARADocumentController.h"

#include "ara/ARAArchiveReader.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace
{
// The smallest records the counts of the header and of a track chunk must leave room for.
constexpr std::int64_t smallestSourceRecord = 48;
constexpr std::int64_t smallestModificationRecord = 44;
constexpr std::int64_t smallestRegionSequenceRecord = 76;

// One sized record: true with collect set when it was read, true with collect clear when it
// came from a newer writer and was skipped, false when the archive is damaged.
template <typename Read>
bool readSizedRecord (ARAArchiveReader& reader, bool& collect, Read&& read)
{
    std::int64_t end = 0;
    if (! reader.beginSizedBlock (end))
        return false;

    collect = read();
    const bool newer = reader.newerRecord;
    reader.newerRecord = false;

    if (! collect && ! newer)
        return false;
    return reader.endSizedBlock (end);
}

// The filter's source for an archived ID, as the plug-in's object; null when it names none.
LoudnessARAAudioSource* restoredSource (LoudnessARADocument* document, const juce::ARARestoreObjectsFilter* filter,
                                        const std::string& id)
{
    if (document == nullptr || filter == nullptr)
        return nullptr;
    auto* named = filter->getAudioSourceToRestoreStateWithID<juce::ARAAudioSource> (id.c_str());
    return named != nullptr ? document->findAudioSource (named) : nullptr;
}

LoudnessARAAudioModification* restoredModification (LoudnessARADocument* document,
                                                    const juce::ARARestoreObjectsFilter* filter, const std::string& id)
{
    if (document == nullptr || filter == nullptr)
        return nullptr;
    auto* named = filter->getAudioModificationToRestoreStateWithID<juce::ARAAudioModification> (id.c_str());
    return named != nullptr ? document->findAudioModification (named) : nullptr;
}
} // namespace

bool LoudnessARADocumentController::readAudioSourceRecord (ARAArchiveReader& reader, ARAAudioSourceRecord& record)
{
    ARAAudioSourceRecord read;
    if (! reader.readString (read.persistentID) || ! reader.readDouble (read.sampleRate)
        || ! reader.readInt64 (read.sampleCount) || ! reader.readInt (read.channelCount))
        return false;

    if (! std::isfinite (read.sampleRate) || ! (read.sampleRate > 0.0) || read.sampleCount < 0 || read.channelCount <= 0)
        return false;

    if (! reader.readParameterStates (read.states) || ! reader.readAnalysisState (read.analysis))
        return false;

    record = std::move (read);
    return true;
}

bool LoudnessARADocumentController::readAudioModificationRecord (ARAArchiveReader& reader,
                                                                ARAAudioModificationRecord& record)
{
    ARAAudioModificationRecord read;
    std::int64_t length = 0;
    if (! reader.readString (read.persistentID) || ! reader.readInt64 (read.rangeStart) || ! reader.readInt64 (length))
        return false;

    if (read.rangeStart < 0 || length < 0 || length > std::numeric_limits<std::int64_t>::max() - read.rangeStart)
        return false;
    read.rangeEnd = read.rangeStart + length;

    if (! reader.readParameterStates (read.states) || ! reader.readAnalysisState (read.analysis))
        return false;

    record = std::move (read);
    return true;
}

bool LoudnessARADocumentController::restoreArchive (juce::ARAInputStream& input, const juce::ARARestoreObjectsFilter* filter)
{
    ARAArchiveReader reader (input);
    const auto total = static_cast<std::int64_t> (input.getTotalLength());
    if (total == 0)
        return true;

    std::uint32_t magic = 0;
    std::int32_t version = 0;
    if (! reader.readMagic (magic) || magic != LoudnessARAArchiveFormat::magic || ! reader.readVersion (version)
        || version != LoudnessARAArchiveFormat::version)
        return false;

    std::int32_t sourceCount = 0, modificationCount = 0;
    if (! reader.readInt (sourceCount) || ! reader.readInt (modificationCount) || sourceCount < 0 || modificationCount < 0)
        return false;

    if (total >= 0)
    {
        const auto afterHeader = total - LoudnessARAArchiveFormat::headerBytes;
        if (afterHeader < 0 || sourceCount > afterHeader / smallestSourceRecord
            || modificationCount > (afterHeader - smallestSourceRecord * sourceCount) / smallestModificationRecord)
            return false;
    }

    std::vector<ARAAudioSourceRecord> sources;
    for (std::int32_t i = 0; i < sourceCount; ++i)
    {
        ARAAudioSourceRecord record;
        bool collect = false;
        if (! readSizedRecord (reader, collect, [&] { return readAudioSourceRecord (reader, record); }))
            return false;
        if (collect)
            sources.push_back (std::move (record));
    }

    std::vector<ARAAudioModificationRecord> modifications;
    for (std::int32_t i = 0; i < modificationCount; ++i)
    {
        ARAAudioModificationRecord record;
        bool collect = false;
        if (! readSizedRecord (reader, collect, [&] { return readAudioModificationRecord (reader, record); }))
            return false;
        if (collect)
            modifications.push_back (std::move (record));
    }

    auto* document = getLoudnessDocument();
    std::vector<ARARegionSequenceRecord> sequences;
    bool sequencesRead = false;

    while (total >= 0 && reader.getPosition() < total)
    {
        std::uint32_t tag = 0;
        if (! reader.readUInt32 (tag))
            return false;

        if (tag != LoudnessARAArchiveFormat::regionSequenceMagic || sequencesRead)
        {
            std::int64_t end = 0;
            if (! reader.beginSizedBlock (end) || ! reader.endSizedBlock (end))
                return false;
            continue;
        }

        sequencesRead = true;
        std::int32_t count = 0;
        if (! reader.readInt (count))
            return false;
        const auto left = reader.bytesLeft();
        if (left < 0 || count < 0 || count > left / smallestRegionSequenceRecord)
            return false;

        for (std::int32_t i = 0; i < count; ++i)
        {
            ARARegionSequenceRecord record;
            bool collect = false;
            if (! readSizedRecord (reader, collect, [&] { return reader.readRegionSequenceRecord (record); }))
                return false;

            // A track whose clips play modifications the host does not map cannot be matched.
            const bool known = std::all_of (record.layout.entries.begin(), record.layout.entries.end(),
                                            [&] (const ARARegionLayoutEntry& entry)
                                            { return restoredModification (document, filter, entry.modificationID) != nullptr; });
            if (collect && known)
                sequences.push_back (std::move (record));
        }
    }

    if (! reader.ok())
        return false;

    applyRestoredAudioSources (sources, filter);

    for (auto& record : modifications)
    {
        auto* modification = restoredModification (document, filter, record.persistentID);
        if (modification == nullptr)
            continue;

        const auto* source = modification->getAudioSource();
        const auto available = source != nullptr ? static_cast<std::int64_t> (source->getSampleCount()) : 0;
        // Read well, but for audio that has changed since: ignored, not a defect.
        if (record.rangeStart < 0 || available < record.rangeEnd)
            continue;

        modification->applyRestoredRecord (record.states, record.rangeStart, record.rangeEnd, std::move (record.analysis));
    }

    // A second restore of the same track in this edit cycle replaces the first.
    auto& pending = pendingRegionSequenceRecords;
    pending.erase (std::remove_if (pending.begin(), pending.end(),
                                   [&] (const ARARegionSequenceRecord& older)
                                   {
                                       return std::any_of (sequences.begin(), sequences.end(),
                                                           [&] (const ARARegionSequenceRecord& newer)
                                                           { return older.layout.matches (newer.layout); });
                                   }),
                   pending.end());
    for (auto& record : sequences)
        pending.push_back (std::move (record));

    return true;
}

void LoudnessARADocumentController::applyRestoredAudioSources (const std::vector<ARAAudioSourceRecord>& records,
                                                               const juce::ARARestoreObjectsFilter* filter)
{
    auto* document = getLoudnessDocument();

    // The filter may map an archived ID onto another source (an import from another project);
    // its answer holds as long as the audio is still the one the record describes.
    for (const auto& record : records)
    {
        auto* source = restoredSource (document, filter, record.persistentID);
        if (source == nullptr)
            continue;
        const bool sameAudio = source->getSampleRate() == record.sampleRate
                               && static_cast<std::int64_t> (source->getSampleCount()) == record.sampleCount
                               && source->getChannelCount() == record.channelCount;
        // As for a modification whose range no longer fits: ignored, not a defect.
        if (! sameAudio)
            continue;

        source->restoreArchivedState (record.states, record.analysis);
    }
}

void LoudnessARADocumentController::applyPendingRegionSequenceRecords()
{
    auto* document = getLoudnessDocument();
    if (document == nullptr || pendingRegionSequenceRecords.empty())
        return;

    auto records = std::move (pendingRegionSequenceRecords);
    pendingRegionSequenceRecords.clear();

    std::vector<LoudnessARARegionSequence*> sequences;
    for (auto* sequence : document->getRegionSequenceTargets())
        if (sequence != nullptr)
            sequences.push_back (sequence);

    const auto recordCount = records.size();
    const auto sequenceCount = sequences.size();
    std::vector<int> scores (recordCount * sequenceCount);
    for (std::size_t j = 0; j < sequenceCount; ++j)
    {
        const auto live = sequences[j]->buildLayout();
        for (std::size_t i = 0; i < recordCount; ++i)
            scores[i * sequenceCount + j] = ARARegionSequenceLayout::score (live, records[i].layout);
    }
    const auto score = [&] (std::size_t i, std::size_t j) { return scores[i * sequenceCount + j]; };

    std::vector<bool> recordTaken (recordCount, false), sequenceTaken (sequenceCount, false);

    // The unique best free candidate among free ones, or none.
    const auto best = [] (std::size_t count, const std::vector<bool>& taken, auto&& scoreOf) -> std::optional<std::size_t>
    {
        std::optional<std::size_t> found;
        int highest = -1;
        bool shared = false;
        for (std::size_t k = 0; k < count; ++k)
        {
            if (taken[k] || scoreOf (k) < 0)
                continue;
            if (scoreOf (k) > highest)
            {
                highest = scoreOf (k);
                found = k;
                shared = false;
            }
            else if (scoreOf (k) == highest)
            {
                shared = true;
            }
        }
        return shared ? std::nullopt : found;
    };

    for (bool applied = true; applied;)
    {
        applied = false;
        for (std::size_t i = 0; i < recordCount; ++i)
        {
            if (recordTaken[i])
                continue;

            const auto j = best (sequenceCount, sequenceTaken, [&] (std::size_t k) { return score (i, k); });
            if (! j.has_value())
                continue;

            const auto back = best (recordCount, recordTaken, [&] (std::size_t k) { return score (k, *j); });
            if (! back.has_value() || *back != i)
                continue;

            auto& record = records[i];
            sequences[*j]->restoreArchivedState (record.layout, record.states, record.analysis);
            recordTaken[i] = true;
            sequenceTaken[*j] = true;
            applied = true;
        }
    }
}
