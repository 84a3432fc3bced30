// The processor's construction and teardown, the interface set it follows (the engine, file and
// editors of the current binding), the audio file it plays, the A/B recall and the engine's events
// it answers.

#include "processor/LoudnessAudioProcessor.h"

#include "ara/LoudnessARATarget.h"
#include "processor/LoudnessHeldARATarget.h"
#include "engine/LoudnessAraBinding.h"

#include <mutex>

namespace
{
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
        if (const LoudnessHeldARATarget held (*owner); held.get() != nullptr && &held.get()->getLoudness() == &asking)
            began = owner->beginARATargetReferenceLoad (held.get(), path);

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
        const std::lock_guard<std::recursive_mutex> saving (stateMutex);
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
        const std::lock_guard<std::recursive_mutex> saving (stateMutex);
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

    std::unique_lock<std::recursive_mutex> saving (stateMutex);
    std::unique_lock<std::recursive_mutex> lock (renderMutex);

    audioFile->loadFiles (defaultPlaybackState, paths, true);

    // A failed load may already have closed the file; the views must still learn of it.
    if (audioFile->getState() < AUDIO_FILE_STATE_LOADED)
    {
        closeAndNotify();
        return;
    }

    lock.unlock();
    saving.unlock();
    engine->notifyAnalysisChanged();
}

void LoudnessAudioProcessor::optimizeAudioFile (const juce::String& path)
{
    openAudioFiles (juce::StringArray (path));

    const std::lock_guard<std::recursive_mutex> saving (stateMutex);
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
void LoudnessAudioProcessor::aboutToReset (bool, bool, bool)
{
    if (presetLoadThread.load() == std::this_thread::get_id())
        return;

    if (audioFile != nullptr)
        letGoForReset (araTargetAttached.load(), *audioFile);
}

void LoudnessAudioProcessor::letGoForReset (LoudnessARATarget* target, LoudnessAudioFile& file)
{
    // The reset discards the analysis the file plays with; the file goes with it. A target's
    // file is the target's to let go of.
    if (target != nullptr && &file == &target->getAudioFile())
    {
        // The reset's settings replace those the target holds, a Freeze's among them: it keeps
        // them at stage 0.
        target->joinEditorTaskThread();
        target->collectFinishedEditorTask();
        target->clearCommittedState();
        closeARATarget (*target);
        araTargetReset = true;
        return;
    }

    const std::lock_guard<std::recursive_mutex> saving (stateMutex);
    const std::lock_guard<std::recursive_mutex> lock (renderMutex);
    if (file.isOpen())
        file.close (&defaultPlaybackState, true);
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
