// The engine's preparation: the format (block length, channel counts, rate), the block settings
// every stream follows from the default stream, and the meter sets and channel records a stream
// is prepared or restarted with.

#include "engine/Loudness.h"

#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <new>

namespace
{
constexpr int activityTableFloat = 1;

bool isLinkedType (int type) noexcept
{
    return (type >= LOUDNESS_TYPE_MOMENTARY_LINKED && type <= LOUDNESS_TYPE_PEAK_LINKED)
           || type == LOUDNESS_TYPE_INTEGRATED_LINKED;
}
} // namespace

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
            const std::lock_guard<std::shared_mutex> timelineLock (timelineMutex);
            const std::lock_guard<LoudnessHistogramMutex> histogramLock (histogramMutex);

            auto& settings = state.settings;
            settings.channels = channels;
            settings.outputChannels = outputChannels;
            settings.sidechainExtent = 0;
            settings.outputDelay = blockSize;
            settings.latencyExtra = 0;
            if (&stream == &defaultStream)
            {
                latencySamples.store (settings.outputDelay + settings.latencyExtra, std::memory_order_relaxed);
                publishedSourceChannels.store (channels, std::memory_order_release);
                publishedOutputChannels.store (outputChannels, std::memory_order_release);
            }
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
        const std::lock_guard<std::shared_mutex> streamLock (defaultStream.mutex);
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
    const std::lock_guard<std::shared_mutex> streamLock (stream.mutex);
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
        const std::lock_guard<std::shared_mutex> streamLock (stream.mutex);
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
        const std::lock_guard<std::shared_mutex> streamLock (stream.mutex);
        reassign();
        return;
    }

    const std::lock_guard<std::shared_mutex> defaultLock (defaultStream.mutex);
    const std::lock_guard<std::shared_mutex> streamLock (stream.mutex);
    stream.blockState.syncBlockSettings (defaultStream.blockState, rowSizing (getBlockSizeSamples()),
                                         [&] (LoudnessBlockState&) { prepareStream (stream); });
    reassign();
}

bool Loudness::tryRestartStreamAtJump (LoudnessStreamContext& stream)
{
    // Another stream's restart touches its own storage alone: it shares the engine mutex, as its
    // blocks do.
    std::shared_lock<std::shared_mutex> defaultLock (defaultStream.mutex, std::defer_lock);

    if (&stream != &defaultStream && ! defaultLock.try_lock())
        return false;

    const std::unique_lock<std::shared_mutex> streamLock (stream.mutex, std::try_to_lock);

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
    // A meter without its state would read nothing where the engine takes its readings: the
    // preparation fails as one whose history was refused does.
    if (set.lacksStates())
        throw std::bad_alloc();

    // The block path sets the windows anew whenever the host moves one: room for the longest
    // each range allows is made here, not on the audio thread.
    set.reserveWindowsMs (floatParameterInfo (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS).hostMax,
                          floatParameterInfo (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS).hostMax);
}

void Loudness::touchMeterStorage (LoudnessStreamContext& stream) noexcept
{
    for (int slot = 0; slot < LoudnessStreamContext::meterSlotCount; ++slot)
        if (auto* set = stream.getMeterSet (static_cast<LoudnessStreamContext::MeterSlot> (slot)))
            set->touchStorage();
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
    const auto settings = rangeSettings (false);
    {
        const std::lock_guard<std::mutex> rowsLock (rangeRowsMutex);
        prepareRangeRows (channels, settings);
    }

    // What the block processing would otherwise size or read on the audio thread.
    prepareGainStage (stream, channels);
    isSelfTestRun();
    touchMeterStorage (stream);
}

void Loudness::prepareStreamInBlock (LoudnessStreamContext& stream)
{
    restartStream (stream);

    const int channels = stream.getChannels();
    prepareRangeRows (channels, rangeSettings (false));
    reserveGainStage (stream);
    LoudnessLimiterMeterFeature::ensureIndex (channels - 1);
}

void Loudness::prepareRangeRows (int channels, const LoudnessRangeSettings& settings)
{
    // Fresh rows take the distribution parameters with the resize: no block has read them, and a
    // block bringing its stream up to the engine's settings must not wait for the timeline mutex
    // for them.
    const bool freshRanges = ! hasRangeCaches();
    resizeRangeRows (channels);

    if (freshRanges)
        LoudnessOptimizationState::applyDistributionParameters (settings);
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
    const std::lock_guard<std::shared_mutex> streamLock (defaultStream.mutex);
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
    const int channels = getSrcChannelCount();
    const int type = getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);

    MeterSetup setup;
    {
        const std::lock_guard<std::shared_mutex> streamLock (defaultStream.mutex);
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
        set->touchStorage();
    }

    {
        // The block processing updates the limiter readings under the default stream's mutex
        // too (a block may run without the histogram mutex while a reader holds that).
        const std::lock_guard<std::shared_mutex> streamLock (defaultStream.mutex);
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
        const std::lock_guard<std::shared_mutex> streamLock (defaultStream.mutex);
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
    const std::lock_guard<std::shared_mutex> streamLock (defaultStream.mutex);
    return getSourceMeterSet();
}

LoudnessMeterSet* Loudness::getOutputMeterSetLocked()
{
    const std::lock_guard<std::shared_mutex> streamLock (defaultStream.mutex);
    return getOutputMeterSet();
}

bool Loudness::sourceChannelIsUsed (int channel) const noexcept
{
    const auto* set = getSourceMeterSet();
    return set != nullptr && set->channelIsUsed (channel);
}
