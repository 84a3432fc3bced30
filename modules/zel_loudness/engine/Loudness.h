#pragma once

// The loudness engine: everything that belongs to one analysed and processed stream of audio.
// The processor owns one as its default engine, every ARA target owns one, and each engine
// self-test is one. An engine is at once its own parameter store (LoudnessParams), the holder of
// the product's user settings (LoudnessGlobals), a listener of its own parameters, and the owner
// of the measurement and statistics stores: the default processing stream, the analysis
// timeline, the history with its histograms, the snapshots, the target distribution, the
// analysis and reference results (with the record a reference is read into before it is
// installed) and the listener list.
//
// Thread contract.
//
// Locks, in the only order in which several are taken: the stream mutex (the default stream's
// own, the engine mutex, before the own mutex of another stream: EngineLock), the lead mutex, the
// timeline mutex, the histogram mutex, the snapshot mutex. The engine and the timeline mutex are
// shared mutexes: only the block calls of streams other than the default one (and their jumps'
// restarts) share them, with each other; everything else holds them alone. The engine's
// listeners are told with none of them held, except where a format preparation has to join a
// running optimisation first. rangeRowsMutex comes after the stream mutex (a preparation resizing
// the rows) and after the timeline mutex held alone (a write of the rows' values, the optimisation
// job's copy of them, a block bringing a renderer's stream up to the engine's settings, which in
// real time tries both and passes through when either is taken) and after the histogram mutex
// (the target histograms' build from the rows), or is taken alone (every other reader); nothing
// is taken under it. A block reads the
// rows under the timeline mutex, which in real time it only tries: the writers hold it too, for
// their stores alone, computed before. The settings mutex is taken alone and briefly.
// The listener lists (the engine's and the parameter store's) hold no lock while a listener runs.
//
// Who writes what, and what a reader on another thread holds:
// - A stream's state (LoudnessStreamContext), with its gain stage's look-ahead scratch and ramp
//   memo: the block processing under the stream's mutex for a whole call; the preparations
//   (prepareFormat, setSampleRate, prepareStream, assignBlockSettings; on the message thread,
//   the host's preparing thread or an ARA load's thread) under the same mutex. A format change
//   also raises formatChanging (arriving audio passes through) and holds the timeline and
//   histogram mutexes while it resizes. The channel layout is written under the default stream's
//   mutex; its source and output channel counts, latencySamples and maximumBlockSize are
//   published by the preparation as atomics, which every reader outside the stream's own calls
//   reads (getSrcChannelCount, getDstChannelCount: a parameter reaction, the editor, a load's
//   reading of the ranges).
// - The analysed timeline, the optimisation job's handle and the size of the limiter readings:
//   under the timeline mutex. The block processing writes the timeline, the optimisation job
//   copies and writes it back on its own thread in slices (LoudnessAnalysisLockSlicing), the fast
//   analysis fills it, an archive restore adopts it; readers hold the mutex. The calls of other
//   streams that share it read the analysis's Source and Normal values and its shape; the one live
//   call among them (the lead mutex's holder) writes the Target and Output values it played; a
//   call that writes Source values (while analysing, in a self-test run) holds the mutex alone.
//   The limiter readings are written by the live calls, one at a time.
// - The history, its histograms, the spectral state and an export's history writer, detector
//   replay and metering: under the histogram mutex. A reader that touches the history alone
//   (the visualisation, the meters, a jump's reset, the reactions that reshape the history)
//   holds historyOnly() instead, and a real-time block then goes on without it, keeping its
//   history writes in its stream's LoudnessHistoryBacklog (LoudnessHistogramMutex).
// - The snapshots: under the snapshot mutex. The results and the reference: the callers' locks
//   guard them; an install moves the loading record (its loader's thread's own) into the
//   reference under the timeline and histogram mutexes.
// - The parameters: written from any thread; their reactions run on that thread, but for those
//   that reshape storage where that must not run (the audio thread, any thread but the message
//   thread while audio plays), which the message thread runs (LoudnessDeferredReactions). Its
//   poller also publishes the distribution settings a block call elsewhere left pending.
// - Everything else that crosses threads is an atomic: the reset depth, the format flag, the
//   editor and processor pointers, the meter configuration's generation, a jump's pending
//   analysis reset, the busy and output-peak counters, the gain stage's readings
//   (LoudnessGainStageReadings).
//
// A reset raises the reset depth for as long as it runs; the outermost reset waits for the block
// in progress on the audio thread to finish (it locks and unlocks the stream mutex), nested
// resets (a listener resetting again) do not.
//
// On the audio thread (the host's block, an ARA renderer, an export's render calls) run the block
// processing (process, processImpl), passThroughWhileFormatChanging (before it: no lock, no
// allocation), tryRestartStreamAtJump and resetAnalysisTypeAtJump (both only try their locks),
// the parameter setters, setPlaybackState and the atomic getters. A block call takes the stream
// mutex (for another stream the default stream's, shared, then its own, and for a live call the
// lead mutex, without which it plays as a call that is not live), then the timeline and the
// histogram mutex for every call that carries samples; in real time each is only tried and a
// busy one passes the block through, counted, but for the lead and for the histogram mutex held
// through historyOnly(), which the block does without. The calls of the other streams, which
// renderers play the engine through at once, so never pass a block through for each other: only
// a preparation, a reset, an analysis or write-back, an install or a restore holding a mutex
// alone does that (or a block of the default stream). With these
// mutexes held a live call publishes the gain reduction it reached to the parameter store's
// listeners, which must therefore take none of them.

#include "engine/LoudnessARAAnalysisPersistenceFeature.h"
#include "engine/LoudnessAnalysisLockSlicing.h"
#include "engine/LoudnessBlockHistoryWriter.h"
#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessBlockTargetSettings.h"
#include "engine/LoudnessDeferredReactions.h"
#include "engine/LoudnessDetectorMetering.h"
#include "engine/LoudnessDetectorReplay.h"
#include "engine/LoudnessDistribution.h"
#include "engine/LoudnessEditorBinding.h"
#include "engine/LoudnessEngineListeners.h"
#include "engine/LoudnessEngineLock.h"
#include "engine/LoudnessEngineUi.h"
#include "engine/LoudnessGainStage.h"
#include "engine/LoudnessGainStageReadings.h"
#include "engine/LoudnessGlobals.h"
#include "engine/LoudnessHistory.h"
#include "engine/LoudnessHistogramMutex.h"
#include "engine/LoudnessLimiterMeterFeature.h"
#include "engine/LoudnessListenerList.h"
#include "engine/LoudnessLookaheadStatistics.h"
#include "engine/LoudnessMeterSetup.h"
#include "engine/LoudnessNotice.h"
#include "engine/LoudnessOfflineRenderState.h"
#include "engine/LoudnessOptimizerCompensationFeature.h"
#include "engine/LoudnessPresets.h"
#include "engine/LoudnessReferenceLoader.h"
#include "engine/LoudnessOptimizationState.h"
#include "engine/LoudnessProcessingRows.h"
#include "engine/LoudnessPublishedFormat.h"
#include "engine/LoudnessResults.h"
#include "engine/LoudnessSnapshots.h"
#include "engine/LoudnessSoftLimitCurve.h"
#include "engine/LoudnessSpectralState.h"
#include "engine/LoudnessStreamContext.h"
#include "engine/LoudnessStreamRegistry.h"
#include "engine/LoudnessTargetLevel.h"
#include "engine/LoudnessTimeline.h"
#include "params/LoudnessParams.h"
#include "util/PluginPlaybackState.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <vector>

class Loudness : public PluginParamsListener,
                 public LoudnessGlobals,
                 public LoudnessParams,
                 public LoudnessPresets<PRESET_TYPE_PRESET>,
                 public LoudnessPresets<PRESET_TYPE_THEME>,
                 public PluginPlaybackState,
                 public LoudnessOptimizationState,
                 public LoudnessLimiterMeterFeature,
                 public LoudnessAnalysisLockSlicing,
                 public LoudnessGainStageReadings,
                 public LoudnessPublishedFormat,
                 public LoudnessOfflineRenderState,
                 public LoudnessEditorBinding,
                 public LoudnessEngineListeners
{
public:
    Loudness();
    ~Loudness() override;

    Loudness (const Loudness&) = delete;
    Loudness& operator= (const Loudness&) = delete;

    // The base names that the engine's own overloads would hide, and the listener registration
    // that two of its bases name.
    using PluginParams::addListener;
    using PluginParams::removeListener;
    using LoudnessEngineListeners::addListener;
    using LoudnessEngineListeners::removeListener;
    using PluginParams::setSampleRate;
    using PluginParams::resetToDefaults;
    using PluginGlobals::resetToDefaults;

    //==============================================================================================
    // Reset

    // The whole engine reset without an interceptor; also what PluginParams::reset does on an
    // engine.
    void reset (bool all, bool includeBlockSize, bool internal) override;

    // Waits for the block in progress, tells the listeners, discards the analysis, gives the
    // parameters their defaults (the interceptor may veto single writes) and, with all, clears
    // the activity marker and, unless rangeAuto is vetoed, the manual visual range marker. The
    // depth is restored also when a step throws.
    void reset (bool all, bool includeBlockSize, bool internal, ResetInterceptor interceptor);

    // Raises the reset depth; the caller that raises it from 0 waits for the block being
    // processed by locking and unlocking the stream mutex twice.
    void waitForPendingUse();
    // Lowers the reset depth, never below 0.
    void endReset() noexcept;
    int getResetDepth() const noexcept { return resetDepth.load(); }

    //==============================================================================================
    // Optimisation and playback state; every change the listeners hear of with old and new value.
    // Given a source engine, the old value is read from it, so copying another engine's state
    // from that engine tells nobody.

    void setOptimizationState (int value) override;
    void setOptimizationState (int value, const Loudness* source);
    void setPlaybackState (int value) override;

    // from → to only while the state still is from (a finishing job must not undo a change made
    // meanwhile); the listeners hear of it only when it happened.
    bool advanceOptimizationState (int from, int to) { return listeners.advanceOptimizationState (*this, from, to); }
    void setPlaybackState (int value, const Loudness* source);

    // Discards the analysis: the results are cleared; an analysing, analysed, optimising or
    // optimised engine loses its timeline and histograms and ends idle.
    void resetMeters() override;

    // Starts an optimisation job without waiting for it, ranking in parallel, never cancelled.
    void startOptimizing() override;

    // Starts an optimisation job (LoudnessOptimizationJob), waiting for it when asked; false at
    // once when a reference distribution cannot be optimised towards. callback receives the
    // ranked fraction on the job's thread and cancels by answering false.
    bool startOptimizing (bool wait, bool parallel, std::function<bool (float)> callback = [] (float) { return true; });

    // Around a change of the audio the engine measured (a file opened or closed): a running job
    // is waited for, so that none ranks blocks that are going away, and an optimised engine is
    // ranked again with the current settings, so that its gains never lag behind them. Idle,
    // loading, analysing and analysed engines are left as they are. Answers whether a ranking ran
    // to its end.
    bool runOptimizationPass();

    virtual bool isProcessingEnabled() const { return true; }

    //==============================================================================================
    // The listeners and what each is told: LoudnessEngineListeners. The editor that shows the
    // engine and the processor it reports to: LoudnessEditorBinding.

    //==============================================================================================
    // Format

    // Prepares every store whose shape depends on the format when the block length, the channel
    // counts or the sample rate changed, or when forced: meanwhile arriving audio passes through.
    // The caller holds lock on the default stream; it is released before the listeners hear
    // latencyChanged (after a change) and formatChanged (always). std::system_error
    // (operation_not_permitted) when lock does not hold its mutex where it must be released.
    void prepareFormat (LoudnessStreamContext::Lock& lock, int channels, int outputChannels, bool force, double rate);

    // The latency tempo catches up with the tempo, then prepareFormat under the stream mutex.
    void prepareToPlay (int channels, int outputChannels, bool force, double rate);

    // The host's preparation: stores the largest block it will deliver, joins a running
    // optimisation, prepares the default stream and then the format.
    void setSampleRate (int maximumBlockSize, int channels, int outputChannels, double rate);

    // prepareToPlay with the default stream's channel counts and the store's sample rate.
    void reprepareFormat (bool force);
    // Stereo at rate, forced.
    void prepareStereo (double rate);

    // The format as the preparation publishes it to any thread, and the pass-through of the audio
    // that arrives while it changes: LoudnessPublishedFormat.

    // Real-time block calls that found a mutex of the engine busy and passed their samples
    // through rather than wait (LoudnessRealtimeThread).
    std::int64_t getBusyBlocksPassedThrough() const noexcept { return busyBlocksPassedThrough.load(); }
    // Real-time calls of the default stream that found a reader holding the history and kept
    // their history writes for later, and the times one of them found that storage full and
    // dropped them (the display then restarts).
    std::int64_t getHistoryKeepingCalls() const noexcept { return defaultStream.historyBacklog.getKeepingCallCount(); }
    std::int64_t getDroppedHistoryRuns() const noexcept { return defaultStream.historyBacklog.getDropCount(); }

    //==============================================================================================
    // Block settings of the streams

    // Configures the six row tables of state for blockLength (0 keeps the current one) and the
    // host's largest block.
    void sizeRowTables (LoudnessBlockState& state, int blockLength);

    // Prepares stream from the default stream: its settings, rows and current block, then its
    // processing state.
    void copyBlockSettings (LoudnessStreamContext& stream);

    // The engine's guard for work on a stream: the engine mutex first and only once.
    using EngineLock = LoudnessEngineLock;

    EngineLock lockEngine (const LoudnessStreamContext& stream)
    {
        return { defaultStream.mutex, &stream != &defaultStream };
    }

    // Brings another stream up to the default stream, under the default stream's mutex and then
    // its own; nothing for the default stream itself. The caller holds neither.
    void syncBlockSettings (LoudnessStreamContext& stream);

    // A renderer is going to play stream: from now on it is prepared whenever the default stream
    // is, off the audio thread, so that its blocks only process. Nothing for the default stream.
    // Allocates nothing; the caller holds neither stream's mutex.
    void prepareWithDefaultStream (LoudnessStreamContext& stream);

    // syncBlockSettings, then prepares the stream's processing state and its row tables anew.
    void assignBlockSettings (LoudnessStreamContext& stream);
    void assignDefaultBlockSettings() { assignBlockSettings (defaultStream); }

    // A playback jump on the audio thread: the stream starts afresh (meter sets, channel
    // records, look-ahead, row tables) in the storage its preparation sized, allocating nothing
    // and waiting for no lock. False, touching nothing, while another thread holds the stream's
    // mutex (or, for another stream, the default stream's alone); the caller takes the jump later.
    bool tryRestartStreamAtJump (LoudnessStreamContext& stream);

    // Whether the gain jumps straight to its target in the first gain stage after a reset of a
    // stream and at a discontinuity of the stream position (both asked by the gain stage). One switch answers both: on in the product; the self-test
    // fixture turns it off so that its measurements follow the ballistics alone.
    void setJumpsEnabled (bool on) noexcept { jumpsEnabled.store (on); }
    bool jumpOnReset() const noexcept { return jumpsEnabled.load(); }
    bool jumpOnDiscontinuity() const noexcept { return jumpsEnabled.load(); }

    //==============================================================================================
    // Meter sets, channel layout and stream preparation

    // The meter parameters into set: weighting, the RMS, momentary and short-term windows
    // (scaled by factor) and the adaptive-edges rule.
    void configureMeterSet (LoudnessMeterSet& set);
    void configureMeterSetScaled (LoudnessMeterSet& set, float factor);

    // Everything prepareMeterSet and configureMeterSetScaled read, taken at one moment. The
    // caller holds the stream mutex (the channel layout is written under it).
    using MeterSetup = LoudnessMeterSetup;
    MeterSetup meterSetup() const;

    // Prepares set's measurement states for channels channels and the loudness type, at setup's
    // block size, rate and channel layout. Throws std::bad_alloc when a state's storage is refused.
    static void prepareMeterSet (LoudnessMeterSet& set, const MeterSetup& setup, int channels, int type);
    static void configureMeterSetScaled (LoudnessMeterSet& set, const MeterSetup& setup, float factor);
    // The stream's meter sets write the pages their present windows use (LoudnessMeterSet::
    // touchStorage): off the audio thread, once a preparation has configured them.
    static void touchMeterStorage (LoudnessStreamContext& stream) noexcept;

    // Prepares a stream's processing state for its channel count and the parameters. A given
    // meter set is taken over as it is (the set it replaces is destroyed); a missing one is
    // created if need be and prepared. The caller holds the stream's mutex or owns the stream.
    void prepareStream (LoudnessStreamContext& stream, std::unique_ptr<LoudnessMeterSet> source = {},
                        std::unique_ptr<LoudnessMeterSet> sidechain = {}, std::unique_ptr<LoudnessMeterSet> output = {});
    // prepareStream without writing the meter sets' pages, for a block that brings its stream up
    // to the default one: it runs on the audio thread, in storage an earlier preparation wrote.
    // The caller holds the timeline mutex alone and rangeRowsMutex, which a real-time block only
    // tried (a block that finds either taken passes through, and the next one prepares).
    void prepareStreamInBlock (LoudnessStreamContext& stream);

    // The stream's own part of prepareStream (meter sets, channel records, look-ahead), without
    // the engine-wide range rows and gain-stage storage. Allocates nothing once the stream was
    // prepared for its channels, rate, block size and budget.
    void restartStream (LoudnessStreamContext& stream, std::unique_ptr<LoudnessMeterSet> source = {},
                        std::unique_ptr<LoudnessMeterSet> sidechain = {}, std::unique_ptr<LoudnessMeterSet> output = {});

    // Under the stream mutex, once the default stream has channels: prepareStream and a new
    // generation, which every other stream follows at its next block.
    void reprepareDefaultStream();

    // Three fresh meter sets for the default stream, an emptied history, cleared limiter
    // readings and a gain reduction of 0.
    void resetDefaultStream();

    // Sets or clears the layout every meter set is prepared with, re-prepares the default stream
    // and tells the listeners.
    void setChannelSet (const std::optional<juce::AudioChannelSet>& layout);
    const std::optional<juce::AudioChannelSet>& getChannelSet() const noexcept { return channelSet; }

    // The framework's name of the layout's channel type at index ("Left", "Right"); empty without
    // a layout, outside it and for an undefined channel type.
    juce::String channelName (int index) const;

    LoudnessStreamContext& getDefaultStream() noexcept { return defaultStream; }
    const LoudnessStreamContext& getDefaultStream() const noexcept { return defaultStream; }

    // 1 for a linked type; otherwise the source (with output: the output) channel count.
    // LOUDNESS_TYPE_AUTO counts as per channel.
    int channelCountFor (MeasurementType type, bool output) const noexcept;

    // The default stream's source and output meter sets (null before the first preparation);
    // the Locked variants read the pointer under the stream mutex.
    LoudnessMeterSet* getSourceMeterSet() const noexcept;
    LoudnessMeterSet* getOutputMeterSet() const noexcept;
    LoudnessMeterSet* getSourceMeterSetLocked();
    LoudnessMeterSet* getOutputMeterSetLocked();

    bool sourceChannelIsUsed (int channel) const noexcept;

    int getSidechainExtent() const noexcept { return defaultStream.blockState.settings.sidechainExtent; }

    //==============================================================================================
    // Clock and activity marker

    // The engine clock: processed samples in a capture run, the process's steady clock otherwise.
    double nowMs() const;
    std::int64_t clockMs() const;

    // A parameter edit of kind (its table) and index marks it for the display; index -1 (or kind
    // 0) clears the mark. Ignored in the first seconds after construction, clears included.
    void markActivity (int kind, int index);
    LoudnessNotice& getActivity() noexcept { return activity; }

    // The marked parameter index while a mark of table 3 runs (-1 otherwise), and the same for
    // table 1 together with the engine time it was judged at. A mark whose deadline has come
    // ends here.
    int activeNoticeValue();
    int activeNoticeValueAndTime (double& timeMs);

    //==============================================================================================
    // Analysis timeline

    std::shared_mutex& getTimelineMutex() noexcept { return timelineMutex; }
    LoudnessTimeline& getTimeline() noexcept { return timeline; }
    // The range rows' mutex: a copy of the rows takes it, after the timeline mutex where it holds
    // that (the optimisation job's copy).
    std::mutex& getRangeRowsMutex() const noexcept { return rangeRowsMutex; }

    // The job's slices under the timeline and histogram mutexes: LoudnessAnalysisLockSlicing.

    // Under the timeline mutex: the largest finite peak, or value valueIndex of a type, over the
    // whole timeline; minus infinity without one.
    float timelinePeak();
    float timelineMax (MeasurementType type, int valueIndex);

    // Means over a timeline's blocks, per measurement type (in measurementTypeOrder) and channel
    // (0 for a linked type; a per-channel type without channels is left out), of the entries'
    // source value, their target (while the engine is optimised, the target the engine derives
    // from the source and normal values, entries without a normal value left out) and their
    // output value, for the self-tests that gather block values. The maps keep the keys they had.
    // collectTypeStatistics counts every value but the infinities (NaN too);
    // collectTypeStatisticsSingle only the finite ones. Nothing counted gives minus infinity.
    // The caller holds the timeline mutex of the engine that owns timeline.
    using TypeMeans = std::map<int, std::map<int, float>>;
    void collectTypeStatistics (const LoudnessTimeline& from, TypeMeans& source, TypeMeans& target, TypeMeans& output);
    void collectTypeStatisticsSingle (const LoudnessTimeline& from, TypeMeans& source, TypeMeans& target,
                                      TypeMeans& output);

    // For debugging: writes the loudness type's timeline, with the targets this engine gives its
    // blocks, to the file named stem + ".csv" (LoudnessTimeline::writeCsv), under the timeline
    // mutex. False when the file cannot be written.
    bool dumpTimelineCsv (const juce::String& stem);

    // Adopts a complete timeline (an archive restore), counting its values into the analysis
    // histograms; adopted receives the engine's former storage.
    void copyTimelineBlocks (LoudnessTimeline& adopted, int blockCount);

    //==============================================================================================
    // History, histograms and snapshots

    // Lock it to change anything a block reads; lock its historyOnly() to touch the history alone
    // (a real-time block then goes on without it, see LoudnessHistogramMutex).
    LoudnessHistogramMutex& getHistogramMutex() noexcept { return histogramMutex; }
    // A jump's reset of the analysis histograms of type (their Target and Output values), from the
    // audio thread: at once, or, while another thread holds the histograms, by the engine's next
    // call that gets them, before any history write of the calls after the jump.
    void resetAnalysisTypeAtJump (MeasurementType type) noexcept;
    LoudnessHistory& getHistory() noexcept { return history; }
    // The spectral view's state, sized with the history for the source channels and kept in step
    // with fftWindowSize, fftWindowType and kaiserBeta; guarded by the histogram mutex.
    const LoudnessSpectralState& getSpectralState() const noexcept { return spectralState; }

    // Makes the room an export's render calls fill, once the engine is prepared for it and before
    // a pass of at most that many engine blocks: the writer's slots shaped like the default
    // stream's blocks and, before a measuring pass, the measurement ahead's samples and readings
    // and the replay's readings (kept from here on). The calls then allocate nothing for them.
    void prepareExportPass (std::int64_t blocks, bool measuring);
    // The writer, replay and metering an export sets for as long as it renders, with the flags of
    // the offline renders: LoudnessOfflineRenderState.

    // The history update under the engine's locks; with clearTimeline the analysis timeline is
    // dropped first and the histogram sets are configured anew.
    void updateHistograms (bool resize, bool clearTimeline);

    // Drops every snapshot, then sizes the history anew, or, once the engine is analysed, only
    // rebuilds its companion set, so that an analysis keeps its histograms.
    void refreshHistograms();

    void storeHistograms();
    void restoreHistograms();

    std::mutex& getSnapshotMutex() noexcept { return snapshotMutex; }
    LoudnessSnapshots& getSnapshots() noexcept { return snapshots; }

    void resizeSnapshots (int channelCount);

    // What the snapshot import and export do with the file the user chose. The import checks the
    // file first; only a sound one switches the kind's snapshot on (0, 2, 3) and is read in.
    juce::Result importSnapshotFile (int kind, const juce::File& file);
    bool exportSnapshotFile (int kind, const juce::File& file);

    // The snapshot dialogs (".xml" files, the native chooser over parent); the chosen file goes
    // to importSnapshotFile or exportSnapshotFile. They share the engine's one chooser.
    void importSnapshot (int kind, juce::Component* parent);
    void exportSnapshot (int kind, juce::Component* parent);

    //==============================================================================================
    // Fast analysis and the reference distribution

    // Measures a whole recording held in memory on every hardware thread and leaves the
    // timeline, the analysis histograms and the Source histories as one play-through would.
    // progress gets the fraction done every 10 ms and returns false to cancel; false when
    // cancelled or when the analysis was discarded meanwhile. The caller moves the state on.
    bool fastAnalyze (juce::AudioBuffer<float>& buffer, std::function<bool (float)> progress = {});

    // Opens the reference-file chooser while the engine is analysed or optimising; the chosen
    // recording is read into the loading record and, when that succeeds, installed.
    bool loadReferenceDistribution() { return referenceLoader.launchChooser(); }

    // What the chooser does with the user's choice: nothing for a cancelled one (an empty file);
    // otherwise readReferenceDistribution and, when that succeeds, installReferenceDistribution.
    // Answers whether a reference was installed.
    bool referenceFileChosen (const juce::File& file, const PluginProgressReceiver* receiver = nullptr)
    {
        return referenceLoader.fileChosen (file, receiver);
    }

    // Reads the recording at path into the loading record (emptied first), leaving the installed
    // reference as it is; false for an empty path, outside the analysed and optimising states,
    // for an unreadable file and when cancelled. The loading record belongs to the thread that
    // reads and then installs.
    bool readReferenceDistribution (const juce::String& path, const PluginProgressReceiver* receiver)
    {
        return referenceLoader.read (path, receiver);
    }

    // Moves the loading record into the reference record under the timeline and histogram
    // mutexes, so that a block never sees half a reference, and empties the loading record.
    // With the reference distribution selected the ranges and the distribution parameters follow
    // the new reference; then the target histograms are rebuilt and the listeners hear
    // stateChanged, with no engine mutex held.
    void installReferenceDistribution();

    juce::AudioFormatManager& getFormatManager() { return referenceLoader.getFormatManager(); }

    //==============================================================================================
    // Results

    LoudnessResults& getResults() noexcept { return results; }
    LoudnessResults& getReference() noexcept { return reference; }
    LoudnessResults& getLoadingReference() noexcept { return loadingReference; }

    // Fills record from the Source values of the analysis timeline for the analysed types,
    // normalised between the source percentiles; false at the first type without data.
    bool collectResults (LoudnessResults& record);

    // The queries on the analysis results, with the current loudness type standing for type 13.
    float levelAtPercentile (int type, float p, float low, float high) const;
    float fractionBelow (int type, float x) const;
    bool hasResults() const;

    //==============================================================================================
    // Ranges

    // Neither the user setting loadPresetRanges nor the preset loaded last pins the ranges.
    bool rangesUpdatable() const;

    // getDistributionCacheMin / Max and getSourceRangeMin / Max come with the range caches.

    // The range in the form mode chooses (-1: distributionRangeType), from any thread but the
    // audio thread: it holds the range rows' mutex.
    float getRangeMin (int type, int row, int mode = -1) const;
    float getRangeMax (int type, int row, int mode = -1) const;

    // A reader's copy of the three range caches (the source ranges, the distribution ranges and
    // centres), taken in one hold of the range rows' mutex: the editor's pages and the
    // visualisation read this, never the rows, which a preparation resizes and the writers store
    // while they read. It allocates: not on the audio thread.
    struct RangeRowsCopy
    {
        LoudnessRangeCache source, distribution, centres;
    };
    RangeRowsCopy copyRangeRows() const;

    // The low and high end of a type's target range (row -1: over every row) in the form
    // distributionRangeType chooses; what the visualisation marks as the target.
    float targetRangeMin (int type, int row) const { return getRangeMin (type, row); }
    float targetRangeMax (int type, int row) const { return getRangeMax (type, row); }

    // The knee of the static curve in dB: knee, and in "Source › Target" at most half the width
    // of the source range of the current loudness type, so that the two corners never overlap.
    float kneeWidth() const;

    // The engine's static curve: the output level a steady block of level would get from the
    // block target and the gain law under the current settings (mapping, range rules, dynamics
    // direction and its range), without look-ahead. The low-level rules that keep a block's
    // own level keep levelForBypass; Hold adds offset, the gain a held block carries. out, when
    // given, receives the gain in dB. Reads parameters and range caches (the rows under their
    // mutex: not on the audio thread); changes nothing.
    float compressLoudness (float level, float levelForBypass, float* out, float offset);

    void updateRangesFromMeasurements (int type, int channel);
    void updateRangesFromResults (int type);
    void applyDistributionParameters();
    void refreshRanges();
    void applyDistributionSettings();

    //==============================================================================================
    // Block counts, at the engine's block size

    std::int32_t samplesToBlocks (std::int64_t samples) const;
    std::int32_t budgetBlocks() const;
    std::int32_t analysisChunkSamples (float seconds, float* unrounded = nullptr) const;

    //==============================================================================================
    // Look-ahead

    // The slope guard's evaluation at the engine's block size, judging by the sidechain when it
    // is on.
    bool evaluateGuard (LookaheadGuard& guard, const LookaheadGuard::TimelineCursor& cursor, MeasurementType type,
                        int channel, float& gain, float lookaheadLength, float windowLength) const;

    //==============================================================================================
    // Block targets, for the block processing and its variants. Their caller holds the timeline
    // mutex (it guards the analysed timeline and the reference that these read) for the whole
    // block, so nothing here takes a lock; nothing allocates while scratch has room for the
    // look-ahead window's |count| + 1 values.

    // The mapping of the current loudness type from its source into its target range, by the
    // distribution parameters and the installed reference.
    LoudnessTargetLevel targetMapping();
    // The same for another measurement type, by that type's ranges.
    LoudnessTargetLevel targetMapping (MeasurementType type);
    float targetLevelFor (float level, float position);

    // The statistic of mode over the window of count blocks: of the levels, of the targets, and
    // both with lookaheadModeV2.
    LoudnessLookaheadStatistics::Result lookaheadStatistic (int mode, int count, const LoudnessLookaheadWindow& window,
                                                            std::vector<float>& scratch) const;
    LoudnessLookaheadStatistics::Result lookaheadTargetStatistic (int mode, int count,
                                                                  const LoudnessLookaheadWindow& window,
                                                                  std::vector<float>& scratch) const;
    LoudnessLookaheadStatistics::Results evaluateLookahead (const LoudnessLookaheadWindow& window, int count,
                                                            std::vector<float>& scratch) const;

    // lookaheadMsV2 in samples (rounded up), in whole blocks.
    int lookaheadBlockCount() const;

    // The target of analysed block segmentBlockIndex of (type, channel) on an optimised engine,
    // looking lookaheadBlockCount blocks ahead with lookaheadModeV2 and applying lowLevelTypeV3
    // below the source range; level receives the look-ahead level. Block indices are clamped to
    // the timeline.
    float blockTargetLevel (int channel, MeasurementType type, int segmentBlockIndex, float currentGain, float& level,
                            std::vector<float>& scratch);

    // Block targets, once per host call: what blockTargetLevel reads of the parameters, the
    // optimisation state and the ranges for any type and channel, read once, and
    // blockTargetLevel with it. The gain stage asks for the targets of every type and channel of
    // every block of a call (at 1 ms blocks about ten times for each), which would otherwise read
    // them all again for each; nothing the call does moves them.
    using BlockTargetSettings = LoudnessBlockTargetSettings;
    BlockTargetSettings blockTargetSettings() const;
    // Reads into settings the ranges of the first channels (at most cachedRangeRows) of every type.
    void cacheRanges (BlockTargetSettings& settings, int channels) const noexcept;
    float blockTargetLevel (const BlockTargetSettings& settings, int channel, MeasurementType type,
                            int segmentBlockIndex, float currentGain, float& level, std::vector<float>& scratch);

    //==============================================================================================
    // Under the histogram mutex and rangeRowsMutex: the analysis histograms' targets of the
    // current loudness type rebuilt from their measured counts, the ranges and the target
    // distribution.
    void refreshHistory();

    //==============================================================================================
    // Meter configuration: every parameter change that alters how the meter sets measure raises
    // the generation; the block processing reconfigures a stream's meters when its copy differs.
    std::int64_t getMeterConfigGeneration() const noexcept { return meterConfigGeneration.load (std::memory_order_acquire); }
    void raiseMeterConfigGeneration() noexcept { meterConfigGeneration.fetch_add (1, std::memory_order_acq_rel); }

    // Runs the storage reactions that changes made under a deferring scope left, on the calling
    // thread: a batch of writes (a program change) ends with them, once for the final values.
    void runDeferredReactions() { deferredReactions.runPending(); }

    //==============================================================================================
    // Parameter reactions (LoudnessParameterReactions.cpp). The engine is the first listener of
    // its own parameters; a change made with the internal flag is not reacted to, which is how
    // the engine publishes values it derived itself.
    void floatParameterChanged (int index, bool internal, float oldValue, float newValue) override;
    void intParameterChanged (int index, int oldValue, int newValue, bool internal) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, bool internal) override;

    // The parts of the reactions that reshape storage; on a thread that defers they wait for the
    // message thread, which runs them through applyDeferredReaction with the current value.
    void reshapeForFloat (int index, float newValue);
    void reshapeForInt (int index, int oldValue, int newValue);
    void reshapeForBool (int index, bool newValue);
    // write (type) for the type, or every type for LOUDNESS_TYPE_AUTO, in one write of the rows
    // (RangeRowsWrite). Defined with the reactions, its only users.
    template <typename Write>
    void writeSelectedTypes (int typeOrAll, Write&& write);
    void applyDeferredReaction (LoudnessDeferredReactions::Kind kind, int index, int oldValue);

    // For a callback that runs once the analysis results are stale: clears them, rebuilds the
    // target histograms and tells the listeners stateChanged.
    void resultsChanged();

    // The source range of type (LOUDNESS_TYPE_AUTO: the current type) at the fractions of the
    // analysis histograms' Source entries, widened over one channel or, for -1, over every
    // source channel (channel 0 for a linked type). Starts from 0 and -70, so the minimum never
    // ends above 0 nor the maximum below -70. Takes the histogram mutex.
    void computeSourceRange (float& minimum, float& maximum, int type, int channel, float lowFraction,
                             float highFraction);

    // Stores computeSourceRange of type (LOUDNESS_TYPE_AUTO: every type) and channel (-1: every
    // channel) in the source range cache, at the percentages (0 to 100; one that is not finite
    // is taken from sourceMinPercentile / sourceMaxPercentile).
    void updateSourceRanges (int type, int channel, float lowPercent, float highPercent);

    // updateSourceRanges for every type and channel, once the engine is analysed.
    void updateAllSourceRanges (float minPercent, float maxPercent);

    //==============================================================================================
    // Source percentiles of the range presets (LoudnessGlobals::applyRangePreset)

    // updateSourceRanges, only once the engine is analysed.
    void updateSourceRangesIfAnalysed (int type, int channel, float lowPercent, float highPercent);

    // Sets sourceMaxPercentile and sourceMinPercentile (in this order) to the fractions in percent,
    // then stores the source ranges of type (LOUDNESS_TYPE_AUTO: the current type) at those
    // fractions for every source channel (channel 0 for a linked type), analysed or not.
    void setSourcePercentiles (int type, float lowFraction, float highFraction);

    //==============================================================================================
    LoudnessDistribution& getDistribution() noexcept { return distribution; }
    PluginLookAndFeelManager& getLookAndFeelManager() noexcept { return ui->getLookAndFeelManager(); }
    LoudnessEngineUi& getUi() noexcept { return *ui; }

    //==============================================================================================
    // Gain stage: per processed block the per-type targets, then for every output channel its
    // gain, the look-ahead limiter, the gain-change dither, the ballistics, the output mix and
    // the output meter. The block processing calls it holding the stream's and the timeline mutex
    // (and the histogram mutex, or keeping the history's writes); it reads the delayed block of
    // inputRows without consuming it and appends one block to every output row it produces.

    // The parameters and format values the gain stage reads, taken at one moment.
    LoudnessGainStage::Settings gainStageSettings() const;

    // Sizes, off the audio thread, what the gain stage writes for channels channels of stream, so
    // that runGainStage allocates nothing: the limiter meter's readings, the stream's ramp memo
    // and its look-ahead scratch (for the longest look-ahead the parameter allows at the current
    // block size and rate). The caller holds the stream's mutex or owns the stream.
    void prepareGainStage (LoudnessStreamContext& stream, int channels);
    // The stream's own part of prepareGainStage, which takes no lock.
    void reserveGainStage (LoudnessStreamContext& stream);

    // One block (float or double samples; the double form ramps and mixes in double precision).
    // live marks the stream that drives the limiter meter, the host's gain reduction, the
    // editor's gain values and the output peak history; limiterCursor is where the limiter reads
    // the peaks ahead; targetSettings are the call's block-target settings (read on an
    // optimised engine only). With meteredLater, the block's output samples go there for the
    // export's history writer to feed the output meter set with, instead of the set here.
    template <typename Sample>
    void runGainStage (LoudnessStreamContext& stream, const LoudnessGainStage::Settings& settings,
                       const BlockTargetSettings& targetSettings, int segmentBlockIndex, const LookaheadGuard::TimelineCursor& limiterCursor,
                       bool discontinuous, bool bypass, bool live,
                       LoudnessProcessingRows<Sample>& inputRows, LoudnessProcessingRows<Sample>& outputRows,
                       LoudnessBlockHistoryWriter::Block* meteredLater);

    // What the gain stage last published, for the editor on any thread: LoudnessGainStageReadings.

    LoudnessOptimizerCompensationFeature& withOptimizerCompensationFeature() noexcept { return optimizerCompensation; }
    const LoudnessOptimizerCompensationFeature& withOptimizerCompensationFeature() const noexcept
    {
        return optimizerCompensation;
    }

    // The analysis as a document archive keeps it.
    LoudnessARAAnalysisPersistenceFeature& withARAAnalysisPersistenceFeature() noexcept { return araAnalysisPersistence; }

private:
    LoudnessARAAnalysisPersistenceFeature araAnalysisPersistence { *this };

    // restartStream for the parameters as they are, or in the storage the stream was last
    // prepared with: then its meter sets keep their block size and tag and the look-ahead its
    // budget, even where a change of those parameters waits for its reaction (which prepares the
    // stream anew), and nothing is allocated once the stream was prepared.
    enum class StreamStorage
    {
        forTheParameters,
        asPrepared
    };

    void restartStreamIn (LoudnessStreamContext& stream, StreamStorage storage, std::unique_ptr<LoudnessMeterSet> source,
                          std::unique_ptr<LoudnessMeterSet> sidechain, std::unique_ptr<LoudnessMeterSet> output);

    LoudnessOptimizerCompensationFeature optimizerCompensation;

public:
    //==============================================================================================
    // Block processing (LoudnessProcessing.cpp): audio in, audio out, on the audio thread and in
    // offline renders.
    //
    // processImpl queues a call's samples per channel (through inputGainV2), measures and records
    // every complete engine block, lets the gain stage output each delayed block and reads out as
    // many samples as the call brought: the output is the input delayed by getLatencySamples(),
    // silence while that delay fills. detector is the signal the gain is computed from (the
    // programme itself without sidechain); input, detector and output may be one buffer.
    // position is the stream position of the first sample: a jump tells the gain to jump too.
    // live marks the stream that drives the engine clock, the history, the output peaks and the
    // host's gain reduction. forceBypass joins the bypass decision. Channels the buffers lack
    // read as silence; only the first min(inputChannels, outputChannels) output channels are
    // written, and only those the output buffer has.
    // Once the stream is prepared nothing is allocated and nothing throws.
    void processImpl (LoudnessStreamContext& stream, bool live, int inputChannels, int outputChannels,
                      const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& detector,
                      juce::AudioBuffer<float>& output, std::int64_t position, bool forceBypass = false);

    // The same with the sample path in double precision; measurements and decisions stay float.
    void processImpl (LoudnessStreamContext& stream, bool live, int inputChannels, int outputChannels,
                      const juce::AudioBuffer<double>& input, const juce::AudioBuffer<double>& detector,
                      juce::AudioBuffer<double>& output, std::int64_t position, bool forceBypass = false);

    // processImpl on the default stream, live; the first form processes buffer in place as
    // input, detector and output.
    void process (int inputChannels, int outputChannels, juce::AudioBuffer<float>& buffer, std::int64_t position,
                  bool forceBypass = false);
    void process (int inputChannels, int outputChannels, juce::AudioBuffer<double>& buffer, std::int64_t position,
                  bool forceBypass = false);
    void process (int inputChannels, int outputChannels, const juce::AudioBuffer<float>& input,
                  const juce::AudioBuffer<float>& detector, juce::AudioBuffer<float>& output, std::int64_t position,
                  bool forceBypass = false);
    void process (int inputChannels, int outputChannels, const juce::AudioBuffer<double>& input,
                  const juce::AudioBuffer<double>& detector, juce::AudioBuffer<double>& output,
                  std::int64_t position, bool forceBypass = false);
    void process (LoudnessStreamContext& stream, bool live, int inputChannels, int outputChannels,
                  const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& detector,
                  juce::AudioBuffer<float>& output, std::int64_t position, bool forceBypass);

    // What a processed block writes into the analysed timeline: 0 nothing (always while the
    // latency tail renders); 1 its source level, while analysing during playback; 2 its target
    // and output level, while the optimised result plays; 3 all four values, in a self-test run
    // (PluginCommandLine::isSelfTestRun) for a block that has an analysed block.
    int processingMode (int segmentBlockIndex) const;

    // PluginCommandLine::isSelfTestRun, read once per process (the stream preparation asks
    // first, so that the audio thread never reads the command line).
    static bool isSelfTestRun();

    // The output peaks the live calls publish for the editor: LoudnessGainStageReadings.

private:
    struct BlockCall;

    template <typename Sample>
    void processStream (LoudnessStreamContext& stream, bool live, int inputChannels, int outputChannels,
                        const juce::AudioBuffer<Sample>& input, const juce::AudioBuffer<Sample>& detector,
                        juce::AudioBuffer<Sample>& output, std::int64_t position, bool forceBypass);
    template <typename Sample>
    void processBlock (BlockCall& call, LoudnessProcessingRows<Sample>& source, LoudnessProcessingRows<Sample>& detector,
                       LoudnessProcessingRows<Sample>& output);
    template <typename Sample>
    void processDelayedBlock (BlockCall& call, LoudnessProcessingRows<Sample>& source,
                              LoudnessProcessingRows<Sample>& output);
    // Hands the call's detector blocks to the export's measurement ahead, where it has room for them.
    void startDetectorAhead (BlockCall& call, const LoudnessProcessingRows<float>& detector);
    LookaheadGuard::TimelineCursor limiterCursor (const BlockCall& call, std::int64_t tag, int block) const;
    void updateCurrentEntries (BlockCall& call);
    // The output meter set's readings of the block just measured, as the Output values of the
    // current entries the detector measures.
    void storeOutputReadings (const BlockCall& call, LoudnessTimeline& current);
    // On the export's writer: feeds the output meter set with a queued block's output samples and
    // stores its readings into the block's current entries.
    void meterOutput (const BlockCall& call, LoudnessBlockHistoryWriter::Block& block);
    // The history of one output block, what writeBlockHistory writes (LoudnessBlockCall.h).
    struct BlockHistory;

    // The block's history, in the given segment and mode: made at once, or with queued, that
    // slot of the export's writer filled and queued.
    void noteBlockHistory (BlockCall& call, int segment, int mode, LoudnessBlockHistoryWriter::Block* queued);
    void noteDiscontinuity (BlockCall& call);
    void writeBlockHistory (const BlockCall& call, const BlockHistory& block);
    template <typename Sample>
    void readOut (BlockCall& call, LoudnessProcessingRows<Sample>& rows, juce::AudioBuffer<Sample>& output, int n);

protected:
    // For engines that are built as if constructedAt were their construction time, so that the
    // activity marker's settling time can be placed.
    explicit Loudness (LoudnessNotice::TimePoint constructedAt);

    void joinOptimization() override;
    void discardAnalysis() override;

private:
    LoudnessBlockState::RowSizing rowSizing (int blockLength) const noexcept;
    void reprepareDefaultStreamLocked();
    // Brings every stream listed to follow the default stream up to the default stream just
    // prepared. The caller holds the default stream's mutex.
    void prepareFollowingStreams();
    LoudnessHistory::Sizing historySizing() const;
    // The caller holds the histogram mutex.
    void updateHistory (bool resize, bool rebuild);
    // The caller holds the histogram mutex.
    void prepareSpectralState();
    void collectMeans (const LoudnessTimeline& from, bool countNaN, TypeMeans& source, TypeMeans& target,
                       TypeMeans& output);
    // With forUpdate the settings mutex is taken to see whether a preset pins the ranges; the
    // queries do without.
    LoudnessRangeSettings rangeSettings (bool forUpdate) const;
    // The range rows for channels rows, which take the distribution parameters when they are
    // fresh. The caller holds rangeRowsMutex (and read settings before it took it).
    void prepareRangeRows (int channels, const LoudnessRangeSettings& settings);
    const LoudnessPresets<PRESET_TYPE_PRESET>& presetMemory() const noexcept { return *this; }
    bool hasOptimizationJob();

    // First, so that it goes last: an open dialog closes before anything its callback uses goes.
    const std::unique_ptr<LoudnessEngineUi> ui;
    LoudnessNotice activity;
    LoudnessStreamContext defaultStream;
    // The streams renderers play through this engine (guarded as the registry says).
    LoudnessStreamRegistry followingStreams;
    std::shared_mutex timelineMutex;
    // Held by the live call of a stream other than the default one: of those, whose calls process
    // side by side, one at a time drives the clock, the history and the readings a live call
    // publishes.
    std::mutex leadMutex;
    std::atomic<bool> jumpsEnabled { true };
    LoudnessTimeline timeline;
    LoudnessHistogramMutex histogramMutex;
    std::atomic<int> pendingAnalysisReset { -1 }; // the type a jump's reset left to the next call
    // Held while a preparation resizes the range rows (under its stream's mutex), while a writer
    // stores their values (under the timeline mutex: RangeRowsWrite), while the distribution
    // settings are read from them off the audio thread, while the optimisation job copies them
    // and while a reader outside the block processing reads a range (getRangeMin, getRangeMax:
    // the editor, a reaction, a load), copies the rows (copyRangeRows: the editor's pages, the
    // visualisation) or builds the target histograms from them (under the histogram mutex).
    mutable std::mutex rangeRowsMutex;

    // Held by a write of the range rows' values for the whole of one setting: the block
    // processing reads the rows under the timeline mutex, every other reader under rangeRowsMutex.
    // Nothing that takes the settings or the histogram mutex runs under it.
    class RangeRowsWrite
    {
    public:
        explicit RangeRowsWrite (Loudness& engine) : timeline (engine.timelineMutex), rows (engine.rangeRowsMutex) {}

    private:
        const std::lock_guard<std::shared_mutex> timeline;
        const std::lock_guard<std::mutex> rows;
    };
    LoudnessHistory history;
    LoudnessSpectralState spectralState;
    std::mutex snapshotMutex;
    LoudnessSnapshots snapshots;
    // The engine's own list, which the parameter store's list of the same name would make ambiguous.
    using LoudnessEngineListeners::listeners;
    PluginLookAndFeelManager* lookAndFeel;
    LoudnessDistribution distribution;
    std::optional<juce::AudioChannelSet> channelSet;
    std::atomic<std::int32_t> resetDepth { 0 };
    std::atomic<std::int64_t> meterConfigGeneration { 0 };
    LoudnessResults results;
    LoudnessResults reference;
    LoudnessResults loadingReference;
    LoudnessReferenceLoader referenceLoader { *this, *ui, [this] { installReferenceDistribution(); } };
    // The storage reactions of changes made where they must not run, for the message thread.
    LoudnessDeferredReactions deferredReactions { PLUGIN_PARAM_FLOAT_COUNT, PLUGIN_PARAM_INT_COUNT, PLUGIN_PARAM_BOOL_COUNT,
                                                  [this] (LoudnessDeferredReactions::Kind kind, int index, int oldValue)
                                                  { applyDeferredReaction (kind, index, oldValue); } };
    std::atomic<std::int64_t> busyBlocksPassedThrough { 0 };
    // The distribution settings a block call off the message thread leaves to it: publishing them
    // writes the store and tells its listeners.
    std::atomic<bool> distributionPublishPending { false };
    PluginMessageThreadPoller::Registration distributionCheck { 0, [this]
                                                                {
                                                                    if (distributionPublishPending.exchange (false))
                                                                        applyDistributionSettings();
                                                                } };

protected:
    // The running or last optimisation job; replaced under the timeline mutex. Declared last so
    // that it goes first: the last handle of a job waits for it, so a job that is still running
    // when the engine goes (its state was changed under it) ends before the stores it uses.
    std::shared_future<void> optimizationJob;
};
