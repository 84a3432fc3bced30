/*
 * Keeps one clip in step with its modification and runs the clip's own load. A property change
 * from the host records the placement and works out the source range; if the range or the
 * transformation flags differ, inputChanged follows. startLoading checks the preconditions on the
 * calling thread and hands runLoadJob the values it needs. A clip whose settings match its
 * modification's current commit can close its own audio and share that result. regionMutex guards
 * the clip's small fields; where the loading lock or a render exclusion is held with it,
 * regionMutex is taken last.
 */
#include "ara/LoudnessARAPlaybackRegion.h"

#include "ara/ARACommittedSourceReader.h"
#include "ara/ARAParameterStatesMatch.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARADocumentController.h"
#include "ara/LoudnessARARegionSequence.h"

#include <algorithm>
#include <limits>

// The document is reached through the modification's source. modificationTarget is null if the
// modification is of another type, so its use has to be checked.
LoudnessARAPlaybackRegion::LoudnessARAPlaybackRegion (juce::ARAAudioModification* modification,
                                                      ARA::ARAPlaybackRegionHostRef hostRef)
    : juce::ARAPlaybackRegion (modification, hostRef),
      document (modification->getAudioSource()->getDocument<LoudnessARADocument>()),
      modificationTarget (dynamic_cast<LoudnessARAAudioModification*> (modification))
{
    // The clip listens to itself: this is how the property and destruction callbacks below reach
    // it.
    addListener (this);
}

LoudnessARAPlaybackRegion::~LoudnessARAPlaybackRegion()
{
    // The clip left the document's lists already, when the host took it off its track, and its
    // modification's as the host took it off that; the processors bound to it let go of it then.
    // No reader finds it any more: only those that have it are waited for.
    document->waitForTargetReaders (getLoudness());
    prepareForDestruction();
    joinEditorTaskThread();

    removeListener (this);
    // Done in this destructor and not left to the base class, because a load job uses members that
    // are gone once this body has ended.
    cancelLoading();
}

LoudnessARATarget::SourceRange LoudnessARAPlaybackRegion::getLoadedRange() const
{
    // Renders ask, without the region mutex.
    const auto start = renderLoadedStart.load();
    // The two values are read one after the other, so a new start can meet an old end. The maximum
    // then gives an empty range: start 8000 with end 5000 becomes 8000 to 8000.
    return { start, std::max (start, renderLoadedEnd.load()) };
}

// Called with regionMutex held, right after loadedRange changes, so the copies for renders follow
// it.
void LoudnessARAPlaybackRegion::mirrorLoadedRange()
{
    renderLoadedStart.store (loadedRange.getStart());
    renderLoadedEnd.store (loadedRange.getEnd());
}

int LoudnessARAPlaybackRegion::getAppliedTransformationFlags() const
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    return appliedTransformationFlags;
}

std::vector<LoudnessARATarget*> LoudnessARAPlaybackRegion::getDependencies() const
{
    // The modification is the one dependency handed to the loading thread, even though the job
    // reads its samples from the source.
    if (auto* modification = getLoudnessAudioModification())
        return { modification };

    return {};
}

void LoudnessARAPlaybackRegion::setLoadedRange (juce::int64 start, juce::int64 end)
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    // An end before the start gives an empty range: 500 and 200 become 500 to 500.
    loadedRange = { start, std::max (start, end) };
    mirrorLoadedRange();
}

void LoudnessARAPlaybackRegion::unloadTarget()
{
    // Cancelling comes before the lock, since a load is started with that same lock handed to it.
    cancelLoading();
    auto lock = lockLoadingResources();
    {
        const RenderExclusion release (*this);
        unloadTargetBase();
        const std::lock_guard<std::mutex> region (regionMutex);
        // Starts the hold that updatePlayback applies to throttled loads.
        releaseTime = now();
        released = true;
        unfreezeMark = false;
    }
}

// The modification tells the tracks that play it, so the notice can reach more tracks than the one
// this clip lies on.
void LoudnessARAPlaybackRegion::notifyDependents()
{
    if (auto* modification = getLoudnessAudioModification())
        modification->notifyDependents();
}

void LoudnessARAPlaybackRegion::queueContentNotice()
{
    if (auto* modification = getLoudnessAudioModification())
        modification->queueContentNotice();
}

int LoudnessARAPlaybackRegion::packedTransformationFlags() const
{
    // One bit for each setting lets a single comparison find a change: time stretch with a fade at
    // the tail gives 1 + 8 = 9.
    return (isTimestretchEnabled() ? 1 : 0) | (isTimeStretchReflectingTempo() ? 2 : 0)
           | (hasContentBasedFadeAtHead() ? 4 : 0) | (hasContentBasedFadeAtTail() ? 8 : 0);
}

ARAClipPlacement LoudnessARAPlaybackRegion::getPlacement() const
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    return placement;
}

// Takes in what the host changed about the clip. The placement is stored and the span recorded
// with the modification before getAnalysedSource runs, because that method asks the modification
// for the span and would otherwise work with the former position.
void LoudnessARAPlaybackRegion::didUpdatePlaybackRegionProperties (juce::ARAPlaybackRegion*)
{
    const auto placed = ARAClipPlacement::of (*this);
    {
        const std::lock_guard<std::mutex> lock (regionMutex);
        placement = placed;
    }
    if (modificationTarget != nullptr)
        modificationTarget->recordClipSpan (*this, placed.startInModificationSamples, placed.endInModificationSamples);
    // A clip that moves to another track joins that one's list only after this call, with its
    // placement then.
    if (auto* track = dynamic_cast<LoudnessARARegionSequence*> (placed.track))
        track->recordClipPlacement (placed);

    setARATargetName (displayName (getName()));

    // A clip without a track leaves the document's lists by mode as they are.
    if (getRegionSequence() != nullptr)
        document->rebuildTargetsByMode();

    LoudnessARAAudioSource* source = nullptr;
    SourceRange range;
    if (! getAnalysedSource (source, range))
        range = {};

    const int flags = packedTransformationFlags();
    {
        const std::lock_guard<std::mutex> lock (regionMutex);
        // A change that touches neither the range nor the flags, such as a new name, ends here
        // without a reload.
        if (range == loadedRange && flags == appliedTransformationFlags)
            return;

        loadedRange = range;
        mirrorLoadedRange();
        appliedTransformationFlags = flags;
    }

    inputChanged();
}

void LoudnessARAPlaybackRegion::willDestroyPlaybackRegion (juce::ARAPlaybackRegion*)
{
    // No renderer may keep a clip that is about to go.
    auto* controller = getDocumentController();
    auto* region = static_cast<ARA::PlugIn::PlaybackRegion*> (this);
    const auto ref = ARA::PlugIn::toRef (region);

    for (auto* renderer : controller->getPlaybackRenderers())
    {
        const auto& regions = renderer->getPlaybackRegions();
        // regions refers to the renderer's own list, so it is not used again after this call has
        // changed it.
        if (std::find (regions.begin(), regions.end(), region) != regions.end())
            renderer->removePlaybackRegion (ref);
    }

    for (auto* renderer : controller->getEditorRenderers())
    {
        const auto& regions = renderer->getPlaybackRegions();
        if (std::find (regions.begin(), regions.end(), region) != regions.end())
            renderer->removePlaybackRegion (ref);
    }

    // Observers hear of it after the renderers have let go, while the clip is still whole and can
    // be looked up in what they keep.
    document->notifyPlaybackRegionWillBeDestroyed (this);
}

//==================================================================================================
// The settings shared with the other clips of its modification

bool LoudnessARAPlaybackRegion::isCommittedWithoutChange() const
{
    // An unfrozen clip plays its settings live until it is frozen again, even with nothing changed.
    return isCommitted() && ! hasUnfreezeMark() && ! hasUncommittedChanges();
}

// True when the modification is ready, its commit is current and its current settings equal the
// clip's. The clip can then play that result instead of one of its own.
bool LoudnessARAPlaybackRegion::sharesModificationResult() const
{
    auto* modification = getLoudnessAudioModification();
    if (modification == nullptr || ! modification->isReady() || ! modification->isCommitCurrent())
        return false;

    return parameterStatesMatch (snapshotParameterStates().current, modification->snapshotParameterStates().current);
}

bool LoudnessARAPlaybackRegion::holdsCommittedRange (juce::int64 start, juce::int64 end) const
{
    // A load under way or a pending commit may still replace the audio, so neither counts as
    // holding the range.
    if (isLoading() || ! isCommitted() || isCommitPending())
        return false;

    LoudnessARAAudioSource* source = nullptr;
    SourceRange range;
    if (! findCommittedSourceRange (source, range) || range != SourceRange (start, end) || source == nullptr)
        return false;

    auto& file = const_cast<LoudnessARAPlaybackRegion*> (this)->getAudioFile();
    // The file must match in length and in rate: a range from 1000 to 49000 needs exactly 48000
    // samples at the source's sample rate.
    return static_cast<juce::int64> (file.lengthInSamples) == end - start && source->getSampleRate() == file.sampleRate;
}

bool LoudnessARAPlaybackRegion::isARATargetStarted() const
{
    if (LoudnessARATarget::isARATargetStarted())
        return true;

    auto* modification = getLoudnessAudioModification();
    // A result in the modification counts as a start for its clips too, which is what lets
    // startLoading go on for a clip that was never started itself.
    return modification != nullptr && modification->hasPersistentResult();
}

// Asks the track, then the clip, then the source, and the first one started wins: with both track
// and clip started, the answer is the track. ARA_TARGET_MODE_COUNT means that none of them is
// started.
int LoudnessARAPlaybackRegion::getPlayingARATargetMode() const
{
    auto* track = dynamic_cast<LoudnessARARegionSequence*> (getPlacement().track);
    if (track != nullptr && track->isARATargetStarted())
        return ARA_TARGET_MODE_REGION_SEQUENCE;

    if (isARATargetStarted())
        return ARA_TARGET_MODE_PLAYBACK_REGION;

    auto* modification = getLoudnessAudioModification();
    auto* source = modification != nullptr ? modification->getLoudnessAudioSource() : nullptr;
    if (source != nullptr && source->isARATargetStarted())
        return ARA_TARGET_MODE_AUDIO_SOURCE;

    return ARA_TARGET_MODE_COUNT;
}

bool LoudnessARAPlaybackRegion::isFrozenResultReady() const
{
    if (LoudnessARATarget::isFrozenResultReady())
        return true;

    auto& file = const_cast<LoudnessARAPlaybackRegion*> (this)->getAudioFile();
    // With its own file closed and no load running, a clip committed without change is ready
    // exactly when it can share its modification's result.
    if (file.getState() == AUDIO_FILE_STATE_CLOSED && ! isLoading() && isCommittedWithoutChange())
        return sharesModificationResult();

    return false;
}

bool LoudnessARAPlaybackRegion::isShownFrozen() const
{
    // Tested before the base class, so an unfrozen clip never shows as frozen, whatever it has
    // loaded.
    if (hasUnfreezeMark())
        return false;
    if (LoudnessARATarget::isShownFrozen())
        return true;

    auto& file = const_cast<LoudnessARAPlaybackRegion*> (this)->getAudioFile();
    if (file.getState() != AUDIO_FILE_STATE_CLOSED)
        return false;

    auto* modification = getLoudnessAudioModification();
    // Asks less than isFrozenResultReady: the modification has to be committed, but not ready.
    return isCommittedWithoutChange() && modification != nullptr && modification->isCommitted();
}

void LoudnessARAPlaybackRegion::adoptNewestClipSettings()
{
    if (deferIfTaskRunning (DEFERRED_ADOPT_NEWEST_CLIP_SETTINGS))
        return;

    if (auto* modification = getLoudnessAudioModification())
        applyLiveParameterState (modification->newestClipParameterStates (nullptr));
}

void LoudnessARAPlaybackRegion::shareSettingsWithClips()
{
    auto* modification = getLoudnessAudioModification();
    if (modification == nullptr)
        return;

    // Kept for the whole loop, so the other clips cannot go away while they take over the
    // settings.
    const LoudnessARADocument::TargetReadHold hold (*document);
    for (auto* clip : modification->getClips())
    {
        if (clip == this)
            continue;

        // A clip with a running task keeps the request as deferred work and gets an async update;
        // an idle one adopts the settings now.
        if (clip->deferIfTaskRunning (DEFERRED_ADOPT_NEWEST_CLIP_SETTINGS))
            clip->triggerAsyncUpdate();
        else
            clip->adoptNewestClipSettings();
    }
}

void LoudnessARAPlaybackRegion::reapplyModificationState()
{
    if (deferIfTaskRunning (DEFERRED_REAPPLY_MODIFICATION_STATE))
        return;

    auto* modification = getLoudnessAudioModification();
    if (modification == nullptr)
        return;

    const auto record = modification->getPersistentState();
    // Tested before the unload, so a record without valid parameters leaves the clip as it is.
    if (! record.currentParameters.isValid())
        return;

    // The old load and audio go before the new settings are applied, so no load begun with the
    // former settings carries on past the change.
    unloadTarget();
    applyParameterStates ({ record.currentParameters, record.committedParameters, record.stage });
    restartLoading();
}

// Moves a clip with a current commit over to its modification's result and returns whether it did.
// The unfreeze mark goes whenever the commit is current, even if the clip then keeps its own
// audio.
bool LoudnessARAPlaybackRegion::refreshFromSource()
{
    if (isCommitCurrent())
    {
        const std::lock_guard<std::mutex> lock (regionMutex);
        unfreezeMark = false;
    }

    auto& file = getAudioFile();
    if (file.getState() == AUDIO_FILE_STATE_CLOSED || isLoading())
        return false;

    if (isTaskRunning() || ! isCommitCurrent())
        return false;

    const bool shares = sharesModificationResult();
    if (shares)
    {
        auto lock = lockLoadingResources();
        const RenderExclusion release (*this);
        // Asked again because the state was first read without the lock and may have changed
        // since.
        if (file.getState() != AUDIO_FILE_STATE_CLOSED)
            closeLoadedAudio();
        getLoudness().notifyAnalysisChanged();

        const std::lock_guard<std::mutex> region (regionMutex);
        restartTime = now();
    }

    return shares;
}

// Keeps the clip from counting as committed without change. unloadTarget clears the mark, and so
// does refreshFromSource once the commit is current.
void LoudnessARAPlaybackRegion::setUnfreezeMark()
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    unfreezeMark = true;
}

bool LoudnessARAPlaybackRegion::hasUnfreezeMark() const
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    return unfreezeMark;
}

juce::uint32 LoudnessARAPlaybackRegion::getLastRestartTime() const
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    return restartTime;
}

//==================================================================================================
// Loading

bool LoudnessARAPlaybackRegion::getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const
{
    // Reset first, so a false return always comes with an empty range; source may be set even
    // then.
    source = nullptr;
    range = {};

    auto* modification = getLoudnessAudioModification();
    if (modification == nullptr || (source = modification->getLoudnessAudioSource()) == nullptr)
        return false;

    juce::int64 start = 0;
    juce::int64 end = 0;
    if (! modification->findClipSpan (*this, start, end) || ! (start < end))
        return false;

    range = { start, end };

    const auto covered = modification->getCoveredClipSpan (std::max<juce::int64> (source->getSampleCount(), 0));

    // The clips of a modification share one range: with clips at 1000 to 3000 and 2000 to 6000,
    // both get 1000 to 6000. The clip's own span stands only if the shared one is empty.
    if (! covered.isEmpty())
        range = covered;

    return ! range.isEmpty();
}

void LoudnessARAPlaybackRegion::restartLoading()
{
    // A deferred input change goes through the refresh, which decides whether the clip loads.
    if (runPendingRefresh())
        return;

    startLoading (getBoundProcessor());
}

// Starts the load job if the clip can and should load, and otherwise returns without a sign to the
// caller. Later changes to settings do not reach a job already started, which works on the values
// captured here.
void LoudnessARAPlaybackRegion::startLoading (LoudnessARATargetProcessor* processor)
{
    LoudnessARAAudioSource* source = nullptr;
    SourceRange range;
    if (processor == nullptr || ! getAnalysedSource (source, range) || source == nullptr || ! source->isSampleAccessEnabled())
        return;

    // The clip's own span must lie in its source too: the union of the clips is clamped to it.
    const auto sourceLength = static_cast<juce::int64> (source->getSampleCount());
    const auto placed = getPlacement();
    // The range length must fit an int, so it ends at 2147483647 samples, about 12.4 hours at 48
    // kHz.
    if (range.getStart() < 0 || range.getEnd() > sourceLength || placed.startInModificationSamples < 0
        || placed.endInModificationSamples > sourceLength || range.getLength() > std::numeric_limits<int>::max())
        return;

    // Comes after the checks above, so a clip that cannot load leaves no deferred restart behind.
    if (deferIfTaskRunning (DEFERRED_RESTART_LOADING))
        return;

    // Tries the lock and does not wait, so the caller is not blocked while another thread holds
    // the loading resources.
    auto lock = tryLockLoadingResources();
    if (! lock.owns() || isLoading())
        return;

    auto* modification = getLoudnessAudioModification();
    if (modification == nullptr)
        return;

    // A clip nobody started plays its source, as its modification and track do until they hold a
    // result: it loads nothing, so it neither holds an engine nor plays audio processed by a load.
    if (! isARATargetStarted())
        return;

    const auto record = modification->getPersistentState();
    const auto stage = getARATargetStage();
    const bool playsCommitted = isCommittedWithoutChange();

    // Stored before the thread starts, so the range that renders read already belongs to this
    // load.
    setLoadedRange (range.getStart(), range.getEnd());

    startLoadingThread (lock, processor, getDependencies(),
                        [this, processor, range, analysis = record.analysis, generation = record.resultGeneration, stage,
                         playsCommitted] { return runLoadJob (processor, range, analysis, generation, stage, playsCommitted); });
}

// The body of the load. A clip committed without change needs only an analysis, restored from the
// record or else worked out from the audio, which is then closed. Any other clip loads its audio
// and settings through loadPersistentTarget. Each way out before the end goes through the failed
// lambda, so the clip is marked ready only after a complete load.
bool LoudnessARAPlaybackRegion::runLoadJob (LoudnessARATargetProcessor* processor, SourceRange range,
                                            juce::MemoryBlock analysis, int generation, ARATargetStage stage,
                                            bool playsCommitted)
{
    const auto failed = [this, generation]
    {
        m_ready.store (false);
        // A cancelled load unloads nothing here and records no failure, so the hold on retries
        // applies to real failures only.
        if (! m_loadCancelled.load())
        {
            {
                const RenderExclusion release (*this);
                unloadTargetBase();
            }

            const std::lock_guard<std::mutex> region (regionMutex);
            failedLoadTime = now();
            failedLoadGeneration = generation;
        }
        return false;
    };

    auto* modification = getLoudnessAudioModification();
    auto* source = modification != nullptr ? modification->getLoudnessAudioSource() : nullptr;
    if (source == nullptr)
        return failed();

    // The clip hears its source as it plays; its modification's frozen render is the clip's own
    // result, which a live clip must not process a second time.
    ARACommittedSourceReader committed (*source, { source });
    // Position 0 of this reader is the start of the range. The last argument leaves ownership of
    // the committed reader here, where it outlives this one because it is declared first.
    juce::AudioSubsectionReader reader (&committed, range.getStart(), range.getLength(), false);
    auto& state = *createPlaybackState (processor, nullptr);
    auto& file = getAudioFile();
    const auto poll = pollCancellation();

    if (playsCommitted)
    {
        // Attached first, because restoreState is passed the file's rate, length and channel
        // count.
        file.attachReader (state, reader);

        const bool restored = ! analysis.isEmpty()
                              && getLoudness().withARAAnalysisPersistenceFeature().restoreState (
                                  analysis, file.sampleRate, file.lengthInSamples, file.numChannels);

        if (! restored)
        {
            // Each step needs the one before it, so the chain stops at the first failure. The flag
            // is read last to catch a cancel that arrived during the steps.
            if (! readIntoAudioFile (state, reader, poll) || ! file.performARAProcessing (state, poll, false)
                || ! file.performOptimization (state, poll) || m_loadCancelled.load())
                return failed();

            // The clip plays its modification's committed render: it keeps the analysis only.
            const RenderExclusion release (*this);
            if (file.isOpen())
                closeLoadedAudio();
            getLoudness().notifyAnalysisChanged();
        }
        else if (m_loadCancelled.load())
        {
            return failed();
        }
    }
    else
    {
        // A committed clip arrives here only with an unfreeze mark or uncommitted changes, so it
        // is loaded as a started one.
        const auto passed = stage == ARA_TARGET_STAGE_COMMITTED ? ARA_TARGET_STAGE_STARTED : stage;
        if (! loadPersistentTarget (state, reader, analysis, passed).success)
            return failed();
    }

    // Stale is cleared before ready is set, so nobody sees a clip that this load made ready still
    // marked stale.
    m_analysisStale.store (false);
    m_ready.store (true);
    prepareLoadedTargetPlaybackStates();
    return true;
}

juce::uint32 LoudnessARAPlaybackRegion::getLastFailedLoadTime() const
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    return failedLoadTime;
}

// The modification's result generation that the last failed load started from, which
// updatePlayback compares with the current one.
int LoudnessARAPlaybackRegion::getFailedLoadGeneration() const
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    return failedLoadGeneration;
}
