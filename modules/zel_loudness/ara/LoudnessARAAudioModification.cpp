/*
 * Holds the settings, source range and analysis that the clips of one audio modification share,
 * and loads the persisted result into an engine of its own. A state adopted from a clip passes
 * through setPersistentState and applyStoredState, then pushToClips hands it to the other clips; a
 * clip that joins later gets it through initialiseJoinedClip. Loads run from restartLoading
 * through startLoading to runLoadJob on a loading thread. stateMutex guards the record and
 * clipSpansMutex the clip list, while renders read values mirrored from the record without taking
 * stateMutex.
 */
#include "ara/LoudnessARAAudioModification.h"

#include "ara/ARACommittedSourceReader.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARAPlaybackRegion.h"

#include <algorithm>
#include <limits>

namespace
{
LoudnessARADocument* documentOf (juce::ARAAudioSource* audioSource)
{
    return audioSource->getDocument<LoudnessARADocument>();
}
} // namespace

LoudnessARAAudioModification::LoudnessARAAudioModification (juce::ARAAudioSource* audioSource,
                                                            ARA::ARAAudioModificationHostRef hostRef,
                                                            const juce::ARAAudioModification* modificationToClone)
    : juce::ARAAudioModification (audioSource, hostRef, modificationToClone),
      document (documentOf (audioSource)),
      sourceTarget (dynamic_cast<LoudnessARAAudioSource*> (audioSource))
{
    // A clone starts from what the cloned modification stored; one the document does not know
    // leaves it empty.
    if (modificationToClone != nullptr)
    {
        if (auto* cloned = document->findAudioModification (modificationToClone))
        {
            // The settings its clips play now, which may have moved on from what it stored.
            auto record = cloned->getPersistentState();
            const auto shared = cloned->sharedClipStates (nullptr);
            // Only the two trees and the stage are replaced, all three from the same choice; the
            // source range and the analysis stay as the cloned modification stored them.
            record.currentParameters = shared.current;
            record.committedParameters = shared.committed;
            record.stage = shared.stage;
            setPersistentState (record);
            // The clone's own engine and stage take the copied settings: its first load would
            // otherwise freeze whatever the processor plays and store that in place of them.
            applyStoredState();
        }
    }

    document->addAudioModification (this);

    addListener (this);
}

LoudnessARAAudioModification::~LoudnessARAAudioModification()
{
    // No processor binds a modification: out of the list, no reader finds it any more.
    document->removeAudioModification (this);
    // Readers that found this target before the removal may still use its engine. The wait has to
    // follow the removal, or a new reader could arrive after it.
    document->waitForTargetReaders (getLoudness());
    prepareForDestruction();
    joinEditorTaskThread();

    removeListener (this);
    cancelLoading();
}

// Replaces the whole record except for the generation, which counts this modification's own
// results. The counter is also written back into the caller's record: with a generation of 7 here
// and 3 in the record, both hold 7 afterwards, so a record copied from another modification cannot
// turn the count back.
void LoudnessARAAudioModification::setPersistentState (PersistentState& record)
{
    m_analysisStale.store (false);

    const std::lock_guard<std::mutex> lock (stateMutex);
    record.resultGeneration = persistentState.resultGeneration;
    const int generation = persistentState.resultGeneration;
    persistentState = record;
    persistentState.resultGeneration = generation;
    mirrorForRenders();
}

// Copies what renders need out of the record. Both callers hold stateMutex, so the three values
// are taken from one record; any new code that changes the stage, analysis or range has to call
// this under the same lock. A committed stage counts as a result even without an analysis.
void LoudnessARAAudioModification::mirrorForRenders()
{
    persistentResult.store (persistentState.stage == ARA_TARGET_STAGE_COMMITTED || persistentState.analysis.getSize() > 0);
    renderRangeStart.store (persistentState.sourceStart);
    renderRangeEnd.store (persistentState.sourceEnd);
}

LoudnessARAAudioModification::PersistentState LoudnessARAAudioModification::getPersistentState() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return persistentState;
}

bool LoudnessARAAudioModification::hasPersistentResult() const
{
    return persistentResult.load();
}

std::size_t LoudnessARAAudioModification::getPersistentAnalysisStateSize() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return persistentState.analysis.getSize();
}

int LoudnessARAAudioModification::getResultGeneration() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return persistentState.resultGeneration;
}

juce::ValueTree LoudnessARAAudioModification::createPersistentParameterState() const
{
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        // A ValueTree refers to shared data, so handing out the tree itself would let the caller
        // change the stored settings. The deep copy is made under the mutex; the fallback to the
        // source's settings runs after it is released.
        if (persistentState.currentParameters.isValid())
            return persistentState.currentParameters.createCopy();
    }

    if (const auto* source = getLoudnessAudioSource())
        return source->createPersistentParameterState();

    return {};
}

LoudnessARATarget::SourceRange LoudnessARAAudioModification::getPersistentSourceRange() const
{
    const auto* source = getAudioSource();
    const juce::int64 length = source != nullptr ? std::max<juce::int64> (source->getSampleCount(), 0) : 0;

    // Renders ask, without the state mutex.
    const auto a = renderRangeStart.load();
    const auto b = renderRangeEnd.load();

    // Equal bounds mean that no range was stored, which selects the whole source. Otherwise the
    // range is cut to the source: with 1000 samples, a stored [200, 5000) gives [200, 1000), and
    // [1500, 2000) gives the empty range [1500, 1500).
    if (a == b)
        return { 0, length };

    const auto start = std::max<juce::int64> (a, 0);
    return { start, std::max (std::min (b, length), start) };
}

// Builds what the archive stores: the range and analysis from the record, and the states from the
// first match among the newest changed clip, this target's own engine and the record. The engine's
// snapshot is taken before stateMutex is locked, and the clips are asked after it is released.
LoudnessARAAudioModification::ArchiveEntry LoudnessARAAudioModification::getArchiveEntry() const
{
    const auto* source = getLoudnessAudioSource();
    const juce::int64 length = source != nullptr ? std::max<juce::int64> (source->getSampleCount(), 0) : 0;
    auto fresh = snapshotParameterStates();

    ArchiveEntry entry;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        juce::int64 start = 0;
        juce::int64 end = length;
        if (persistentState.sourceStart != persistentState.sourceEnd)
        {
            start = std::max<juce::int64> (persistentState.sourceStart, 0);
            end = std::max (std::min (persistentState.sourceEnd, length), start);
        }

        entry.sourceStart = start;
        entry.sourceLength = end - start;
        entry.states = { persistentState.currentParameters, persistentState.committedParameters, persistentState.stage };
        entry.analysis = persistentState.analysis;
    }

    // The modification's own engine holds only the settings its clip left it at the last refresh
    // (the frozen ones, after a Freeze): a clip changed since keeps its change, and the archive
    // keeps it too, as a clip joining the modification would take it.
    auto changedClip = newestClipParameterStates (nullptr);
    // A snapshot counts only if its stage equals the stored one, as stage and trees belong
    // together. If the record is committed and the newest clip has merely started, that clip is
    // passed over and the engine's snapshot is tried next. A record left without current settings
    // gets the source's parameter tree.
    if (changedClip.stage == entry.states.stage && changedClip.current.isValid())
        entry.states = std::move (changedClip);
    else if (fresh.stage == entry.states.stage && fresh.current.isValid())
        entry.states = std::move (fresh);
    else if (! entry.states.current.isValid() && source != nullptr)
        entry.states.current = source->makeParameterTree();

    return entry;
}

void LoudnessARAAudioModification::loadFailed()
{
    if (isCommitted())
        clearCommittedState();
}

// Finds the source and the part of it that this modification covers. False means either that there
// is no source or that the range is empty, and in the second case source is still set. A stored
// range that is empty stands for the whole source, while one lying wholly beyond the source's end
// yields an empty range.
bool LoudnessARAAudioModification::getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const
{
    source = getLoudnessAudioSource();
    range = {};
    if (source == nullptr)
        return false;

    const juce::int64 length = std::max<juce::int64> (source->getSampleCount(), 0);
    SourceRange stored;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        stored = { persistentState.sourceStart, persistentState.sourceEnd };
    }

    range = stored.isEmpty() ? SourceRange (0, length) : SourceRange (0, length).getIntersectionWith (stored);
    return ! range.isEmpty();
}

std::vector<LoudnessARATarget*> LoudnessARAAudioModification::getDependencies() const
{
    if (auto* source = getLoudnessAudioSource())
        return { source };

    return {};
}

void LoudnessARAAudioModification::unloadTarget()
{
    unloadUnderLoadingLock();
}

void LoudnessARAAudioModification::queueContentNotice()
{
    // Both base classes have a notifyContentChanged; the qualified name selects JUCE's, and the
    // final true has the host notified as well.
    juce::ARAAudioModification::notifyContentChanged (juce::ARAContentUpdateScopes::everythingIsAffected(), true);
}

//==================================================================================================
// The settings its clips share

std::vector<LoudnessARAPlaybackRegion*> LoudnessARAAudioModification::getClips() const
{
    // Copies the pointers so that callers can work on the clips without holding clipSpansMutex.
    // The list comes from the recorded spans, so a clip for which recordClipSpan has not run yet
    // is missing from it. The clips are not owned here.
    const std::lock_guard<std::mutex> lock (clipSpansMutex);
    std::vector<LoudnessARAPlaybackRegion*> clips;
    clips.reserve (clipSpans.size());
    for (const auto& span : clipSpans)
        clips.push_back (span.clip);
    return clips;
}

ARATargetParameterStates LoudnessARAAudioModification::storedStates() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return { persistentState.currentParameters, persistentState.committedParameters, persistentState.stage };
}

// Makes a clip's settings the shared ones. It builds a record from the clip's states, a source
// range and, where the audio matches, the clip's encoded analysis, then stores it, applies it to
// this engine and pushes it to the other clips. With a bound processor, a committed result is
// copied from the clip if possible, and otherwise reloaded from the source.
void LoudnessARAAudioModification::adoptRegionState (LoudnessARAPlaybackRegion& clip)
{
    PersistentState record;
    const auto states = clip.snapshotParameterStates();
    record.currentParameters = states.current;
    record.committedParameters = states.committed;
    record.stage = states.stage;

    auto* source = getLoudnessAudioSource();
    const juce::int64 sourceLength = source != nullptr ? std::max<juce::int64> (source->getSampleCount(), 0) : 0;
    SourceRange range;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        range = { persistentState.sourceStart, persistentState.sourceEnd };
    }
    // A modification without a range of its own takes the one the clip loaded, so that it can take
    // over the clip's result; only a clip without one leaves it the whole source.
    if (range.isEmpty())
        range = clip.getLoadedRange().getIntersectionWith ({ 0, sourceLength });
    if (range.isEmpty())
        range = { 0, sourceLength };
    record.sourceStart = range.getStart();
    record.sourceEnd = range.getEnd();

    // The clip's file format is its load's to write: it is read under a share of the clip's
    // loading lock, only tried, as the message thread never waits for a load. A clip whose load
    // runs holds no analysis yet and gives its states alone.
    if (const auto clipLoad = clip.tryShareLoadingResources(); clipLoad.owns_lock() && source != nullptr)
    {
        const auto& clipFile = clip.getAudioFile();
        // The analysis is only valid for audio of the same shape, so rate, length and channel
        // count must all match. If this modification keeps the range [0, 96000) and the clip holds
        // 48000 samples, the record goes without an analysis.
        if (clipFile.sampleRate == source->getSampleRate()
            && static_cast<juce::int64> (clipFile.lengthInSamples) == range.getLength()
            && clipFile.numChannels == source->getChannelCount() && clip.getLoudness().isOptimized())
        {
            juce::MemoryBlock analysis;
            if (clip.getLoudness().withARAAnalysisPersistenceFeature().createState (analysis, clipFile.sampleRate,
                                                                                  range.getLength(), clipFile.numChannels))
                record.analysis = std::move (analysis);
        }
    }

    // A load still running would write its analysis into the record when it ends, so it is stopped
    // before the new record goes in.
    cancelLoading();
    setPersistentState (record);

    applyStoredState();
    pushToClips (&clip);

    // A record with a separate committed tree is not taken over, since its current and committed
    // settings are held apart; it goes through the normal load below.
    const bool takenOver = getBoundProcessor() != nullptr && record.stage == ARA_TARGET_STAGE_COMMITTED
                           && ! record.committedParameters.isValid() && takeOverClipResult (clip, record);

    if (! takenOver && getBoundProcessor() != nullptr && source != nullptr && source->hasHostSamplesAccess()
        && hasPersistentResult())
        restartLoading();

    LoudnessARATarget::notifyContentChanged();
}

// Fills this target's file from the clip's finished result without reading the source. False means
// that nothing was taken over, because the clip was loading, did not hold exactly this committed
// range or had an analysis that could not be restored; adoptRegionState then tries a normal load.
bool LoudnessARAAudioModification::takeOverClipResult (LoudnessARAPlaybackRegion& clip, const PersistentState& record)
{
    auto* processor = getBoundProcessor();
    auto& clipFile = clip.getAudioFile();
    auto& file = getAudioFile();

    // The clip's samples and committed render, taken as copies (the clip keeps playing its own)
    // before any lock of this target is held: a real-time render of this modification that finds
    // its render lock held meanwhile is silent, so under it the copies only change hands. The
    // check and the copies hold a share of the clip's loading lock, only tried: a clip whose load
    // runs, or would start, refills these very buffers, and holds no result to take. The clip's rendered-samples
    // mutex keeps its render from being replaced meanwhile; renders never take that mutex.
    juce::AudioBuffer<float> samples, render;
    int numChannels = 0;
    double sampleRate = 0.0;
    int lengthInSamples = 0;
    std::optional<juce::AudioChannelSet> channelLayout;
    {
        const auto clipLoad = clip.tryShareLoadingResources();
        if (! clipLoad.owns_lock() || ! clip.holdsCommittedRange (record.sourceStart, record.sourceEnd))
            return false;

        samples.makeCopyOf (clipFile.samples);
        {
            const std::lock_guard<std::mutex> clipRender (clipFile.renderedSamplesMutex);
            render.makeCopyOf (clipFile.renderedSamples);
        }
        numChannels = clipFile.numChannels;
        sampleRate = clipFile.sampleRate;
        lengthInSamples = clipFile.lengthInSamples;
        channelLayout = clipFile.channelLayout;
    }

    auto lock = lockLoadingResources();
    const RenderExclusion release (*this);

    auto& state = *createPlaybackState (processor, nullptr);

    file.numChannels = numChannels;
    file.sampleRate = sampleRate;
    file.lengthInSamples = lengthInSamples;
    file.channelLayout = channelLayout;
    // What the file held goes with the two buffers, once the locks are released.
    std::swap (file.samples, samples);
    file.publishSampleCount();
    file.swapSampleBuffer (render);
    file.setState (AUDIO_FILE_STATE_LOADING);

    // The file already holds the clip's samples at this point, so a refused analysis has to unload
    // it again before returning.
    if (! file.restoreAnalysis (state, record.analysis))
    {
        m_ready.store (false);
        unloadTargetBase();
        return false;
    }

    commitParameters();
    // As after a load of its own: a frozen result needs no input, only its render.
    if (isCommitCurrent() && file.samples.getNumSamples() > 0)
        file.releaseSourceAudio();
    setLoadedRange (record.sourceStart, record.sourceEnd);
    // Set only after the render is committed and the range recorded, since startLoading takes a
    // ready target as finished and returns at once.
    m_ready.store (true);
    prepareLoadedTargetPlaybackStates();
    return true;
}

//==================================================================================================
// Loading

bool LoudnessARAAudioModification::sourceIsReadable() const
{
    const auto* source = getAudioSource();
    return source != nullptr && source->isSampleAccessEnabled();
}

void LoudnessARAAudioModification::restartLoading()
{
    if (auto* processor = getBoundProcessor(); processor != nullptr && sourceIsReadable() && hasPersistentResult())
        startLoading (processor);
}

// Starts a load if a processor is given, the source is readable and the record holds a result. It
// returns silently otherwise, so callers may call it freely. A running editor task postpones it
// under the restart flag.
void LoudnessARAAudioModification::startLoading (LoudnessARATargetProcessor* processor)
{
    if (processor == nullptr || ! sourceIsReadable() || m_ready.load())
        return;

    if (deferIfTaskRunning (DEFERRED_RESTART_LOADING))
        return;

    auto lock = tryLockLoadingResources();
    // The conditions are checked again under the lock, as another load may have started or
    // finished, or the host may have withdrawn sample access, since the first check.
    if (! lock.owns() || isLoading() || m_ready.load() || ! sourceIsReadable())
        return;

    // A file that is open although the target is not ready holds leftovers, which go before the
    // new load fills it.
    if (getAudioFile().isOpen())
        LoudnessARATarget::unloadTarget();

    auto record = getPersistentState();
    const auto range = getPersistentSourceRange();

    // File lengths are kept as int, so a range above 2147483647 samples, about 12.4 hours at 48
    // kHz, is not loaded.
    if (! (record.stage == ARA_TARGET_STAGE_COMMITTED || ! record.analysis.isEmpty()) || ! record.currentParameters.isValid()
        || range.isEmpty() || range.getLength() > std::numeric_limits<int>::max())
        return;

    // The job owns its copy of the record, so later changes to the stored one do not reach it. It
    // holds this and the processor as plain pointers, and both must outlive it.
    startLoadingThread (lock, processor, getDependencies(),
                        [this, processor, record = std::move (record), range]() mutable
                        { return runLoadJob (processor, std::move (record), range); });
}

// Runs the load itself: reads the range, restores or renders the result through
// loadPersistentTarget, and publishes it. Each failure leaves the target not ready and the stored
// record as it was.
bool LoudnessARAAudioModification::runLoadJob (LoudnessARATargetProcessor* processor, PersistentState record,
                                               SourceRange range)
{
    auto* source = getLoudnessAudioSource();
    if (source == nullptr)
    {
        m_ready.store (false);
        return false;
    }

    ARACommittedSourceReader committed (*source, getDependencies());
    // Sample 0 of this reader is the start of the range: [200, 1000) becomes a stream of 800
    // samples. The false keeps it from deleting the reader below it, which lives on the stack.
    juce::AudioSubsectionReader reader (&committed, range.getStart(), range.getLength(), false);
    auto& state = *createPlaybackState (processor, nullptr);

    auto result = loadPersistentTarget (state, reader, record.analysis, record.stage);
    if (! result.success)
    {
        m_ready.store (false);
        return false;
    }

    auto& file = getAudioFile();
    if (isCommitCurrent() && file.samples.getNumSamples() > 0)
        file.releaseSourceAudio();

    setLoadedRange (range.getStart(), range.getEnd());
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        // The load's analysis replaces the stored one, and the higher generation tells callers of
        // getResultGeneration that the result is new. The mirror is refreshed under the same lock,
        // before the target becomes ready.
        persistentState.analysis = std::move (result.analysis);
        ++persistentState.resultGeneration;
        mirrorForRenders();
    }

    m_analysisStale.store (false);
    m_ready.store (true);
    prepareLoadedTargetPlaybackStates();
    return true;
}

void LoudnessARAAudioModification::applyStoredState()
{
    const auto stored = storedStates();
    if (! stored.current.isValid())
        return;

    unloadTarget();
    // This engine gets one tree only, the committed one if there is one: a record with current
    // settings A and committed settings B applies B. The clips, by contrast, receive both trees
    // from pushToClips.
    applyParameterStates ({ stored.committed.isValid() ? stored.committed : stored.current, {}, stored.stage });
}

// Hands the stored states to each clip but the given one. The hold covers both the copying of the
// list and the loop, because getClips returns plain pointers after releasing its mutex.
void LoudnessARAAudioModification::pushToClips (LoudnessARAPlaybackRegion* except)
{
    const LoudnessARADocument::TargetReadHold hold (*document);
    const auto stored = storedStates();

    for (auto* clip : getClips())
    {
        if (clip == except)
            continue;

        // A clip with a running task is not touched now; it notes the request and takes it up
        // through its asynchronous update.
        if (clip->deferIfTaskRunning (DEFERRED_REAPPLY_MODIFICATION_STATE))
        {
            clip->triggerAsyncUpdate();
            continue;
        }

        if (! stored.current.isValid())
            continue;

        // The old result goes first and the settings are in place before the restart, so that the
        // new load works with them.
        clip->unloadTarget();
        clip->applyParameterStates (stored);
        clip->restartLoading();
    }
}

// Returns the states of the clip changed last, or empty states if no clip qualifies. Clips that
// are neither optimised nor past the first stage are skipped, since they have nothing to share. On
// equal times the clip earlier in the list wins, and the snapshot is taken while the hold still
// lasts.
ARATargetParameterStates LoudnessARAAudioModification::newestClipParameterStates (const LoudnessARAPlaybackRegion* except) const
{
    const LoudnessARADocument::TargetReadHold hold (*document);
    const LoudnessARAPlaybackRegion* newest = nullptr;
    std::chrono::steady_clock::time_point newestTime {};

    for (auto* clip : getClips())
    {
        if (clip == except || ! (clip->getLoudness().isOptimized() || clip->getARATargetStage() != ARA_TARGET_STAGE_NONE))
            continue;

        const auto changed = clip->getLastStateChange();
        if (newest == nullptr || changed > newestTime)
        {
            newest = clip;
            newestTime = changed;
        }
    }

    return newest != nullptr ? newest->snapshotParameterStates() : ARATargetParameterStates {};
}

ARATargetParameterStates LoudnessARAAudioModification::sharedClipStates (const LoudnessARAPlaybackRegion* except) const
{
    auto stored = storedStates();
    auto newest = newestClipParameterStates (except);
    // The newest clip wins only at the stored stage. With a committed record and a clip that has
    // merely started, the stored states are returned, so a stage is not paired with trees from
    // another one.
    return newest.stage == stored.stage && newest.current.isValid() ? newest : stored;
}

void LoudnessARAAudioModification::initialiseJoinedClip (LoudnessARAPlaybackRegion& clip)
{
    // The joining clip is left out of the search, or its own state could be chosen as the newest.
    // Without valid shared settings it keeps what it has.
    const auto chosen = sharedClipStates (&clip);

    if (! chosen.current.isValid())
        return;

    clip.unloadTarget();
    clip.applyParameterStates (chosen);
    clip.restartLoading();
}

std::string LoudnessARAAudioModification::getRecordedPersistentID() const
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    return recordedPersistentID;
}

void LoudnessARAAudioModification::didUpdateAudioModificationProperties (juce::ARAAudioModification*)
{
    const std::lock_guard<std::mutex> lock (stateMutex);
    // Recorded under the mutex so that getRecordedPersistentID can return a whole string while the
    // host changes the properties on another thread.
    recordedPersistentID = getPersistentID();
}

void LoudnessARAAudioModification::didAddPlaybackRegionToAudioModification (juce::ARAAudioModification*,
                                                                             juce::ARAPlaybackRegion* region)
{
    if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (region))
        initialiseJoinedClip (*clip);
}

void LoudnessARAAudioModification::willRemovePlaybackRegionFromAudioModification (juce::ARAAudioModification*,
                                                                                   juce::ARAPlaybackRegion* region)
{
    const std::lock_guard<std::mutex> lock (clipSpansMutex);
    // The entry goes before the region leaves, so getClips no longer returns it afterwards. The
    // clip is compared through its JUCE base type, and a region that was not recorded changes
    // nothing.
    clipSpans.erase (std::remove_if (clipSpans.begin(), clipSpans.end(),
                                     [region] (const ClipSpan& span)
                                     { return static_cast<const juce::ARAPlaybackRegion*> (span.clip) == region; }),
                     clipSpans.end());
}

// Keeps one entry per clip by overwriting an existing one, which also means that getClips lists no
// clip twice.
void LoudnessARAAudioModification::recordClipSpan (LoudnessARAPlaybackRegion& clip, juce::int64 start, juce::int64 end)
{
    const std::lock_guard<std::mutex> lock (clipSpansMutex);
    const auto found = std::find_if (clipSpans.begin(), clipSpans.end(), [&clip] (const ClipSpan& span) { return span.clip == &clip; });
    if (found != clipSpans.end())
        *found = { &clip, start, end };
    else
        clipSpans.push_back ({ &clip, start, end });
}

// On false, start and end keep the values the caller gave them.
bool LoudnessARAAudioModification::findClipSpan (const LoudnessARAPlaybackRegion& clip, juce::int64& start, juce::int64& end) const
{
    const std::lock_guard<std::mutex> lock (clipSpansMutex);
    const auto found = std::find_if (clipSpans.begin(), clipSpans.end(), [&clip] (const ClipSpan& span) { return span.clip == &clip; });
    if (found == clipSpans.end())
        return false;

    start = found->start;
    end = found->end;
    return true;
}

// Returns the smallest single range that encloses all clip spans, including gaps between them:
// with a length of 600, [100, 300) and [500, 700) give [100, 600). The length must not be
// negative, as std::clamp needs ordered bounds.
LoudnessARATarget::SourceRange LoudnessARAAudioModification::getCoveredClipSpan (juce::int64 length) const
{
    const std::lock_guard<std::mutex> lock (clipSpansMutex);
    SourceRange covered;
    for (const auto& span : clipSpans)
    {
        const auto start = std::clamp<juce::int64> (span.start, 0, length);
        // Using start as the lower bound turns a reversed span into an empty one, which the next
        // test skips.
        const auto end = std::clamp<juce::int64> (span.end, start, length);
        if (start < end)
            covered = covered.isEmpty() ? SourceRange (start, end) : covered.getUnionWith ({ start, end });
    }
    return covered;
}
