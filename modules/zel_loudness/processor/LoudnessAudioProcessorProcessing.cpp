// The processor's preparation and release, and the host's and the export's blocks: what a block
// renders (the open file, the ARA path, or silence) and how it waits for nothing on the audio
// thread.

#include "processor/LoudnessAudioProcessor.h"

#include "ara/LoudnessARAEditorRenderer.h"
#include "ara/LoudnessARAPlaybackRenderer.h"
#include "dsp/LoudnessRealtimeThread.h"
#include "processor/LoudnessHostPushDeferral.h"
#include "standalone/PluginCapture.h"
#include "util/PluginMessageThread.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <shared_mutex>

using LoudnessHostPushDeferral::ScopedHostPushDeferral;

namespace
{
// Set on a thread once it has played a real-time block of any instance: a host's audio thread,
// or one of the pool a host plays its instances on. The host's other threads never are.
thread_local bool playsRealtimeBlocks = false;
} // namespace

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
        preparedSampleRate.store (sampleRate);
        preparedBlockSize.store (samplesPerBlock);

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

double LoudnessAudioProcessor::getPreparedSampleRate() const noexcept
{
    // Before the first preparation only the host's setup has given the framework processor a
    // rate, and nothing writes it meanwhile.
    const auto recorded = preparedSampleRate.load();
    return recorded > 0.0 ? recorded : getSampleRate();
}

int LoudnessAudioProcessor::getPreparedBlockSize() const noexcept
{
    const auto recorded = preparedBlockSize.load();
    return recorded > 0 ? recorded : getBlockSize();
}

void LoudnessAudioProcessor::prepareEngineAtOwnRate (int samplesPerBlock)
{
    const std::lock_guard<std::recursive_mutex> lock (prepareMutex);
    prepareEngine (samplesPerBlock, getSampleRate());
}

void LoudnessAudioProcessor::prepareEngine (int samplesPerBlock, double sampleRate)
{
    const std::lock_guard<std::recursive_mutex> lock (prepareMutex);
    // The host may prepare while its selection thread rebinds: the file and engine stay for the
    // whole preparation.
    const auto binding = shareBinding();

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
    playsRealtimeBlocks = playsRealtimeBlocks || realtime;
    hostLanes.noteBlock();
    hostPushThread.releaseWakes();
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

bool LoudnessAudioProcessor::mayBeHostAudioThread() const noexcept
{
    return LoudnessRealtimeThread::isCurrent()
           || ((playingInRealtime.load (std::memory_order_relaxed) || preparedForRealtime.load (std::memory_order_relaxed))
               && ! PluginMessageThread::isCurrent());
}

bool LoudnessAudioProcessor::mayBeHostAudioThreadForProgram() const noexcept
{
    // Before its first real-time block the host's audio thread is known by no block: from the
    // preparation until then every thread but the message thread may be it; once blocks play,
    // only a thread that played some.
    return mayBeHostAudioThread()
           && (LoudnessRealtimeThread::isCurrent() || playsRealtimeBlocks || ! playingInRealtime.load (std::memory_order_relaxed));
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
