#include "ara/LoudnessARATarget.h"

#include "ara/ARAParameterStatesMatch.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARATargetProcessor.h"
#include "engine/LoudnessDeferredReactions.h"
#include "engine/LoudnessEngineSource.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "processor/PluginAudioParameterState.h"
#include "util/PluginMessageThread.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <ctime>

namespace
{
// Set for the whole life of a loading thread.
thread_local bool onLoadingThread = false;
// Set when a read on this loading thread met a committed render whose own load held it: the load
// fails, and is queued again rather than reported as failed.
thread_local bool loadMetBusyRender = false;

// How long a reader of a ready target's committed render waits for its load to let go of the
// loading lock, in polls of 10 ms.
constexpr int readyLoadEndPolls = 50;

// 10 ms, resumed after an interruption.
void sleepPollInterval() noexcept
{
    timespec remaining { 0, 10 * 1000 * 1000 };
    while (nanosleep (&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}
} // namespace

//==================================================================================================
LoudnessARATarget::LoudnessARATarget()
{
    // The declared ranges first, as the processor's own engine has them, so that no restored or
    // adopted state can leave a parameter outside them; then a fresh engine, reset exactly as a
    // full reset does, before anyone listens to it.
    PluginAudioParameterState::applyModeAndLatencyRanges (m_loudness);
    m_loudness.reset (true, true, true);

    m_loudness.addListener (static_cast<LoudnessListener*> (this));
    m_loudness.addListener (static_cast<PluginParamsListener&> (*this));

    // The host's automation on its audio thread only marks its change; this reacts to it.
    m_offThreadCheck = PluginMessageThreadPoller::Registration (0, [this]
                                                                {
                                                                    if (m_parametersChangedOffThread.exchange (false))
                                                                        parametersChanged();
                                                                });

    m_shouldContinue = [this]
    {
        const std::lock_guard<std::mutex> lock (m_progressMutex);
        return ! m_taskCancelRequested;
    };
    m_setProgress = [this] (double progress)
    {
        const std::lock_guard<std::mutex> lock (m_progressMutex);
        m_taskProgress = progress;
    };
    m_setStatus = [this] (const juce::String& status)
    {
        const std::lock_guard<std::mutex> lock (m_progressMutex);
        m_taskStatusText = status;
    };
}

LoudnessARATarget::~LoudnessARATarget()
{
    prepareForDestruction();
    joinEditorTaskThread();
    // The model classes stop loading before their own members go; this covers a target that
    // never was one of them.
    cancelLoading();

    m_loudness.removeListener (static_cast<PluginParamsListener&> (*this));
    m_loudness.removeListener (static_cast<LoudnessListener*> (this));

    m_audioFile.close (nullptr, false);
}

void LoudnessARATarget::prepareForDestruction()
{
    m_destroying.store (true);
    m_offThreadCheck.reset();
    cancelPendingUpdate();
}

//==================================================================================================
std::string LoudnessARATarget::getARATargetName() const
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    return m_name;
}

void LoudnessARATarget::setARATargetName (std::string name)
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    m_name = std::move (name);
}

std::string LoudnessARATarget::displayName (const char* hostName)
{
    return hostName != nullptr ? std::string (hostName) : std::string ("Unknown");
}

LoudnessARATargetProcessor* LoudnessARATarget::getBoundProcessor() const
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    return m_boundProcessor;
}

double LoudnessARATarget::getARATargetSampleRate() const
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    return m_sampleRate;
}

ARATargetStage LoudnessARATarget::getARATargetStage() const
{
    return m_stage.load();
}

void LoudnessARATarget::setARATargetStage (ARATargetStage stage)
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    m_stage = stage;
}

bool LoudnessARATarget::isCommitted() const
{
    return getARATargetStage() == ARA_TARGET_STAGE_COMMITTED;
}

bool LoudnessARATarget::isARATargetStarted() const
{
    return m_loudness.getOptimizationState() > 4 || getARATargetStage() != ARA_TARGET_STAGE_NONE;
}

bool LoudnessARATarget::getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const
{
    source = nullptr;
    range = {};
    return false;
}

//==================================================================================================
// Engine reactions

void LoudnessARATarget::floatParameterChanged (int index, bool, float, float)
{
    // The engine publishes its gain reduction (and the processor its gain change) from the audio
    // thread on every block; those are readings, not settings, and must not post work from there.
    if (LoudnessStateSerializationCommon::isOutputFloat (index))
        return;

    parametersChanged();
}

void LoudnessARATarget::parametersChanged()
{
    if (m_suppressParameterReaction.load())
        return;

    // The host's automation while it plays in real time, on its audio thread: the reaction takes
    // the target's locks, builds trees and posts, so the message thread's check runs it instead,
    // as it would for a change made there.
    if (LoudnessDeferredReactions::isDeferringOnThisThread() && ! PluginMessageThread::isCurrent())
    {
        m_parametersChangedOffThread.store (true);
        return;
    }

    scheduleStateCheck();

    if (m_audioFile.getState() == AUDIO_FILE_STATE_CLOSED)
    {
        // A frozen clip plays its modification's result with its own file closed: a change of its
        // settings leaves the Freeze all the same. Only the message thread can tell a change from
        // a load writing the settings back, which happens with the file closed too.
        if (juce::MessageManager::existsAndIsCurrentThread())
            markCommitPendingOnChange();
        inputChangedDeferred();
        return;
    }

    markCommitPendingOnChange();
}

void LoudnessARATarget::markCommitPendingOnChange()
{
    juce::ValueTree committed;
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        if (m_stage != ARA_TARGET_STAGE_COMMITTED || m_commitPending)
            return;
        committed = m_committedState;
    }

    // Building a tree allocates, which no audio-thread change may do: off the message thread any
    // change counts as leaving the commit.
    if (juce::MessageManager::existsAndIsCurrentThread() && parameterStatesMatch (makeParameterTree(), committed))
        return;

    const std::lock_guard<std::mutex> lock (m_mutex);
    m_commitPending = true;
}

//==================================================================================================
// Stage and stored parameter states

juce::ValueTree LoudnessARATarget::makeParameterTree() const
{
    // Writing a tree only reads the engine.
    return LoudnessStateSerializationCommon (const_cast<Loudness*> (&m_loudness)).writeParameterState (0);
}

juce::ValueTree LoudnessARATarget::createPersistentParameterState() const
{
    auto fresh = makeParameterTree();

    const std::lock_guard<std::mutex> lock (m_mutex);
    if (m_stage == ARA_TARGET_STAGE_COMMITTED && m_committedState.isValid())
        return m_committedState.createCopy();

    return fresh;
}

void LoudnessARATarget::clearCommittedState()
{
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        m_committedState = {};
        m_stage = ARA_TARGET_STAGE_NONE;
        m_commitPending = true;
    }
    scheduleStateCheck();
}

void LoudnessARATarget::commitParameters()
{
    auto tree = makeParameterTree();
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        m_committedState = std::move (tree);
        m_stage = ARA_TARGET_STAGE_COMMITTED;
        m_commitPending = false;
    }
    scheduleStateCheck();
}

void LoudnessARATarget::markARATargetStarted()
{
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        if (m_stage == ARA_TARGET_STAGE_NONE)
            m_stage = ARA_TARGET_STAGE_STARTED;
    }
    scheduleStateCheck();
}

void LoudnessARATarget::restoreStage (ARATargetStage stage, juce::ValueTree committed)
{
    const auto live = makeParameterTree();
    bool pending = true;

    if (stage == ARA_TARGET_STAGE_COMMITTED)
    {
        if (! committed.isValid())
            committed = live;
        pending = ! parameterStatesMatch (committed, live);
    }
    else
    {
        committed = {};
    }

    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        m_committedState = std::move (committed);
        m_commitPending = pending;
        m_stage = stage;
    }
    scheduleStateCheck();
}

ARATargetParameterStates LoudnessARATarget::snapshotParameterStates() const
{
    ARATargetParameterStates states;
    states.current = makeParameterTree();

    juce::ValueTree committed;
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        states.stage = m_stage;
        if (m_stage == ARA_TARGET_STAGE_COMMITTED)
            committed = m_committedState;
    }

    if (committed.isValid())
    {
        if (parameterStatesMatch (committed, states.current))
            states.current = committed;
        else
            states.committed = committed;
    }

    return states;
}

void LoudnessARATarget::readIntoEngine (const juce::ValueTree& tree)
{
    m_suppressParameterReaction.store (true);
    LoudnessStateSerializationCommon (&m_loudness).readParameters (tree, false);
    m_suppressParameterReaction.store (false);
}

void LoudnessARATarget::refreshBaseline()
{
    auto baseline = snapshotParameterStates();
    const std::lock_guard<std::mutex> lock (m_mutex);
    m_baselineCurrentState = std::move (baseline.current);
    m_baselineCommittedState = std::move (baseline.committed);
    m_baselineStage = baseline.stage;
}

void LoudnessARATarget::applyParameterStates (const ARATargetParameterStates& states)
{
    const auto before = makeParameterTree();

    if (states.current.isValid())
        readIntoEngine (states.current);

    restoreStage (states.stage, states.committed);
    refreshBaseline();

    m_loudness.notifyParametersReloaded();
    notifyEngineAnalysisChanged();

    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        m_engineSeeded = true;
    }

    pushChangedParametersToHost (before);
}

bool LoudnessARATarget::applyLiveParameterState (const ARATargetParameterStates& states)
{
    if (! states.current.isValid())
        return false;

    auto before = makeParameterTree();
    if (parameterStatesMatch (states.current, before))
        return false;

    readIntoEngine (states.current);
    m_loudness.notifyParametersReloaded();
    notifyEngineAnalysisChanged();
    refreshBaseline();
    pushChangedParametersToHost (before);
    return true;
}

void LoudnessARATarget::pushChangedParametersToHost (const juce::ValueTree& baseline)
{
    // The host's own threads may tell the host; a load, which no host call waits for, may not:
    // what it read in reaches the host with the processor's next binding.
    auto* processor = m_loudness.getProcessor();
    if (processor == nullptr || processor->getLoudness() != &m_loudness || onLoadingThread)
        return;

    processor->syncHostParametersGuarded (baseline);
}

bool LoudnessARATarget::markCommitPendingIfCommitted()
{
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        if (m_stage != ARA_TARGET_STAGE_COMMITTED)
            return false;
        m_commitPending = true;
    }
    scheduleStateCheck();
    return true;
}

bool LoudnessARATarget::hasUncommittedChanges() const
{
    juce::ValueTree committed;
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        if (m_stage != ARA_TARGET_STAGE_COMMITTED || ! m_committedState.isValid())
            return false;
        committed = m_committedState;
    }

    return ! parameterStatesMatch (committed, makeParameterTree());
}

bool LoudnessARATarget::isCommitPending() const
{
    // A committed load may free the source samples once the render holds the result.
    // Renders and preparations ask too, also while a load fills the samples: both counts are
    // read as published, the render's without its mutex (a copy of the whole render may hold it).
    const bool loaded = m_audioFile.getPublishedSampleCount() > 0 || m_audioFile.hasRenderedSamples();
    return ! (m_stage.load() == ARA_TARGET_STAGE_COMMITTED && loaded && ! m_commitPending.load());
}

bool LoudnessARATarget::isCommitCurrent() const
{
    return isCommitted() && ! isCommitPending();
}

bool LoudnessARATarget::isFrozenResultReady() const
{
    return isCommitCurrent();
}

bool LoudnessARATarget::isShownFrozen() const
{
    if (isCommitCurrent())
        return true;

    return isCommitted() && ! isReady() && ! hasUncommittedChanges();
}

std::chrono::steady_clock::time_point LoudnessARATarget::getLastStateChange() const
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    return m_lastStateChange;
}

void LoudnessARATarget::checkStateChange()
{
    auto next = snapshotParameterStates();
    ARATargetParameterStates previous;
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        previous = { m_baselineCurrentState, m_baselineCommittedState, m_baselineStage };
        m_baselineCurrentState = next.current;
        m_baselineCommittedState = next.committed;
        m_baselineStage = next.stage;
    }

    const bool changed = (! m_loudness.isOptimized() && next.stage == ARA_TARGET_STAGE_NONE)
                             ? previous.stage != ARA_TARGET_STAGE_NONE
                             : previous.stage != next.stage || ! parameterStatesMatch (previous.current, next.current)
                                   || ! parameterStatesMatch (previous.committed, next.committed);
    if (! changed)
        return;

    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        m_lastStateChange = std::chrono::steady_clock::now();
    }

    shareSettingsWithClips();
    notifyContentChanged();
}

void LoudnessARATarget::notifyContentChanged() noexcept
{
    m_contentNoticeWaiting.store (true);
}

void LoudnessARATarget::sendContentNotice()
{
    // Every target is asked at every model update the host polls for: a plain read spares the
    // others' flags a write while nothing waits.
    if (m_contentNoticeWaiting.load() && m_contentNoticeWaiting.exchange (false))
        queueContentNotice();
}

//==================================================================================================
// Deferred work

LoudnessARATarget::ScopedTask::ScopedTask (LoudnessARATarget& owner) : target (owner)
{
    target.beginTaskCount();
}

LoudnessARATarget::ScopedTask::~ScopedTask()
{
    target.endTaskCount();
}

bool LoudnessARATarget::isTaskRunning() const
{
    const std::lock_guard<std::mutex> lock (m_taskMutex);
    return m_runningTasks > 0;
}

void LoudnessARATarget::orDeferredWork (int bits)
{
    {
        const std::lock_guard<std::mutex> lock (m_taskMutex);
        m_deferredWork |= bits;
    }
    triggerAsyncUpdate();
}

bool LoudnessARATarget::deferIfTaskRunning (int bits)
{
    const std::lock_guard<std::mutex> lock (m_taskMutex);
    if (m_runningTasks <= 0)
        return false;

    m_deferredWork |= bits;
    return true;
}

bool LoudnessARATarget::hasDeferredInputChange() const
{
    const std::lock_guard<std::mutex> lock (m_taskMutex);
    return (m_deferredWork & (DEFERRED_INPUT_CHANGED | DEFERRED_REAPPLY_MODIFICATION_STATE)) != 0;
}

void LoudnessARATarget::scheduleReload()
{
    orDeferredWork (DEFERRED_RESTART_LOADING);
}

void LoudnessARATarget::scheduleStateCheck()
{
    orDeferredWork (DEFERRED_STATE_CHECK);
}

void LoudnessARATarget::handleAsyncUpdate()
{
    if (m_destroying.load())
        return;

    // A finished task goes first: its collection releases the count the deferred work waits for.
    collectFinishedEditorTask();

    int work = 0;
    {
        const std::lock_guard<std::mutex> lock (m_taskMutex);
        // A running task keeps its work queued; the update after the task runs it.
        if (m_runningTasks > 0)
            return;

        work = std::exchange (m_deferredWork, 0);
    }

    if ((work & DEFERRED_REAPPLY_MODIFICATION_STATE) != 0)
        reapplyModificationState();
    if ((work & DEFERRED_ADOPT_NEWEST_CLIP_SETTINGS) != 0)
        adoptNewestClipSettings();
    if ((work & DEFERRED_INPUT_CHANGED) != 0)
        inputChanged();
    if ((work & DEFERRED_RESTART_LOADING) != 0)
    {
        // A pending load is what this bit retries.
        m_loadPending.store (false);
        restartLoading();
    }
    if ((work & DEFERRED_STATE_CHECK) != 0)
        checkStateChange();
}

void LoudnessARATarget::joinEditorTaskThread()
{
    std::thread taken;
    {
        const std::lock_guard<std::mutex> lock (m_progressMutex);
        m_taskCancelRequested = true;
        if (m_editorTaskThread.joinable() && m_editorTaskThread.get_id() != std::this_thread::get_id())
            taken = std::move (m_editorTaskThread);
    }

    if (taken.joinable())
        taken.join();
}

//==================================================================================================
// Loading thread

LoudnessARATarget::LoadingLock LoudnessARATarget::tryLockLoadingResources()
{
    auto lock = m_loadingResources.acquire();

    if (! lock.owns() && ! m_loading.load())
    {
        m_loadPending.store (true);
        scheduleReload();
    }

    return lock;
}

void LoudnessARATarget::retryPendingLoad()
{
    if (m_loadPending.exchange (false))
        restartLoading();
}

void LoudnessARATarget::noteLoadProgress() noexcept
{
    m_loadProgress.fetch_add (1);
    m_loadStalled.store (false);
}

void LoudnessARATarget::markLoadStalled()
{
    if (! m_loadStalled.exchange (true))
        notifyEngineAnalysisChanged();
}

void LoudnessARATarget::startLoadingThread (LoadingLock& lock, LoudnessARATargetProcessor* processor,
                                            std::vector<LoudnessARATarget*> dependencies, std::function<bool()> job)
{
    auto& resources = lock.get();

    // The previous thread has finished (it held this lock to its end); joining it first means a
    // joinable thread is never overwritten.
    if (resources.loadingThread.joinable())
        resources.loadingThread.join();

    m_loadCancelled.store (false);
    m_loadPending.store (false);
    m_loading.store (true);
    noteLoadProgress();

    {
        const std::lock_guard<std::mutex> targetLock (m_mutex);
        m_loadingProcessor = processor;
    }

    m_ready.store (false);

    try
    {
        resources.loadingThread = std::thread ([this, deps = std::move (dependencies), work = std::move (job)]() mutable
                                               { runLoad (std::move (deps), std::move (work)); });
    }
    catch (...)
    {
        // No thread, no load: the target must not look as if one ran.
        m_loading.store (false);
        throw;
    }
}

void LoudnessARATarget::runLoad (std::vector<LoudnessARATarget*> dependencies, std::function<bool()> job)
{
    onLoadingThread = true;
    auto lock = m_loadingResources.acquireBlocking();

    if (! dependencies.empty() && ! waitForDependencies (dependencies))
    {
        m_loading.store (false);
        return;
    }

    bool succeeded = false;
    bool unload = false;
    loadMetBusyRender = false;

    try
    {
        if (! job)
            throw std::bad_function_call();

        succeeded = job();
    }
    catch (...)
    {
        // Whatever the job threw (an allocation failure or anything else) must not end the host's
        // process: the load counts as failed and the target is left unloaded.
        unload = true;
    }

    if (unload)
    {
        try
        {
            const RenderExclusion release (*this);
            unloadTargetBase();
        }
        catch (...)
        {
            // Unloading frees storage; should even that fail, the target still ends not ready.
        }

        m_ready.store (false);
    }

    // A load that met a dependency's load keeps what it stands for (a Freeze stays) and is queued
    // again; the next one waits until no dependency's load holds its loading lock.
    const bool retry = ! succeeded && loadMetBusyRender && ! m_loadCancelled.load();
    if (! succeeded && ! retry && ! m_loadCancelled.load())
        loadFailed();

    m_loading.store (false);
    // A processor prepared at a new rate while the load owned the states left their binding to
    // it: those the load bound at another rate are bound again, or they would play silence.
    rebindPlaybackStatesAtRecordedRates();
    if (retry)
    {
        // Released first, so that the retry finds the lock free.
        lock.unlock();
        m_loadPending.store (true);
        scheduleReload();
    }

    notifyEngineAnalysisChanged();
}

bool LoudnessARATarget::waitForDependencies (const std::vector<LoudnessARATarget*>& dependencies)
{
    while (! m_loadCancelled.load())
    {
        bool waiting = false;

        for (auto* dependency : dependencies)
        {
            // A committed dependency's render is read only while no load of it holds its lock.
            if (dependency != nullptr && dependency->isCommitted()
                && (! dependency->isReady() || ! dependency->tryShareLoadingResources().owns_lock()))
            {
                waiting = true;
                break;
            }
        }

        if (! waiting)
            break;

        sleepPollInterval();
    }

    return ! m_loadCancelled.load();
}

void LoudnessARATarget::cancelLoading()
{
    m_loadCancelled.store (true);

    std::thread taken;
    {
        auto lock = m_loadingResources.acquireBlocking();
        taken = std::move (lock.get().loadingThread);
    }

    if (taken.joinable())
        taken.join();

    m_loading.store (false);
    m_loadStalled.store (false);
}

void LoudnessARATarget::notifyEngineAnalysisChanged()
{
    m_loudness.notifyAnalysisChanged();
}

//==================================================================================================
// Unloading

template <typename Visit>
void LoudnessARATarget::visitPlaybackStates (Visit&& visit)
{
    for (auto& [processor, entry] : m_playbackStates)
    {
        if (entry.state != nullptr)
            visit (*entry.state);

        for (auto& [key, state] : entry.rendererStates)
            if (state != nullptr)
                visit (*state);
    }
}

void LoudnessARATarget::unloadTarget()
{
    unloadTargetBase();
}

void LoudnessARATarget::unloadTargetBase()
{
    closeLoadedAudio();
    m_loudness.resetMeters();
    releaseEngine();
    notifyEngineAnalysisChanged();
}

void LoudnessARATarget::unloadUnderLoadingLock()
{
    cancelLoading();
    auto lock = lockLoadingResources();
    const RenderExclusion release (*this);
    m_ready.store (false);

    if (m_audioFile.getState() != AUDIO_FILE_STATE_CLOSED)
    {
        unloadTargetBase();
    }
    else
    {
        m_loudness.resetMeters();
        releaseEngine();
    }
}

void LoudnessARATarget::releaseEngine()
{
    // The engine keeps its rate but gives back the storage its analysis held.
    const double rate = m_loudness.getSampleRate();
    // No render plays through the engine while it and the streams are prepared anew.
    const RenderExclusion release (*this);
    m_loudness.prepareToPlay (0, 0, true, rate > 0.0 ? rate : 48000.0);

    // The playback states follow at once, so that none keeps the storage of the released layout
    // until its next block.
    const std::lock_guard<std::mutex> lock (m_mutex);
    visitPlaybackStates ([this] (LoudnessAudioFilePlaybackState& state) { m_loudness.syncBlockSettings (state.streamContext); });
}

void LoudnessARATarget::closeLoadedAudio()
{
    if (m_audioFile.getState() == AUDIO_FILE_STATE_CLOSED)
        return;

    const RenderExclusion release (*this);
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        visitPlaybackStates ([this] (LoudnessAudioFilePlaybackState& state) { m_audioFile.resetPlaybackState (state); });
    }

    m_audioFile.releaseAudio();
}

LoudnessAudioFilePlaybackState* LoudnessARATarget::findPlaybackState (LoudnessARATargetProcessor* processor) const
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    const auto found = m_playbackStates.find (processor);
    return found != m_playbackStates.end() ? found->second.state.get() : nullptr;
}

void LoudnessARATarget::preparePlaybackStreams()
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    // Only the streams renderers play, as after a load.
    visitPlaybackStates ([this] (LoudnessAudioFilePlaybackState& state)
                         {
                             if (! state.engineSyncRequested)
                                 return;
                             m_loudness.syncBlockSettings (state.streamContext);
                             state.reserveForEngine();
                         });
}

void LoudnessARATarget::dropRendererStates (const void* key)
{
    // A render may be playing through one of them until it is gone.
    const RenderExclusion release (*this);
    std::vector<std::unique_ptr<LoudnessAudioFilePlaybackState>> dropped;
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        for (auto& [processor, entry] : m_playbackStates)
        {
            const auto found = entry.rendererStates.find (key);
            if (found != entry.rendererStates.end())
            {
                dropped.push_back (std::move (found->second));
                entry.rendererStates.erase (found);
            }
        }
    }
}

LoudnessARATarget::CommittedRenderRead LoudnessARATarget::readCommittedRender (float* const* channels, int channelCount,
                                                                              juce::int64 sourceStart, int count)
{
    if (channels == nullptr || channelCount < 1 || count < 1 || getARATargetStage() != ARA_TARGET_STAGE_COMMITTED)
        return COMMITTED_RENDER_NONE;

    // A load of this target replaces the file's length, rate and samples while it holds the
    // loading lock: what it holds meanwhile is no render to lay over a reader's samples. A load
    // that has made the target ready still holds the lock for its last steps, which a reader
    // waits out (a bounded number of polls) rather than fail.
    auto loading = tryShareLoadingResources();
    for (int poll = 0; ! loading.owns_lock() && poll < readyLoadEndPolls && hasReadyMark(); ++poll)
    {
        sleepPollInterval();
        loading = tryShareLoadingResources();
    }

    if (! loading.owns_lock())
    {
        if (onLoadingThread)
            loadMetBusyRender = true;
        return COMMITTED_RENDER_BUSY;
    }

    LoudnessARAAudioSource* source = nullptr;
    SourceRange range;
    if (! findCommittedSourceRange (source, range) || source == nullptr)
        return COMMITTED_RENDER_NONE;

    // The render is used only as it was made: no resampling, no stretching.
    if (static_cast<juce::int64> (m_audioFile.lengthInSamples) != range.getLength()
        || ! (m_audioFile.sampleRate == source->getSampleRate()))
        return COMMITTED_RENDER_NONE;

    const auto requestedEnd = sourceStart > std::numeric_limits<juce::int64>::max() - count ? sourceStart
                                                                                            : sourceStart + count;
    const auto lo = std::max (sourceStart, range.getStart());
    const auto hi = std::min (range.getEnd(), requestedEnd);
    if (lo >= hi)
        return COMMITTED_RENDER_NONE;

    return m_audioFile.readSamples (channels, channelCount, static_cast<int> (lo - sourceStart),
                                    static_cast<int> (lo - range.getStart()), static_cast<int> (hi - lo))
               ? COMMITTED_RENDER_COPIED
               : COMMITTED_RENDER_NONE;
}

LoudnessARATarget::PlaybackEntry& LoudnessARATarget::playbackEntryFor (LoudnessARATargetProcessor* processor)
{
    auto& entry = m_playbackStates[processor];
    if (entry.state == nullptr)
        entry.state = std::make_unique<LoudnessAudioFilePlaybackState> (processor->getAudioProcessor());
    return entry;
}

void LoudnessARATarget::bindIfNotSetUp (LoudnessARATargetProcessor* processor, LoudnessAudioFilePlaybackState& state)
{
    if (loadOwnsPlaybackStates())
        return;

    if (m_audioFile.isOpen() && (! (state.preparedSampleRate > 0.0) || state.getFile() == nullptr))
        bindPlaybackState (processor, state, false);
}

bool LoudnessARATarget::loadOwnsPlaybackStates() const
{
    // A load prepares the processor's playback state on its own thread, outside the target's
    // mutex, and binds every playback state at its end: another thread leaves the states to it
    // rather than read or bind one the load is filling in. Read under that mutex, the flag cannot
    // rise before the caller is done: a load is marked before its start takes the mutex.
    return m_loading.load() && ! onLoadingThread;
}

LoudnessARATargetProcessor* LoudnessARATarget::firstPlaybackProcessor() const
{
    return m_playbackStates.empty() ? nullptr : m_playbackStates.begin()->first;
}

LoudnessAudioFilePlaybackState* LoudnessARATarget::createPlaybackState (LoudnessARATargetProcessor* processor,
                                                                       const void* renderer)
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    auto& entry = playbackEntryFor (processor);
    if (renderer != nullptr)
        entry.renderers.insert (renderer);

    bindIfNotSetUp (processor, *entry.state);
    return entry.state.get();
}

LoudnessAudioFilePlaybackState* LoudnessARATarget::getRendererPlaybackState (LoudnessARATargetProcessor* processor,
                                                                            const void* key)
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    auto& state = playbackEntryFor (processor).rendererStates[key];
    if (state == nullptr)
        state = std::make_unique<LoudnessAudioFilePlaybackState> (processor->getAudioProcessor());

    bindIfNotSetUp (processor, *state);
    return state.get();
}

void LoudnessARATarget::bindPlaybackState (LoudnessARATargetProcessor* processor, LoudnessAudioFilePlaybackState& state,
                                           bool reset)
{
    if (processor == nullptr || ! m_audioFile.isOpen())
        return;

    const auto& audioProcessor = processor->getAudioProcessor();
    // The rate the processor's renderers were prepared at, else the one any renderer of the
    // target was last prepared at, else the file's: each recorded under the target mutex that the
    // caller holds. The framework processor's own rate is the host thread's to write, and a state
    // bound before any preparation is bound again by the first.
    const auto entry = m_playbackStates.find (processor);
    const double recorded = entry != m_playbackStates.end() ? entry->second.sampleRate : 0.0;
    const double rate = recorded > 0.0 ? recorded : m_sampleRate > 0.0 ? m_sampleRate : m_audioFile.sampleRate;
    if (! reset && rate == state.preparedSampleRate && state.getFile() == &m_audioFile)
        return;

    std::optional<juce::AudioChannelSet> layout = m_loudness.getChannelSet();
    if (! layout.has_value())
    {
        const int busChannels = std::max (audioProcessor.getMainBusNumInputChannels(),
                                          audioProcessor.getMainBusNumOutputChannels());
        const int channels = busChannels > 0 ? busChannels : m_audioFile.numChannels;
        if (channels > 0)
            layout = juce::AudioChannelSet::canonicalChannelSet (channels);
    }

    state.prepare (&m_audioFile, layout, m_audioFile.channelLayout, m_audioFile.numChannels, m_audioFile.lengthInSamples,
                   rate, m_audioFile.sampleRate, audioProcessor.getBlockSize());
}

void LoudnessARATarget::rebindPlaybackStatesAtRecordedRates()
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    for (auto& [processor, entry] : m_playbackStates)
    {
        const auto rate = entry.sampleRate;
        const auto rebind = [&, owner = processor] (LoudnessAudioFilePlaybackState& state)
        {
            if (rate > 0.0 && state.getFile() == &m_audioFile && state.preparedSampleRate != rate)
                bindPlaybackState (owner, state, false);
        };

        if (entry.state != nullptr)
            rebind (*entry.state);
        for (auto& [key, state] : entry.rendererStates)
            if (state != nullptr)
                rebind (*state);
    }
}

bool LoudnessARATarget::isLastPlaybackOwner (LoudnessARATargetProcessor* processor, const void* renderer) const
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    const auto found = m_playbackStates.find (processor);
    if (found == m_playbackStates.end())
        return false;

    const auto& renderers = found->second.renderers;
    const void* key = renderer != nullptr ? renderer : processor;
    return renderers.empty() || (renderers.size() == 1 && *renderers.begin() == key);
}

void LoudnessARATarget::releaseProcessor (LoudnessARATargetProcessor* processor)
{
    // A task the processor began stops with it, and its completion, which would call back into
    // the processor, never runs.
    forgetEditorTaskOf (processor);

    bool hasEntry = false;
    LoudnessARATargetProcessor* loadingProcessor = nullptr;
    LoudnessARATargetProcessor* boundProcessor = nullptr;
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        hasEntry = m_playbackStates.count (processor) != 0;
        loadingProcessor = m_loadingProcessor;
        boundProcessor = m_boundProcessor;
    }

    const bool engineProcessor = m_loudness.getProcessor() == processor;
    bool restart = false;

    if (m_loading.load() && (processor == loadingProcessor || engineProcessor))
    {
        cancelLoading();
        restart = true;
    }
    else if (! hasEntry && processor != boundProcessor && ! engineProcessor)
    {
        return;
    }

    PlaybackEntry removed;
    LoudnessARATargetProcessor* next = nullptr;
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        const auto found = m_playbackStates.find (processor);
        if (found != m_playbackStates.end())
        {
            removed = std::move (found->second);
            m_playbackStates.erase (found);
        }

        next = firstPlaybackProcessor();
        // A target nobody plays has no rate to play at.
        if (m_playbackStates.empty())
            m_sampleRate = 0.0;
        if (m_boundProcessor == processor)
            m_boundProcessor = next;
        if (m_loadingProcessor == processor)
            m_loadingProcessor = nullptr;
    }

    dropPlaybackEntry (removed);

    if (engineProcessor)
        m_loudness.setProcessor (next);

    if (restart)
        resumeLoading();
}

void LoudnessARATarget::releaseRenderer (LoudnessARATargetProcessor* processor, const void* renderer)
{
    // A task the processor began works through the renderer's playback state and reports to the
    // processor: it ends before the renderer lets go, not some seconds later.
    if (processor != nullptr)
        stopEditorTaskOf (processor);

    const bool drop = isLastPlaybackOwner (processor, renderer);
    bool restart = false;
    if (drop && m_loading.load())
    {
        cancelLoading();
        restart = true;
    }

    PlaybackEntry removed;
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        const auto found = m_playbackStates.find (processor);
        if (found == m_playbackStates.end())
            return;

        auto& renderers = found->second.renderers;
        if (! renderers.empty())
        {
            if (renderers.erase (renderer != nullptr ? renderer : processor) == 0 || ! renderers.empty())
                return;
        }

        removed = std::move (found->second);
        m_playbackStates.erase (found);
        if (m_playbackStates.empty())
            m_sampleRate = 0.0;
    }

    dropPlaybackEntry (removed);

    if (m_loudness.getProcessor() == processor)
        m_loudness.setProcessor (nullptr);

    if (drop)
    {
        {
            const std::lock_guard<std::mutex> lock (m_mutex);
            m_boundProcessor = firstPlaybackProcessor();
            if (m_boundProcessor != nullptr)
                m_loudness.setProcessor (m_boundProcessor);
        }

        if (restart)
            resumeLoading();
    }
}

void LoudnessARATarget::dropPlaybackEntry (PlaybackEntry& removed)
{
    // A render may still be playing through its states: they go only once none does.
    const RenderExclusion release (*this);
    if (removed.state != nullptr && m_audioFile.isOpen())
        m_audioFile.resetPlaybackState (*removed.state);
    removed = {};
}

bool LoudnessARATarget::isEngineSeeded() const
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    return m_engineSeeded;
}

void LoudnessARATarget::seedEngineOnce (const Loudness* source)
{
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        if (m_engineSeeded)
            return;
        m_engineSeeded = true;
    }

    if (source != nullptr && source != &m_loudness)
        LoudnessEngineSource::apply (m_loudness, source, false);
}

void LoudnessARATarget::attachToProcessor (LoudnessARATargetProcessor* processor)
{
    if (processor == nullptr)
        return;

    Loudness* previous = processor->getLoudness();
    m_loudness.setProcessor (processor);

    processor->attachARATargetEngine (m_loudness, m_audioFile);

    if (previous != &m_loudness)
        seedEngineOnce (previous);

    if (previous == nullptr)
        return;

    // The host shows what it did not show before: only the values that differ from the previous
    // engine move, and their echoes do not come back to the engine.
    processor->syncHostParametersGuarded (LoudnessStateSerializationCommon (previous).writeParameterState (0));

    if (previous->getMaximumBlockSize() != 0 && ! m_audioFile.isOpen())
        processor->prepareEngineAtOwnRate (previous->getMaximumBlockSize());
}

void LoudnessARATarget::markForEngineSync (LoudnessARATargetProcessor* processor, const void* region)
{
    if (processor == nullptr)
        return;

    auto* state = region != nullptr ? getRendererPlaybackState (processor, region) : createPlaybackState (processor, nullptr);
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        state->engineSyncRequested = true;
    }

    // A renderer plays this stream: whenever the engine is prepared again it is prepared with it,
    // here, rather than by its next block on the audio thread.
    m_loudness.prepareWithDefaultStream (state->streamContext);

    // Asked on the host's thread, perhaps while a load job fills the samples.
    if (m_audioFile.isOpen() && (m_audioFile.getPublishedSampleCount() == 0 || isCommitPending()))
        m_loudness.syncBlockSettings (state->streamContext);
}

void LoudnessARATarget::prepareRenderer (LoudnessARATargetProcessor* processor, const void* renderer, double sampleRate)
{
    registerPlaybackOwner (processor, renderer, sampleRate);
    restartLoading();
}

void LoudnessARATarget::addPlaybackOwner (LoudnessARATargetProcessor* processor, const void* owner)
{
    registerPlaybackOwner (processor, owner, 48000.0);
}

void LoudnessARATarget::registerPlaybackOwner (LoudnessARATargetProcessor* processor, const void* renderer,
                                               double sampleRate)
{
    m_loudness.setProcessor (processor);
    if (processor != nullptr)
        seedEngineOnce (processor->getLoudness());

    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        m_sampleRate = sampleRate;
        m_renderSampleRate.store (sampleRate);
        if (! m_audioFile.isOpen())
            m_commitPending = true;
    }

    if (processor != nullptr)
    {
        auto* state = createPlaybackState (processor, renderer != nullptr ? renderer : processor);
        const std::lock_guard<std::mutex> lock (m_mutex);
        m_playbackStates[processor].sampleRate = sampleRate;
        // A running load binds it at its end, at the rate recorded here.
        if (! loadOwnsPlaybackStates())
            bindPlaybackState (processor, *state, false);
        m_boundProcessor = processor;
    }
}

void LoudnessARATarget::resetPlayback (LoudnessARATargetProcessor* processor)
{
    if (processor == nullptr || ! m_audioFile.isOpen())
        return;

    const RenderExclusion release (*this);
    const std::lock_guard<std::mutex> lock (m_mutex);
    const auto found = m_playbackStates.find (processor);
    if (found == m_playbackStates.end())
        return;

    // Not the file's own reset: that stops playback through the owner's offline flag, which in a
    // plug-in is the host's.
    const auto restart = [this, processor] (LoudnessAudioFilePlaybackState& state, bool bind)
    {
        state.pendingSeek = 0;
        state.placementCache = { -1, -1 };
        state.placementValid = false;
        if (bind)
            bindPlaybackState (processor, state, true);
    };

    // A running load prepares the processor's own state afresh and binds it at its end.
    if (found->second.state != nullptr)
        restart (*found->second.state, ! loadOwnsPlaybackStates());
    for (auto& [key, state] : found->second.rendererStates)
        if (state != nullptr)
            restart (*state, true);
}
