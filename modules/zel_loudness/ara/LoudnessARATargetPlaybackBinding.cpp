// The playback states of LoudnessARATarget and the processors they belong to: creation, binding
// to the open audio file at the rate a processor's renderers were prepared at, release of a
// processor or renderer, and the unload steps that reset the states with the file and engine.

#include "ara/LoudnessARATarget.h"

#include "ara/LoudnessARATargetLoadingThread.h"
#include "ara/LoudnessARATargetProcessor.h"
#include "engine/LoudnessEngineSource.h"
#include "engine/LoudnessStateSerializationCommon.h"

#include <algorithm>

using LoudnessARATargetLoadingThread::onLoadingThread;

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

bool LoudnessARATarget::reserveRendererScratch (bool reserve)
{
    bool stale = false;
    const std::lock_guard<std::mutex> lock (m_mutex);
    // A running load binds its processor's state outside the mutex and sizes every stream itself
    // as it ends.
    if (loadOwnsPlaybackStates())
        return false;

    visitPlaybackStates ([&] (LoudnessAudioFilePlaybackState& state)
                         {
                             if (! state.engineSyncRequested || state.isReservedForEngine())
                                 return;
                             stale = true;
                             if (reserve)
                                 state.reserveForEngine();
                         });
    return stale;
}

void LoudnessARATarget::reserveRendererScratchWhenFree()
{
    if (! reserveRendererScratch (false))
        return;

    // Only tried, and never marked as a load asked for. A render's share makes it wait for the
    // next setting or load, the renders falling back meanwhile: tried again at once, it would
    // keep the message thread busy for as long as a render holds the share.
    if (auto lock = m_loadingResources.acquire(); lock.owns())
        reserveRendererScratch (true);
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

//==================================================================================================
// Playback states and their processors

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
    return isLoading() && ! onLoadingThread;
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
                   rate, m_audioFile.sampleRate, processor->getPreparedBlockSize());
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

    if (isLoading() && (processor == loadingProcessor || engineProcessor))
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
    if (drop && isLoading())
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
