// The stage and the stored parameter states of LoudnessARATarget: the committed tree, the
// baseline of the state-change check, and the notice of changed content that waits for the
// host's next model update.

#include "ara/LoudnessARATarget.h"

#include "ara/ARAParameterStatesMatch.h"
#include "ara/LoudnessARATargetLoadingThread.h"
#include "ara/LoudnessARATargetProcessor.h"
#include "engine/LoudnessStateSerializationCommon.h"

using LoudnessARATargetLoadingThread::onLoadingThread;

juce::ValueTree LoudnessARATarget::makeParameterTree() const
{
    // Writing a tree only reads the engine.
    return LoudnessStateSerializationCommon (const_cast<Loudness*> (&m_loudness)).writeParameterState (0);
}

// The tree is private to the caller: a ValueTree is a handle to shared data, so handing out
// m_committedState itself would let later edits reach the frozen commit. A committed stage without
// a valid tree falls back to the live parameters.
juce::ValueTree LoudnessARATarget::createPersistentParameterState() const
{
    // Serialized before locking, so m_mutex is not held while the engine is read.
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
        // Cleared last: isCommitPending reads stage and flag without the mutex, and so still
        // answers pending until tree and stage are in place.
        m_commitPending = false;
    }
    scheduleStateCheck();
}

// Moves only from NONE to STARTED; a committed target keeps its stage, though the check is
// scheduled either way.
void LoudnessARATarget::markARATargetStarted()
{
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        if (m_stage == ARA_TARGET_STAGE_NONE)
            m_stage = ARA_TARGET_STAGE_STARTED;
    }
    scheduleStateCheck();
}

// The engine must already hold the parameters that belong to the stage, because the pending flag
// comes from comparing the committed tree with the live one. Any stage other than COMMITTED drops
// the given tree and counts as pending.
void LoudnessARATarget::restoreStage (ARATargetStage stage, juce::ValueTree committed)
{
    const auto live = makeParameterTree();
    bool pending = true;

    if (stage == ARA_TARGET_STAGE_COMMITTED)
    {
        // The counterpart of snapshotParameterStates, which leaves the committed tree invalid when
        // it equals the current one.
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
        // Stored after the flag, so that an unlocked reader that sees COMMITTED also finds the
        // flag that goes with it.
        m_stage = stage;
    }
    scheduleStateCheck();
}

// With stage COMMITTED, an invalid committed tree in the result means that current serves as both;
// a valid one means that the engine has moved away from the commit. The trees share their data
// with the target, so callers must not edit them.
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

// Makes the present state the one checkStateChange compares with, so that states just applied from
// outside are not reported as a change.
void LoudnessARATarget::refreshBaseline()
{
    // Taken before the lock, since the snapshot locks m_mutex itself and std::mutex is not
    // recursive.
    auto baseline = snapshotParameterStates();
    const std::lock_guard<std::mutex> lock (m_mutex);
    m_baselineCurrentState = std::move (baseline.current);
    m_baselineCommittedState = std::move (baseline.committed);
    m_baselineStage = baseline.stage;
}

void LoudnessARATarget::applyParameterStates (const ARATargetParameterStates& states)
{
    // Must precede the read: the host push needs the old values to tell which parameters moved.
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

// Uses only states.current; the stage and committed tree passed along are ignored. Returns false,
// with nothing notified, when the tree is invalid or already matches the engine.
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
    // The sync follows whichever engine the processor drives now, so with another engine bound the
    // baseline would be compared with the wrong parameters.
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

// True for every stage but COMMITTED as well. A committed target with its flag clear still answers
// true while there are neither published samples nor a render.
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

    // Before loading, isCommitPending can be true merely because no audio is there, so the trees
    // themselves decide here.
    return isCommitted() && ! isReady() && ! hasUncommittedChanges();
}

std::chrono::steady_clock::time_point LoudnessARATarget::getLastStateChange() const
{
    const std::lock_guard<std::mutex> lock (m_mutex);
    return m_lastStateChange;
}

// The baseline moves on even when nothing is reported, so each difference is judged once.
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

    // An unoptimized engine at stage NONE reports only the fall back to NONE: STARTED to NONE
    // counts, while NONE to NONE with an altered parameter does not.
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

// Only raises a flag, so several changes before the next sendContentNotice result in one notice.
void LoudnessARATarget::notifyContentChanged() noexcept
{
    m_contentNoticeWaiting.store (true);
}

// The exchange lets one caller alone take a waiting notice; a change flagged after it waits for
// the next call.
void LoudnessARATarget::sendContentNotice()
{
    // Every target is asked at every model update the host polls for: a plain read spares the
    // others' flags a write while nothing waits.
    if (m_contentNoticeWaiting.load() && m_contentNoticeWaiting.exchange (false))
        queueContentNotice();
}
