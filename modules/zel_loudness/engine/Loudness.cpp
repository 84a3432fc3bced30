#include "engine/Loudness.h"

#include "engine/LoudnessBlockCounts.h"
#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessDistributionSettings.h"
#include "engine/LoudnessEngineTime.h"
#include "engine/LoudnessFastAnalysis.h"
#include "engine/LoudnessOptimizationJob.h"
#include "engine/LoudnessSnapshotFiles.h"
#include "engine/LoudnessSoftLimitCurve.h"
#include "engine/LoudnessTargetHistograms.h"
#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <thread>

namespace
{
constexpr int resetKindBool = 2;
constexpr int activityTableFloat = 1;

bool isLinkedType (int type) noexcept
{
    return (type >= LOUDNESS_TYPE_MOMENTARY_LINKED && type <= LOUDNESS_TYPE_PEAK_LINKED)
           || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
}
} // namespace

//==================================================================================================
// Construction and teardown

Loudness::Loudness()
    : Loudness (std::chrono::steady_clock::now())
{
}

Loudness::Loudness (LoudnessNotice::TimePoint constructedAt)
    : LoudnessGlobals (this),
      LoudnessPresets<PRESET_TYPE_PRESET> (this),
      LoudnessPresets<PRESET_TYPE_THEME> (this),
      ui (makeLoudnessEngineUi()),
      activity (LoudnessEngineTime::nowMs (processedSamples.load(), getSampleRate()), constructedAt),
      lookAndFeel (&ui->getLookAndFeelManager()),
      distribution (this, lookAndFeel)
{
    // Nobody listens yet, so the defaults arrive unannounced.
    PluginParams::reset (true, true, true);

    // The settings part was bound before the engine had a look-and-feel manager.
    LoudnessGlobals::bind (this, lookAndFeel, "LoudnessGlobals");

    {
        const std::lock_guard<std::mutex> streamLock (defaultStream.mutex);
        defaultStream.blockState.raiseGeneration();
    }

    synchroniseMode2();
    PluginParams::addListener (*this);
}

Loudness::~Loudness()
{
    // No deferred reaction may start on the message thread once the engine is going.
    deferredReactions.stop();
    distributionCheck.reset();

    // An engine whose state says optimising without a job to wait for has nothing to join; the
    // join would throw out of the destructor.
    if (getOptimizationState() == OPTIMIZATION_STATE_OPTIMIZING && hasOptimizationJob())
        waitForOptimization();

    setOptimizationState (OPTIMIZATION_STATE_ANALYZED);
    PluginParams::removeListener (*this);
    saveIfChanged();
}

//==================================================================================================
// Reset

void Loudness::reset (bool all, bool includeBlockSize, bool internal)
{
    reset (all, includeBlockSize, internal, nullptr);
}

void Loudness::reset (bool all, bool includeBlockSize, bool internal, ResetInterceptor interceptor)
{
    waitForPendingUse();

    struct EndResetOnExit
    {
        Loudness& engine;
        ~EndResetOnExit() { engine.endReset(); }
    } const endResetOnExit { *this };

    listeners.call ([&] (LoudnessListener& l) { l.aboutToReset (all, includeBlockSize, internal); });

    resetMeters();
    PluginParams::resetToDefaults (all, includeBlockSize, internal, interceptor);

    if (all)
    {
        markActivity (0, -1);

        if (interceptor == nullptr || ! interceptor (resetKindBool, PLUGIN_PARAM_BOOL_RANGE_AUTO))
            setManualVisualRange (false);
    }

    listeners.call ([&] (LoudnessListener& l) { l.resetDone (all, includeBlockSize, internal); });
}

void Loudness::waitForPendingUse()
{
    if (resetDepth.fetch_add (1) != 0)
        return;

    try
    {
        // The block processing holds the stream mutex for a whole block: having had it twice,
        // the block that was running has ended.
        for (int pass = 0; pass < 2; ++pass)
            const std::lock_guard<std::mutex> barrier (defaultStream.mutex);
    }
    catch (...)
    {
        endReset();
        throw;
    }
}

void Loudness::endReset() noexcept
{
    if (resetDepth.fetch_sub (1) <= 0)
        resetDepth.store (0);
}

//==================================================================================================
// Optimisation and playback state

void Loudness::setOptimizationState (int value)
{
    listeners.setOptimizationState (*this, value);
}

void Loudness::setOptimizationState (int value, const Loudness* source)
{
    listeners.setOptimizationState (*this, value, source);
}

void Loudness::setPlaybackState (int value)
{
    listeners.setPlaybackState (*this, value);
}

void Loudness::setPlaybackState (int value, const Loudness* source)
{
    listeners.setPlaybackState (*this, value, source);
}

void Loudness::resetMeters()
{
    results.clear();
    LoudnessOptimizationState::resetMeters();
}

void Loudness::startOptimizing()
{
    startOptimizing (false, true);
}

bool Loudness::startOptimizing (bool wait, bool parallel, std::function<bool (float)> callback)
{
    return LoudnessOptimizationJob::start (*this, optimizationJob, wait, parallel, std::move (callback));
}

namespace
{
// Joins a running job; the engine is analysed afterwards. An optimising state without a job to
// wait for has nothing left to rank.
bool finishRunningJob (Loudness& engine)
{
    try
    {
        engine.waitForOptimization();
        return true;
    }
    catch (const std::future_error&)
    {
        return false;
    }
}
} // namespace

bool Loudness::runOptimizationPass()
{
    const int state = getOptimizationState();
    if (state != OPTIMIZATION_STATE_OPTIMIZING && state != OPTIMIZATION_STATE_OPTIMIZED)
        return false;

    if (state == OPTIMIZATION_STATE_OPTIMIZING && ! finishRunningJob (*this))
        return false;

    // A job that succeeds has made the engine optimised itself.
    if (startOptimizing (true, true))
        return true;

    // A job that could not finish leaves the engine optimising; joining it makes it analysed.
    if (getOptimizationState() == OPTIMIZATION_STATE_OPTIMIZING)
        finishRunningJob (*this);
    return false;
}

void Loudness::setEditor (LoudnessProcessorEditor* shown) noexcept
{
    // The editor before the flag when one opens, the flag first when the last one goes, so that
    // a reader who sees the flag set finds an editor named unless one has just closed.
    if (shown != nullptr)
    {
        editor.store (shown);
        editorOpen.store (true);
    }
    else
    {
        editorOpen.store (false);
        editor.store (nullptr);
    }
}

void Loudness::letWaitingBlocksThrough() noexcept
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds (5);

    while (blocksWaitingForAnalysis.load() > 0)
    {
        if (std::chrono::steady_clock::now() >= giveUp)
        {
            waitingBlocksPassedOver.fetch_add (1);
            return;
        }

        std::this_thread::yield();
    }
}

namespace
{
template <typename Value>
void raiseTo (std::atomic<Value>& longest, Value value) noexcept
{
    auto current = longest.load();

    while (value > current && ! longest.compare_exchange_weak (current, value))
    {
    }
}
} // namespace

void Loudness::noteAnalysisSlicesWaited (std::int64_t slices) noexcept
{
    raiseTo (mostAnalysisSlicesWaited, slices);
}

void Loudness::noteAnalysisLockHold (std::chrono::nanoseconds hold) noexcept
{
    analysisLockSlices.fetch_add (1);
    raiseTo (longestAnalysisLockHold, hold);
}

void Loudness::joinOptimization()
{
    // The job takes the timeline mutex as it starts, so it is waited for outside the mutex.
    std::shared_future<void> job;
    {
        const std::lock_guard<std::mutex> timelineLock (timelineMutex);
        job = optimizationJob;
    }

    if (! job.valid())
        throw std::future_error (std::future_errc::no_state);

    job.wait();
}

bool Loudness::hasOptimizationJob()
{
    const std::lock_guard<std::mutex> timelineLock (timelineMutex);
    return optimizationJob.valid();
}

void Loudness::discardAnalysis()
{
    const std::lock_guard<std::mutex> timelineLock (timelineMutex);
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);

    // The next analysis grows the table block by block on the audio thread, which never
    // allocates: the table keeps the room a preparation gives it.
    const auto channels = timeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY);
    timeline.clearStorage();
    timeline.resizeBlocks (channels);
    history.getAnalysisSet().resetType (LOUDNESS_TYPE_AUTO, 1);
    history.getAlternateSet().resetType (LOUDNESS_TYPE_AUTO, 1);
}

//==================================================================================================
// Format

void Loudness::prepareFormat (LoudnessStreamContext::Lock& lock, int channels, int outputChannels, bool force,
                              double rate)
{
    auto& stream = lock.stream;
    auto& state = stream.blockState;

    const int current = state.sourceRows.getBlockLength();
    const float oldRate = getSampleRate();
    const auto newRate = static_cast<float> (rate);
    PluginParams::setSampleRate (newRate);
    const int blockSize = getBlockSizeSamples();

    const bool changed = blockSize != current || force || channels != state.settings.channels
                         || outputChannels != state.settings.outputChannels || ! (newRate == oldRate);

    if (changed)
    {
        formatChanging.store (true);

        // Whatever ends the preparation early, it is no longer under way.
        struct ClearOnExit
        {
            std::atomic<bool>& flag;
            ~ClearOnExit() { flag.store (false); }
        } const clearOnExit { formatChanging };

        // A block that was waiting for the mutex finds the flag set and passes its audio through.
        lock.lock.unlock();
        lock.lock.lock();

        waitForOptimization();

        {
            const std::lock_guard<std::mutex> timelineLock (timelineMutex);
            const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);

            auto& settings = state.settings;
            settings.channels = channels;
            settings.outputChannels = outputChannels;
            settings.sidechainExtent = 0;
            settings.outputDelay = blockSize;
            settings.latencyExtra = 0;
            if (&stream == &defaultStream)
                latencySamples.store (settings.outputDelay + settings.latencyExtra, std::memory_order_relaxed);
            sizeRowTables (state, blockSize);

            {
                const std::lock_guard<std::mutex> snapshotLock (snapshotMutex);
                snapshots.resize (channels);
            }

            timeline.resizeBlocks (channels);
            state.currentBlock.resetToOneBlock (channels);
            // What was counted survives a format whose histograms keep their shape.
            history.storeHistograms();
            updateHistory (true, true);
            history.restoreHistograms();
            prepareSpectralState();
        }

        prepareStream (stream);
        state.raiseGeneration();

        if (&stream == &defaultStream)
            prepareFollowingStreams();
    }

    markActivity (activityTableFloat, -1);
    lock.lock.unlock();

    ui->loadColoursFromParams (*this);

    if (changed)
        listeners.call ([] (LoudnessListener& l) { l.latencyChanged (0); });

    listeners.call ([=] (LoudnessListener& l) { l.formatChanged (channels, outputChannels, force, rate); });
}

void Loudness::prepareToPlay (int channels, int outputChannels, bool force, double rate)
{
    setTempos (getTempo());
    LoudnessStreamContext::Lock lock (defaultStream);
    prepareFormat (lock, channels, outputChannels, force, rate);
}

void Loudness::setSampleRate (int newMaximumBlockSize, int channels, int outputChannels, double rate)
{
    maximumBlockSize.store (newMaximumBlockSize, std::memory_order_relaxed);

    if (getOptimizationState() == OPTIMIZATION_STATE_OPTIMIZING)
        waitForOptimization();

    {
        const std::lock_guard<std::mutex> streamLock (defaultStream.mutex);
        prepareStream (defaultStream);
        defaultStream.blockState.raiseGeneration();
        prepareFollowingStreams();
    }

    prepareToPlay (channels, outputChannels, false, rate);
}

void Loudness::reprepareFormat (bool force)
{
    setTempos (getTempo());
    LoudnessStreamContext::Lock lock (defaultStream);
    prepareFormat (lock, defaultStream.getChannels(), defaultStream.getOutputChannels(), force, getSampleRate());
}

void Loudness::prepareStereo (double rate)
{
    setTempos (getTempo());
    LoudnessStreamContext::Lock lock (defaultStream);
    prepareFormat (lock, 2, 2, true, rate);
}

template <typename Sample>
bool Loudness::passThrough (int channels, int outputChannels, const juce::AudioBuffer<Sample>& input,
                            juce::AudioBuffer<Sample>& output) const noexcept
{
    if (! formatChanging.load())
        return false;

    copyThrough (channels, outputChannels, input, output);
    return true;
}

template <typename Sample>
void Loudness::copyThrough (int channels, int outputChannels, const juce::AudioBuffer<Sample>& input,
                            juce::AudioBuffer<Sample>& output) noexcept
{
    const int samples = std::min (input.getNumSamples(), output.getNumSamples());
    const int outputs = std::clamp (outputChannels, 0, output.getNumChannels());
    const int copied = std::clamp (std::min (channels, outputChannels), 0, std::min (input.getNumChannels(), outputs));

    for (int c = 0; c < copied; ++c)
        if (&input != &output)
            output.copyFrom (c, 0, input, c, 0, samples);

    if (! output.hasBeenCleared())
        for (int c = copied; c < outputs; ++c)
            output.clear (c, 0, output.getNumSamples());
}

bool Loudness::passThroughWhileFormatChanging (int channels, int outputChannels, const juce::AudioBuffer<float>& input,
                                               juce::AudioBuffer<float>& output) const noexcept
{
    return passThrough (channels, outputChannels, input, output);
}

bool Loudness::passThroughWhileFormatChanging (int channels, int outputChannels, const juce::AudioBuffer<double>& input,
                                               juce::AudioBuffer<double>& output) const noexcept
{
    return passThrough (channels, outputChannels, input, output);
}

//==================================================================================================
// Block settings of the streams

LoudnessBlockState::RowSizing Loudness::rowSizing (int blockLength) const noexcept
{
    return { blockLength, getMaximumBlockSize() };
}

void Loudness::sizeRowTables (LoudnessBlockState& state, int blockLength)
{
    state.sizeRowTables (rowSizing (blockLength));
}

void Loudness::copyBlockSettings (LoudnessStreamContext& stream)
{
    stream.blockState.copyBlockSettings (defaultStream.blockState, rowSizing (getBlockSizeSamples()),
                                         [&] (LoudnessBlockState&) { prepareStream (stream); });
}

void Loudness::syncBlockSettings (LoudnessStreamContext& stream)
{
    if (&stream == &defaultStream)
        return;

    const auto engineLock = lockEngine (stream);
    const std::lock_guard<std::mutex> streamLock (stream.mutex);
    stream.blockState.syncBlockSettings (defaultStream.blockState, rowSizing (getBlockSizeSamples()),
                                         [&] (LoudnessBlockState&) { prepareStream (stream); });
}

void Loudness::prepareWithDefaultStream (LoudnessStreamContext& stream)
{
    if (&stream != &defaultStream)
        followingStreams.add (stream);
}

void Loudness::prepareFollowingStreams()
{
    followingStreams.forEach ([this] (LoudnessStreamContext& stream)
    {
        const std::lock_guard<std::mutex> streamLock (stream.mutex);
        stream.blockState.syncBlockSettings (defaultStream.blockState, rowSizing (getBlockSizeSamples()),
                                             [&] (LoudnessBlockState&) { prepareStream (stream); });
    });
}

void Loudness::assignBlockSettings (LoudnessStreamContext& stream)
{
    const auto reassign = [&]
    {
        prepareStream (stream);
        sizeRowTables (stream.blockState, 0);
    };

    if (&stream == &defaultStream)
    {
        const std::lock_guard<std::mutex> streamLock (stream.mutex);
        reassign();
        return;
    }

    const std::lock_guard<std::mutex> defaultLock (defaultStream.mutex);
    const std::lock_guard<std::mutex> streamLock (stream.mutex);
    stream.blockState.syncBlockSettings (defaultStream.blockState, rowSizing (getBlockSizeSamples()),
                                         [&] (LoudnessBlockState&) { prepareStream (stream); });
    reassign();
}

bool Loudness::tryRestartStreamAtJump (LoudnessStreamContext& stream)
{
    std::unique_lock<std::mutex> defaultLock (defaultStream.mutex, std::defer_lock);

    if (&stream != &defaultStream && ! defaultLock.try_lock())
        return false;

    const std::unique_lock<std::mutex> streamLock (stream.mutex, std::try_to_lock);

    if (! streamLock.owns_lock())
        return false;

    // A stream behind the default stream's generation is prepared anew by its next block, which
    // starts it afresh anyway.
    if (&stream != &defaultStream && stream.blockState.settings.generation != defaultStream.blockState.settings.generation)
        return true;

    // On the audio thread: a host change whose reaction is still marked has moved the
    // parameters away from what the stream's storage was made for.
    restartStreamIn (stream, StreamStorage::asPrepared, {}, {}, {});
    sizeRowTables (stream.blockState, 0);
    return true;
}

//==================================================================================================
// Meter sets, channel layout and stream preparation

void Loudness::configureMeterSet (LoudnessMeterSet& set)
{
    configureMeterSetScaled (set, 1.0f);
}

void Loudness::configureMeterSetScaled (LoudnessMeterSet& set, float factor)
{
    configureMeterSetScaled (set, meterSetup(), factor);
}

Loudness::MeterSetup Loudness::meterSetup() const
{
    MeterSetup setup;
    setup.blockSize = getBlockSizeSamples();
    setup.gainCorrection = getBool (PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION) ? 1 : 0;
    setup.layout = channelSet;
    setup.sampleRate = getSampleRate();
    setup.weighting = getInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2);
    setup.rmsWindowMs = getFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS);
    setup.momentaryWindowMs = getFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS);
    setup.shortTermWindowMs = getFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS);
    setup.adaptiveMode = getInt (PLUGIN_PARAM_INT_ADAPTIVE_TYPE);
    setup.adaptiveEdges = getBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES);
    setup.adaptiveThreshold = getFloat (PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD);
    return setup;
}

void Loudness::prepareMeterSet (LoudnessMeterSet& set, const MeterSetup& setup, int channels, int type)
{
    set.prepare (channels, type, setup.blockSize, setup.gainCorrection, setup.layout, setup.sampleRate);

    // The block path sets the windows anew whenever the host moves one: room for the longest
    // each range allows is made here, not on the audio thread.
    set.reserveWindowsMs (floatParameterInfo (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS).hostMax,
                          floatParameterInfo (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS).hostMax);
}

void Loudness::configureMeterSetScaled (LoudnessMeterSet& set, const MeterSetup& setup, float factor)
{
    set.setWeightingKind (setup.weighting);
    set.setRmsWindowMs (setup.rmsWindowMs * factor);
    set.setMomentaryWindowMs (setup.momentaryWindowMs * factor);
    set.setShortTermWindowMs (setup.shortTermWindowMs * factor);
    set.adaptiveMode = setup.adaptiveMode;
    set.adaptiveEdges = setup.adaptiveEdges;
    set.adaptiveThreshold = setup.adaptiveThreshold;
}

void Loudness::prepareStream (LoudnessStreamContext& stream, std::unique_ptr<LoudnessMeterSet> source,
                              std::unique_ptr<LoudnessMeterSet> sidechain, std::unique_ptr<LoudnessMeterSet> output)
{
    restartStream (stream, std::move (source), std::move (sidechain), std::move (output));

    const int channels = stream.getChannels();
    const bool freshRanges = ! hasRangeCaches();
    {
        const std::lock_guard<std::mutex> rowsLock (rangeRowsMutex);
        resizeRangeRows (channels);
    }

    if (freshRanges)
        applyDistributionParameters();

    // What the block processing would otherwise size or read on the audio thread.
    prepareGainStage (channels);
    isSelfTestRun();
}

void Loudness::restartStream (LoudnessStreamContext& stream, std::unique_ptr<LoudnessMeterSet> source,
                              std::unique_ptr<LoudnessMeterSet> sidechain, std::unique_ptr<LoudnessMeterSet> output)
{
    restartStreamIn (stream, StreamStorage::forTheParameters, std::move (source), std::move (sidechain), std::move (output));
}

void Loudness::restartStreamIn (LoudnessStreamContext& stream, StreamStorage storage, std::unique_ptr<LoudnessMeterSet> source,
                                std::unique_ptr<LoudnessMeterSet> sidechain, std::unique_ptr<LoudnessMeterSet> output)
{
    const int type = getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    stream.blockPosition = 0;
    // Whether the jump is taken is the gain stage's question (jumpOnReset), asked when it comes.
    stream.blockState.resetPending = true;
    const bool startup = getBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP);
    const int channels = stream.getChannels();
    // One reading of the meter parameters serves every set's preparation and configuration.
    const auto setup = meterSetup();

    const std::pair<LoudnessStreamContext::MeterSlot, std::unique_ptr<LoudnessMeterSet>*> slots[] = {
        { LoudnessStreamContext::sourceSlot, &source },
        { LoudnessStreamContext::sidechainSlot, &sidechain },
        { LoudnessStreamContext::outputSlot, &output },
    };

    for (const auto& [slot, replacement] : slots)
    {
        if (*replacement != nullptr)
            stream.installMeterSet (slot, std::move (*replacement));
        else if (auto* prepared = stream.getMeterSet (slot); prepared != nullptr && storage == StreamStorage::asPrepared)
            prepared->restart (type);
        else
            prepareMeterSet (stream.ensureMeterSet (slot), setup, channels, type);

        // A prepared set is back at the default windows and weighting, and a restart need not
        // coincide with a change of the meter parameters, which is when the block processing
        // applies them.
        configureMeterSetScaled (*stream.getMeterSet (slot), setup, 1.0f);

        if (startup)
            stream.getMeterSet (slot)->restartWindows (1);
    }

    stream.processingEnabled = isProcessingEnabled();
    stream.resetChannelRecords (channels);

    if (storage == StreamStorage::asPrepared)
        stream.restartLookahead();
    else
        stream.resetLookahead (budgetBlocks());
}

void Loudness::reprepareDefaultStream()
{
    const std::lock_guard<std::mutex> streamLock (defaultStream.mutex);
    reprepareDefaultStreamLocked();
}

void Loudness::reprepareDefaultStreamLocked()
{
    if (getSampleRate() > 0.0f && defaultStream.getChannels() >= 1)
    {
        prepareStream (defaultStream);
        defaultStream.blockState.raiseGeneration();
        prepareFollowingStreams();
    }
}

void Loudness::resetDefaultStream()
{
    const int channels = defaultStream.getChannels();
    const int type = getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);

    MeterSetup setup;
    {
        const std::lock_guard<std::mutex> streamLock (defaultStream.mutex);
        setup = meterSetup();
    }

    // Built outside the lock: the audio thread waits for the stream mutex only for the swap.
    std::unique_ptr<LoudnessMeterSet> sets[LoudnessStreamContext::meterSlotCount];

    for (auto& set : sets)
    {
        set = std::make_unique<LoudnessMeterSet>();
        prepareMeterSet (*set, setup, channels, type);
        // Configured here, off the audio thread: a window longer than the default grows the
        // states' storage.
        configureMeterSetScaled (*set, setup, 1.0f);
    }

    {
        // The block processing updates the limiter readings under the default stream's mutex
        // too (a block may run without the histogram mutex while a reader holds that).
        const std::lock_guard<std::mutex> streamLock (defaultStream.mutex);
        prepareStream (defaultStream, std::move (sets[LoudnessStreamContext::sourceSlot]),
                       std::move (sets[LoudnessStreamContext::sidechainSlot]),
                       std::move (sets[LoudnessStreamContext::outputSlot]));
        LoudnessLimiterMeterFeature::reset();
    }

    {
        const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
        updateHistory (true, true);
    }

    setFloatCompared (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, true, nullptr, 0.0f);
}

void Loudness::setChannelSet (const std::optional<juce::AudioChannelSet>& layout)
{
    {
        // Preparations on the audio thread read the layout under the same mutex.
        const std::lock_guard<std::mutex> streamLock (defaultStream.mutex);
        channelSet = layout;
        reprepareDefaultStreamLocked();
    }

    const auto told = layout;
    listeners.call ([&told] (LoudnessListener& l) { l.channelSetChanged (told); });
}

juce::String Loudness::channelName (int index) const
{
    if (! channelSet.has_value() || index < 0 || index >= channelSet->size())
        return {};

    const auto type = channelSet->getTypeOfChannel (index);

    if (type == juce::AudioChannelSet::unknown)
        return {};

    return juce::AudioChannelSet::getChannelTypeName (type);
}

int Loudness::channelCountFor (MeasurementType type, bool output) const noexcept
{
    if (isLinkedType (type))
        return 1;

    return output ? getDstChannelCount() : getSrcChannelCount();
}

LoudnessMeterSet* Loudness::getSourceMeterSet() const noexcept
{
    return defaultStream.getMeterSet (LoudnessStreamContext::sourceSlot);
}

LoudnessMeterSet* Loudness::getOutputMeterSet() const noexcept
{
    return defaultStream.getMeterSet (LoudnessStreamContext::outputSlot);
}

LoudnessMeterSet* Loudness::getSourceMeterSetLocked()
{
    const std::lock_guard<std::mutex> streamLock (defaultStream.mutex);
    return getSourceMeterSet();
}

LoudnessMeterSet* Loudness::getOutputMeterSetLocked()
{
    const std::lock_guard<std::mutex> streamLock (defaultStream.mutex);
    return getOutputMeterSet();
}

bool Loudness::sourceChannelIsUsed (int channel) const noexcept
{
    const auto* set = getSourceMeterSet();
    return set != nullptr && set->channelIsUsed (channel);
}

//==================================================================================================
// Clock and activity marker

double Loudness::nowMs() const
{
    return LoudnessEngineTime::nowMs (processedSamples.load(), getSampleRate());
}

std::int64_t Loudness::clockMs() const
{
    return LoudnessEngineTime::toClockMs (nowMs());
}

void Loudness::markActivity (int kind, int index)
{
    activity.mark (kind, index, nowMs());
}

int Loudness::activeNoticeValue()
{
    return activity.activeValue (3, nowMs());
}

int Loudness::activeNoticeValueAndTime (double& timeMs)
{
    timeMs = nowMs();
    return activity.activeValue (1, timeMs);
}

//==================================================================================================
// Analysis timeline, history, histograms and snapshots

float Loudness::timelinePeak()
{
    return timelineMax (LOUDNESS_TYPE_PEAK, LoudnessTimelineEntry::source);
}

float Loudness::timelineMax (MeasurementType type, int valueIndex)
{
    const std::lock_guard<std::mutex> timelineLock (timelineMutex);
    return timeline.maxValue (type, valueIndex);
}

void Loudness::copyTimelineBlocks (LoudnessTimeline& adopted, int blockCount)
{
    const std::lock_guard<std::mutex> timelineLock (timelineMutex);
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
    timeline.adopt (adopted, blockCount, history.getAnalysisSet());
}

LoudnessHistory::Sizing Loudness::historySizing() const
{
    LoudnessHistory::Sizing sizing;
    sizing.blockSize = getBlockSizeSamples();
    sizing.historyLengthSamples = getHistoryLengthSamples();
    sizing.sampleRate = getSampleRate();
    sizing.guardWindowSamples = getGuardWindowSamples();
    sizing.tracking.companionSidechain = getBool (PLUGIN_PARAM_BOOL_SHOW_COMPANION) && getBool (PLUGIN_PARAM_BOOL_SIDECHAIN);
    sizing.tracking.loudnessType = static_cast<MeasurementType> (getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    sizing.tracking.histogramHold = getBool (PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD);
    sizing.tracking.channelCount = getSrcChannelCount();
    return sizing;
}

void Loudness::updateHistory (bool resize, bool rebuild)
{
    history.update (resize, rebuild, historySizing());
}

void Loudness::prepareSpectralState()
{
    spectralState.prepare (getSrcChannelCount(), history.getHistoryBlocks(), *this);
}

void Loudness::updateHistograms (bool resize, bool clearTimeline)
{
    // The history and its histograms are all this reshapes: a real-time block meanwhile keeps
    // its history writes and makes them into the new shape with its next call.
    if (! clearTimeline)
    {
        const std::lock_guard<std::mutex> historyLock (histogramMutex.historyOnly());
        updateHistory (resize, false);
        return;
    }

    const std::lock_guard<std::mutex> timelineLock (timelineMutex);
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
    timeline.clearStorage();
    updateHistory (resize, true);
}

void Loudness::refreshHistograms()
{
    {
        const std::lock_guard<std::mutex> snapshotLock (snapshotMutex);

        for (int kind = 0; kind < LoudnessSnapshots::kindCount; ++kind)
            snapshots.clearSlot (kind, false);
    }

    // The history alone, as in updateHistograms.
    const std::lock_guard<std::mutex> historyLock (histogramMutex.historyOnly());

    if (getOptimizationState() < OPTIMIZATION_STATE_ANALYZED)
        updateHistory (true, true);
    else
        history.rebuildTracked (historySizing().tracking, false);
}

void Loudness::storeHistograms()
{
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
    history.storeHistograms();
}

void Loudness::restoreHistograms()
{
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
    history.restoreHistograms();
}

void Loudness::resizeSnapshots (int channelCount)
{
    const std::lock_guard<std::mutex> snapshotLock (snapshotMutex);
    snapshots.resize (channelCount);
}

juce::Result Loudness::importSnapshotFile (int kind, const juce::File& file)
{
    // The file is read and checked before anything changes, so a bad one leaves the panel's
    // snapshot and switch as they were.
    juce::ValueTree tree;

    if (const auto loaded = LoudnessSnapshotFiles::readFile (file, tree); loaded.failed())
        return loaded;

    // Before the snapshot mutex: the enable parameter's own hook takes it. Switching on arms a
    // capture on every channel; the read below replaces the channels the file holds.
    if (kind == 0 || kind == 2 || kind == 3)
        setSnapshotEnable (kind, true);

    const std::lock_guard<std::mutex> snapshotLock (snapshotMutex);
    return snapshots.read (tree, kind, true);
}

bool Loudness::exportSnapshotFile (int kind, const juce::File& file)
{
    return LoudnessSnapshotFiles::exportFrom (*this, kind, file).wasOk();
}

void Loudness::importSnapshot (int kind, juce::Component* parent)
{
    ui->launchFileChooser ("Import snapshot...", {}, "*.xml", false, true, parent,
                           [this, kind] (const juce::File& chosen) { LoudnessSnapshotFiles::importChosen (*this, kind, chosen); });
}

void Loudness::exportSnapshot (int kind, juce::Component* parent)
{
    ui->launchFileChooser ("Export snapshot...", {}, "*.xml", true, true, parent,
                           [this, kind] (const juce::File& chosen) { LoudnessSnapshotFiles::exportChosen (*this, kind, chosen); });
}

//==================================================================================================
// Fast analysis

bool Loudness::fastAnalyze (juce::AudioBuffer<float>& buffer, std::function<bool (float)> progress)
{
    return LoudnessFastAnalysis (*this).run (buffer, std::move (progress));
}

//==================================================================================================
// Reference distribution

void Loudness::installReferenceDistribution()
{
    {
        // The block processing maps targets under the timeline mutex, the target histograms are
        // built under the histogram mutex: neither sees the records half moved.
        const std::lock_guard<std::mutex> timelineLock (timelineMutex);
        const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);
        LoudnessResults::moveAssign (reference, loadingReference);
        loadingReference.clear();
    }

    // Outside the mutexes: publishing the distribution parameters tells the parameter listeners.
    if (getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE) == LOUDNESS_DISTRIBUTION_REFERENCE)
    {
        refreshRanges();
        applyDistributionSettings();
    }

    refreshHistory();
    notifyStateChanged();
}

//==================================================================================================
// Results

bool Loudness::collectResults (LoudnessResults& record)
{
    const std::lock_guard<std::mutex> timelineLock (timelineMutex);
    return record.collectFromTimeline (timeline, getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL),
                                       static_cast<MeasurementType> (getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)),
                                       getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE),
                                       getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE));
}

float Loudness::levelAtPercentile (int type, float p, float low, float high) const
{
    return results.levelAtPercentile (type, getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), p, low, high);
}

float Loudness::fractionBelow (int type, float x) const
{
    return results.fractionBelow (type, getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), x);
}

bool Loudness::hasResults() const
{
    return getOptimizationState() > OPTIMIZATION_STATE_ANALYZING
           && results.hasData (getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL), getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
}

//==================================================================================================
// Ranges

bool Loudness::rangesUpdatable() const
{
    const std::lock_guard<std::mutex> settingsLock (getSettingsMutex());
    return ! getLoadPresetRangesLocked() && ! presetMemory().forceLoadPresetRanges;
}

LoudnessRangeSettings Loudness::rangeSettings (bool forUpdate) const
{
    return LoudnessRangeSettings::read (*this, getSrcChannelCount(), forUpdate && rangesUpdatable());
}

float Loudness::getRangeMin (int type, int row, int mode) const
{
    return LoudnessOptimizationState::getRangeMin (type, row, mode, rangeSettings (false));
}

float Loudness::getRangeMax (int type, int row, int mode) const
{
    return LoudnessOptimizationState::getRangeMax (type, row, mode, rangeSettings (false));
}

void Loudness::updateRangesFromMeasurements (int type, int channel)
{
    LoudnessOptimizationState::updateRangesFromMeasurements (type, channel, rangeSettings (true));
}

void Loudness::updateRangesFromResults (int type)
{
    LoudnessOptimizationState::updateRangesFromResults (type, results, rangeSettings (true));
}

void Loudness::applyDistributionParameters()
{
    LoudnessOptimizationState::applyDistributionParameters (rangeSettings (false));
}

void Loudness::refreshRanges()
{
    LoudnessOptimizationState::refreshRanges (results, rangeSettings (true));
}

void Loudness::applyDistributionSettings()
{
    // A stream preparation resizes the range rows under their own mutex, which no block takes:
    // the poller reading them never makes a block pass through. The listeners hear of the new
    // values without it.
    LoudnessDistributionSettings read;
    {
        const std::lock_guard<std::mutex> rowsLock (rangeRowsMutex);
        read = LoudnessDistributionSettings::read (*this, *this);
    }

    read.publish (*this);
}

//==================================================================================================
// Block counts and look-ahead

std::int32_t Loudness::samplesToBlocks (std::int64_t samples) const
{
    return LoudnessBlockCounts::samplesToBlocks (samples, getBlockSizeSamples());
}

std::int32_t Loudness::budgetBlocks() const
{
    return LoudnessBlockCounts::budgetBlocks (getLookaheadBudgetSamples(), getAttackBudgetSamples(), getBlockSizeSamples());
}

std::int32_t Loudness::analysisChunkSamples (float seconds, float* unrounded) const
{
    return LoudnessBlockCounts::analysisChunkSamples (getSampleRate(), seconds, getBlockSizeSamples(), unrounded);
}

bool Loudness::evaluateGuard (LookaheadGuard& guard, const LookaheadGuard::TimelineCursor& cursor, MeasurementType type,
                              int channel, float& gain, float lookaheadLength, float windowLength) const
{
    return guard.evaluate (cursor, type, channel, gain, lookaheadLength, windowLength, getBlockSizeSamples(),
                           getBool (PLUGIN_PARAM_BOOL_SIDECHAIN));
}

//==================================================================================================
// Block targets

LoudnessTargetLevel Loudness::targetMapping()
{
    return { distribution, LoudnessTargetLevel::Settings::read (*this, rangeSettings (false), &reference) };
}

LoudnessTargetLevel Loudness::targetMapping (MeasurementType type)
{
    auto ranges = rangeSettings (false);
    ranges.loudnessType = type;
    return { distribution, LoudnessTargetLevel::Settings::read (*this, ranges, &reference) };
}

float Loudness::targetLevelFor (float level, float position)
{
    return targetMapping().targetLevelFor (level, position);
}

LoudnessLookaheadStatistics::Result Loudness::lookaheadStatistic (int mode, int count,
                                                                  const LoudnessLookaheadWindow& window,
                                                                  std::vector<float>& scratch) const
{
    return LoudnessLookaheadStatistics::lookaheadStatistic (mode, count, window, scratch);
}

LoudnessLookaheadStatistics::Result Loudness::lookaheadTargetStatistic (int mode, int count,
                                                                        const LoudnessLookaheadWindow& window,
                                                                        std::vector<float>& scratch) const
{
    return LoudnessLookaheadStatistics::lookaheadTargetStatistic (mode, count, window, scratch);
}

LoudnessLookaheadStatistics::Results Loudness::evaluateLookahead (const LoudnessLookaheadWindow& window, int count,
                                                                  std::vector<float>& scratch) const
{
    return LoudnessLookaheadStatistics::evaluateLookahead (getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2), count, window,
                                                           scratch);
}

int Loudness::lookaheadBlockCount() const
{
    return getLookaheadSamples() / std::max (1, getBlockSizeSamples());
}

float Loudness::blockTargetLevel (int channel, MeasurementType type, int segmentBlockIndex, float currentGain,
                                  float& level, std::vector<float>& scratch)
{
    return blockTargetLevel (blockTargetSettings(), channel, type, segmentBlockIndex, currentGain, level, scratch);
}

Loudness::BlockTargetSettings Loudness::blockTargetSettings() const
{
    BlockTargetSettings settings;
    settings.ranges = rangeSettings (false);
    settings.mapping = LoudnessTargetLevel::Settings::read (*this, settings.ranges, &reference);
    settings.lookaheadMode = getInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2);
    settings.lookaheadBlocks = lookaheadBlockCount();
    settings.lowLevelType = getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3);
    settings.optimized = isOptimized();
    settings.softLimiting = getInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE) == LoudnessGainStage::softLimiting;

    if (settings.softLimiting)
        settings.softCurve = LoudnessSoftLimitCurve::read (*this);

    return settings;
}

void Loudness::cacheRanges (BlockTargetSettings& settings, int channels) const noexcept
{
    settings.rangeRows = std::clamp (channels, 0, BlockTargetSettings::cachedRangeRows);

    for (const auto type : measurementTypeOrder)
        for (int c = 0; c < settings.rangeRows; ++c)
            settings.rowRanges[static_cast<std::size_t> (type)][static_cast<std::size_t> (c)]
                = LoudnessBlockTarget::Ranges::read (*this, settings.ranges, type, c);
}

float Loudness::blockTargetLevel (const BlockTargetSettings& settings, int channel, MeasurementType type,
                                  int segmentBlockIndex, float currentGain, float& level, std::vector<float>& scratch)
{
    const LoudnessTargetLevel mapping (distribution, settings.mapping);

    LoudnessLookaheadWindow window;
    window.timeline = &timeline;
    window.first = segmentBlockIndex;
    window.type = type;
    window.channel = channel;
    window.valueIndex = LoudnessTimelineEntry::source;
    window.targets = settings.optimized ? &mapping : nullptr;

    const auto cached = channel >= 0 && channel < settings.rangeRows && type >= 0 && type < LOUDNESS_TYPE_COUNT;
    const auto ranges = cached ? settings.rowRanges[static_cast<std::size_t> (type)][static_cast<std::size_t> (channel)]
                               : LoudnessBlockTarget::Ranges::read (*this, settings.ranges, type, channel);
    const auto target = LoudnessBlockTarget::blockTargetLevel (window, settings.lookaheadMode, settings.lookaheadBlocks,
                                                               settings.lowLevelType, ranges, currentGain, level, scratch);

    // Soft limiting aims at its own curve rather than at the mapped distribution.
    if (settings.softLimiting)
        return settings.softCurve.levelFor (level);

    return target;
}

//==================================================================================================
// Target histograms

void Loudness::refreshHistory()
{
    LoudnessTargetHistograms::Settings settings;
    settings.ranges = rangeSettings (false);
    settings.lowLevelType = getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3);
    settings.reference = &reference;

    // The target histograms are the history's: no block's gain reads them, so a real-time
    // block meanwhile keeps its history writes (updateHistograms).
    const std::lock_guard<std::mutex> historyLock (histogramMutex.historyOnly());
    LoudnessTargetHistograms (history.getAnalysisSet(), *this, distribution, settings)
        .updateTypeLevels (settings.ranges.loudnessType);
}
