// The steps the loading jobs of the levels share: the read pass, the job of a level with results
// of its own (restore a stored analysis or analyse afresh, render a committed state), the render
// of committed parameters on a scratch engine, and the preparation of the playback states once a
// load has succeeded.

#include "ara/LoudnessARATarget.h"

#include "engine/LoudnessStateSerializationCommon.h"

bool LoudnessARATarget::readIntoAudioFile (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader,
                                           const std::function<bool (double)>& progress, bool forAnalysis)
{
    // The file counts its samples in int: a longer source would be read cut short.
    if (! PluginAudioFileData::hasLoadableLength (reader) || reader.numChannels == 0)
        return false;

    m_audioFile.attachReader (state, reader, forAnalysis);
    m_audioFile.setState (AUDIO_FILE_STATE_LOADING);

    if (! m_audioFile.readAudio (state, reader, progress))
        return false;

    m_audioFile.markLoaded();
    return true;
}

LoudnessARATarget::PersistentLoadResult LoudnessARATarget::loadPersistentTarget (LoudnessAudioFilePlaybackState& state,
                                                                               juce::AudioFormatReader& reader,
                                                                               const juce::MemoryBlock& analysis,
                                                                               ARATargetStage stage)
{
    const bool committed = stage == ARA_TARGET_STAGE_COMMITTED;
    const bool stale = m_analysisStale.load();
    const bool uncommitted = hasUncommittedChanges();
    const auto poll = pollCancellation();

    PersistentLoadResult result;

    if (! readIntoAudioFile (state, reader, poll))
        return result;

    bool restored = false;
    if (! stale && ! analysis.isEmpty() && m_audioFile.restoreAnalysis (state, analysis))
    {
        result.analysis = analysis;
        restored = true;
    }

    if (! restored)
    {
        if (! m_audioFile.performARAProcessing (state, poll, false) || ! m_audioFile.performOptimization (state, poll))
            return result;
    }

    if (committed)
    {
        if (! uncommitted && ! m_audioFile.performARARender (state, poll))
            return result;

        if (! renderCommittedState (state, reader, uncommitted, poll))
            return result;
    }

    if (m_loadCancelled.load())
        return result;

    if (result.analysis.isEmpty())
        m_loudness.withARAAnalysisPersistenceFeature().createState (result.analysis, m_audioFile.sampleRate,
                                                                    m_audioFile.lengthInSamples, m_audioFile.numChannels);

    result.success = true;
    return result;
}

bool LoudnessARATarget::renderCommittedState (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader,
                                              bool uncommitted, std::function<bool (double)> progress)
{
    if (! uncommitted)
    {
        commitParameters();
        return true;
    }

    juce::ValueTree committed;
    {
        const std::lock_guard<std::mutex> lock (m_mutex);
        committed = m_committedState;
    }

    if (! renderWithCommittedParameters (state, reader, committed, std::move (progress)))
        return false;

    const std::lock_guard<std::mutex> lock (m_mutex);
    m_stage = ARA_TARGET_STAGE_COMMITTED;
    m_commitPending = true;
    return true;
}

bool LoudnessARATarget::renderWithCommittedParameters (LoudnessAudioFilePlaybackState& state,
                                                       juce::AudioFormatReader& reader,
                                                       const juce::ValueTree& committedState,
                                                       std::function<bool (double)> progress)
{
    // Declared in this order so that they go as state, file, engine.
    Loudness scratchEngine;
    scratchEngine.reset (true, true, true);
    LoudnessStateSerializationCommon (&scratchEngine).readParameters (makeParameterTree(), true);
    scratchEngine.setProcessor (m_loudness.getProcessor());

    LoudnessStateSerializationCommon (&scratchEngine).readParameters (committedState, false);
    scratchEngine.notifyParametersReloaded();

    LoudnessAudioFile scratchFile (scratchEngine, false);
    LoudnessAudioFilePlaybackState scratchState (state.getOwner());

    if (! PluginAudioFileData::hasLoadableLength (reader) || reader.numChannels == 0)
        return false;

    scratchFile.attachReader (scratchState, reader);
    scratchFile.setState (AUDIO_FILE_STATE_LOADING);

    if (! scratchFile.readAudio (scratchState, reader, progress)
        || ! scratchFile.performARAProcessing (scratchState, progress, false)
        || ! scratchFile.performOptimization (scratchState, progress)
        || ! scratchFile.performARARender (scratchState, progress))
        return false;

    return m_audioFile.commitLoadedAudio (scratchFile);
}

void LoudnessARATarget::prepareLoadedTargetPlaybackStates()
{
    if (m_audioFile.getState() == AUDIO_FILE_STATE_CLOSED)
        return;

    const bool frozen = m_audioFile.getPublishedSampleCount() > 0 && ! isCommitPending();

    const std::lock_guard<std::mutex> lock (m_mutex);
    for (auto& [processor, entry] : m_playbackStates)
    {
        const auto prepare = [&, owner = processor] (LoudnessAudioFilePlaybackState& state)
        {
            bindPlaybackState (owner, state, false);
            // Only the streams renderers play are laid out ahead of their first block: a stream
            // nobody plays would hold the engine's channels and storage for nothing.
            if (! state.engineSyncRequested)
                return;
            if (! frozen)
                m_loudness.syncBlockSettings (state.streamContext);
            // The load may have laid the engine out anew, a frozen target's as well, and a host's
            // preparation during the load left the binding to it: the first block must not grow
            // the state's scratch.
            state.reserveForEngine();
        };

        if (entry.state != nullptr)
            prepare (*entry.state);

        for (auto& [key, state] : entry.rendererStates)
            if (state != nullptr)
                prepare (*state);
    }
}
