/*
 * Keeps a track's result tied to the arrangement of clips it was made from. Host callbacks
 * maintain a list of clip placements, and from it the code builds a layout that is compared with
 * the one in the stored record. The record comes from a capture of the live track or from an
 * archive, and a background job loads it back once a processor is bound and the sources can be
 * read. The placements and the recorded name and order are guarded by placementsLock, the record
 * by recordMutex, and two atomic flags let readers ask about a stored result and its readiness
 * without either lock.
 */
#include "ara/LoudnessARARegionSequence.h"

#include "ara/ARARegionSequenceReader.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARAPlaybackRegion.h"

#include "util/PluginStrings.h"

#include <algorithm>
#include <cmath>
#include <limits>

LoudnessARARegionSequence::LoudnessARARegionSequence (LoudnessARADocument* owner, ARA::ARARegionSequenceHostRef hostRef)
    : juce::ARARegionSequence (owner, hostRef), document (owner)
{
    document->addRegionSequence (this);
    // The track listens to itself: the host callbacks further down, which keep the placements and
    // the recorded name, arrive through this registration.
    addListener (this);
}

LoudnessARARegionSequence::~LoudnessARARegionSequence()
{
    // Out of the lists first, where the processors bound to it let go of it as they hear of the
    // change: no reader finds it any more, and only those that have it are waited for.
    document->removeRegionSequence (this);
    document->waitForTargetReaders (getLoudness());
    prepareForDestruction();
    joinEditorTaskThread();

    // A load job works on this object's record and flags, so loading is cancelled while they still
    // exist.
    cancelLoading();
    removeListener (this);
}

// The caller holds recordMutex. A stage or an analysis alone is enough; a record with valid
// parameters but neither of these counts as empty.
bool LoudnessARARegionSequence::holdsStoredStateLocked() const noexcept
{
    return storedRecord.states.stage != ARA_TARGET_STAGE_NONE || storedRecord.analysis.getSize() > 0;
}

bool LoudnessARARegionSequence::hasPersistentResult() const
{
    // Reads an atomic copy of holdsStoredStateLocked, so callers need no mutex. Code that changes
    // the record's stage or analysis must refresh the flag, as setStoredRecord and runLoadJob do.
    return persistentResult.load();
}

// Replaces the whole record; an empty one clears the persistent result. The flag is set under the
// same lock, so two writers can't leave it describing the other's record.
void LoudnessARARegionSequence::setStoredRecord (ARARegionSequenceRecord record)
{
    const std::lock_guard<std::mutex> lock (recordMutex);
    storedRecord = std::move (record);
    persistentResult.store (holdsStoredStateLocked());
}

ARARegionSequenceRecord LoudnessARARegionSequence::getStoredRecord() const
{
    const std::lock_guard<std::mutex> lock (recordMutex);
    return storedRecord;
}

ARARegionSequenceLayout LoudnessARARegionSequence::buildLayout() const
{
    return buildLayout (getClipPlacements());
}

// All or nothing: one clip without a persistent ID, or with an invalid entry, empties the whole
// layout, since a partial one would describe a different arrangement.
ARARegionSequenceLayout LoudnessARARegionSequence::buildLayout (const std::vector<ARAClipPlacement>& clips) const
{
    ARARegionSequenceLayout layout;

    for (const auto& placement : clips)
    {
        auto* modification = placement.clip->getLoudnessAudioModification();
        auto id = modification != nullptr ? modification->getRecordedPersistentID() : std::string();
        if (id.empty())
            return {};

        ARARegionLayoutEntry entry;
        entry.modificationID = std::move (id);
        entry.startInModificationTime = placement.startInModificationTime;
        entry.durationInModificationTime = placement.durationInModificationTime;
        entry.startInPlaybackTime = placement.startInPlaybackTime;
        entry.durationInPlaybackTime = placement.durationInPlaybackTime;
        entry.transformationFlags = placement.transformationFlags;
        if (! entry.isValid())
            return {};

        layout.entries.push_back (std::move (entry));
    }

    if (layout.entries.empty())
        return {};

    {
        // getClipPlacements took and released this lock before; it is not recursive, so the two
        // uses must not be nested.
        const std::shared_lock<std::shared_mutex> lock (placementsLock);
        layout.name = recordedName;
        layout.orderIndex = recordedOrderIndex;
    }
    // Placements stand in the order the clips were added. Sorting keeps that order out of the
    // entry by entry comparison in checkLayoutAfterEdit.
    layout.sortCanonically();
    return layout;
}

// Callers treat a negative score as no match.
int LoudnessARARegionSequence::scoreLayoutMatch (const ARARegionSequenceLayout& layout) const
{
    return ARARegionSequenceLayout::score (buildLayout(), layout);
}

// The record is stored only if it still fits the live layout and the modification of every clip is
// chosen too. With clips of modifications A and B and only A chosen, the answer is false.
bool LoudnessARARegionSequence::shouldStoreInArchive (const std::vector<LoudnessARAAudioModification*>& chosen) const
{
    ARARegionSequenceLayout stored;
    {
        // The layout is copied out so that recordMutex is not held while the live layout is built
        // under placementsLock.
        const std::lock_guard<std::mutex> lock (recordMutex);
        if (holdsStoredStateLocked() && storedRecord.states.current.isValid())
            stored = storedRecord.layout;
    }

    if (! stored.isValid() || scoreLayoutMatch (stored) < 0)
        return false;

    for (const auto& placement : getClipPlacements())
    {
        auto* modification = placement.clip->getLoudnessAudioModification();
        if (modification == nullptr || std::find (chosen.begin(), chosen.end(), modification) == chosen.end())
            return false;
    }

    return true;
}

// Returns false when there is no usable record or its entries differ from the live ones; record
// then already carries the live layout, so callers must go by the return value.
bool LoudnessARARegionSequence::makeArchiveRecord (ARARegionSequenceRecord& record) const
{
    record = {};
    record.layout = buildLayout();

    ARATargetParameterStates fresh;
    if (const_cast<LoudnessARARegionSequence*> (this)->getLoudness().getOptimizationState() > 4
        || getARATargetStage() != ARA_TARGET_STAGE_NONE)
        fresh = snapshotParameterStates();

    const std::lock_guard<std::mutex> lock (recordMutex);
    if (! holdsStoredStateLocked() || ! storedRecord.states.current.isValid()
        || ! storedRecord.layout.hasEntriesOf (record.layout))
        return false;

    // Live parameters replace the stored ones only at the same stage. After a change of stage the
    // stored states go out instead, so that they still belong to the stored analysis beside them.
    record.states = fresh.stage == storedRecord.states.stage && fresh.current.isValid() ? fresh : storedRecord.states;
    record.analysis = storedRecord.analysis;
    return true;
}

void LoudnessARARegionSequence::captureState()
{
    ARARegionSequenceRecord record;
    record.layout = buildLayout();
    record.states = snapshotParameterStates();

    auto& file = getAudioFile();
    // Without an optimized result and a loaded file, or if createState fails, the record carries
    // parameters alone. It then counts as a persistent result only if their stage is not
    // ARA_TARGET_STAGE_NONE.
    if (getLoudness().isOptimized() && file.getState() >= AUDIO_FILE_STATE_LOADED)
    {
        juce::MemoryBlock analysis;
        if (getLoudness().withARAAnalysisPersistenceFeature().createState (analysis, file.sampleRate, file.lengthInSamples,
                                                                         file.numChannels))
            record.analysis = std::move (analysis);
    }

    // A track stays ready only while its result is in place: a capture turns a live track into
    // one with a persistent result, and the result the capture was taken from is the one it plays.
    // Without its loaded file the track loads the record it now holds.
    const bool inPlace = file.getState() >= AUDIO_FILE_STATE_LOADED && ! isLoadInProgress();
    setStoredRecord (std::move (record));
    if (inPlace)
        m_ready.store (true);
    else
        restartLoading();
}

// The old result is unloaded before the new record goes in, and the record must be in place before
// the restart, which does nothing without a persistent result. With no processor bound or a source
// unreadable, the record simply waits for a later restart.
void LoudnessARARegionSequence::restoreArchivedState (const ARARegionSequenceLayout& layout,
                                                      const ARATargetParameterStates& states, juce::MemoryBlock analysis)
{
    joinEditorTaskThread();
    unloadTarget();
    setStoredRecord ({ layout, states, std::move (analysis) });
    applyParameterStates (states);
    restartLoading();
}

// Only the entries are compared, so renaming or reordering the track leaves its result alone.
void LoudnessARARegionSequence::checkLayoutAfterEdit()
{
    auto live = buildLayout();
    {
        const std::lock_guard<std::mutex> lock (recordMutex);
        if (! holdsStoredStateLocked())
            return;

        const auto& stored = storedRecord.layout.entries;
        const bool equal = stored.size() == live.entries.size()
                           && std::equal (stored.begin(), stored.end(), live.entries.begin(),
                                          [] (const auto& a, const auto& b) { return a.matches (b); });
        if (equal)
            return;

        // The new layout becomes the reference for the next edit, so one change is reported once.
        // The stage and analysis stay as they are, and persistentResult needs no update.
        storedRecord.layout = std::move (live);
    }

    // Called after recordMutex is released: the mutex is not recursive, and whatever reads the
    // record locks it again.
    inputChanged();
}

// A track without a stored result has nothing to load and counts as ready; with one, it is ready
// only once m_ready is set.
bool LoudnessARARegionSequence::isReady() const
{
    return hasPersistentResult() ? m_ready.load() : true;
}

bool LoudnessARARegionSequence::isARATargetStarted() const
{
    return LoudnessARATarget::isARATargetStarted() || hasPersistentResult();
}

// Succeeds only if the clips play from a single source; range then spans from the earliest to the
// latest sample, gaps included. At 48000 Hz, clips over seconds 1 to 2 and 5 to 6 give 48000 to
// 288000. On failure source is null and range empty.
bool LoudnessARARegionSequence::getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const
{
    source = nullptr;
    range = {};

    for (const auto& placement : getClipPlacements())
    {
        auto* modification = placement.clip->getLoudnessAudioModification();
        auto* clipSource = modification != nullptr ? modification->getLoudnessAudioSource() : nullptr;
        if (clipSource == nullptr)
        {
            source = nullptr;
            range = {};
            return false;
        }

        const double rate = clipSource->getSampleRate();
        const double start = placement.startInModificationTime;
        const double end = start + placement.durationInModificationTime;
        // Both ends are rounded to the nearest sample in the same way, so clips that meet in time
        // also meet in samples.
        const SourceRange clipRange { static_cast<juce::int64> (std::floor (start * rate + 0.5)),
                                      static_cast<juce::int64> (std::floor (end * rate + 0.5)) };
        // A clip that rounds to no samples is skipped before the sources are compared, so it can't
        // make the track count as mixed.
        if (clipRange.isEmpty())
            continue;

        if (source != nullptr && source != clipSource)
        {
            source = nullptr;
            range = {};
            return false;
        }

        range = source == nullptr ? clipRange : range.getUnionWith (clipRange);
        source = clipSource;
    }

    return ! range.isEmpty();
}

// The list holds three entries per clip. It can contain null, for a clip without modification or
// source, and duplicates, when clips share one.
std::vector<LoudnessARATarget*> LoudnessARARegionSequence::getDependencies() const
{
    std::vector<LoudnessARATarget*> dependencies;

    for (const auto& placement : getClipPlacements())
    {
        auto* modification = placement.clip->getLoudnessAudioModification();
        dependencies.push_back (modification != nullptr ? modification->getLoudnessAudioSource() : nullptr);
        dependencies.push_back (modification);
        // The track hears a frozen clip's own render as well, which the clip's loads replace.
        dependencies.push_back (placement.clip);
    }

    return dependencies;
}

LoudnessARATarget::ClipTargets LoudnessARARegionSequence::getClipTargets() const
{
    auto clips = getClipPlacements();
    // The sort is stable, so clips that start together keep the order in which they were added.
    std::stable_sort (clips.begin(), clips.end(), [] (const auto& a, const auto& b)
                      { return a.startInPlaybackTime < b.startInPlaybackTime; });

    ClipTargets targets;
    for (const auto& placement : clips)
    {
        auto label = placement.clip->getARATargetName();
        // The count uses the clips' own names, not the extended labels, so each of two clips named
        // "Verse" gets its start time appended, not just the second.
        const auto sharing = std::count_if (clips.begin(), clips.end(),
                                            [&label] (const auto& other) { return other.clip->getARATargetName() == label; });
        if (sharing > 1)
            label += " \xc2\xb7 " + PluginStrings::formatTime (placement.startInPlaybackTime).toStdString();
        targets.emplace_back (placement.clip, std::move (label));
    }

    return targets;
}

void LoudnessARARegionSequence::unloadTarget()
{
    unloadUnderLoadingLock();
}

// ARA has no content notice for a region sequence, so the change is announced on each of the
// track's clips; true passes it on to the host.
void LoudnessARARegionSequence::queueContentNotice()
{
    for (auto* region : getPlaybackRegions())
        region->notifyContentChanged (juce::ARAContentUpdateScopes::everythingIsAffected(), true);
}

void LoudnessARARegionSequence::didUpdateRegionSequenceProperties (juce::ARARegionSequence*)
{
    {
        // The host may give no name, so null is recorded as an empty string. The lock ends with
        // this block, before the document rebuilds its lists, because code reached from there may
        // read the placements.
        const char* name = getName();
        const std::unique_lock<std::shared_mutex> lock (placementsLock);
        recordedName = name != nullptr ? name : "";
        recordedOrderIndex = static_cast<std::int32_t> (getOrderIndex());
    }
    setARATargetName (displayName (getName()));
    document->rebuildTargetsByMode();
}

void LoudnessARARegionSequence::didAddPlaybackRegionToRegionSequence (juce::ARARegionSequence*, juce::ARAPlaybackRegion* clip)
{
    auto* target = dynamic_cast<LoudnessARAPlaybackRegion*> (clip);
    if (target == nullptr)
        return;

    {
        const std::unique_lock<std::shared_mutex> lock (placementsLock);
        // The placement is recorded before the document lists the clip, so whoever finds the clip
        // there can find its placement here.
        placements.push_back (ARAClipPlacement::of (*target));
    }
    document->addPlaybackRegion (target);
}

// Returns a copy, so callers walk the clips without holding the lock. The clip pointers in it are
// not owned and don't keep a clip alive.
std::vector<ARAClipPlacement> LoudnessARARegionSequence::getClipPlacements() const
{
    const std::shared_lock<std::shared_mutex> lock (placementsLock);
    return placements;
}

bool LoudnessARARegionSequence::playsModification (const juce::ARAAudioModification* modification) const
{
    const std::shared_lock<std::shared_mutex> lock (placementsLock);
    return std::any_of (placements.begin(), placements.end(),
                        [modification] (const auto& placement)
                        { return static_cast<const juce::ARAAudioModification*> (placement.clip->getLoudnessAudioModification()) == modification; });
}

// Replaces the entry of a clip already on the track and ignores any other. It doesn't judge the
// effect on the stored result; checkLayoutAfterEdit does that.
void LoudnessARARegionSequence::recordClipPlacement (const ARAClipPlacement& placement)
{
    const std::unique_lock<std::shared_mutex> lock (placementsLock);
    for (auto& entry : placements)
        if (entry.clip == placement.clip)
            entry = placement;
}

void LoudnessARARegionSequence::willRemovePlaybackRegionFromRegionSequence (juce::ARARegionSequence*,
                                                                            juce::ARAPlaybackRegion* clip)
{
    // Every editor task of the document stops before the lists change under it.
    for (int mode = 0; mode < ARA_TARGET_MODE_COUNT; ++mode)
        for (auto* target : document->getTargets (static_cast<ARATargetMode> (mode)))
            if (target != nullptr)
                target->joinEditorTaskThread();

    auto* target = dynamic_cast<LoudnessARAPlaybackRegion*> (clip);
    if (target != nullptr)
    {
        {
            const std::unique_lock<std::shared_mutex> lock (placementsLock);
            placements.erase (std::remove_if (placements.begin(), placements.end(),
                                              [target] (const auto& placement) { return placement.clip == target; }),
                              placements.end());
        }
        document->removePlaybackRegion (target);
    }

    if (clip->getAudioModification() != nullptr)
    {
        if (auto* modification = document->findAudioModification (clip->getAudioModification()))
        {
            // As untyped addresses, a base and a derived pointer to the same clip can differ, so
            // the key comes from the plug-in's own type whenever the cast succeeds.
            const void* key = target != nullptr ? static_cast<const void*> (target) : clip;
            modification->dropRendererStates (key);
            if (auto* source = modification->getLoudnessAudioSource())
                source->dropRendererStates (key);
        }
    }

    // A running load works on its own copy of the placements, which may still name the clip that
    // is leaving.
    cancelLoading();
}

//==================================================================================================
// Loading

namespace
{
LoudnessARAAudioSource* sourceOf (const ARAClipPlacement& placement)
{
    auto* modification = placement.clip->getLoudnessAudioModification();
    return modification != nullptr ? modification->getLoudnessAudioSource() : nullptr;
}

// The track plays as many channels as its widest source.
int channelCountOf (const std::vector<ARAClipPlacement>& clips)
{
    // Starts at one, so a reader gets a channel even if no clip has a source.
    int channels = 1;
    for (const auto& placement : clips)
        if (auto* source = sourceOf (placement))
            channels = std::max (channels, source->getChannelCount());
    return channels;
}
} // namespace

// False for a track without clips, which keeps a load from starting on nothing.
bool LoudnessARARegionSequence::allSourcesReadable() const
{
    const auto clips = getClipPlacements();
    if (clips.empty())
        return false;

    for (const auto& placement : clips)
    {
        auto* source = sourceOf (placement);
        if (source == nullptr || ! source->isSampleAccessEnabled())
            return false;
    }

    return true;
}

// Does nothing unless a processor is bound, the sources are readable and a result is stored, so it
// can be called freely; whatever makes the last of these true has to call it again.
void LoudnessARARegionSequence::restartLoading()
{
    if (auto* processor = getBoundProcessor(); processor != nullptr && allSourcesReadable() && hasPersistentResult())
        startLoading (processor);
}

void LoudnessARARegionSequence::holdCommittedResult()
{
    if (getAudioFile().getState() >= AUDIO_FILE_STATE_LOADED)
        m_ready.store (true);
    else
        restartLoading();
}

void LoudnessARARegionSequence::startLoading (LoudnessARATargetProcessor* processor)
{
    if (processor == nullptr || ! allSourcesReadable() || m_ready.load())
        return;

    if (deferIfTaskRunning (DEFERRED_RESTART_LOADING))
        return;

    auto lock = tryLockLoadingResources();
    // The conditions are checked again under the lock, because another load may have started or
    // finished since the first check.
    if (! lock.owns() || isLoading() || m_ready.load() || ! allSourcesReadable())
        return;

    // The loading lock is already held, so the base version is called directly; this class's own
    // override goes through unloadUnderLoadingLock.
    if (getAudioFile().isOpen())
        LoudnessARATarget::unloadTarget();

    auto record = getStoredRecord();
    auto clips = getClipPlacements();
    const bool stored = record.states.stage != ARA_TARGET_STAGE_NONE || record.analysis.getSize() > 0;
    // The layout is built from the same copy of the clips that the job will read, so a later edit
    // can't slip between this check and the load. A record made for another arrangement is not
    // loaded.
    if (! stored || ! record.states.current.isValid() || ! record.layout.isValid()
        || ARARegionSequenceLayout::score (buildLayout (clips), record.layout) < 0)
        return;

    if (clips.empty())
        return;

    const auto rate = getARATargetSampleRate() > 0.0 ? getARATargetSampleRate() : 48000.0;
    // This reader serves only to measure the track. An empty track is turned away, as is one
    // longer than an int can count: 2147483647 samples, about 12.4 hours at 48000 Hz.
    const ARARegionSequenceReader probe (channelCountOf (clips), clips, rate);
    if (probe.lengthInSamples < 1 || probe.lengthInSamples > std::numeric_limits<int>::max())
        return;

    // The job owns its clips and record and moves them on when it runs, so it can run only once.
    startLoadingThread (lock, processor, getDependencies(),
                        [this, processor, clips = std::move (clips), record = std::move (record)]() mutable
                        { return runLoadJob (processor, std::move (clips), std::move (record)); });
}

bool LoudnessARARegionSequence::runLoadJob (LoudnessARATargetProcessor* processor, std::vector<ARAClipPlacement> clips,
                                            ARARegionSequenceRecord record)
{
    const auto rate = getARATargetSampleRate() > 0.0 ? getARATargetSampleRate() : 48000.0;
    ARARegionSequenceReader reader (channelCountOf (clips), clips, rate);
    auto& state = *createPlaybackState (processor, nullptr);

    auto result = loadPersistentTarget (state, reader, record.analysis, record.states.stage);
    if (! result.success)
    {
        // The stored record stays, so a later restart can try the load again.
        m_ready.store (false);
        return false;
    }

    {
        const std::lock_guard<std::mutex> lock (recordMutex);
        // The load hands back the analysis to keep from now on; layout and states are left alone.
        // Since the analysis helps decide whether a result is held, the flag is refreshed too.
        storedRecord.analysis = std::move (result.analysis);
        persistentResult.store (holdsStoredStateLocked());
    }

    m_analysisStale.store (false);
    // Set after the analysis and the stale flag, so that a thread that sees the track ready also
    // finds both up to date.
    m_ready.store (true);
    prepareLoadedTargetPlaybackStates();
    return true;
}

// One clip without a source empties the whole collection. The rate is the one passed in, else the
// track's own, else that of the first clip's source: with neither of the first two, sources at
// 44100 and then 48000 Hz give 44100.
LoudnessARARegionSequence::CollectedRegions LoudnessARARegionSequence::collectRegions (double sampleRate) const
{
    CollectedRegions collected;
    double rate = sampleRate > 0.0 ? sampleRate : getARATargetSampleRate();

    for (const auto& placement : getClipPlacements())
    {
        auto* source = sourceOf (placement);
        if (source == nullptr)
            return {};

        if (! (rate > 0.0))
            rate = source->getSampleRate();
        collected.channelCount = std::max (collected.channelCount, source->getChannelCount());
        collected.clips.push_back (placement);
    }

    // Written as a negated comparison, so a rate that is not a number is refused along with zero
    // and negative ones.
    if (! (rate > 0.0) || collected.channelCount <= 0)
        return {};

    collected.sampleRate = rate;
    return collected;
}
