#include "processor/LoudnessAudioProcessor.h"

#include "ara/LoudnessARAAudioModification.h"
#include "ara/LoudnessARAAudioSource.h"
#include "ara/LoudnessARAEditorRenderer.h"
#include "ara/LoudnessARAPlaybackRegion.h"
#include "ara/LoudnessARAPlaybackRenderer.h"
#include "ara/LoudnessARARegionSequence.h"
#include "engine/LoudnessAraBinding.h"

#include "engine/LoudnessPresetStore.h"
#include "dsp/LoudnessRealtimeThread.h"
#include "engine/LoudnessStateSerializationCommon.h"
#include "processor/LoudnessProcessorEditor.h"
#include "processor/LoudnessStateTree.h"
#include "settings/LoudnessProgramLoader.h"
#include "standalone/PluginCapture.h"
#include "util/PluginMessageThread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace
{
bool isBudgetFloat (int index) noexcept
{
    return (index >= PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET && index <= PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN)
           || (index >= PLUGIN_PARAM_FLOAT_ATTACK_BUDGET && index <= PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN);
}

bool isBudgetInt (int index) noexcept
{
    return index == PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS || index == PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS;
}

constexpr float limiterLookaheadCeilingMs = 40.0f;

// The processor whose engine change is being pushed to its host parameters on this thread: the
// host callbacks that push causes are echoes, not host edits.
thread_local const LoudnessAudioProcessor* pushingToHost = nullptr;

struct ScopedPushToHost
{
    explicit ScopedPushToHost (const LoudnessAudioProcessor& processor) noexcept : previous (pushingToHost)
    {
        pushingToHost = &processor;
    }

    ~ScopedPushToHost() { pushingToHost = previous; }

    const LoudnessAudioProcessor* previous;
};

// Set on the threads whose engine changes reach the host parameters later, from the message
// thread's check or the push thread: the one playing audio in real time, and the one delivering
// the host's automation while audio plays. Any other thread pushes at once, as the host expects of
// a call it made (a state restore or a program change on its own thread must not come back as
// edits from another).
thread_local bool hostPushesDeferred = false;

struct ScopedHostPushDeferral
{
    explicit ScopedHostPushDeferral (bool defer) noexcept : previous (hostPushesDeferred)
    {
        hostPushesDeferred = previous || defer;
    }

    ~ScopedHostPushDeferral() { hostPushesDeferred = previous; }

    bool previous;
};

// Set while a look-ahead range that a preparation or a new budget gave clamps the engine's value on
// this thread: the engine reacts to it as to any value, yet the host hears it as no edit, as
// nobody made it.
thread_local bool clampingToRange = false;

// The processor an engine answers for: the one of its interface set (the settings part's), or
// without one the processor it reports to (an ARA target's engine follows the processors that
// bind the target).
LoudnessAudioProcessor* processorOf (const Loudness& engine)
{
    if (auto* owner = engine.LoudnessGlobals::getInterfaces().processor)
        return owner;

    return dynamic_cast<LoudnessAudioProcessor*> (engine.getProcessor());
}
} // namespace

//==================================================================================================
LoudnessAudioProcessor::LoudnessAudioProcessor (const char* name)
    : PluginAudioProcessor (makeBusesProperties (false, juce::JUCEApplicationBase::getInstance() == nullptr)),
      hostPushes (PLUGIN_PARAM_FLOAT_COUNT, PLUGIN_PARAM_INT_COUNT, PLUGIN_PARAM_BOOL_COUNT,
                  [this] (LoudnessDeferredReactions::Kind kind, int index, int) { pushToHost (kind, index); }),
      messageThreadWork (0, [this] { runMessageThreadWork(); })
{
    // The engines see a processor only by its address; its binding they ask through these.
    LoudnessAraBinding::Hooks araHooks;
    araHooks.isBound = [] (const Loudness& asking)
    {
        const auto* owner = processorOf (asking);
        return owner != nullptr && owner->isBoundToARA();
    };
    araHooks.routeReferenceLoad = [] (Loudness& asking, const juce::String& path, bool& began)
    {
        auto* owner = processorOf (asking);
        if (owner == nullptr)
            return false;

        if (! owner->isBoundToARA())
            return false;

        // Bound to a document, the processor reads a reference only for its bound target's
        // engine, by that target's task; any other engine's choice reads nothing.
        if (auto* target = owner->getARATargetAttached(); target != nullptr && &target->getLoudness() == &asking)
            began = owner->beginARATargetReferenceLoad (target, path);

        return true;
    };
    LoudnessAraBinding::setHooks (araHooks);
    setInterfaces (ownInterfaces());

    // The host parameters were declared with the catalogue's ranges; the engine they now address
    // takes the same ranges, so that both clamp alike.
    applyModeAndLatencyRanges (defaultEngine);

    replaceStateTree (name);

    defaultEngine.reset (true, true, true);

    // The user's default preset is what a new instance starts with, and so is every A/B slot.
    static_cast<LoudnessPresets<PRESET_TYPE_PRESET>&> (defaultEngine).loadDefaultPreset();
    abSlots.resetToEngine (defaultEngine, *this);

    // A fresh processor has nothing to undo: the state tree takes the engine's values unrecorded.
    syncParametersToTree();
    getUndoManager().clearUndoHistory();

    gainChange.start();
}

LoudnessAudioProcessor::~LoudnessAudioProcessor()
{
    messageThreadWork.reset();
    hostPushThread.stop();
    hostPushes.stop();
    gainChange.stop();

    // Before anything of the processor goes: no target keeps it, and it drives its own engine.
    releaseARATargets (this);
    useOwnEngine (false);
    araTargetAttached = nullptr;

    {
        const std::lock_guard<std::recursive_mutex> lock (renderMutex);
        audioFile->close (&defaultPlaybackState, true);
    }

    bool refreshing = false;
    {
        const std::lock_guard<std::mutex> lock (rangeUpdateMutex);
        refreshing = rangeUpdatePending || rangeUpdateRunning;
    }

    // On another thread a refresh may be running on the message thread right now; the message
    // manager's lock makes the cancellation wait for it. The range mutex is not held meanwhile,
    // since the refresh takes it. tryEnter still waits until the message thread answers the
    // request; it gives up at once only where no message can be posted any more (the program
    // quitting, when the message thread may be waiting for this very thread to end): then a
    // refresh that has started is waited for by itself, and none starts after the cancellation.
    if (refreshing && ! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::Lock messageLock;
        const bool locked = messageLock.tryEnter();
        cancelPendingUpdate();

        if (locked)
        {
            messageLock.exit();
        }
        else
        {
            for (std::unique_lock<std::mutex> lock (rangeUpdateMutex); rangeUpdateRunning;)
            {
                lock.unlock();
                juce::Thread::sleep (1);
                lock.lock();
            }
        }
    }
    else
    {
        cancelPendingUpdate();
    }

    detachEngineObservers();
}

juce::AudioProcessor* LoudnessAudioProcessor::productNameFactory (
    const std::function<juce::AudioProcessor* (const char*)>& create)
{
    return create != nullptr ? create (codeName) : nullptr;
}

juce::AudioProcessor* LoudnessAudioProcessor::createLoudnessProcessor()
{
    return productNameFactory ([] (const char* name) -> juce::AudioProcessor*
                               { return new LoudnessAudioProcessor (name); });
}

//==================================================================================================
PluginParams& LoudnessAudioProcessor::getParams()
{
    return *engine;
}

const PluginParams& LoudnessAudioProcessor::getParams() const
{
    return *engine;
}

//==================================================================================================
void LoudnessAudioProcessor::interfacesChanging()
{
    detachEngineObservers();
}

void LoudnessAudioProcessor::replaceInterfaces (const Pointers& next)
{
    const std::unique_lock<std::shared_mutex> store (bindingLock);
    storeInterfaces (next);
}

void LoudnessAudioProcessor::interfacesChanged()
{
    attachEngineObservers();
    moveEditorsToInterfaces();
}

void LoudnessAudioProcessor::moveEditorsToInterfaces()
{
    // Every binding ends here (a target chosen, a clip or the document destroyed, the host's
    // selection): the editors leave what the processor no longer drives before it can go.
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        postToEditors (5);
        return;
    }

    std::vector<LoudnessProcessorEditor*> open;
    {
        const std::lock_guard<std::mutex> lock (editorsMutex);
        open.assign (editors.begin(), editors.end());
    }
    for (auto* editor : open)
        editor->followProcessor();
}

void LoudnessAudioProcessor::attachEngineObservers()
{
    if (engine == nullptr)
        return;

    engine->addListener (static_cast<PluginParamsListener&> (*this));
    engine->addListener (static_cast<LoudnessListener*> (this));

    const std::lock_guard<std::mutex> lock (editorsMutex);
    showEditorsOn (*engine);
}

void LoudnessAudioProcessor::detachEngineObservers()
{
    if (engine == nullptr)
        return;

    engine->removeListener (static_cast<LoudnessListener*> (this));
    engine->removeListener (static_cast<PluginParamsListener&> (*this));

    // The processor's editors follow it to its next engine; this one is shown by none of them.
    const std::lock_guard<std::mutex> lock (editorsMutex);
    engine->setEditor (nullptr);
}

//==================================================================================================
void LoudnessAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    try
    {
        prepareOrThrow (sampleRate, samplesPerBlock);
        preparationFailed.store (false);
    }
    catch (const std::bad_alloc&)
    {
        preparationFailed.store (true);
    }
}

void LoudnessAudioProcessor::prepareOrThrow (double sampleRate, int samplesPerBlock)
{
    {
        const std::lock_guard<std::recursive_mutex> lock (prepareMutex);

        const int channels = std::max (getTotalNumInputChannels(), getTotalNumOutputChannels());

        // Sized here so that a double-precision block never allocates on the audio thread.
        if (scratchBuffer.getNumSamples() != samplesPerBlock || scratchBuffer.getNumChannels() != channels)
            scratchBuffer.setSize (channels, samplesPerBlock, false, false, true);

        // The playback below reads the rate and block size it plays at from the processor.
        setRateAndBufferSizeDetails (sampleRate, samplesPerBlock);

        // The renderers bind targets only once they know their processor.
        if (isBoundToARA())
        {
            setARARendererOwner (this);
            // The renderer is handed the whole block, the sidechain's channels too, and sizes its
            // scratch for that many.
            prepareToPlayForARA (sampleRate, samplesPerBlock, channels, getProcessingPrecision());
        }

        prepareEngine (samplesPerBlock, sampleRate);

        // Decided here, not by the first block: the host delivers its parameter changes before
        // the audio of the same call, so those of the very first call already arrive on its
        // audio thread and must defer their storage work.
        preparedForRealtime.store (! isNonRealtime() || defaultPlaybackState.playsForItsOwner());
    }

    // Outside prepareMutex, so that this thread never holds it while waiting for the render lock.
    prepareDefaultPlayback (defaultPlaybackState.targetLayout, true);

    if (wrapperType == wrapperType_VST3)
        hostPushThread.start();
}

void LoudnessAudioProcessor::prepareDefaultPlayback (const std::optional<juce::AudioChannelSet>& layout, bool wait)
{
    // Only a loaded file of the default engine: a file that loads prepares its playback itself,
    // on the loading window's thread, while its caller holds the render lock. The binding is read
    // under its share, never held while this thread waits for the render lock (a rebinding would
    // wait for this thread meanwhile) and, without wait, only taken if free: this thread may
    // already hold one.
    const auto playsDefaultFile = [this]
    { return engine == &defaultEngine && audioFile->getState() == AUDIO_FILE_STATE_LOADED; };
    const auto shareOrGiveUp = [wait] (std::shared_lock<std::shared_mutex>& binding)
    {
        if (wait)
            binding.lock();
        return binding.owns_lock() || binding.try_lock();
    };

    {
        std::shared_lock<std::shared_mutex> binding (bindingLock, std::defer_lock);
        if (! shareOrGiveUp (binding) || ! playsDefaultFile())
            return;
    }

    // The audio thread stays silent meanwhile instead of playing a half-prepared state; it
    // never prepares one itself (that would build a converter on the audio thread).
    std::unique_lock<std::recursive_mutex> lock (renderMutex, std::defer_lock);

    if (wait)
        lock.lock();
    else if (! lock.try_lock())
        return;

    std::shared_lock<std::shared_mutex> binding (bindingLock, std::defer_lock);
    if (shareOrGiveUp (binding) && playsDefaultFile())
        audioFile->preparePlaybackState (defaultPlaybackState, layout);
}

void LoudnessAudioProcessor::setARARendererOwner (LoudnessAudioProcessor* owner)
{
    if (auto* renderer = getLoudnessPlaybackRenderer())
        renderer->setOwner (owner);
    if (auto* renderer = getLoudnessEditorRenderer())
        renderer->setOwner (owner);
}

void LoudnessAudioProcessor::releaseResources()
{
    // What the push thread left reaches the host with its next processed block, as a change of
    // any host thread does; a host releasing on the wrapper's message thread would send it as edits.
    if (hostPushThread.isRunning())
    {
        hostPushThread.stop();
        runAsNoEdit ([this] { hostPushes.runPending(); });
    }

    const std::lock_guard<std::recursive_mutex> lock (prepareMutex);
    playingInRealtime.store (false);
    preparedForRealtime.store (false);

    if (isBoundToARA())
    {
        releaseResourcesForARA();
        setARARendererOwner (nullptr);
    }

    if (scratchBuffer.getNumChannels() > 0 || scratchBuffer.getNumSamples() > 0)
        scratchBuffer.setSize (0, 0);
}

void LoudnessAudioProcessor::prepareEngineAtOwnRate (int samplesPerBlock)
{
    const std::lock_guard<std::recursive_mutex> lock (prepareMutex);
    prepareEngine (samplesPerBlock, getSampleRate());
}

void LoudnessAudioProcessor::prepareEngine (int samplesPerBlock, double sampleRate)
{
    const std::lock_guard<std::recursive_mutex> lock (prepareMutex);

    // An open file prepares the engine for its own format when it starts to play.
    if (audioFile != nullptr && audioFile->isOpen())
        return;

    // An ARA engine that holds an analysis keeps the format it was analysed in; bound, the engine
    // processes no host channels of its own.
    const bool araBound = isBoundToARA();
    if (araBound && engine->getOptimizationState() > LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING)
        return;

    const int inputChannels = ! araBound && getBusCount (true) > 0 ? getChannelCountOfBus (true, 0) : 0;
    const int outputChannels = ! araBound && getBusCount (false) > 0 ? getChannelCountOfBus (false, 0) : 0;

    engine->setSampleRate (samplesPerBlock, inputChannels, outputChannels, sampleRate);

    if (getBusCount (true) > 0 && getChannelCountOfBus (true, 0) > 0)
        engine->setChannelSet (getBus (true, 0)->getCurrentLayout());
    else if (getBusCount (false) > 0)
        engine->setChannelSet (getBus (false, 0)->getCurrentLayout());

    engine->notifyParametersReloaded();
    engine->notifyAnalysisChanged();
}

void LoudnessAudioProcessor::prepareWithBlockSize (int samplesPerBlock, double sampleRate)
{
    const std::lock_guard<std::recursive_mutex> lock (prepareMutex);
    // Prepared without a host, a bound processor plays the one clip its renderer holds, as the
    // host's playback would have it; an open editor drives the binding itself.
    if (isBoundToARA())
    {
        setARARendererOwner (this);
        prepareToPlayForARA (sampleRate, samplesPerBlock, std::max (getTotalNumInputChannels(), getTotalNumOutputChannels()),
                             getProcessingPrecision());
        if (! isARABindingSuspended())
            bindARATarget (findRenderedARAClip());
    }
    prepareEngine (samplesPerBlock, sampleRate);
}

void LoudnessAudioProcessor::prepareWithDefaultBlockSize (double sampleRate)
{
    prepareWithBlockSize (defaultBlockSize, sampleRate);
}

bool LoudnessAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    return in.size() > 0 && in == layouts.getMainOutputChannelSet();
}

//==================================================================================================
template <typename Sample>
void LoudnessAudioProcessor::silence (juce::AudioBuffer<Sample>& buffer) noexcept
{
    if (! buffer.hasBeenCleared())
        buffer.clear();
}

template <typename Sample>
void LoudnessAudioProcessor::processBlockImpl (juce::AudioBuffer<Sample>& buffer, bool requested)
{
    const juce::ScopedNoDenormals noDenormals;

    if (preparationFailed.load (std::memory_order_relaxed))
    {
        silence (buffer);
        return;
    }

    // The engine and file this block uses stay bound until it ends.
    std::shared_lock<std::shared_mutex> binding (bindingLock, std::defer_lock);
    if (! LoudnessRealtimeThread::isCurrent())
    {
        binding.lock();
    }
    else if (! binding.try_lock())
    {
        blocksSilencedByRebinding.fetch_add (1, std::memory_order_relaxed);
        silence (buffer);
        return;
    }

    const bool renderRequested =
        requested || isNonRealtime() || defaultPlaybackState.getState() != AUDIO_FADE_STATE_NONE;
    const bool fileOpen = audioFile != nullptr && audioFile->isOpen();
    const auto position = PluginCapture::readPlayHead (getPlayHead());

    const bool hostTempo = engine->getBool (PLUGIN_PARAM_BOOL_HOST_BPM) && position.hasBpm;
    engine->setTempo (hostTempo ? static_cast<float> (position.bpm) : engine->getFloat (PLUGIN_PARAM_FLOAT_BPM));

    const bool araBound = isBoundToARA();
    const bool hostPlaying = position.isPlaying && position.hasTimeInSamples && position.timeInSamples != -1;

    if (! araBound && ! fileOpen)
        engine->setPlaybackState (0);
    else if (hostPlaying)
        engine->setPlaybackState (2 + (renderRequested ? 1 : 0));
    else if (! fileOpen)
        engine->setPlaybackState (1);
    else
        engine->setPlaybackState (2 + (renderRequested ? 1 : 0));

    if (araBound)
    {
        gainChange.blockProcessed();

        // The ARA path keeps its own locks and reads nothing of the binding; the render mutex
        // belongs to the processor's file. An offline render waits for the document, which the
        // host's edit holds while it rebinds: the share ends first.
        binding.unlock();
        if (! ((hostPlaying || renderRequested) && renderARA (buffer)))
            silence (buffer);
        return;
    }

    // Busy means a file is being opened, closed or restored: this block is silence, never a wait.
    // A closed file has nothing to play (and rendering it would re-prepare it on this thread).
    std::unique_lock<std::recursive_mutex> render (renderMutex, std::defer_lock);

    if (renderRequested && fileOpen && render.try_lock())
        renderFile (buffer);
    else
        silence (buffer);

    gainChange.blockProcessed();
}

void LoudnessAudioProcessor::renderFile (juce::AudioBuffer<float>& block)
{
    audioFile->renderPlayback (defaultPlaybackState, block, true);
}

template <typename Render>
bool LoudnessAudioProcessor::renderThroughScratch (juce::AudioBuffer<double>& block, Render&& render)
{
    const int channels = block.getNumChannels();
    const int samples = block.getNumSamples();

    // prepareToPlay sized the scratch for the host's blocks; only a larger block reallocates.
    scratchBuffer.setSize (channels, samples, false, false, true);

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* source = block.getReadPointer (channel);
        auto* destination = scratchBuffer.getWritePointer (channel);
        for (int i = 0; i < samples; ++i)
            destination[i] = static_cast<float> (source[i]);
    }

    const bool rendered = render (scratchBuffer);
    if (! rendered)
        scratchBuffer.clear();

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* source = scratchBuffer.getReadPointer (channel);
        auto* destination = block.getWritePointer (channel);
        for (int i = 0; i < samples; ++i)
            destination[i] = static_cast<double> (source[i]);
    }

    return rendered;
}

void LoudnessAudioProcessor::renderFile (juce::AudioBuffer<double>& block)
{
    renderThroughScratch (block, [this] (juce::AudioBuffer<float>& scratch)
                          {
                              renderFile (scratch);
                              return true;
                          });
}

void LoudnessAudioProcessor::markARATargetStateChanged (LoudnessARATarget* target)
{
    if (target == nullptr)
        return;

    if (auto* clip = dynamic_cast<LoudnessARAPlaybackRegion*> (target))
    {
        if (auto* modification = clip->getLoudnessAudioModification())
            modification->adoptRegionState (*clip);
    }
    else if (auto* track = dynamic_cast<LoudnessARARegionSequence*> (target))
    {
        track->captureState();
    }
    else if (auto* source = dynamic_cast<LoudnessARAAudioSource*> (target))
    {
        source->cacheAnalysis();
    }

    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

void LoudnessAudioProcessor::finishARATargetEdit (LoudnessARATarget* target)
{
    if (target == nullptr)
        return;

    target->joinEditorTaskThread();
    target->stopEditorTaskOf (this);
    target->scheduleStateCheck();
    markARATargetStateChanged (target);
}

void LoudnessAudioProcessor::bindARATarget (LoudnessARATarget* target)
{
    if (target != nullptr)
    {
        if (engine != &target->getLoudness())
            target->attachToProcessor (this);
    }
    else
    {
        useOwnEngine (true);
    }

    araTargetAttached = target;
}

void LoudnessAudioProcessor::attachARATargetEngine (Loudness& targetEngine, LoudnessAudioFile& targetAudioFile)
{
    Pointers next;
    next.engine = &targetEngine;
    next.lookAndFeelManager = &targetEngine.getLookAndFeelManager();
    next.processor = this;
    next.audioFile = &targetAudioFile;
    setInterfaces (next);
}

LoudnessAudioProcessor::Pointers LoudnessAudioProcessor::ownInterfaces() noexcept
{
    Pointers own;
    own.engine = &defaultEngine;
    own.lookAndFeelManager = &defaultEngine.getLookAndFeelManager();
    own.processor = this;
    own.audioFile = &defaultAudioFile;
    return own;
}

void LoudnessAudioProcessor::useOwnEngine (bool showToHost)
{
    if (engine == &defaultEngine)
        return;

    // The host showed the target's values; it shows the processor's own ones again.
    juce::ValueTree shown;
    if (showToHost)
        shown = LoudnessStateSerializationCommon (engine).writeParameterState (0);

    setInterfaces (ownInterfaces());

    if (showToHost)
        syncHostParametersGuarded (shown);
}

bool LoudnessAudioProcessor::closeBoundARATarget()
{
    auto* target = araTargetAttached;
    if (target == nullptr || audioFile != &target->getAudioFile())
        return false;

    // A task whose work has ended completes first: a Freeze it made holds. A committed target
    // loads its result again when it is next needed, as a restored one does.
    target->joinEditorTaskThread();
    target->collectFinishedEditorTask();
    target->unloadTarget();

    // A source holds the samples its clips and tracks read: it loads them again.
    if (dynamic_cast<LoudnessARAAudioSource*> (target) != nullptr)
        target->scheduleReload();

    return true;
}

void LoudnessAudioProcessor::updateARABinding()
{
    // A target on its way out must not stay current, whatever holds the binding meanwhile.
    if (araTargetAttached != nullptr && ! isListedARATarget (araTargetAttached))
        bindARATarget (nullptr);

    if (getDocumentController() == nullptr || isARABindingSuspended())
        return;

    // Only a clip the host selected replaces the levels: without one, the editor's last choice
    // waits for the next editor while the processor drives its own engine.
    if (araClipSelected == nullptr)
    {
        bindARATarget (nullptr);
        return;
    }

    for (int mode = 0; mode < ARA_TARGET_MODE_COUNT; ++mode)
        setARATargetSelection (mode, getARATargetForPlaybackRegion (araClipSelected, mode));

    bindARATarget (getARATargetSelection (getARATargetMode()));
}

void LoudnessAudioProcessor::araPlaybackRegionWillBeDestroyed (LoudnessARAPlaybackRegion* clip)
{
    if (clip != nullptr && araTargetAttached == clip)
        bindARATarget (nullptr);

    araSelection.forgetClip (clip);
    LoudnessARAAudioProcessor::araPlaybackRegionWillBeDestroyed (clip);
}

void LoudnessAudioProcessor::araDocumentWillBeDestroyed()
{
    bindARATarget (nullptr);
    araSelection.forgetClips();
    LoudnessARAAudioProcessor::araDocumentWillBeDestroyed();
}

bool LoudnessAudioProcessor::renderARA (juce::AudioBuffer<float>& block)
{
    return processBlockForARA (block, isNonRealtime() ? juce::AudioProcessor::Realtime::no : juce::AudioProcessor::Realtime::yes,
                               getPlayHead());
}

bool LoudnessAudioProcessor::renderARA (juce::AudioBuffer<double>& block)
{
    return renderThroughScratch (block, [this] (juce::AudioBuffer<float>& scratch) { return renderARA (scratch); });
}

template <typename Sample>
void LoudnessAudioProcessor::processHostBlock (juce::AudioBuffer<Sample>& buffer)
{
    // An offline render may do the work on its own thread: nothing waits for it in real time.
    // The program playing its own file sets the offline flag for its render, yet plays in real
    // time.
    const bool realtime = ! isNonRealtime() || defaultPlaybackState.playsForItsOwner();
    playingInRealtime.store (realtime, std::memory_order_relaxed);
    const LoudnessRealtimeThread::Scope audioThread (realtime);
    const ScopedHostPushDeferral deferHostPushes (realtime);
    processBlockImpl (buffer);
}

bool LoudnessAudioProcessor::hostChangesMustDefer() const noexcept
{
    // The message thread reacts at once until blocks play; any other thread may be the host's
    // audio thread from the preparation on.
    return (playingInRealtime.load (std::memory_order_relaxed) || (preparedForRealtime.load (std::memory_order_relaxed) && ! PluginMessageThread::isCurrent()))
           && ! isApplyingFromTree();
}

juce::AudioProcessorParameter* LoudnessAudioProcessor::getBypassParameter() const
{
    return getHostBoolParameter (PLUGIN_PARAM_BOOL_BYPASS);
}

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer);
}

void LoudnessAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer);
}

void LoudnessAudioProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer);
}

void LoudnessAudioProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processHostBlock (buffer);
}

//==================================================================================================
// Offline export of the audio file

void LoudnessAudioProcessor::processExportBlock (juce::AudioBuffer<float>& block)
{
    processBlockImpl (block, true);
}

//==================================================================================================
void LoudnessAudioProcessor::closeCurrentAudioFile()
{
    // A bound target's file is the target's: it lets go of its result, a source to load again.
    if (closeBoundARATarget())
    {
        engine->runOptimizationPass();
        engine->notifyParametersReloaded();
        engine->notifyAnalysisChanged();
        return;
    }

    if (audioFile->isOpen())
        closeAndNotify();
}

void LoudnessAudioProcessor::closeAndNotify()
{
    {
        const std::lock_guard<std::recursive_mutex> lock (renderMutex);
        audioFile->close (&defaultPlaybackState, true);
    }

    engine->runOptimizationPass();
    engine->resetMeters();
    engine->notifyParametersReloaded();
    engine->notifyAnalysisChanged();
}

void LoudnessAudioProcessor::openAudioFiles (const juce::StringArray& paths)
{
    engine->runOptimizationPass();

    std::unique_lock<std::recursive_mutex> lock (renderMutex);

    audioFile->loadFiles (defaultPlaybackState, paths, true);

    // A failed load may already have closed the file; the views must still learn of it.
    if (audioFile->getState() < AUDIO_FILE_STATE_LOADED)
    {
        closeAndNotify();
        return;
    }

    lock.unlock();
    engine->notifyAnalysisChanged();
}

void LoudnessAudioProcessor::optimizeAudioFile (const juce::String& path)
{
    openAudioFiles (juce::StringArray (path));

    const std::lock_guard<std::recursive_mutex> lock (renderMutex);
    audioFile->optimize (defaultPlaybackState);
}

bool LoudnessAudioProcessor::exportToPath (const char* path)
{
    return audioFile->exportFile (defaultPlaybackState, juce::String::fromUTF8 (path), true);
}

bool LoudnessAudioProcessor::recallSlot (int slot)
{
    if (! abSlots.recallABSlot (slot, *engine, *this))
        return false;

    gainChange.resetAndPublishZero();
    return true;
}

//==================================================================================================
void LoudnessAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    // A save racing a restore or an export would read the tree and the engine half changed.
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);

    // A restore kept for the end of an export is the state the host set: it saves that.
    if (! deferredRestore.isEmpty())
    {
        destination = deferredRestore;
        return;
    }

    LoudnessStateTree::write (*this, *this, *engine, abSlots, destination);
}

void LoudnessAudioProcessor::beginExport()
{
    // Not under the render mutex: the export waits for a busy render lock where it can still be
    // cancelled. A restore that holds the mutex now ends before the export's first render call.
    exportsRunning.fetch_add (1);
}

int LoudnessAudioProcessor::endExport()
{
    juce::MemoryBlock pending;
    int kept = 0;
    {
        const std::lock_guard<std::recursive_mutex> lock (renderMutex);
        if (exportsRunning.fetch_sub (1) > 1)
            return 0;

        pending.swapWith (deferredRestore);
        kept = std::exchange (deferredRestores, 0);
    }

    // The host's restore is applied now, outside the wrapper's own restore that keeps it from
    // hearing the values as edits: so it is applied as a restore from a thread of the host's.
    if (! pending.isEmpty())
        runAsNoEdit ([this, &pending] { restoreState (pending.getData(), static_cast<int> (pending.getSize())); });

    return kept;
}

void LoudnessAudioProcessor::runAsNoEdit (const std::function<void()>& changes)
{
    // The framework's VST3 wrapper sends a host parameter changed on its message thread as an
    // edit, and keeps one changed on any other thread for the output changes of the host's next
    // process call.
    if (wrapperType == wrapperType_VST3 && PluginMessageThread::isCurrent())
        std::thread (changes).join();
    else
        changes();
}

void LoudnessAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool LoudnessAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);

    // An export takes the render mutex per render call: a restore between two calls would change
    // the settings mid-file. It is kept (the last one wins) and applied when the export ends.
    if (exportsRunning.load() > 0)
    {
        if (data == nullptr || sizeInBytes <= 0)
            return false;

        deferredRestore.replaceAll (data, static_cast<std::size_t> (sizeInBytes));
        ++deferredRestores;
        return true;
    }

    // The host's state is the processor's own: an attached clip keeps its settings, and the host
    // goes on showing them.
    auto& restoredEngine = araTargetAttached != nullptr ? defaultEngine : *engine;
    const bool restored = LoudnessStateTree::restore (*this, *this, restoredEngine, *engine, abSlots, data, sizeInBytes,
                                                      getSampleRate(),
                                                      [this] { syncHostParametersGuarded (juce::ValueTree()); });

    // Refused data re-applies the tree as it stands: the gain change starts anew either way.
    gainChange.resetAndPublishZero();
    return restored;
}

//==================================================================================================
juce::AudioProcessorEditor* LoudnessAudioProcessor::createEditor()
{
    const auto maker = LoudnessProcessorEditor::getMaker();
    if (maker == nullptr)
        return nullptr;

    auto* created = maker (*this, PluginEditorState::width, PluginEditorState::height);

    {
        const std::lock_guard<std::mutex> lock (editorsMutex);
        editors.insert (created);
        engine->setEditor (created);
    }

    // While an editor is open, the editor drives the ARA binding.
    suspendARABinding();
    return created;
}

void LoudnessAudioProcessor::removeEditor (LoudnessProcessorEditor* closing)
{
    bool removed = false;
    {
        const std::lock_guard<std::mutex> lock (editorsMutex);
        removed = editors.erase (closing) != 0;
        showEditorsOn (*engine);
    }

    // The last editor gone, the host's selection binds again.
    if (removed)
        resumeARABinding();
}

void LoudnessAudioProcessor::showEditorsOn (Loudness& shown)
{
    // The engine keeps the editor it names while that one is open; it never names one that went.
    auto* kept = shown.getEditor();
    if (editors.count (kept) == 0)
        kept = editors.empty() ? nullptr : *editors.rbegin();
    shown.setEditor (kept);
}

int LoudnessAudioProcessor::getNumEditors()
{
    const std::lock_guard<std::mutex> lock (editorsMutex);
    return static_cast<int> (editors.size());
}

void LoudnessAudioProcessor::postToEditors (int command)
{
    if (! PluginMessageThread::isCurrent())
    {
        editorWorkPending.fetch_or (1u << (command + editorCommandShift));
        return;
    }

    const std::lock_guard<std::mutex> lock (editorsMutex);

    for (auto* open : editors)
        open->postCommandMessage (command);
}

void LoudnessAudioProcessor::postRefreshToEditors (bool page)
{
    if (! PluginMessageThread::isCurrent())
    {
        editorWorkPending.fetch_or (page ? editorHeaderBit | editorPageBit : editorHeaderBit);
        return;
    }

    const std::lock_guard<std::mutex> lock (editorsMutex);

    for (auto* open : editors)
        open->postUpdateCommands (page);
}

void LoudnessAudioProcessor::refreshEditorHeaders()
{
    postRefreshToEditors (false);
}

void LoudnessAudioProcessor::refreshEditors()
{
    postRefreshToEditors (true);
}

bool LoudnessAudioProcessor::hasEditor() const
{
    return LoudnessProcessorEditor::getMaker() != nullptr;
}

//==================================================================================================
int LoudnessAudioProcessor::getNumPrograms()
{
    return LoudnessPresetStore::instance().getNumPrograms();
}

int LoudnessAudioProcessor::getCurrentProgram()
{
    return static_cast<LoudnessPresets<PRESET_TYPE_PRESET>&> (*engine).currentIndex;
}

void LoudnessAudioProcessor::setCurrentProgram (int index)
{
    // A host's program change loads like any other preset load: the reset-on-load step, the
    // preset's theme hint when visuals load with presets, then the preset, matched again after.
    runPresetLoad ([this, index] { LoudnessProgramLoader::selectProgram (*engine, index); });
    engine->notifyAnalysisChanged();
}

void LoudnessAudioProcessor::runPresetLoad (const std::function<void()>& load)
{
    takeARATargetReset();
    {
        // A program writes nearly every parameter: the storage work runs once, for the program's
        // values, instead of once for every value the reset and the preset pass through.
        const LoudnessDeferredReactions::Scope batch (true);
        load();
    }

    // On the audio thread, or beside audio playing in real time, the message thread's check
    // does it.
    if (juce::MessageManager::existsAndIsCurrentThread() || ! (playingInRealtime.load() || preparedForRealtime.load()))
        engine->runDeferredReactions();

    // A reset let go of the bound target's result; either way the target's stored state moved
    // with the preset, and the host stores it anew.
    if (takeARATargetReset())
        closeBoundARATarget();
    if (araTargetAttached != nullptr && engine == &araTargetAttached->getLoudness())
        markARATargetStateChanged (araTargetAttached);
}

const juce::String LoudnessAudioProcessor::getProgramName (int index)
{
    return LoudnessPresetStore::instance().getProgramName (index);
}

void LoudnessAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    LoudnessPresetStore::instance().changeProgramName (index, newName);
}

//==================================================================================================
void LoudnessAudioProcessor::pushToHost (LoudnessDeferredReactions::Kind kind, int index)
{
    // Never undoable, as the change was not where it was made. The value is read under a share
    // of the binding; the host hears it after.
    float floatValue = 0.0f;
    int intValue = 0;
    bool boolValue = false;
    {
        const auto binding = shareBinding();
        const auto& store = getParams();

        switch (kind)
        {
            case LoudnessDeferredReactions::Kind::floatParameter: floatValue = store.getFloat (index); break;
            case LoudnessDeferredReactions::Kind::intParameter: intValue = store.getInt (index); break;
            case LoudnessDeferredReactions::Kind::boolParameter: boolValue = store.getBool (index); break;
        }
    }

    switch (kind)
    {
        case LoudnessDeferredReactions::Kind::floatParameter:
            floatParameterChanged (index, true, 0.0f, floatValue);
            break;
        case LoudnessDeferredReactions::Kind::intParameter:
            intParameterChanged (index, 0, intValue, true);
            break;
        case LoudnessDeferredReactions::Kind::boolParameter:
            boolParameterChanged (index, false, boolValue, true);
            break;
    }
}

bool LoudnessAudioProcessor::hostPushMustWait (bool internal) const noexcept
{
    // On the message thread a push reaches the VST3 host as an edit: right for what the user
    // changed there, never for a value the engine derived (the reactions to a preset chosen while
    // the host plays land here), which the push thread makes while it runs.
    if (PluginMessageThread::isCurrent())
        return internal && hostPushThread.isRunning();

    return hostPushesDeferred;
}

void LoudnessAudioProcessor::runMessageThreadWork()
{
    if (reloadPending.exchange (false))
    {
        const auto binding = shareBinding();
        engine->notifyParametersReloaded();
    }

    const auto work = editorWorkPending.exchange (0);

    if ((work & editorHeaderBit) != 0)
        postRefreshToEditors ((work & editorPageBit) != 0);

    for (int command = 0; command + editorCommandShift < 32; ++command)
        if ((work & (1u << (command + editorCommandShift))) != 0)
            postToEditors (command);
}

void LoudnessAudioProcessor::floatParameterChanged (int index, bool internal, float, float newValue)
{
    auto* parameter = getHostFloatParameter (index);

    if (parameter == nullptr)
        return;

    if (hostPushMustWait (internal || clampingToRange))
    {
        hostPushes.mark (LoudnessDeferredReactions::Kind::floatParameter, index);
        return;
    }

    const float before = parameter->get();

    if (clampingToRange)
    {
        runAsNoEdit ([this, index, newValue]
                     {
                         const ScopedPushToHost push (*this);
                         setHostFloat (index, true, newValue);
                     });
    }
    else
    {
        const ScopedPushToHost push (*this);
        setHostFloat (index, internal, newValue);
    }

    if (parameter->get() != before && isBudgetFloat (index))
        updateLookaheadRanges();
}

void LoudnessAudioProcessor::intParameterChanged (int index, int, int newValue, bool internal)
{
    auto* parameter = getHostIntParameter (index);

    if (parameter == nullptr)
        return;

    if (hostPushMustWait (internal))
    {
        hostPushes.mark (LoudnessDeferredReactions::Kind::intParameter, index);
        return;
    }

    const int before = parameter->get();
    {
        const ScopedPushToHost push (*this);
        setHostInt (index, newValue, internal);
    }

    if (parameter->get() != before && isBudgetInt (index))
        updateLookaheadRanges();
}

void LoudnessAudioProcessor::boolParameterChanged (int index, bool, bool newValue, bool internal)
{
    if (getHostBoolParameter (index) == nullptr)
        return;

    if (hostPushMustWait (internal))
    {
        hostPushes.mark (LoudnessDeferredReactions::Kind::boolParameter, index);
        return;
    }

    const ScopedPushToHost push (*this);
    setHostBool (index, newValue, internal);
}

void LoudnessAudioProcessor::applyHostParameter (int hostIndex, float value)
{
    if (hostIndex < 0)
        return;

    const bool internal = isCurrentNoUndoSource();
    auto& store = getParams();
    // On the message thread the framework holds the parameter's listener lock while it tells us,
    // and the host's automation of the same parameter takes that lock on its audio thread: the
    // engine reacts once the lock is let go. After an undo or a restore that is treeValueApplied,
    // after a call of ours that asked for it (an editor's control) the end of that call, and after
    // the VST3 host's controller, which gives no call back, the message thread's next check.
    const bool afterListenerLock = PluginMessageThread::isCurrent()
                                   && (isApplyingFromTree() || PluginListenerLockDeferral::defer (reactionsAfterListenerLock)
                                       || wrapperType == wrapperType_VST3);
    const LoudnessDeferredReactions::Scope deferral (hostChangesMustDefer() || afterListenerLock);
    const ScopedHostPushDeferral deferHostPushes (hostChangesMustDefer());

    // The latency-deferred parameters change the engine's latency: the host may set them only
    // through the state tree (a restore, an undo step), never in passing while it plays.
    const bool fromHost = ! isApplyingFromTree();

    if (const int f = hostToFloatIndex (hostIndex); f != -1)
    {
        if (fromHost && store.floatLatencyDeferred (f))
            return;

        if (auto* parameter = getHostFloatParameter (f))
            store.setFloatCompared (f, internal, nullptr, parameter->get());
    }
    else if (const int i = hostToIntIndex (hostIndex); i != -1)
    {
        if (fromHost && store.intLatencyDeferred (i))
            return;

        // From the host's normalised value, not the parameter's own rounding (which rounds halves
        // upwards): the store rounds halves to the even neighbour.
        if (auto* parameter = getHostIntParameter (i))
        {
            const auto& range = parameter->getNormalisableRange();
            const float plain = range.start + juce::jlimit (0.0f, 1.0f, value) * (range.end - range.start);
            store.setIntChecked (i, static_cast<int> (std::nearbyint (plain)), internal);
        }
    }
    else if (const int b = hostToBoolIndex (hostIndex); b != -1)
    {
        if (fromHost && store.boolLatencyDeferred (b))
            return;

        if (getHostBoolParameter (b) != nullptr)
            store.setBoolChecked (b, value >= 0.5f, internal);
    }
}

void LoudnessAudioProcessor::treeValueApplied()
{
    // A batch around the tree's values (a program) reacts once, when it ends.
    if (PluginMessageThread::isCurrent() && ! LoudnessDeferredReactions::isDeferringOnThisThread())
        engine->runDeferredReactions();
}

void LoudnessAudioProcessor::hostParameterChanged (int hostIndex, float)
{
    if (pushingToHost == this || isCurrentNoUndoSource() || ! juce::isPositiveAndBelow (hostIndex, getParameters().size()))
        return;

    if (isMeterCategory (getParameters()[hostIndex]->getCategory()))
        return;

    if (isOutputParameter (1, hostToFloatIndex (hostIndex)))
        return;

    // The engine's listeners (the editors' refresh, an ARA target's checks) lock and post: off
    // the message thread they hear of it from there, and so they do when the VST3 host's
    // controller told the message thread inside the framework's listener lock.
    const bool messageThread = PluginMessageThread::isCurrent();

    if (messageThread && PluginListenerLockDeferral::defer (reactionsAfterListenerLock))
    {
        reactionsAfterListenerLock.reload = true;
        return;
    }

    if (! messageThread || (wrapperType == wrapperType_VST3 && ! isApplyingFromTree()))
    {
        reloadPending.store (true);
        return;
    }

    engine->notifyParametersReloaded();
}

void LoudnessAudioProcessor::ReactionsAfterListenerLock::runDeferred()
{
    // A batch around the change (a program) reacts once, when it ends.
    if (! LoudnessDeferredReactions::isDeferringOnThisThread())
        owner.engine->runDeferredReactions();

    if (std::exchange (reload, false))
        owner.engine->notifyParametersReloaded();
}

bool LoudnessAudioProcessor::isOutputParameter (int kind, int index) noexcept
{
    return kind == 1 && LoudnessStateSerializationCommon::isOutputFloat (index);
}

void LoudnessAudioProcessor::syncHostParameters (const juce::ValueTree& tree)
{
    const bool fromTree = tree.isValid();
    auto& store = *engine;

    // Latency parameters first, so that the others are judged against the latency they assume.
    for (const bool latencyPass : { true, false })
    {
        for (int index = 0; index < PLUGIN_PARAM_FLOAT_COUNT; ++index)
        {
            auto* parameter = getHostFloatParameter (index);
            if (parameter == nullptr || store.floatAffectsLatency (index) != latencyPass)
                continue;

            const float value = store.getFloat (index);
            const auto* property = tree.getPropertyPointer (parameter->getParameterID());
            if (! fromTree || (property != nullptr && static_cast<float> (*property) != value))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        }

        for (int index = 0; index < PLUGIN_PARAM_INT_COUNT; ++index)
        {
            auto* parameter = getHostIntParameter (index);
            if (parameter == nullptr || store.intAffectsLatency (index) != latencyPass)
                continue;

            const int value = store.getInt (index);
            const auto* property = tree.getPropertyPointer (parameter->getParameterID());
            if (! fromTree || (property != nullptr && static_cast<float> (*property) != static_cast<float> (value)))
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (value)));
        }

        for (int index = 0; index < PLUGIN_PARAM_BOOL_COUNT; ++index)
        {
            auto* parameter = getHostBoolParameter (index);
            if (parameter == nullptr || store.boolAffectsLatency (index) != latencyPass)
                continue;

            const bool value = store.getBool (index);
            const auto* property = tree.getPropertyPointer (parameter->getParameterID());
            if (! fromTree || (property != nullptr && static_cast<float> (*property) != (value ? 1.0f : 0.0f)))
                parameter->setValueNotifyingHost (value ? 1.0f : 0.0f);
        }
    }
}

void LoudnessAudioProcessor::syncHostParametersGuarded (const juce::ValueTree& tree)
{
    const ScopedGestureSource gesture (*this, true);
    const ScopedUpdateSource update (*this);
    syncHostParameters (tree);
}

//==================================================================================================
bool LoudnessAudioProcessor::followsLookaheadBudget (int floatIndex) noexcept
{
    return floatIndex == PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS || floatIndex == PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2
           || floatIndex == PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS;
}

bool LoudnessAudioProcessor::applyLookaheadRange (int index, float budgetMs, bool limiter)
{
    auto* parameter = getHostFloatParameter (index);

    if (parameter == nullptr)
        return false;

    // The host parameter keeps its declared range. A host holds normalised positions: were the
    // range to follow the budget, every position would move under the host, which could only be
    // told by edits nobody made (see handleAsyncUpdate) and would otherwise show and send back
    // stale positions. The budget bounds the value in the engine, within the declared range, and
    // the editors show the engine's range.
    const auto& declared = parameter->range;
    const float interval = declared.interval;
    const float reach = std::max (interval, budgetMs);

    float low = 0.0f;
    float high = std::min (reach, limiterLookaheadCeilingMs);

    if (! limiter)
    {
        low = -reach;
        high = reach;
    }

    low = std::max (low, declared.start);
    high = std::min (high, declared.end);

    float oldLow = 0.0f, oldHigh = 0.0f, oldStep = 0.0f;
    const bool hadRange = engine->getFloatRange (index, oldLow, oldHigh, oldStep);

    engine->setFloatRange (index, low, high, interval);
    {
        const juce::ScopedValueSetter<bool> clamping (clampingToRange, true);
        engine->setFloat (index, false, engine->getFloat (index));
    }

    return ! hadRange || oldLow != low || oldHigh != high;
}

void LoudnessAudioProcessor::updateLookaheadRanges()
{
    const double rate = engine->getSampleRate();
    const int budget = std::max (0, engine->getLookaheadBudgetSamples());
    const float budgetMs = rate > 0.0 ? static_cast<float> (budget / rate * 1000.0) : 0.0f;

    bool moved = false;
    moved |= applyLookaheadRange (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, budgetMs, false);
    moved |= applyLookaheadRange (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, budgetMs, false);
    moved |= applyLookaheadRange (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, budgetMs, true);

    if (moved)
    {
        const std::lock_guard<std::mutex> lock (rangeUpdateMutex);
        rangeUpdatePending = true;
        triggerAsyncUpdate();
    }
}

bool LoudnessAudioProcessor::isRangeUpdatePending()
{
    const std::lock_guard<std::mutex> lock (rangeUpdateMutex);
    return rangeUpdatePending;
}

void LoudnessAudioProcessor::handleAsyncUpdate()
{
    {
        const std::lock_guard<std::mutex> lock (rangeUpdateMutex);
        rangeUpdateRunning = true;
        rangeUpdatePending = false;
    }

    // Only the editors hear of a moved range; the host's positions did not move. A notice to the
    // host would be an edit (performEdit) of a parameter nobody changed, sent from the
    // framework's own message thread, which on Linux is not the host's: the framework's wrapper
    // sends every restart and edit from there, keeps a restart made while the host sets up
    // processing to a latency change, and turns a change made on another thread into an output
    // change of the next block, which hosts record as automation.
    refreshEditors();

    const std::lock_guard<std::mutex> lock (rangeUpdateMutex);
    rangeUpdateRunning = false;
}

//==================================================================================================
void LoudnessAudioProcessor::aboutToReset (bool, bool, bool)
{
    // The reset discards the analysis the file plays with; the file goes with it. A bound
    // target's file is the target's to let go of.
    if (araTargetAttached != nullptr && audioFile == &araTargetAttached->getAudioFile())
    {
        // The reset's settings replace those the target holds, a Freeze's among them: it keeps
        // them at stage 0.
        araTargetAttached->joinEditorTaskThread();
        araTargetAttached->collectFinishedEditorTask();
        araTargetAttached->clearCommittedState();
        closeBoundARATarget();
        araTargetReset = true;
        return;
    }

    const std::lock_guard<std::recursive_mutex> lock (renderMutex);
    if (audioFile != nullptr && audioFile->isOpen())
        audioFile->close (&defaultPlaybackState, true);
}

void LoudnessAudioProcessor::resetDone (bool, bool, bool)
{
    if (engine != nullptr)
        abSlots.resetToEngine (*engine, *this);

    postToEditors (3);
}

void LoudnessAudioProcessor::parametersReloaded()
{
    refreshEditors();
}

void LoudnessAudioProcessor::analysisChanged()
{
    refreshEditors();
}

void LoudnessAudioProcessor::stateChanged()
{
    refreshEditors();
}

void LoudnessAudioProcessor::headerRefreshRequested()
{
    refreshEditorHeaders();
}

void LoudnessAudioProcessor::refreshRequested()
{
    refreshEditors();
}

void LoudnessAudioProcessor::latencyChanged (int samples)
{
    setLatencySamples (samples);
}

void LoudnessAudioProcessor::formatChanged (int, int, bool, double)
{
    updateLookaheadRanges();
}

void LoudnessAudioProcessor::channelSetChanged (const std::optional<juce::AudioChannelSet>& layout)
{
    // The default playback plays on the engine's layout. The framework's buses stay the host's:
    // reshaping them from an engine event would reshape the host's other buses too, mid-stream.
    // The layout can change inside an operation that holds the render lock on another thread
    // and waits for this one (an export): rather than wait, a busy lock leaves the playback to
    // that operation, which prepares it itself.
    prepareDefaultPlayback (layout, false);
}
