// The engine's audio path: Loudness::processImpl and the forms that lead to it.
//
// A host call's samples are queued per channel in the stream's delay line (source rows) and
// detector rows. Every complete engine block of the detector rows is measured and recorded in the
// stream's ring; once the delay line holds its look-ahead, the gain stage turns the block at its
// read position into output samples, which are metered, recorded and published. The call then
// reads out as many samples as it brought, so the output is the input delayed by the output
// prefill plus the look-ahead beyond one block: getLatencySamples().
//
// Everything here runs on the audio thread under the stream mutexes and the timeline and
// histogram mutexes (or, while a reader holds the histogram mutex, with the history's writes
// kept in the stream's backlog instead); the calls of streams other than the default one share
// the engine and the timeline mutex where they write nothing the others read. Once a stream is
// prepared nothing allocates: the rows, the ring and the meter sets were sized by the
// preparation. Nothing throws: every table read is bounds-checked first.

#include "engine/Loudness.h"
#include "engine/LoudnessBlockCall.h"

#include "dsp/LoudnessConversions.h"
#include "engine/LoudnessBlockCounts.h"
#include "engine/LoudnessGainStage.h"
#include "dsp/LoudnessRealtimeThread.h"
#include "engine/LoudnessRecordedMeasurement.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"
#include "util/PluginCommandLine.h"
#include "util/PluginMessageThread.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
using LoudnessProcessingLevels::noLevel;

template <typename Sample>
struct RowTables
{
    LoudnessProcessingRows<Sample>& source;
    LoudnessProcessingRows<Sample>& detector;
    LoudnessProcessingRows<Sample>& output;
};

RowTables<float> rowTablesOf (LoudnessBlockState& state, float)
{
    return { state.sourceRows, state.sidechainRows, state.outputRows };
}

RowTables<double> rowTablesOf (LoudnessBlockState& state, double)
{
    return { state.sourceRowsDouble, state.sidechainRowsDouble, state.outputRowsDouble };
}

void measure (LoudnessMeterSet& set, int channel, const float* samples, int count)
{
    set.process (channel, samples, count);
}

void measure (LoudnessMeterSet& set, int channel, const double* samples, int count)
{
    set.processDouble (channel, samples, count);
}

// The unread samples of a row from offset on, or null when fewer than count are buffered there.
template <typename Sample>
const Sample* unreadAt (const LoudnessProcessingRows<Sample>& rows, int row, std::int64_t offset, int count)
{
    if (rows.getUnreadCount (row) < offset + count)
        return nullptr;

    const auto& r = rows.getRow (row);
    return r.samples.data() + r.readOffset + offset;
}

// Walks the current run of each of the first rowCount rows: each row then expects the next block
// to start B samples later (a run without a position expects none). The block is discontinuous
// when a row's run does not start where that row expected, or holds less than a block.
template <typename Sample>
bool scanDiscontinuity (LoudnessProcessingRows<Sample>& rows, int rowCount, int blockSize)
{
    auto discontinuous = false;

    for (int r = 0; r < rowCount; ++r)
    {
        auto& row = rows.getRow (r);

        if (static_cast<std::size_t> (row.segmentCursor) >= row.segments.size())
            continue;

        const auto& run = row.segments[static_cast<std::size_t> (row.segmentCursor)];
        const auto tag = run.position;

        if (tag != row.expectedTag || run.length < blockSize)
            discontinuous = true;

        row.expectedTag = tag == LoudnessProcessingRows<Sample>::silencePosition ? tag : tag + blockSize;
    }

    return discontinuous;
}

// The tag of the first unread sample of a row: 0 when nothing is queued.
template <typename Sample>
std::int64_t currentTag (const LoudnessProcessingRows<Sample>& rows, int row)
{
    if (rows.getNumRows() <= row)
        return 0;

    const auto& r = rows.getRow (row);
    const auto cursor = static_cast<std::size_t> (r.segmentCursor);
    return cursor < r.segments.size() ? r.segments[cursor].position : 0;
}

bool isDeltaRaster (int rasterType) noexcept
{
    return rasterType == 2 || rasterType == 4 || rasterType == 6;
}

// Restores the history's live flag however the call ends (none for a call that keeps its writes).
struct LiveHistory
{
    LiveHistory (LoudnessHistory* h, bool live) : history (h)
    {
        if (history != nullptr)
            history->setEnabled (live);
    }

    ~LiveHistory()
    {
        if (history != nullptr)
            history->setEnabled (true);
    }

    LoudnessHistory* history;
};

// However the call ends, a holder waiting for the blocks that went on without the histogram
// mutex is told this one is done, and later writes go to the history again.
struct KeptHistory
{
    ~KeptHistory()
    {
        backlog.endCall();

        if (keeping)
            mutex.endKeeping();
    }

    LoudnessHistoryBacklog& backlog;
    LoudnessHistogramMutex& mutex;
    bool keeping = false;
};
} // namespace

//==================================================================================================
// Entry points

void Loudness::processImpl (LoudnessStreamContext& stream, bool live, int inputChannels, int outputChannels,
                            const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& detector,
                            juce::AudioBuffer<float>& output, std::int64_t position, bool forceBypass)
{
    processStream (stream, live, inputChannels, outputChannels, input, detector, output, position, forceBypass);
}

void Loudness::processImpl (LoudnessStreamContext& stream, bool live, int inputChannels, int outputChannels,
                            const juce::AudioBuffer<double>& input, const juce::AudioBuffer<double>& detector,
                            juce::AudioBuffer<double>& output, std::int64_t position, bool forceBypass)
{
    processStream (stream, live, inputChannels, outputChannels, input, detector, output, position, forceBypass);
}

void Loudness::process (int inputChannels, int outputChannels, juce::AudioBuffer<float>& buffer, std::int64_t position,
                        bool forceBypass)
{
    processImpl (defaultStream, true, inputChannels, outputChannels, buffer, buffer, buffer, position, forceBypass);
}

void Loudness::process (int inputChannels, int outputChannels, juce::AudioBuffer<double>& buffer,
                        std::int64_t position, bool forceBypass)
{
    processImpl (defaultStream, true, inputChannels, outputChannels, buffer, buffer, buffer, position, forceBypass);
}

void Loudness::process (int inputChannels, int outputChannels, const juce::AudioBuffer<float>& input,
                        const juce::AudioBuffer<float>& detector, juce::AudioBuffer<float>& output,
                        std::int64_t position, bool forceBypass)
{
    processImpl (defaultStream, true, inputChannels, outputChannels, input, detector, output, position, forceBypass);
}

void Loudness::process (int inputChannels, int outputChannels, const juce::AudioBuffer<double>& input,
                        const juce::AudioBuffer<double>& detector, juce::AudioBuffer<double>& output,
                        std::int64_t position, bool forceBypass)
{
    processImpl (defaultStream, true, inputChannels, outputChannels, input, detector, output, position, forceBypass);
}

void Loudness::process (LoudnessStreamContext& stream, bool live, int inputChannels, int outputChannels,
                        const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& detector,
                        juce::AudioBuffer<float>& output, std::int64_t position, bool forceBypass)
{
    processImpl (stream, live, inputChannels, outputChannels, input, detector, output, position, forceBypass);
}

void Loudness::resetAnalysisTypeAtJump (MeasurementType type) noexcept
{
    const std::unique_lock<std::mutex> lock (histogramMutex.historyOnly(), std::try_to_lock);

    if (lock.owns_lock())
        history.getAnalysisSet().resetType (type, 3);
    else
        pendingAnalysisReset.store (static_cast<int> (type));
}

//==================================================================================================
// Analysed-timeline writes

bool Loudness::isSelfTestRun()
{
    static const bool selfTest = PluginCommandLine::isSelfTestRun();
    return selfTest;
}

int Loudness::processingMode (int segmentBlockIndex) const
{
    // The latency tail is a plain pass-through: nothing of it belongs in the analysis.
    if (renderingTail.load())
        return 0;

    const auto state = getOptimizationState();
    const auto playback = getPlaybackState();
    const auto playing = playback == 2 || playback == 3;

    if (state == OPTIMIZATION_STATE_ANALYZING && playing)
        return 1;

    if (state > OPTIMIZATION_STATE_OPTIMIZING && playing)
        return 2;

    if (segmentBlockIndex != -1 && isSelfTestRun())
        return 3;

    return 0;
}

//==================================================================================================
// The call

template <typename Sample>
void Loudness::processStream (LoudnessStreamContext& stream, bool live, int inputChannels, int outputChannels,
                              const juce::AudioBuffer<Sample>& input, const juce::AudioBuffer<Sample>& detector,
                              juce::AudioBuffer<Sample>& output, std::int64_t position, bool forceBypass)
{
    if (passThroughWhileFormatChanging (inputChannels, outputChannels, input, output))
        return;

    // A call without samples has nothing to queue and nothing to read out. (The rows read a count
    // of 0 as one block, which would drop a block of output and shift the stream's delay.)
    const auto n = input.getNumSamples();

    if (n <= 0)
        return;

    // Publishing writes the store and tells its listeners: only the message thread does that,
    // and not in an export's render call (the export may run on it). The gain stage reads the
    // threshold link itself meanwhile.
    if (PluginMessageThread::isCurrent() && ! exportRender.load (std::memory_order_relaxed))
        applyDistributionSettings();
    else
        distributionPublishPending.store (true);

    const auto loudnessType = getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    const auto outputType = getInt (PLUGIN_PARAM_INT_OUTPUT_TYPE);
    const auto bypass = forceBypass || outputType == LoudnessGainStage::outputBypass
                        || getBool (PLUGIN_PARAM_BOOL_BYPASS);

    // The engine mutex (unless this is the default stream, whose own mutex it is), the stream's,
    // the lead, then the timeline's and the histogram's. Another stream's calls share the engine
    // mutex, and the timeline's unless they write the analysis, so that the streams that play one
    // engine at once process side by side; a stream behind the default stream's preparation holds
    // the engine mutex alone while it is prepared anew. In real time each is only tried before the
    // block touches anything but its stream's preparation, and a busy one passes the block
    // through; offline calls wait.
    const bool realtime = LoudnessRealtimeThread::isCurrent();
    const bool following = &stream != &defaultStream;
    const auto optimizationState = getOptimizationState();
    std::shared_lock<std::shared_mutex> engineShared (defaultStream.mutex, std::defer_lock);
    std::unique_lock<std::shared_mutex> engineAlone (defaultStream.mutex, std::defer_lock);
    std::unique_lock<std::shared_mutex> streamLock (stream.mutex, std::defer_lock);
    std::unique_lock<std::mutex> leadLock (leadMutex, std::defer_lock);
    std::shared_lock<std::shared_mutex> timelineShared (timelineMutex, std::defer_lock);
    std::unique_lock<std::shared_mutex> timelineAlone (timelineMutex, std::defer_lock);
    std::unique_lock<std::mutex> histogramLock (histogramMutex.historyOnly(), std::defer_lock);
    KeptHistory kept { stream.historyBacklog, histogramMutex };

    const auto take = [realtime] (auto& lock)
    {
        if (realtime)
            return lock.try_lock();

        lock.lock();
        return true;
    };

    const auto passThroughBusy = [&]
    {
        busyBlocksPassedThrough.fetch_add (1, std::memory_order_relaxed);
        copyThrough (inputChannels, outputChannels, input, output);
    };

    if ((following && ! take (engineShared)) || ! take (streamLock))
    {
        passThroughBusy();
        return;
    }

    auto& state = stream.blockState;

    if (following)
    {
        if (state.settings.generation != defaultStream.blockState.settings.generation)
        {
            streamLock.unlock();
            engineShared.unlock();

            if (! take (engineAlone) || ! take (streamLock))
            {
                passThroughBusy();
                return;
            }
        }

        {
            // A stream brought up to the default one here resizes the engine's range rows and
            // limiter readings, which readers on other threads hold for a while (the editor's
            // ranges, the optimisation job's copy).
            std::unique_lock<std::shared_mutex> preparationTimeline (timelineMutex, std::defer_lock);
            std::unique_lock<std::mutex> rowsLock (rangeRowsMutex, std::defer_lock);

            if (state.settings.generation != defaultStream.blockState.settings.generation
                && (! take (preparationTimeline) || ! take (rowsLock)))
            {
                passThroughBusy();
                return;
            }

            state.syncBlockSettings (defaultStream.blockState, rowSizing (getBlockSizeSamples()),
                                     [&] (LoudnessBlockState&) { prepareStreamInBlock (stream); });
        }

        // Of the calls that share the engine mutex one at a time drives what a live call drives;
        // another that finds the lead taken plays as the others do.
        if (live && ! take (leadLock))
            live = false;
    }

    // Analysing, or in a self-test run, a block writes its source levels into the analysis, which
    // the blocks of other streams read; a live block of another stream otherwise writes only the
    // Target and Output values, which none of them reads.
    const bool sharedTimeline = following && ! engineAlone.owns_lock()
                                && optimizationState != OPTIMIZATION_STATE_ANALYZING && ! isSelfTestRun();

    if (realtime
        && (! (sharedTimeline ? timelineShared.try_lock() : timelineAlone.try_lock())
            || (! histogramLock.try_lock() && ! (kept.keeping = histogramMutex.beginKeeping()))))
    {
        passThroughBusy();
        return;
    }

    auto tables = rowTablesOf (state, Sample {});

    BlockCall call (stream);
    call.live = live;
    call.writesAnalysis = ! sharedTimeline;
    call.bypass = bypass;
    call.deltaRaster = isDeltaRaster (getInt (PLUGIN_PARAM_INT_RASTER_TYPE));
    call.sidechain = getBool (PLUGIN_PARAM_BOOL_SIDECHAIN);
    call.playing = getPlaybackState() == 3;
    call.optimized = optimizationState > OPTIMIZATION_STATE_OPTIMIZING;
    call.sourceMeter = stream.getMeterSet (LoudnessStreamContext::sourceSlot);
    call.detectorMeter = stream.getMeterSet (LoudnessStreamContext::sidechainSlot);
    call.outputMeter = stream.getMeterSet (LoudnessStreamContext::outputSlot);

    // Meter types: every type while analysing, else the loudness type with the limiter's peak.
    {
        const auto meterType = optimizationState == OPTIMIZATION_STATE_ANALYZING ? static_cast<int> (LOUDNESS_TYPE_COUNT)
                                                                                 : loudnessType;
        const auto limiterMode = getInt (PLUGIN_PARAM_INT_LIMITER_MODE);

        for (auto* set : { call.sourceMeter, call.detectorMeter, call.outputMeter })
            if (set != nullptr)
                set->setLoudnessType (meterType, limiterMode);

        if (getInt (PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE) == 2 && call.outputMeter != nullptr)
            call.outputMeter->addLoudnessType (isLinkedMeasurementType (loudnessType) ? LOUDNESS_TYPE_INTEGRATED_LINKED
                                                                                       : LOUDNESS_TYPE_INTEGRATED);

        const auto generation = getMeterConfigGeneration();

        if (generation != state.meterConfigGeneration)
        {
            state.meterConfigGeneration = generation;

            for (auto* set : { call.detectorMeter, call.sourceMeter, call.outputMeter })
                if (set != nullptr)
                    configureMeterSetScaled (*set, 1.0f);
        }
    }

    // Push: the programme into the delay line, the detector signal into its rows, both through
    // the input gain. Channels the buffers lack, or with fewer samples than the call, are silence.
    call.rows = std::clamp (inputChannels, 0, std::min (tables.source.getNumRows(), tables.detector.getNumRows()));
    {
        const auto inputGain = dbToGainF (false, getFloat (PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2));

        const auto channelOf = [n] (const juce::AudioBuffer<Sample>& buffer, int c) -> const Sample*
        {
            return c < buffer.getNumChannels() && buffer.getNumSamples() >= n ? buffer.getReadPointer (c) : nullptr;
        };

        for (int c = 0; c < call.rows; ++c)
        {
            if constexpr (std::is_same_v<Sample, double>)
            {
                // The double rows queue through their insertion, at the end of the unread samples.
                tables.source.insertSamples (c, channelOf (input, c), position, n, false, 0.0, inputGain);
                tables.detector.insertSamples (c, channelOf (detector, c), position, n, false, 0.0, inputGain);
            }
            else
            {
                tables.source.processRow (c, channelOf (input, c), position, n, inputGain);
                tables.detector.processRow (c, channelOf (detector, c), position, n, inputGain);
            }
        }

        state.inputFill = tables.source.getNumRows() > 0 ? static_cast<int> (tables.source.getUnreadCount (0)) : 0;

        if (live)
        {
            bufferPrefill.store (state.settings.outputDelay, std::memory_order_relaxed);
            bufferLookahead.store (state.settings.latencyExtra, std::memory_order_relaxed);
            bufferFill.store (state.inputFill, std::memory_order_relaxed);
        }
    }

    // Read after this call counts as waiting: every slice that ends from here on has seen it wait.
    if (! realtime)
    {
        blocksWaitingForAnalysis.fetch_add (1);
        const auto slicesBefore = analysisLockSlices.load();
        if (sharedTimeline)
            timelineShared.lock();
        else
            timelineAlone.lock();

        histogramLock.lock();
        blocksWaitingForAnalysis.fetch_sub (1);
        noteAnalysisSlicesWaited (analysisLockSlices.load() - slicesBefore);
    }

    if (! kept.keeping)
        if (const auto type = pendingAnalysisReset.exchange (-1); type >= 0)
            history.getAnalysisSet().resetType (static_cast<MeasurementType> (type), 3);

    stream.historyBacklog.beginCall (history, kept.keeping, live);
    const LiveHistory liveHistory (kept.keeping ? nullptr : &history, live);

    // The block length the rows were prepared with: the meters and the ring were prepared for it
    // too, so a block size parameter that moved on waits for the next preparation.
    call.blockSize = tables.detector.getBlockLength();
    call.lookaheadDelay = std::max (call.blockSize, state.lookaheadDelay());
    call.measureDetector = optimizationState < OPTIMIZATION_STATE_OPTIMIZED || &stream == &defaultStream;
    call.outChannels = std::clamp (std::min (inputChannels, outputChannels), 0,
                                   std::min (tables.source.getNumRows(), tables.output.getNumRows()));
    call.advanceClock = live && call.blockSize > 0;
    call.outputGain = dbToGainF (false, getFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2));

    // The ring never outgrows the room the preparation gave it.
    {
        const auto stride = std::max (1, stream.ringTimeline.getStride());
        const auto room = static_cast<std::int64_t> (stream.ringTimeline.getCapacity()) / stride;
        const auto wanted = 2 * static_cast<std::int64_t> (budgetBlocks()) + 2;
        call.ringLength = static_cast<int> (std::clamp<std::int64_t> (std::min (wanted, room), 1, wanted));
    }

    call.gainSettings = gainStageSettings();
    call.gainSettings.blockSize = call.blockSize;

    if (call.optimized)
    {
        call.targetSettings = blockTargetSettings();
        cacheRanges (call.targetSettings, call.gainSettings.engineChannels);
    }

    // An export hands the default stream's history writes to its writer's thread, and this call
    // waits for them before it lets go of the mutexes they need.
    call.historyWriter = &stream == &defaultStream && call.optimized && ! kept.keeping ? blockHistoryWriter : nullptr;
    call.detectorReplay = call.historyWriter != nullptr && call.measureDetector && call.detectorMeter != nullptr
                              ? detectorReplay
                              : nullptr;

    // An export's types hold from its first block to its last, so its meters keep no running sum
    // for a momentary or short-term window that none of them reads. (Should one be enabled
    // meanwhile, it is summed from the stored samples until the stream restarts.)
    for (auto* set : { call.sourceMeter, call.detectorMeter, call.outputMeter })
        if (set != nullptr)
            set->setUnreadWindowsSkipped (call.historyWriter != nullptr);

    if constexpr (std::is_same_v<Sample, float>)
        startDetectorAhead (call, tables.detector);

    // However the call ends, no queued write or measurement ahead outlives it (or the mutexes above).
    struct WaitForWrites
    {
        LoudnessBlockHistoryWriter* writer;
        LoudnessDetectorMetering* metering;
        ~WaitForWrites()
        {
            if (metering != nullptr)
                metering->finish();

            if (writer != nullptr)
                writer->waitUntilWritten();
        }
    } const waitForWrites { call.historyWriter, call.detectorAhead };

    if (call.historyWriter != nullptr)
        call.historyWriter->start (
            [this, &call] (LoudnessBlockHistoryWriter::Block& block)
            {
                if (block.discontinuity)
                    history.markDiscontinuity (block.stamp);
                else
                    writeBlockHistory (call, { block.current, nullptr, &block.levels, block.segment, block.mode, block.stamp });
            },
            [this, &call] (LoudnessBlockHistoryWriter::Block& block)
            {
                if (! block.discontinuity && block.outputMetered)
                    meterOutput (call, block);
            });

    if (call.blockSize > 0)
        while (tables.detector.getNumRows() > 0 && tables.detector.getUnreadCount (0) >= call.blockSize)
            processBlock (call, tables.source, tables.detector, tables.output);

    if (call.historyWriter != nullptr)
        call.historyWriter->finish();

    readOut (call, tables.output, output, n);
}

template <typename Sample>
void Loudness::processBlock (BlockCall& call, LoudnessProcessingRows<Sample>& source,
                             LoudnessProcessingRows<Sample>& detector, LoudnessProcessingRows<Sample>& output)
{
    auto& state = call.state;
    const auto b = call.blockSize;

    if (scanDiscontinuity (detector, call.rows, b) && ! call.historyMarked && call.live)
    {
        noteDiscontinuity (call);
        call.historyMarked = true;
    }

    // Meter: the source meter reads the newest block of the delay line, the detector meter the
    // block that leaves the detector rows (unless an export reads its readings back).
    auto* replay = call.detectorReplay;
    const auto replayed = replay != nullptr && replay->replaysBlock (LoudnessDetectorReplay::Settings::of (*call.detectorMeter));

    for (int c = 0; c < call.rows; ++c)
    {
        if (call.sidechain && call.sourceMeter != nullptr)
            measure (*call.sourceMeter, c, unreadAt (source, c, state.sourceMeterDelay, b), b);

        if (call.measureDetector && call.detectorMeter != nullptr && ! replayed && call.detectorAhead == nullptr)
            measure (*call.detectorMeter, c, unreadAt (detector, c, 0, b), b);

        detector.advanceBy (c, b);
    }

    state.sourceMeterDelay = std::min (std::max (call.lookaheadDelay - b, 0), state.sourceMeterDelay + b);

    // Record the block's readings in the ring.
    state.blockIndex = std::clamp (state.blockIndex, 0, call.ringLength - 1);
    auto& ring = call.stream.ringTimeline;
    // The ring grows by whole blocks, so growing it to one entry of the block holds them all.
    ring.blockAt (state.blockIndex, LOUDNESS_TYPE_MOMENTARY_LINKED, 0);
    const auto* ahead = call.detectorAhead != nullptr ? call.detectorAhead->readingsOf (call.aheadBlock++) : nullptr;

    for (const auto type : measurementTypeOrder)
    {
        const auto channels = ring.getChannelCount (type);
        // Only the enabled types are kept: the others read what the meters were prepared with.
        const auto kept = replay != nullptr && call.detectorMeter->hasLoudnessType (type);

        for (int channel = 0; channel < channels; ++channel)
        {
            auto& entry = ring.entryAt (state.blockIndex, type, channel);
            auto reading = noLevel;

            if (kept && replayed)
            {
                reading = replay->next();
            }
            else if (call.measureDetector && call.detectorMeter != nullptr)
            {
                reading = ahead != nullptr ? *ahead++ : recordedMeasurement (*call.detectorMeter, channel, type);

                if (kept)
                    replay->add (reading);
            }

            entry.values[LoudnessTimelineEntry::source] = reading;

            if (call.sidechain)
                entry.values[LoudnessTimelineEntry::normal] = call.sourceMeter != nullptr
                                                                  ? recordedMeasurement (*call.sourceMeter, channel, type)
                                                                  : noLevel;
        }
    }

    if (source.getNumRows() > 0 && source.getUnreadCount (0) >= call.lookaheadDelay)
    {
        processDelayedBlock (call, source, output);
    }
    else
    {
        const auto states = std::min (call.rows, static_cast<int> (call.stream.channelRecords.size()));

        for (int c = 0; c < states; ++c)
            call.stream.channelRecords[static_cast<std::size_t> (c)].notReady = true;
    }

    state.blockIndex = state.blockIndex + 1 >= call.ringLength ? 0 : state.blockIndex + 1;
    state.samplesProcessed += static_cast<std::uint64_t> (b);

    if (call.advanceClock)
        processedSamples.fetch_add (static_cast<std::uint64_t> (b));
}

template <typename Sample>
void Loudness::processDelayedBlock (BlockCall& call, LoudnessProcessingRows<Sample>& source,
                                    LoudnessProcessingRows<Sample>& output)
{
    auto& state = call.state;
    const auto b = call.blockSize;
    state.ringPosition = std::clamp (state.ringPosition, 0, call.ringLength - 1);

    const auto discontinuous = scanDiscontinuity (source, call.rows, b);
    const auto tag = currentTag (source, 0);
    const auto segment = LoudnessBlockCounts::samplesToBlocks (tag, b);
    state.segmentBlockIndex = call.optimized ? std::max (0, segment) : -1;
    state.recordedBlockIndex = segment;

    // A self-test run compares every processed block with meters of its own, so it records each
    // at the block's own position also where no analysis precedes it.
    const auto unanalysed = state.segmentBlockIndex == -1 && isSelfTestRun();
    const auto historySegment = unanalysed ? state.recordedBlockIndex : state.segmentBlockIndex;
    // A call that shares the timeline writes no source level into it (should analysing have
    // started during the call, its blocks are left out).
    const auto planned = processingMode (historySegment);
    const auto mode = call.writesAnalysis || planned == 2 ? planned : 0;

    // Blocks in modes 1 and 3 write the analysis's Source values, which the blocks after them
    // read: such a block is measured and written on this thread, after every queued one. Any
    // other goes to the export's writer, which also feeds the output meter set with it.
    auto* queued = call.historyWriter != nullptr && mode != 1 && mode != 3 ? &call.historyWriter->next() : nullptr;

    if (call.historyWriter != nullptr && queued == nullptr)
        call.historyWriter->finish();

    if (queued != nullptr)
    {
        queued->outputMetered = false;
        queued->outputChannels = 0;
    }

    if (renderingTail.load())
    {
        // The latency tail: the delayed input with the output gain, nothing decided.
        for (int c = 0; c < call.outChannels; ++c)
        {
            const auto* dry = unreadAt (source, c, 0, b);
            auto* out = output.addItem (c, b);
            const auto gain = static_cast<Sample> (call.outputGain);

            for (int i = 0; i < b; ++i)
                out[i] = dry != nullptr ? dry[i] * gain : Sample (0);

            call.stream.historyBacklog.pushPeak (c, LoudnessGainStage::peakDb (out, b));
        }
    }
    else
    {
        runGainStage (call.stream, call.gainSettings, call.targetSettings, state.segmentBlockIndex,
                      limiterCursor (call, tag, LoudnessBlockCounts::blockContaining (tag, b)),
                      discontinuous, call.bypass, call.live, source, output, queued);
        updateCurrentEntries (call);

        if (queued != nullptr)
            queued->outputMetered = true;
        else
            storeOutputReadings (call, state.currentBlock);
    }

    for (int c = 0; c < call.rows; ++c)
        source.advanceBy (c, b);

    noteBlockHistory (call, historySegment, mode, queued);

    state.ringPosition = state.ringPosition + 1 >= call.ringLength ? 0 : state.ringPosition + 1;
    ++state.outputBlockCount;
}

void Loudness::startDetectorAhead (BlockCall& call, const LoudnessProcessingRows<float>& detector)
{
    auto* metering = detectorMetering;
    const auto b = call.blockSize;

    // Only an export's default stream, and never blocks whose readings are read back.
    if (metering == nullptr || call.historyWriter == nullptr || ! call.measureDetector || call.detectorMeter == nullptr
        || (call.detectorReplay != nullptr && call.detectorReplay->isReplaying()) || b <= 0 || call.rows <= 0)
        return;

    LoudnessDetectorMetering::ChannelCounts channels {};

    for (std::size_t t = 0; t < measurementTypeOrder.size(); ++t)
        channels[t] = call.stream.ringTimeline.getChannelCount (measurementTypeOrder[t]);

    // The blocks the call processes; each row holds all of them.
    const auto blocks = static_cast<int> (detector.getUnreadCount (0) / b);
    const auto length = blocks * b;

    for (int c = 0; c < call.rows; ++c)
        if (detector.getUnreadCount (c) < length)
            return;

    if (! metering->fits (call.rows, blocks, b, channels))
        return;

    for (int c = 0; c < call.rows; ++c)
        std::copy_n (unreadAt (detector, c, 0, length), length, metering->samplesOf (c));

    metering->start (*call.detectorMeter, call.rows, blocks, b, channels);
    call.detectorAhead = metering;
}

// The limiter plans from the analysed peaks at the playback position whenever there is an
// analysis, optimised or not: block 0 would stand in for every block of the recording. Without a
// position the analysis cannot be lined up, so it plans from the blocks measured into the
// stream's ring, the live look-ahead.
LookaheadGuard::TimelineCursor Loudness::limiterCursor (const BlockCall& call, std::int64_t tag, int block) const
{
    using Rows = LoudnessProcessingRows<float>;

    if (timeline.getBlockCount() == 0)
        return { &timeline, 0, false };

    // The analysed blocks the delayed block overlaps: from the one holding its first sample on,
    // and the next one too where it starts inside that block.
    if (tag != Rows::silencePosition)
    {
        LookaheadGuard::TimelineCursor cursor { &timeline, block, false };
        cursor.straddling = tag % call.blockSize != 0;
        return cursor;
    }

    const auto& state = call.state;
    const auto newest = (state.blockIndex - state.ringPosition + call.ringLength) % call.ringLength;
    return { &call.stream.ringTimeline, state.ringPosition, true, newest, call.ringLength };
}

//==================================================================================================
// Readout

template <typename Sample>
void Loudness::readOut (BlockCall& call, LoudnessProcessingRows<Sample>& rows, juce::AudioBuffer<Sample>& output, int n)
{
    const auto writable = std::min (n, output.getNumSamples());

    if (rows.getNumRows() == 0 || rows.getUnreadCount (0) < n)
    {
        if (! output.hasBeenCleared())
            output.clear();

        if (call.live)
        {
            outputPeakDb.store (noLevel);
            outputPeakHoldDb.store (noLevel);
        }

        return;
    }

    // The rows of every produced channel move on, also where the buffer lacks the channel, so
    // that none of them fills up; only the buffer's channels are written.
    // A call that keeps its history writes leaves the published peaks as they were.
    const auto* peaks = call.stream.historyBacklog.isKeeping() ? nullptr : &history.getWindowSet();
    auto newest = noLevel;
    auto held = noLevel;

    for (int c = 0; c < call.outChannels; ++c)
    {
        const auto inBuffer = c < output.getNumChannels();

        if (rows.getUnreadCount (c) < n)
        {
            if (inBuffer && ! output.hasBeenCleared())
                output.clear (c, 0, writable);

            continue;
        }

        if (inBuffer)
        {
            const auto& row = rows.getRow (c);
            output.copyFrom (c, 0, row.samples.data() + row.readOffset, writable);
        }

        rows.advanceBy (c, n);

        if (peaks != nullptr && c < peaks->getNumChannels())
        {
            newest = std::max (newest, peaks->getLatest (c));
            held = std::max (held, peaks->getMaximum (c));
        }
    }

    // Rows of output channels the call does not produce still move on with the others, so that
    // whatever the gain stage wrote into them never piles up.
    for (int c = std::max (0, call.outChannels); c < rows.getNumRows(); ++c)
        if (rows.getUnreadCount (c) >= n)
            rows.advanceBy (c, n);

    if (call.live && peaks != nullptr)
    {
        outputPeakDb.store (newest);
        outputPeakHoldDb.store (held);
    }
}
