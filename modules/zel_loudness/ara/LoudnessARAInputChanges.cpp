// How a change of input travels upward through the levels: an audio source's samples feed its
// modifications, a modification's committed result feeds its clips and the tracks that play them.
// A change invalidates what depends on it and restarts those loads in that order. Everything here
// runs on the message thread; a change that meets a running editor task waits for the task
// (deferred-work bit 4) and is replayed after it.

#include "ara/ARAParameterStatesMatch.h"
#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARADocument.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARARegionSequence.h"

#include <algorithm>

namespace
{
// After an unload, a throttled update starts no load for this long: released at 1000, a request at
// 1499 is refused and one at 1500 passes.
constexpr juce::uint32 releaseHoldMs = 500;
// A throttled retry of the same result generation is refused up to and including this age: after a
// failure at 10000, a request at 14999 is refused and one at 15000 passes.
constexpr juce::uint32 failureHoldMs = 4999;
} // namespace

//==================================================================================================
// Audio source

void LoudnessARAAudioSource::inputChanged()
{
    if (deferIfTaskRunning (DEFERRED_INPUT_CHANGED))
        return;

    // The source drops its own result and cached analysis before it tells the dependents, so they
    // do not restart while it still holds data that the change has made void.
    unloadTarget();
    analysisCache.clear();
    notifyDependents();
    startLoading (getBoundProcessor());
}

// Tells the modifications first, then their clips, then the tracks, because each level builds on
// the one before it. The matching modifications are collected once, since the three passes share
// them.
void LoudnessARAAudioSource::notifyDependents()
{
    const LoudnessARADocument::TargetReadHold hold (*document);
    std::vector<LoudnessARAAudioModification*> modifications;
    for (auto* modification : document->getAudioModificationTargets())
        if (modification != nullptr && modification->getLoudnessAudioSource() == this)
            modifications.push_back (modification);

    for (auto* modification : modifications)
        modification->inputChanged();

    for (auto* modification : modifications)
        for (auto* clip : modification->getClips())
            clip->inputChanged();

    for (auto* track : document->getRegionSequenceTargets())
    {
        // One match is enough, so a track that plays several of the affected modifications is
        // still told once.
        const bool uses = std::any_of (modifications.begin(), modifications.end(),
                                       [track] (auto* modification) { return track != nullptr && track->playsModification (modification); });
        if (track != nullptr && uses)
            track->inputChanged();
    }
}

// Reloads the source alone: unlike inputChanged, it neither tells the dependents nor defers to a
// running editor task.
void LoudnessARAAudioSource::reloadFromHost()
{
    unloadTarget();
    analysisCache.clear();
    startLoading (getBoundProcessor());
}

//==================================================================================================
// Audio modification

void LoudnessARAAudioModification::inputChanged()
{
    // Without a persistent result there is nothing a new input could make stale, and the short
    // circuit then leaves no deferred work behind either.
    if (! hasPersistentResult() || deferIfTaskRunning (DEFERRED_INPUT_CHANGED))
        return;

    cancelLoading();
    // Not ready and stale together hold the clips back: updatePlayback starts no load for a clip
    // while its modification is in both states.
    m_ready.store (false);
    m_analysisStale.store (true);
    restartLoading();
}

// Takes no hold of its own. notifyDependents and sampleAccessChanged take one first and keep it
// for as long as they use the returned pointers.
std::vector<LoudnessARARegionSequence*> LoudnessARAAudioModification::getUsingRegionSequences() const
{
    std::vector<LoudnessARARegionSequence*> tracks;
    for (auto* track : document->getRegionSequenceTargets())
        if (track != nullptr && track->playsModification (this))
            tracks.push_back (track);
    return tracks;
}

void LoudnessARAAudioModification::notifyDependents()
{
    const LoudnessARADocument::TargetReadHold hold (*document);
    for (auto* track : getUsingRegionSequences())
        track->inputChanged();
}

// Fits the stored analysis range to the clips after an edit and, if it changed, restarts what was
// built on the old range.
void LoudnessARAAudioModification::updateSourceRangeAfterEdit()
{
    const auto* source = getAudioSource();
    const juce::int64 length = source != nullptr ? std::max<juce::int64> (source->getSampleCount(), 0) : 0;
    const auto stored = getPersistentSourceRange();

    const auto clips = getCoveredClipSpan (length);

    ARATargetStage stage = ARA_TARGET_STAGE_NONE;
    {
        const std::lock_guard<std::mutex> lock (stateMutex);
        stage = persistentState.stage;
        // A range of its own follows the clips both ways: kept wider after a trim, the result would
        // be analysed and rendered over audio that no clip plays. The whole source stays whole.
        const bool ownRange = persistentState.sourceStart != persistentState.sourceEnd;
        // With a range of its own from 1000 to 5000 and clips now covering 2000 to 4000, the
        // result is 2000 to 4000. Without clips it is empty, and the return below leaves the
        // stored range as it was.
        const auto covered = ownRange || clips.isEmpty() ? clips : clips.getUnionWith (stored);
        if (covered.isEmpty() || covered == stored || (stage == ARA_TARGET_STAGE_NONE && persistentState.analysis.isEmpty()))
            return;

        persistentState.sourceStart = covered.getStart();
        persistentState.sourceEnd = covered.getEnd();
        mirrorForRenders();
    }

    // Runs after the block above has let go of the state mutex, as does the work of the clips and
    // tracks below.
    inputChanged();

    for (auto* clip : getClips())
        clip->reevaluateRange();

    // Tracks are fed by a committed result only, so an uncommitted modification leaves them alone.
    if (stage == ARA_TARGET_STAGE_COMMITTED)
        notifyDependents();
}

// With access, it resumes what is not ready, from the modification through the clips to the
// tracks. Without access, it cancels the loads in the same order, and finished results stay.
void LoudnessARAAudioModification::sampleAccessChanged (bool enabled)
{
    const LoudnessARADocument::TargetReadHold hold (*document);
    const auto tracks = getUsingRegionSequences();

    if (enabled)
    {
        if (! isReady())
            restartLoading();
        for (auto* clip : getClips())
            clip->runPendingRefresh();
        for (auto* track : tracks)
            if (! track->isReady())
                track->restartLoading();
        return;
    }

    cancelLoading();

    for (auto* clip : getClips())
    {
        // A clip that is not loading needs no samples from the host now, so it keeps what it has.
        if (! clip->isLoading())
            continue;

        clip->cancelLoading();
        // A result the cancelled load left half made goes with it.
        bool unfinished = false;
        {
            // The lock ends with this inner block, because unloadTarget below takes the same lock
            // itself.
            auto lock = clip->lockLoadingResources();
            unfinished = ! clip->isReady() || clip->getAudioFile().getState() != AUDIO_FILE_STATE_LOADED;
        }
        if (unfinished)
            clip->unloadTarget();
    }

    for (auto* track : tracks)
        track->cancelLoading();
}

//==================================================================================================
// Region sequence

void LoudnessARARegionSequence::inputChanged()
{
    if (deferIfTaskRunning (DEFERRED_INPUT_CHANGED))
        return;

    // A track with a result of its own reloads. One that merely holds open audio drops it without
    // starting a load, and one with neither has nothing to do.
    if (hasPersistentResult())
    {
        cancelLoading();
        m_ready.store (false);
        m_analysisStale.store (true);
        restartLoading();
    }
    else if (getAudioFile().isOpen())
    {
        unloadTarget();
    }
}

//==================================================================================================
// Playback region

juce::uint32 LoudnessARAPlaybackRegion::now() const
{
    // Takes no lock, since callers such as unloadTarget already hold regionMutex, which is not
    // recursive. The counter wraps, but unsigned differences stay right: from 4294967196 to 100 is
    // 200 ms.
    return millisecondClock ? millisecondClock() : juce::Time::getMillisecondCounter();
}

void LoudnessARAPlaybackRegion::setMillisecondClock (std::function<juce::uint32()> clock)
{
    const std::lock_guard<std::mutex> lock (regionMutex);
    millisecondClock = std::move (clock);
}

bool LoudnessARAPlaybackRegion::isLoadInProgress() const
{
    if (LoudnessARATarget::isLoadInProgress())
        return true;

    // A deferred input change counts as a load in progress until runPendingRefresh has finished
    // with it.
    const std::lock_guard<std::mutex> lock (regionMutex);
    return deferredInputChange;
}

void LoudnessARAPlaybackRegion::inputChanged()
{
    if (deferIfTaskRunning (DEFERRED_INPUT_CHANGED))
        return;

    // Unloads only if there is audio, a load or an optimization state to drop, because
    // unloadTarget also starts the hold on throttled updates.
    if (getAudioFile().isOpen() || isLoading() || getLoudness().getOptimizationState() != 0)
        unloadTarget();

    runPendingRefresh();
}

// Carries out a change left by inputChangedDeferred and returns whether it did. refreshBusy turns
// away a nested or concurrent call, and the mutex is let go during the refresh because
// updatePlayback may lock it again.
bool LoudnessARAPlaybackRegion::runPendingRefresh()
{
    {
        const std::lock_guard<std::mutex> lock (regionMutex);
        if (! deferredInputChange || refreshBusy)
            return false;
        refreshBusy = true;
    }

    refreshFromModification();

    const std::lock_guard<std::mutex> lock (regionMutex);
    deferredInputChange = false;
    refreshBusy = false;
    return true;
}

void LoudnessARAPlaybackRegion::refreshFromModification()
{
    auto* processor = getBoundProcessor();
    auto* modification = getLoudnessAudioModification();
    if (processor == nullptr || modification == nullptr)
        return;

    // A clip whose current settings equal its modification's needs no load of its own here.
    if (! parameterStatesMatch (snapshotParameterStates().current, modification->snapshotParameterStates().current))
        updatePlayback (processor, false);
}

void LoudnessARAPlaybackRegion::updatePlayback (LoudnessARATargetProcessor* processor, bool throttled)
{
    auto* modification = getLoudnessAudioModification();
    if (processor == nullptr || getAudioFile().isOpen() || modification == nullptr || isLoading()
        || ! modification->hasPersistentResult()
        || (! modification->isReady() && modification->isAnalysisStale()))
        return;

    const int state = getLoudness().getOptimizationState();
    // A clip committed without change loads only while its state is below analyzed. Any other clip
    // loads if its stage is committed or its state is still 0.
    if (isCommittedWithoutChange() ? state >= LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED
                                   : ! (getARATargetStage() == ARA_TARGET_STAGE_COMMITTED || state == 0))
        return;

    if (throttled)
    {
        const auto time = now();
        const int generation = modification->getResultGeneration();
        const std::lock_guard<std::mutex> lock (regionMutex);
        if (released && time - releaseTime < releaseHoldMs)
            return;
        // Only the generation that failed is held back; a newer result of the modification is not
        // subject to this wait.
        if (generation == failedLoadGeneration && time - failedLoadTime <= failureHoldMs)
            return;
    }

    startLoading (processor);
}

// On the message thread the refresh runs at once. Any other thread only marks the change and
// schedules the reload.
void LoudnessARAPlaybackRegion::inputChangedDeferred()
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        runPendingRefresh();
        refreshFromModification();
        return;
    }

    auto* modification = getLoudnessAudioModification();
    // Neither the clip nor its modification holds anything that the change could affect, so
    // nothing is scheduled.
    if (getARATargetStage() == ARA_TARGET_STAGE_NONE && (modification == nullptr || ! modification->hasPersistentResult()))
        return;

    {
        const std::lock_guard<std::mutex> lock (regionMutex);
        deferredInputChange = true;
    }

    scheduleReload();
}

void LoudnessARAPlaybackRegion::reevaluateRange()
{
    LoudnessARAAudioSource* source = nullptr;
    SourceRange range;
    if (! getAnalysedSource (source, range))
        range = {};

    {
        const std::lock_guard<std::mutex> lock (regionMutex);
        if (range == loadedRange)
            return;
        // Recorded before inputChanged, so a later call that finds the same range returns early.
        loadedRange = range;
        mirrorLoadedRange();
    }

    inputChanged();
}
