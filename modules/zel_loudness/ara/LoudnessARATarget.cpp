// LoudnessARATarget: its life, its name, rate and stage, its reactions to its own engine and the
// deferred work its async update runs. The class spans LoudnessARATargetStoredState.cpp,
// LoudnessARATargetLoadingThread.cpp, LoudnessARATargetLoading.cpp,
// LoudnessARATargetPlaybackBinding.cpp, LoudnessARATargetRendering.cpp and
// LoudnessARATargetTasks.cpp.

#include "ara/LoudnessARATarget.h"

#include "ara/ARAParameterStatesMatch.h"
#include "engine/LoudnessDeferredReactions.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "processor/PluginAudioParameterState.h"
#include "util/PluginMessageThread.h"

#include <utility>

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
    // Waits for a delivery running on the message thread.
    m_update.cancel();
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
// Deferred work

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
        m_loadState.fetch_and (~LOAD_PENDING);
        restartLoading();
    }
    // A changed setting may have laid the engine out anew (its block, its latency), which the
    // renders meanwhile only fall back from.
    if ((work & DEFERRED_STATE_CHECK) != 0)
    {
        reserveRendererScratchWhenFree();
        checkStateChange();
    }
}
