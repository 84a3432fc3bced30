/*
 * Creates the plug-in's own objects for the framework's model, writes the model to a document
 * archive and fences host edits off from rendering. A store first gathers what can be archived,
 * then writes header, sources, modifications and an optional track section, in the order the
 * restore reads them. An edit cycle runs from willBeginEditing to didEndEditing on one thread,
 * which holds documentLock exclusively in between, while readDocument hands out shares to other
 * threads. Once the lock is released, the end of the cycle updates modifications and tracks, then
 * matches the track records that a restore left pending.
 */
#include "ara/LoudnessARADocumentController.h"

#include "ara/ARAArchiveWriter.h"
#include "ara/LoudnessARAArchiveFormat.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARAEditorRenderer.h"
#include "ara/LoudnessARAEditorView.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARAPlaybackRenderer.h"
#include "ara/LoudnessARARegionSequence.h"

#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace
{
// The archive stores its counts as signed 32-bit integers, so 2147483647 entries is the most a
// list may hold before the casts in storeArchive would change its value.
constexpr std::size_t largestCount = static_cast<std::size_t> (std::numeric_limits<std::int32_t>::max());
} // namespace

LoudnessARADocumentController::LoudnessARADocumentController (const ARA::PlugIn::PlugInEntry* entry,
                                                              const ARA::ARADocumentControllerHostInstance* instance)
    : juce::ARADocumentControllerSpecialisation (entry, instance)
{
}

LoudnessARADocumentController::~LoudnessARADocumentController() = default;

LoudnessARADocumentController* LoudnessARADocumentController::of (ARA::PlugIn::DocumentController* controller) noexcept
{
    if (controller == nullptr)
        return nullptr;

    // The framework's lookup casts without a check, so the controller must be one that was created
    // for this specialisation.
    return getSpecialisedDocumentController<LoudnessARADocumentController> (controller);
}

LoudnessARADocument* LoudnessARADocumentController::getLoudnessDocument()
{
    return getDocument<LoudnessARADocument>();
}

juce::ARAPlaybackRenderer* LoudnessARADocumentController::doCreatePlaybackRenderer()
{
    return new LoudnessARAPlaybackRenderer (getDocumentController());
}

juce::ARAEditorRenderer* LoudnessARADocumentController::doCreateEditorRenderer()
{
    return new LoudnessARAEditorRenderer (getDocumentController());
}

juce::ARAEditorView* LoudnessARADocumentController::doCreateEditorView()
{
    return new LoudnessARAEditorView (getDocumentController());
}

bool LoudnessARADocumentController::doRestoreObjectsFromStream (juce::ARAInputStream& input,
                                                                const juce::ARARestoreObjectsFilter* filter)
{
    // As with the store, nothing may leave this hook.
    try
    {
        // Sources and modifications take their records during this call. Track records are only
        // queued, and reach their tracks in didEndEditing.
        return restoreArchive (input, filter);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool LoudnessARADocumentController::doStoreObjectsToStream (juce::ARAOutputStream& output,
                                                            const juce::ARAStoreObjectsFilter* filter)
{
    // Nothing may leave this hook: the framework hands its result straight to the host's C
    // interface.
    try
    {
        return storeArchive (output, filter);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool LoudnessARADocumentController::storeArchive (juce::ARAOutputStream& output, const juce::ARAStoreObjectsFilter* filter)
{
    ARAArchiveWriter writer (output);
    auto* document = getLoudnessDocument();

    // The framework always names what to store; without a filter everything is.
    std::optional<ARA::PlugIn::StoreObjectsFilter> everything;
    // The fallback filter lives in the optional declared outside this block, because the pointer
    // to it is used until the function returns.
    if (filter == nullptr && document != nullptr)
        filter = &everything.emplace (static_cast<const ARA::PlugIn::Document*> (document));

    // Checked before the first byte is written. The lists built below can only be shorter than the
    // filter's, so their sizes fit the header's counts as well.
    if (filter != nullptr
        && (filter->getAudioSourcesToStore().size() > largestCount
            || filter->getAudioModificationsToStore().size() > largestCount))
        return false;

    // After the fallback above, a null filter means there is no document either. The result is a
    // bare header with two zero counts, which the restore accepts as an archive without records.
    if (document == nullptr || filter == nullptr)
        return writer.writeHeader (0, 0);

    std::vector<LoudnessARAAudioSource*> sources;
    for (const auto* entry : filter->getAudioSourcesToStore())
    {
        // The lookup turns the framework's object into the plug-in's own and gives null for one
        // the document doesn't know. An entry without a persistent ID is left out too, since the
        // restore finds its target by that ID alone.
        auto* source = document->findAudioSource (static_cast<const juce::ARAAudioSource*> (entry));
        if (source != nullptr && ! source->getPersistentID().empty())
            sources.push_back (source);
    }

    std::vector<LoudnessARAAudioModification*> modifications;
    for (const auto* entry : filter->getAudioModificationsToStore())
    {
        auto* modification = document->findAudioModification (static_cast<const juce::ARAAudioModification*> (entry));
        if (modification != nullptr && ! modification->getPersistentID().empty())
            modifications.push_back (modification);
    }

    // Needs the finished modification list: a track is stored depending on the modifications that
    // go into this same archive. The restore drops a track record if its layout names a
    // modification the host doesn't map.
    std::vector<LoudnessARARegionSequence*> sequences;
    for (auto* sequence : document->getRegionSequenceTargets())
        if (sequence != nullptr && sequence->shouldStoreInArchive (modifications))
            sequences.push_back (sequence);

    // The filter doesn't bound the number of tracks, so they need their own check, still ahead of
    // the header.
    if (sequences.size() > largestCount)
        return false;

    // The counts are those of the filtered lists, not of the filter. The restore reads exactly
    // that many records, so a count that included a skipped object would make it misread what
    // follows.
    if (! writer.writeHeader (static_cast<std::int32_t> (sources.size()), static_cast<std::int32_t> (modifications.size())))
        return false;

    for (auto* source : sources)
        if (! storeAudioSourceRecord (writer, *source))
            return false;

    for (auto* modification : modifications)
        if (! storeAudioModificationRecord (writer, *modification))
            return false;

    // Without tracks the archive ends after the last modification. The restore looks for further
    // sections only while bytes remain.
    if (sequences.empty())
        return writer.ok();

    // The header has no track count, so the section carries its own tag and count. With 3 sources,
    // 2 modifications and 1 track, the archive holds the header (3, 2), five records, the tag, the
    // count 1 and one track record.
    if (! writer.writeUInt32 (LoudnessARAArchiveFormat::regionSequenceMagic)
        || ! writer.writeInt (static_cast<std::int32_t> (sequences.size())))
        return false;

    for (auto* sequence : sequences)
        if (! storeRegionSequenceRecord (writer, *sequence))
            return false;

    return writer.ok();
}

bool LoudnessARADocumentController::storeAudioSourceRecord (ARAArchiveWriter& writer, LoudnessARAAudioSource& source)
{
    // Set by beginSizedBlock and needed by endSizedBlock to close the same block. The chain writes
    // the fields in the order readAudioSourceRecord reads them and stops at the first failure, so
    // a change to one side has to be made on the other.
    std::int64_t start = 0;
    return writer.beginSizedBlock (start) && writer.writeString (source.getPersistentID())
           && writer.writeDouble (source.getSampleRate()) && writer.writeInt64 (source.getSampleCount())
           && writer.writeInt (static_cast<std::int32_t> (source.getChannelCount()))
           && writer.writeParameterStates (source.snapshotParameterStates()) && source.storeAnalysis (writer)
           && writer.endSizedBlock (start);
}

bool LoudnessARADocumentController::storeAudioModificationRecord (ARAArchiveWriter& writer,
                                                                 LoudnessARAAudioModification& modification)
{
    // Fetched once, so range, states and analysis all come from the same call. The range is
    // written as start and length: start 1000 with length 500 is read back as the range 1000 to
    // 1500.
    const auto entry = modification.getArchiveEntry();
    std::int64_t start = 0;
    return writer.beginSizedBlock (start) && writer.writeString (modification.getPersistentID())
           && writer.writeInt64 (entry.sourceStart) && writer.writeInt64 (entry.sourceLength)
           && writer.writeParameterStates (entry.states) && writer.writeAnalysisState (entry.analysis)
           && writer.endSizedBlock (start);
}

bool LoudnessARADocumentController::storeRegionSequenceRecord (ARAArchiveWriter& writer,
                                                              const LoudnessARARegionSequence& sequence)
{
    // A track that can't describe its state writes nothing here, yet the false result fails the
    // whole store. No block is opened at this level, although the restore expects a sized one, so
    // writeRegionSequenceRecord has to frame the record itself.
    ARARegionSequenceRecord record;
    return sequence.makeArchiveRecord (record) && writer.writeRegionSequenceRecord (record);
}

juce::ARADocument* LoudnessARADocumentController::doCreateDocument()
{
    return new LoudnessARADocument (getDocumentController());
}

juce::ARARegionSequence* LoudnessARADocumentController::doCreateRegionSequence (juce::ARADocument* document,
                                                                                ARA::ARARegionSequenceHostRef hostRef)
{
    // The cast holds because doCreateDocument makes every document of this controller a
    // LoudnessARADocument.
    return new LoudnessARARegionSequence (static_cast<LoudnessARADocument*> (document), hostRef);
}

juce::ARAAudioSource* LoudnessARADocumentController::doCreateAudioSource (juce::ARADocument* document,
                                                                          ARA::ARAAudioSourceHostRef hostRef)
{
    return new LoudnessARAAudioSource (static_cast<LoudnessARADocument*> (document), hostRef);
}

juce::ARAAudioModification* LoudnessARADocumentController::doCreateAudioModification (
    juce::ARAAudioSource* audioSource, ARA::ARAAudioModificationHostRef hostRef,
    const juce::ARAAudioModification* modificationToClone)
{
    // The last argument is null unless the host is cloning an existing modification, so the
    // constructor has to cope with both.
    return new LoudnessARAAudioModification (audioSource, hostRef, modificationToClone);
}

juce::ARAPlaybackRegion* LoudnessARADocumentController::doCreatePlaybackRegion (juce::ARAAudioModification* modification,
                                                                                ARA::ARAPlaybackRegionHostRef hostRef)
{
    return new LoudnessARAPlaybackRegion (modification, hostRef);
}

void LoudnessARADocumentController::willBeginEditing (juce::ARADocument*)
{
    // Waits for a render that reads; from here until the cycle ends a real-time render finds the
    // lock taken and stays silent.
    documentLock.lock();
    // Set only once the lock is held, so the ID names the thread that really owns it.
    editingThread.store (std::this_thread::get_id());
}

void LoudnessARADocumentController::didEndEditing (juce::ARADocument*)
{
    // Cleared while the lock is still held. After the unlock another edit cycle could begin, and a
    // late clear would wipe out its thread ID.
    editingThread.store (std::thread::id());
    documentLock.unlock();

    // Runs with the lock released and the thread ID cleared, so a readDocument call made from
    // these steps takes a real share instead of returning an unowned lock.
    if (auto* document = getLoudnessDocument())
        runPostEditSteps (*document);

    // Comes last, so the layout check above still compares each track with the layout it held
    // before a restored record replaces it.
    applyPendingRegionSequenceRecords();
}

std::shared_lock<std::shared_mutex> LoudnessARADocumentController::readDocument (bool wait)
{
    // std::shared_mutex is not re-entrant: asking for a share on the thread that holds it for
    // writing is undefined and may deadlock. An unowned result therefore has two meanings, and a
    // caller tells them apart with isEditingOnThisThread.
    if (isEditingOnThisThread())
        return {};
    if (wait)
        return std::shared_lock<std::shared_mutex> (documentLock);
    // Returns at once, whether or not the share was obtained; the caller must check owns_lock
    // before it touches the model.
    return std::shared_lock<std::shared_mutex> (documentLock, std::try_to_lock);
}

void LoudnessARADocumentController::runPostEditSteps (LoudnessARADocument& document)
{
    for (auto* modification : document.getAudioModificationTargets())
        if (modification != nullptr)
            modification->updateSourceRangeAfterEdit();

    // A separate second pass, so every modification has its updated source range before the first
    // track is checked.
    for (auto* sequence : document.getRegionSequenceTargets())
        if (sequence != nullptr)
            sequence->checkLayoutAfterEdit();
}
