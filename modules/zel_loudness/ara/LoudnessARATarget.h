#pragma once

// The common part of the four ARA model objects the plug-in analyses (audio source, audio
// modification, playback region, region sequence): each owns an engine, an audio file holding
// its loaded samples and analysis, one playback state per processor that plays it, a loading
// thread and an editor-task thread.
//
// A target listens to its own engine (its events and its parameter store) and brings deferred
// work to the message thread through its async update: work that arrives while an editor task
// runs is kept as bits of the deferred-work flags and run after the task, in bit order.
//
// Loading runs on a thread of its own under the loading lock, one load at a time: the thread
// holds the lock for the whole load, waits (in 10 ms polls) until the committed targets it
// depends on are ready, runs the job and tells the engine's listeners analysisChanged. A load
// asked for while someone else holds the lock is recorded as pending and retried from the async
// update. Whatever a job throws, the target is unloaded and left not ready, and the lock goes.
//
// Threads. The host's document-edit (model) thread creates, edits, restores and destroys the
// target; the host's thread that prepares and releases renderers binds processors and playback
// states; the host's render thread (real time) or offline render thread plays it; the message
// thread runs the async update, the state check and the editor's actions; the target's loading
// thread runs its load; its editor-task thread runs an editor task.
//
// Who writes what, and what a reader on another thread holds:
// - Target mutex (m_mutex): the name (document-edit thread); the rates recorded by renderers'
//   preparations, the processors' playback entries, the bound and loading processor and the seed
//   mark (the threads that prepare and release renderers and processors, and a load's start);
//   the stage, the committed tree and the baseline of the state check (whoever reads states in
//   or commits: the document-edit thread, the message thread, a load).
//   Every reader holds the mutex, or takes a copy under it. Parameter trees are built and
//   compared outside it. The stage, the commit-pending mark and the render rate (the last rate a
//   preparation recorded) are atomics written under it, which renders read without it.
// - Loading lock: the loading thread and the file's length, rate, layout and samples while a load
//   fills them. A load holds it alone for its whole run, an unload blocks on it; a render and a
//   reader of a committed render (readCommittedRender, which waits out the last steps of a load
//   that made the target ready, in a bounded number of polls) only try a share, and a reader that
//   finds it held fails or takes its fallback. A load asked for while it is busy is recorded as pending.
// - Load flags (the running and pending load in one state word, ready, stale, cancelled,
//   progress, stalled, destroying): atomics, written by the load, by whoever starts, cancels or
//   unloads it and by the input changes; read anywhere without a lock. So are the mark that silences the target's reaction
//   while it reads states into its engine, and the waiting content notice (set by the state
//   check, taken on the host's model thread).
// - Render lock: shared by renders (two processors may play one target at once), held alone by
//   the heavy work that changes what a render plays through (an unload, a take-over, releasing
//   the engine, dropping playback states), on the thread of that work (RenderExclusion).
// - Engine lock: held alone by an editor task's work (LoudnessARATargetTaskScope), which
//   re-prepares the playback streams before it lets go; only tried shared by renders, which are
//   silent while it is held.
// - Task mutex: the running-task count and the deferred-work bits. Progress mutex: the editor-task
//   thread, its completion, its processor and its status (written by the task thread and by the
//   message thread that starts, stops and collects it).
// - Audio-thread marks: the last-played stamp, the primary mark, the fallback count and the mark
//   of a parameter change made on the audio thread are atomics; the message thread's poller
//   reacts to the last one.
// - The engine and the audio file keep their own contracts (Loudness.h, LoudnessAudioFile.h).
//
// Locks, in this order: loading lock, render lock, target mutex (m_mutex), engine mutex, a
// playback state's mutex. The task mutex and the progress mutex are leaf locks.
//
// On the audio thread run only the render paths (LoudnessARATargetRendering.cpp and the levels'
// render calls) and the readers of atomics (stage, commit pending, ready, loading, playing). A
// real-time render takes no lock it would wait for: it tries the engine lock, the loading lock
// and the render lock, plays through the state and scratch its renderer lends, and takes its
// fallback, counted, when any is missing; only an offline render waits for the render lock, finds
// or makes a state, or uses the target's own scratch. A parameter change there only sets a mark.
//
// A committed target's render, read by the loads of the levels above it (readCommittedRender):
// a reader that fails because the loading lock is held makes its load fail, and a load that failed
// so is queued again (pending, its Freeze kept) and waits, before its job, until no committed
// dependency's loading lock is held.
//
// The rate a playback state is bound at is the one its processor's renderers were prepared at,
// which the preparing thread records in the processor's playback entry under the target mutex; a
// state is bound under that mutex too. While a load runs, it alone binds the states and reads
// their scratch sizes (it prepares its processor's state on its own thread, outside the mutex);
// when it ends it binds again, at the recorded rate, every state it bound at another, and sizes
// the scratch of every stream a renderer plays.

#include "ara/ARARenderRanges.h"
#include "ara/ARATargetParameterStates.h"
#include "ara/ARATargetStage.h"
#include "ara/ARATargetTask.h"
#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "engine/Loudness.h"
#include "engine/LoudnessListener.h"
#include "params/PluginParamsListener.h"
#include "util/PluginAsyncUpdate.h"
#include "util/PluginMessageThreadPoller.h"
#include "util/PluginProtector.h"
#include "util/PluginTrace.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class LoudnessARAAudioSource;
class LoudnessARATargetProcessor;

class LoudnessARATarget : public LoudnessListener,
                          private PluginParamsListener
{
public:
    // What the loading lock guards: the current (or last) loading thread.
    struct LoadingResources
    {
        std::thread loadingThread;
    };

    using LoadingProtector = PluginProtector<LoadingResources, true, std::shared_mutex>;
    using LoadingLock = LoadingProtector::Lock;

    // The deferred-work bits, run in this order by the async update.
    enum DeferredWork
    {
        DEFERRED_REAPPLY_MODIFICATION_STATE = 1,
        DEFERRED_ADOPT_NEWEST_CLIP_SETTINGS = 2,
        DEFERRED_INPUT_CHANGED = 4,
        DEFERRED_RESTART_LOADING = 8,
        DEFERRED_STATE_CHECK = 16
    };

    // A processor's playback of this target: its own playback state, the renderers registered
    // through it and further states keyed by a renderer or by a clip that plays this target.
    struct PlaybackEntry
    {
        std::unique_ptr<LoudnessAudioFilePlaybackState> state;
        // The rate the processor's renderers were last prepared at; 0 before any was.
        double sampleRate = 0.0;
        std::set<const void*> renderers;
        std::map<const void*, std::unique_ptr<LoudnessAudioFilePlaybackState>> rendererStates;
    };

    using SourceRange = juce::Range<juce::int64>;

    ~LoudnessARATarget() override;

    LoudnessARATarget (const LoudnessARATarget&) = delete;
    LoudnessARATarget& operator= (const LoudnessARATarget&) = delete;

    Loudness& getLoudness() noexcept { return m_loudness; }
    LoudnessAudioFile& getAudioFile() noexcept { return m_audioFile; }

    // The display name, copied under the target mutex.
    std::string getARATargetName() const;
    double getARATargetSampleRate() const;
    ARATargetStage getARATargetStage() const;
    // The stage setter of the stored state.
    void setARATargetStage (ARATargetStage stage);
    bool isCommitted() const;

    //==============================================================================================
    // Stage and stored parameter states. Trees are built and compared outside the target mutex;
    // every stage operation queues the state-change check.

    // A fresh "LoudnessParameterState" tree of the engine's parameters.
    juce::ValueTree makeParameterTree() const;
    // The parameters the target stands for: a copy of the committed tree while committed,
    // otherwise a fresh tree of the engine's parameters.
    virtual juce::ValueTree createPersistentParameterState() const;

    void clearCommittedState();
    void commitParameters();
    // NONE becomes STARTED; the other stages stay.
    void markARATargetStarted();
    // COMMITTED keeps committed (or the live parameters when it is invalid); the other stages
    // drop the committed tree.
    void restoreStage (ARATargetStage stage, juce::ValueTree committed);

    // In the committed stage a committed tree equal to the live one stands alone as current.
    ARATargetParameterStates snapshotParameterStates() const;

    // Reads states into the engine without the reaction to its own parameter changes, restores
    // the stage and takes the result as the new baseline of the state-change check.
    void applyParameterStates (const ARATargetParameterStates& states);
    // Only the live parameters, and only when they differ; the stage stays. True when applied.
    bool applyLiveParameterState (const ARATargetParameterStates& states);

    // Unfreeze: a committed target plays its settings live again and keeps its committed state.
    // False, changing nothing, outside the committed stage.
    bool markCommitPendingIfCommitted();

    bool hasUncommittedChanges() const;
    bool isCommitPending() const;
    bool isCommitCurrent() const;
    virtual bool isFrozenResultReady() const;
    virtual bool isShownFrozen() const;

    std::chrono::steady_clock::time_point getLastStateChange() const;

    //==============================================================================================
    // Level operations; the model classes answer for their level.

    virtual bool isReady() const { return true; }
    virtual bool hasLoadableContent() const { return true; }
    virtual bool isLoadInProgress() const { return m_loadState.load() != 0; }
    virtual void restartLoading() {}
    virtual void resumeLoading() { restartLoading(); }
    // The audio source and the sample range this level reads; false when it reads none.
    virtual bool getAnalysedSource (LoudnessARAAudioSource*& source, SourceRange& range) const;
    virtual std::vector<LoudnessARATarget*> getDependencies() const { return {}; }
    // Drops the loaded audio and the engine's analysis; see the model classes for their steps.
    virtual void unloadTarget();
    virtual void inputChanged() {}
    virtual void reapplyModificationState() {}
    virtual void adoptNewestClipSettings() {}
    virtual void notifyDependents() {}
    virtual void reloadFromHost() {}
    // The clips a level offers for selection, each with the label the editor shows.
    using ClipTargets = std::vector<std::pair<LoudnessARATarget*, std::string>>;
    virtual ClipTargets getClipTargets() const { return {}; }
    virtual bool isARATargetStarted() const;
    virtual void setLoadedRange (juce::int64 /*start*/, juce::int64 /*end*/) {}
    // Analysed content changed. The notice waits for the host's next model update, where
    // sendContentNotice() queues it with the document controller: that queue takes no lock and
    // is emptied by the host's notifyModelUpdates on its model thread, while a state check calls
    // this from the message thread, which on Linux is not the host's.
    void notifyContentChanged() noexcept;
    // On the host's model thread (the document's model update): the waiting notice, if any.
    void sendContentNotice();
    // Queues the target's notice with the document controller now; on the host's model thread.
    virtual void queueContentNotice() {}
    virtual void inputChangedDeferred() {}
    virtual void shareSettingsWithClips() {}
    virtual bool findCommittedSourceRange (LoudnessARAAudioSource*& source, SourceRange& range) const
    {
        return getAnalysedSource (source, range);
    }
    enum CommittedRenderRead
    {
        COMMITTED_RENDER_NONE,
        COMMITTED_RENDER_COPIED,
        // The target's loading lock is held (by its load): the reader must fail, not go on
        // without the render.
        COMMITTED_RENDER_BUSY
    };

    // Copies the part of the committed render that falls in [sourceStart, sourceStart + count) of
    // the audio source into channels (channel i addresses the sample at sourceStart), under a
    // share of the loading lock, only tried. Copies nothing unless the target is committed and
    // its file holds exactly its committed source range at the source's rate.
    CommittedRenderRead readCommittedRender (float* const* channels, int channelCount, juce::int64 sourceStart, int count);

    // The loading thread's report of a load that failed without being cancelled; a load that
    // failed because a committed render it read was busy is queued again instead.
    virtual void loadFailed() {}

    //==============================================================================================
    // Loading thread

    // Tries the loading lock. When it is busy and no load runs, the request is recorded: the load
    // is pending and the async update retries it.
    LoadingLock tryLockLoadingResources();

    // Starts a load on a thread of its own; lock must own this target's loading lock, and the
    // caller keeps it until this returns (the thread starts its work once it is released). A
    // previous, finished thread is joined first.
    void startLoadingThread (LoadingLock& lock, LoudnessARATargetProcessor* processor,
                             std::vector<LoudnessARATarget*> dependencies, std::function<bool()> job);

    // Stops and joins the loading thread; never called with the loading lock held.
    void cancelLoading();

    // Polls every 10 ms until no dependency is committed and not ready, or committed with its
    // loading lock held; false when the load was cancelled meanwhile.
    bool waitForDependencies (const std::vector<LoudnessARATarget*>& dependencies);

    // A blocking hold of the loading lock, so that no load of this target starts meanwhile.
    LoadingLock lockLoadingResources() { return m_loadingResources.acquireBlocking(); }
    // Only tries the loading lock, recording nothing when it is busy.
    LoadingLock tryHoldLoadingResources() { return m_loadingResources.acquire(); }
    // A render's hold of the loading lock: only tried, shared with other renders, so that no load
    // starts meanwhile.
    std::shared_lock<std::shared_mutex> tryShareLoadingResources() { return m_loadingResources.tryShare(); }

    bool isLoading() const noexcept { return (m_loadState.load() & LOAD_RUNNING) != 0; }
    // The ready mark itself, which the levels' isReady may qualify.
    bool hasReadyMark() const noexcept { return m_ready.load(); }
    // The next load analyses afresh instead of restoring a stored analysis.
    bool isAnalysisStale() const noexcept { return m_analysisStale.load(); }
    bool isLoadPending() const noexcept { return (m_loadState.load() & LOAD_PENDING) != 0; }
    bool isLoadCancelled() const noexcept { return m_loadCancelled.load(); }

    // Moves on with every progress report of a load (and when a load starts), so that a waiting
    // offline render tells a slow load from one that stopped.
    std::uint64_t getLoadProgress() const noexcept { return m_loadProgress.load(); }
    void noteLoadProgress() noexcept;
    // An offline render gave up on the load, which stopped making progress: the target shows it
    // has failed until its load moves again, a new load starts or the load is cancelled.
    // Marking it tells the engine's listeners, so that the editor shows it.
    void markLoadStalled();
    bool isLoadStalled() const noexcept { return m_loadStalled.load(); }

    // Clears the pending mark; when it was set, restarts loading.
    void retryPendingLoad();

    //==============================================================================================
    // The loading jobs' common steps (LoudnessARATargetLoading.cpp), on the loading thread.

    struct PersistentLoadResult
    {
        juce::MemoryBlock analysis;
        bool success = false;
    };

    // The job of a level that keeps results of its own: reads reader into the audio file, then
    // restores analysis (unless the target is stale), or analyses and optimises afresh; a
    // committed stage also renders its committed state. The result carries the analysis that
    // went into the engine (encoded anew when it was not the one given).
    PersistentLoadResult loadPersistentTarget (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader,
                                               const juce::MemoryBlock& analysis, ARATargetStage stage);

    // With live parameters that left the committed ones, the committed ones are rendered on a
    // scratch engine and the target stays commit-pending; otherwise the live ones are committed.
    bool renderCommittedState (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader,
                               bool hasUncommittedChanges, std::function<bool (double)> progress);

    // Reads, analyses, optimises and renders reader on a scratch engine set to committedState
    // and lets the audio file take over the render; the target's engine keeps its parameters.
    bool renderWithCommittedParameters (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader,
                                        const juce::ValueTree& committedState, std::function<bool (double)> progress);

    // The read pass: reader becomes the audio file's source, is read whole, and the file holds
    // its samples (loaded) when that succeeds. Unless forAnalysis, nothing analyses the samples
    // afterwards and the engine is prepared without channels (see LoudnessAudioFile::attachReader).
    bool readIntoAudioFile (LoudnessAudioFilePlaybackState& state, juce::AudioFormatReader& reader,
                            const std::function<bool (double)>& progress, bool forAnalysis = true);

    // The last step of every successful load: every playback state bound to the loaded audio,
    // and those that play live brought up to the engine's block settings.
    void prepareLoadedTargetPlaybackStates();

    // Progress callbacks of the jobs that only ask whether the load was cancelled.
    std::function<bool (double)> pollCancellation()
    {
        return [this] (double)
        {
            noteLoadProgress();
            return ! m_loadCancelled.load();
        };
    }

    //==============================================================================================
    // Rendering (LoudnessARATargetRendering.cpp), on the audio thread or the host's offline render
    // thread, with the locks the contract at the top names.

    // Buffers a render works in, sized without shrinking. A renderer lends its own for each block;
    // a render without them (offline only) uses the target's, one render at a time.
    struct RenderScratch
    {
        juce::AudioBuffer<float> buffer;
        juce::AudioBuffer<float> fetch;
        // What the buffers hold without growing: a real-time render needing more takes its fallback.
        int channels = 0;
        int samples = 0;
        int fetchSamples = 0;

        // For blocks of up to maximumSamples on up to maximumChannels (at least as many as a file's
        // routing may need), fetching up to four source samples per output sample.
        void prepare (int maximumChannels, int maximumSamples);
        bool fits (int numChannels, int numSamples, int fetched) const noexcept
        {
            return numChannels <= channels && numSamples <= samples && fetched <= fetchSamples;
        }
    };

    // The primary bookkeeping of the states that render through a target.
    struct PrimaryMark
    {
        std::atomic<const LoudnessAudioFilePlaybackState*> lastPrimary { nullptr };
        std::atomic<std::uint64_t> renderCount { 0 };
        std::atomic<std::uint64_t> lastPrimaryCount { 0 };
    };

    // What a renderer lends a render of this target: its scratch and the playback state it
    // prepared for the target (and the clip). Without one, a render finds or makes the state,
    // which only a render off the audio thread may.
    // (No member initialisers, so that {} may stand as a default argument in this class: {} lends
    // nothing.)
    struct RenderLoan
    {
        RenderScratch* scratch;
        LoudnessAudioFilePlaybackState* state;
    };

    // Exclusive for the work of a task, tried shared by renders.
    std::shared_mutex& getEngineLock() noexcept { return m_engineLock; }

    // While alive, the render lock is held exclusively by this thread (a nested one on the thread
    // that holds it already holds nothing more): renders of the target take their fallback or wait.
    class RenderExclusion
    {
    public:
        explicit RenderExclusion (LoudnessARATarget& target);
        ~RenderExclusion();
        RenderExclusion (const RenderExclusion&) = delete;
        RenderExclusion& operator= (const RenderExclusion&) = delete;

    private:
        LoudnessARATarget& target;
        bool owns = false;
    };

    // A render's share of the render lock: tried in real time (a failure is counted), waited for
    // offline.
    std::shared_lock<std::shared_mutex> shareRender();
    // Real-time blocks of this target that took their fallback because the render lock was held or
    // the renderer lent nothing to render with.
    std::uint64_t getRenderFallbacks() const noexcept { return m_renderFallbacks.load (std::memory_order_relaxed); }
    void noteRenderFallback() noexcept { m_renderFallbacks.fetch_add (1, std::memory_order_relaxed); }

    // The state a render plays through: the one lent, else (off the audio thread) the processor's
    // state for key (its own state without one), made when missing; null in real time without a
    // loan (counted).
    LoudnessAudioFilePlaybackState* renderState (LoudnessARATargetProcessor* owner, const void* key, const RenderLoan& loan);

    // The prologue of every render entry: a block while the host plays stamps the target; then the
    // engine lock is tried shared. When a task holds it the output is silenced and the returned
    // lock owns nothing.
    std::shared_lock<std::shared_mutex> beginRender (juce::AudioBuffer<float>& output,
                                                     const juce::AudioPlayHead::PositionInfo& position);
    // A block rendered while the host played within the last 500 ms.
    bool isPlaying() const noexcept;
    // Stamps the target as rendered in a block while the host plays.
    void markPlayed() noexcept;
    // The same at a time the caller read once for many targets.
    void markPlayed (juce::uint32 nowMs) noexcept;

    // The source level's render of region, the last fallback of every clip: its own render
    // through its file, else the raw source audio. True when the block was handled.
    bool renderBlock (LoudnessARATargetProcessor* owner, juce::AudioBuffer<float>& output,
                      const juce::AudioPlayHead::PositionInfo& position, juce::ARAPlaybackRegion* region,
                      const RenderLoan& loan = {});

    // The rate a render plays at: the one a renderer was last prepared at, else the file's. The
    // framework processor's own rate is the host thread's to write and is not read here.
    double getPlaybackRate() const noexcept;
    // Where the block falls; all zero unless the file is loaded, the engine has an optimisation
    // state and the target is started.
    RenderWindow blockWindow (const juce::AudioBuffer<float>& output, const juce::AudioPlayHead::PositionInfo& position) const;

    // Renders state's stream into output samples [d0, d1) from playback position, file offset
    // offset on, in the scratch lent (the target's own without one). False when nothing of the file
    // is left to render there.
    bool renderThroughFile (juce::AudioBuffer<float>& output, RenderScratch* scratch,
                            LoudnessAudioFilePlaybackState& state, juce::int64 d0, juce::int64 d1,
                            juce::int64 position, double playbackRate, double fileRate, juce::int64 offset);

    static void markPrimaryState (PrimaryMark& mark, LoudnessAudioFilePlaybackState& state) noexcept;
    // The scratch lent, else off the audio thread the target's own, held by own meanwhile; null in
    // real time without a loan (counted).
    RenderScratch* borrowScratch (const RenderLoan& loan, std::unique_lock<std::mutex>& own);
    // A render that continues the last one leaves the state alone; any other seeks it.
    void syncPlaybackPosition (LoudnessAudioFilePlaybackState& state, juce::int64 position, juce::int64 offset,
                               double playbackRate, double fileRate);

    //==============================================================================================
    // Deferred work and editor tasks

    // While alive, an editor task counts as running on the target: deferred work waits for it.
    class ScopedTask
    {
    public:
        explicit ScopedTask (LoudnessARATarget& target);
        ~ScopedTask();
        ScopedTask (const ScopedTask&) = delete;
        ScopedTask& operator= (const ScopedTask&) = delete;

    private:
        LoudnessARATarget& target;
    };

    bool isTaskRunning() const;
    // ORs bits into the deferred-work flags when a task runs (true), else leaves them (false).
    bool deferIfTaskRunning (int bits);
    // Whether an input change or a modification state waits for the running task to end.
    bool hasDeferredInputChange() const;
    void scheduleReload();
    void scheduleStateCheck();
    // The async update of the deferred work: posted from any thread but the audio thread, run on
    // the message thread (or at once, when one is pending).
    void triggerAsyncUpdate() { m_update.trigger(); }
    void handleUpdateNowIfNeeded() { m_update.handleNowIfNeeded(); }

    // Asks the editor task to stop and joins its thread (not from that thread itself).
    void joinEditorTaskThread();

    //==============================================================================================
    // Editor tasks (LoudnessARATargetTasks.cpp): one worker thread at a time, collected on the
    // message thread by the async update.

    // Starts work on a thread of its own with the audio file reporting into the task status;
    // false, moving nothing, while a task is running or waits to be collected. The running-task
    // count holds one until the task is collected, which runs completion with the result.
    bool startEditorTaskThread (ARATargetTask task, LoudnessARATargetProcessor* processor,
                                std::unique_ptr<juce::AudioFormatReader> reader, std::function<bool()> work,
                                std::function<void (bool)> completion);
    // Message thread: nothing unless the work has returned. A result counts only when no input
    // change or modification state arrived meanwhile.
    void collectFinishedEditorTask();

    ARATargetTaskStatus getTaskStatus() const;
    ARATargetTask getCurrentTask() const;
    // The work has returned; the task still counts as running until it is collected.
    bool isTaskWorkDone() const;
    void requestTaskCancel();
    // For owner (null: whoever began it): asks the task to stop and joins its thread; the task
    // is collected later by the async update.
    void stopEditorTaskOf (LoudnessARATargetProcessor* owner);
    LoudnessARATargetProcessor* getTaskProcessor() const;
    // stopEditorTaskOf owner, whose completion is then dropped: the task is collected without it.
    void forgetEditorTaskOf (LoudnessARATargetProcessor* owner);

    // Ready, and no committed dependency, nor one of theirs, still without its result.
    bool collectDependencies() const;
    // An input change or a modification state to re-apply is waiting: a result computed
    // meanwhile is out of date.
    bool isTaskResultInvalidated() const;

    // The progress triple as a job's receiver.
    const PluginProgressWindow::Receiver* getTaskReceiver() const noexcept { return &m_taskReceiver; }
    // The running-task count of LoudnessARATargetTaskScope; the end triggers the async update
    // when it was the last task and work waits.
    void beginTaskCount();
    void endTaskCount();

    //==============================================================================================
    // Unloading

    void releaseEngine();
    void closeLoadedAudio();

    LoudnessAudioFilePlaybackState* findPlaybackState (LoudnessARATargetProcessor* processor) const;

    //==============================================================================================
    // Playback states and their processors (the host's thread that prepares and releases the
    // renderers, or the message thread, unless said otherwise). processor is never null here.

    // The processor's own state, created on first use; renderer (when given) is registered
    // through the processor. A state not set up yet is bound to the open audio file.
    LoudnessAudioFilePlaybackState* createPlaybackState (LoudnessARATargetProcessor* processor, const void* renderer);

    // The processor's further state under key (a renderer, or a clip that plays this target),
    // created on first use and bound like the processor's own.
    LoudnessAudioFilePlaybackState* getRendererPlaybackState (LoudnessARATargetProcessor* processor, const void* key);

    // Binds state to the open audio file when reset asks, when the processor's recorded rate
    // differs from the state's or when the state plays another file; nothing for a closed file.
    // Under the target mutex; also from loads.
    void bindPlaybackState (LoudnessARATargetProcessor* processor, LoudnessAudioFilePlaybackState& state, bool reset);
    // At a load's end: binds again every state of the open file bound at another rate than the
    // one its processor recorded.
    void rebindPlaybackStatesAtRecordedRates();

    // A renderer of processor (the processor itself when renderer is null) prepares to play the
    // target at sampleRate: the processor becomes the engine's and the bound one, its playback
    // state is registered and bound, and the target loads.
    void prepareRenderer (LoudnessARATargetProcessor* processor, const void* renderer, double sampleRate);

    // The preparation of prepareRenderer without a load: owner (the processor itself when null)
    // plays the target for processor at 48 kHz from now on.
    void addPlaybackOwner (LoudnessARATargetProcessor* processor, const void* owner);

    // True when the processor has an entry and registers no renderer but renderer (the processor
    // itself when renderer is null).
    bool isLastPlaybackOwner (LoudnessARATargetProcessor* processor, const void* renderer) const;

    // Lets go of a processor that goes away: its entry goes, another processor takes over the
    // binding and the engine, and a load it ran is restarted for the next one. Nothing for a
    // processor that never touched the target.
    void releaseProcessor (LoudnessARATargetProcessor* processor);

    // Lets go of one renderer of processor (the processor itself when renderer is null); the entry
    // goes with the last one. Nothing for a renderer not registered.
    void releaseRenderer (LoudnessARATargetProcessor* processor, const void* renderer);

    // Every playback state of processor starts again from the target: positions, placement and
    // stream, bound anew to the open audio file. Nothing for a closed file.
    void resetPlayback (LoudnessARATargetProcessor* processor);

    // Every stream a renderer plays, and its state's scratch, brought to the engine's block
    // settings as they are now, so that no render prepares them on the audio thread; under the
    // engine lock held exclusively, so that no render plays meanwhile.
    void preparePlaybackStreams();

    // Whether a stream a renderer plays would have to grow its scratch, the engine laid out anew
    // since it was sized (a parameter that sets its block, a load that ended early with the file
    // open); with reserve set those are sized again, the caller holding the loading lock, which
    // keeps the renders out. The states are read under the target mutex, and only by the load
    // itself while one runs: it binds its processor's state on its own thread outside that mutex,
    // so another thread finds nothing stale meanwhile and leaves the sizing to the load's end.
    bool reserveRendererScratch (bool reserve);
    // The same on the message thread when the lock is free and no load runs; a load sizes the
    // streams itself as it ends.
    void reserveRendererScratchWhenFree();

    // Removes and destroys every per-renderer playback state keyed by key.
    void dropRendererStates (const void* key);

    // Asks the processor's state for region (its own state without one) to follow the engine,
    // and synchronises it at once while the open file holds no samples or the commit is pending.
    void markForEngineSync (LoudnessARATargetProcessor* processor, const void* region);

    // The processor drives this target's engine from now on: its interface set switches to the
    // target's engine and audio file, a first binding seeds the engine from the processor's
    // previous one, and the host parameters take the values that differ. On the message thread, or
    // on the host's thread that prepares the processor.
    void attachToProcessor (LoudnessARATargetProcessor* processor);

    // Whether a processor or renderer has bound the target (or a stored state was applied), so
    // that no later binding seeds the engine again.
    bool isEngineSeeded() const;

    // Public so that a check can see whether a report runs with it held.
    std::mutex& getTargetMutex() const noexcept { return m_mutex; }

    // A target of no document, processor or host: the model classes build on it, tests use it bare.
    LoudnessARATarget();

protected:

    void setARATargetName (std::string name);

    // The name the editor shows for a host name: the host's, or "Unknown" when it gives none.
    static std::string displayName (const char* hostName);

    LoudnessARATargetProcessor* getBoundProcessor() const;

    // The first thing every destructor does: later async updates do nothing.
    void prepareForDestruction();

    // The base steps of unloadTarget, for the overrides that run them under their own locks.
    void unloadTargetBase();

    // The unload of the levels that keep results of their own: stops loading, then under the
    // loading lock and the render lock the target ends not ready and without its audio and
    // analysis (the meters reset and the engine released even when no audio was open).
    void unloadUnderLoadingLock();


    // The check of the stored parameter state after an engine change (deferred bit 16): a
    // change against the baseline tells the clips that share settings and the host.
    virtual void checkStateChange();

    // The deferred work, on the message thread; nothing once destruction has begun.
    void handleAsyncUpdate();

    // The engine changed its parameters: the deferred state check, and for a closed file the
    // deferred input change.
    virtual void parametersChanged();

private:
    // A settings change on a frozen target makes its commit pending.
    void markCommitPendingOnChange();
    void readIntoEngine (const juce::ValueTree& tree);
    void refreshBaseline();
    // After stored or adopted states were read in: the processor that drives this engine shows
    // the parameters that moved against baseline to the host.
    void pushChangedParametersToHost (const juce::ValueTree& baseline);
    // The first binding seeds the engine from source; later ones leave it alone.
    void seedEngineOnce (const Loudness* source);

    void parametersReloaded() override { parametersChanged(); }
    void floatParameterChanged (int index, bool internal, float oldValue, float newValue) override;
    void intParameterChanged (int, int, int, bool) override { parametersChanged(); }
    void boolParameterChanged (int, bool, bool, bool) override { parametersChanged(); }
    void parametersReset() override { parametersChanged(); }

    void runLoad (std::vector<LoudnessARATarget*> dependencies, std::function<bool()> job);
    void notifyEngineAnalysisChanged();
    void orDeferredWork (int bits);

    template <typename Visit>
    void visitPlaybackStates (Visit&& visit);

    // Under m_mutex: the processor's entry, inserted with a state of its own when missing.
    PlaybackEntry& playbackEntryFor (LoudnessARATargetProcessor* processor);
    // Under m_mutex: binds a state that has no rate or no file yet.
    void bindIfNotSetUp (LoudnessARATargetProcessor* processor, LoudnessAudioFilePlaybackState& state);
    // Under m_mutex: a load runs on another thread, and only it binds the playback states.
    bool loadOwnsPlaybackStates() const;
    // prepareRenderer's steps before the load.
    void registerPlaybackOwner (LoudnessARATargetProcessor* processor, const void* owner, double sampleRate);
    // Resets and destroys the states of an entry taken out of the playback states.
    void dropPlaybackEntry (PlaybackEntry& removed);
    // Under m_mutex: the processor of the first remaining entry, or null.
    LoudnessARATargetProcessor* firstPlaybackProcessor() const;

    mutable std::mutex m_mutex;
    std::string m_name;
    double m_sampleRate = 0.0;
    std::atomic<bool> m_commitPending { true };
    std::atomic<bool> m_contentNoticeWaiting { false };
    std::atomic<ARATargetStage> m_stage { ARA_TARGET_STAGE_NONE };
    juce::ValueTree m_committedState;
    juce::ValueTree m_baselineCurrentState;
    juce::ValueTree m_baselineCommittedState;
    ARATargetStage m_baselineStage = ARA_TARGET_STAGE_NONE;
    std::chrono::steady_clock::time_point m_lastStateChange {};
    std::atomic<bool> m_suppressParameterReaction { false };
    std::map<LoudnessARATargetProcessor*, PlaybackEntry> m_playbackStates;
    LoudnessARATargetProcessor* m_boundProcessor = nullptr;
    LoudnessARATargetProcessor* m_loadingProcessor = nullptr;
    LoadingProtector m_loadingResources;
    std::shared_mutex m_renderLock;
    std::atomic<std::thread::id> m_renderLockOwner {};
    std::shared_mutex m_engineLock;
    // The scratch of renders that bring none, one at a time.
    std::mutex m_ownScratchMutex;
    RenderScratch m_ownScratch;
    PrimaryMark m_primaryMark;
    std::atomic<std::uint64_t> m_renderFallbacks { 0 };
    std::atomic<bool> m_parametersChangedOffThread { false };
    PluginMessageThreadPoller::Registration m_offThreadCheck;
    PluginAsyncUpdate m_update { [this] { handleAsyncUpdate(); } };
    std::atomic<juce::uint32> m_lastPlayed { 0 };
    // The last m_sampleRate a preparation recorded, for the render paths.
    std::atomic<double> m_renderSampleRate { 0.0 };

    mutable std::mutex m_taskMutex;
    int m_runningTasks = 0;
    int m_deferredWork = 0;
    mutable std::mutex m_progressMutex;
    std::thread m_editorTaskThread;
    std::function<void (bool)> m_editorTaskCompletion;
    LoudnessARATargetProcessor* m_taskProcessor = nullptr;
    ARATargetTask m_currentTask = ARA_TARGET_TASK_COUNT;
    bool m_taskDone = false;
    bool m_taskResult = false;
    bool m_taskCancelRequested = false;
    double m_taskProgress = 0.0;
    juce::String m_taskStatusText;

    std::function<bool()> m_shouldContinue;
    std::function<void (double)> m_setProgress;
    std::function<void (const juce::String&)> m_setStatus;
    // The triple as the audio file's jobs take it, lent to the file while a task works.
    PluginProgressWindow::Receiver m_taskReceiver { [this] { return ! m_shouldContinue(); },
                                                    [this] (double progress) { m_setProgress (progress); },
                                                    [this] (const juce::String& status) { m_setStatus (status); },
                                                    {} };

    Loudness m_loudness;
    LoudnessAudioFile m_audioFile { m_loudness, false };
    bool m_engineSeeded = false;

    friend class LoudnessARATargetTestAccess;

protected:
    // Whether a load runs and whether one waits to be retried, in one word: a load that ends by
    // queueing itself again turns the one into the other in a single step, so that a reader never
    // finds the target neither loading nor pending in between.
    enum : unsigned
    {
        LOAD_RUNNING = 1,
        LOAD_PENDING = 2
    };

    std::atomic<bool> m_loadCancelled { false };
    std::atomic<unsigned> m_loadState { 0 };
    std::atomic<bool> m_ready { false };
    std::atomic<bool> m_analysisStale { false };
    std::atomic<bool> m_destroying { false };
    std::atomic<std::uint64_t> m_loadProgress { 0 };
    std::atomic<bool> m_loadStalled { false };
};
