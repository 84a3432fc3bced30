#pragma once

// The product's audio processor, the one object the host (or the stand-alone player) creates per
// plug-in instance. Everything of the instance hangs off it: the default engine it drives, the
// host parameters of the common base (which always address the current engine), the gain-change
// publishing and the deferred refresh of the look-ahead ranges.
//
// The audio of the host is never processed directly. A block is rendered from what the processor
// plays, or is silence.
//
// The class spans several files, one per responsibility: LoudnessAudioProcessor.cpp (construction,
// the interface set, the audio file, the engine's events), ...Processing.cpp (preparation and the
// blocks), ...ARABinding.cpp, ...HostParameters.cpp (the bridge to the host parameters and the
// look-ahead ranges), ...Editors.cpp, ...Programs.cpp, ...State.cpp (the saved state and the
// restore an export keeps), ...ARATasks.cpp and ...SettingsPrompt.cpp.
//
// Threads
// - Audio thread (the host's real-time process call, the stand-alone player's device): the block
//   entries, and inside the same call the host's parameter changes the VST3 wrapper delivers
//   before the audio (applyHostParameter, hostParameterChanged) with the engine's callbacks of the
//   changes they make (the parameter callbacks, the editors' refresh requests). It waits for no
//   lock: it only tries bindingLock and renderMutex, a block that finds either held is silent (the
//   first counted, getBlocksSilencedByRebinding), and what it leaves for the message thread it
//   marks in atomics (below). A host's parameter value that may arrive on it uses the engine only
//   under a share of bindingLock, only tried: a change that finds it taken passes (counted,
//   getHostChangesPassedByRebinding). A program the host asks for there is only marked
//   (programPending): the message thread's check loads it. An export's and an offline render's
//   blocks take the same path and wait for the binding.
// - The binding (the engine, file, look-and-feel and processor pointers of the interface set) is
//   replaced by the host's selection and model threads when a target is chosen, or a bound clip
//   or the document goes; the ARA library frees the clip with its engine right after. The store
//   holds bindingLock alone, for the copy of the pointers only. Every other thread that uses them
//   holds a share of it from its read of a pointer to its last use: the audio thread only tries
//   it, an export's and an offline render's block, the message thread's parameter reload and
//   gain-change check, a save, a restore (after the render lock) and the host push thread wait
//   for it. araTargetAttached is an atomic: the threads that bind write it (the host's selection
//   and model threads, the message thread). The editors, the steps of the processor they run and
//   a program's load read it through LoudnessHeldARATarget, under the document's target hold: the
//   host's model thread unbinds a target before its destruction waits for that hold, so they find
//   none or one that stays until they are done. An editor follows a binding made off the message
//   thread only with its next message: until then its page and header refreshes and its
//   controls' handlers leave the engine it still names alone (shows), and its move leaves that
//   engine's listener lists only if the engine has not gone with its target meanwhile (hasGone):
//   it reads the engine it shows under the hold and keeps it there (keep), so that the document
//   remembers that engine as gone for as long as the editor shows it, and no other. The
//   binding's own steps, a restore and an engine reset read it on the thread each runs on, each
//   use from one load; a preset load takes the engine, the file bound with it and its target
//   once, under the hold, and works on them to its end (runPresetLoad).
//   araTargetReset is set by an engine reset and taken by the preset load around it, on that
//   load's thread. The load hears the reset of its engine itself and lets go of what it started
//   on (its target, or the processor's own file), as the host's thread may meanwhile have moved
//   the processor's observer to another engine; the processor's observer leaves a reset on the
//   load's thread (presetLoadThread) to it.
// - Preparation and release hold prepareMutex (recursive); prepareToPlay lets go of it before it
//   waits for renderMutex. They size scratchBuffer, which a block then only uses (a block larger than
//   prepared resizes it). preparedForRealtime, preparationFailed and the rate and block size the
//   preparation was given (preparedSampleRate, preparedBlockSize) are written there,
//   playingInRealtime by every host block and the release; atomics, read on any thread.
// - What is rendered: renderMutex (recursive) is taken before any engine lock by everything that
//   renders or changes what is rendered (opening, closing, a restore, the default playback's
//   preparation). Under it: the default audio file's and playback state's changes, and
//   deferredRestore with deferredRestores. exportsRunning is an atomic that beginExport raises
//   without the lock and endExport lowers under it.
// - What is saved: stateMutex (recursive) is taken before renderMutex by opening, closing, a
//   restore and the end of an export, and alone by a save, which changes nothing that is
//   rendered: a block plays on while the state is saved.
// - Editors: the record of the open editors and the shown engine's editor pointer are under
//   editorsMutex. The editors are posted to on the message thread only; another thread marks the
//   refresh or command in editorWorkPending instead.
// - What another thread leaves to the message thread is marked in atomics and done by the message
//   thread's check (runMessageThreadWork): engine values to write into the host parameters
//   (hostPushes; prepared by the VST3 wrapper, the push thread makes them instead, so that none
//   reaches the host as an edit from the wrapper's message thread), a program the host asked for
//   (programPending; what its load pushes waits for the push thread too), the engine's
//   parametersReloaded for a host change (reloadPending) and the editors' refreshes and commands
//   (editorWorkPending). reactionsAfterListenerLock is the message thread's only.
// - The look-ahead ranges' refresh: rangeUpdatePending and rangeUpdateRunning under
//   rangeUpdateMutex; the refresh itself runs on the message thread (handleAsyncUpdate).
// - Per thread, in the host-parameter bridge: whether a host callback is the echo of a push,
//   whether engine changes reach the host later (LoudnessHostPushDeferral.h), whether a range
//   clamps the engine's value.

#include "ara/ARATargetTask.h"
#include "ara/LoudnessARAAudioProcessor.h"
#include "ara/LoudnessARATargetProcessor.h"
#include "audiofile/LoudnessAudioFile.h"
#include "audiofile/LoudnessAudioFilePlaybackState.h"
#include "audiofile/LoudnessExportRenderer.h"
#include "engine/Loudness.h"
#include "engine/LoudnessDeferredReactions.h"
#include "engine/LoudnessInterfaceManager.h"
#include "engine/LoudnessListener.h"
#include "processor/LoudnessABSlots.h"
#include "processor/LoudnessARATargetSelection.h"
#include "processor/LoudnessGainChangeWriteFeature.h"
#include "processor/LoudnessHostPushLanes.h"
#include "processor/LoudnessHostPushThread.h"
#include "processor/PluginAudioProcessor.h"
#include "standalone/PluginCaptureFrameWriter.h"
#include "util/PluginListenerLockDeferral.h"
#include "util/PluginMessageThreadPoller.h"
#include "util/PluginTrace.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <thread>
#include <utility>

class LoudnessARATarget;
class LoudnessHeldARATarget;
class LoudnessProcessorEditor;

class LoudnessAudioProcessor : public PluginTrace<LoudnessAudioProcessor>,
                               public PluginAudioProcessor,
                               public LoudnessARAAudioProcessor,
                               public LoudnessARATargetProcessor,
                               public LoudnessInterfaceManager,
                               public LoudnessListener,
                               public juce::AsyncUpdater,
                               public LoudnessExportRenderer
{
public:
    static constexpr const char* codeName = "ZELVantorin";
    static constexpr int defaultBlockSize = 1024;

    // name becomes the type of the state tree: the code name in both deliverables, "ZELTest" in
    // the self-tests.
    explicit LoudnessAudioProcessor (const char* name = codeName);
    ~LoudnessAudioProcessor() override;

    // Real-time blocks that were silent because the binding was being replaced meanwhile.
    std::uint64_t getBlocksSilencedByRebinding() const noexcept { return blocksSilencedByRebinding.load(); }
    // Host parameter changes that may have come on the audio thread and passed, as they found the
    // binding being replaced.
    std::uint64_t getHostChangesPassedByRebinding() const noexcept { return hostChangesPassedByRebinding.load(); }
    // A share of the binding lock, waited for: the pointers of the set stay as they are while it
    // is held. Never from the audio thread.
    std::shared_lock<std::shared_mutex> shareBinding() const { return std::shared_lock<std::shared_mutex> (bindingLock); }

    // Calls create with the code name; null without a callback.
    static juce::AudioProcessor* productNameFactory (const std::function<juce::AudioProcessor* (const char*)>& create);

    // What the framework's wrappers call for a new instance.
    static juce::AudioProcessor* createLoudnessProcessor();

    //==============================================================================================
    Loudness* getLoudness() const noexcept override { return engine; }
    Loudness& getLoudnessDefault() noexcept { return defaultEngine; }
    const Loudness& getLoudnessDefault() const noexcept { return defaultEngine; }
    LoudnessAudioFile* getAudioFile() const noexcept { return audioFile; }
    LoudnessAudioFile& getAudioFileDefault() noexcept { return defaultAudioFile; }
    LoudnessAudioFilePlaybackState& getPlaybackStateDefault() noexcept { return defaultPlaybackState; }
    LoudnessABSlots& getABSlots() noexcept { return abSlots; }
    // The capture run's frame output; its layout flags stay clear outside a capture.
    PluginCaptureFrameWriter& getCaptureFrameWriter() noexcept { return captureFrameWriter; }

    // Every parameter access of the bridge goes to the current engine.
    PluginParams& getParams() override;
    const PluginParams& getParams() const override;

    //==============================================================================================
    // A preparation that runs out of memory ends there, and the blocks are silence until the
    // next one succeeds: the host's activation must never see an exception.
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;

    // Under prepareMutex: the engine's rate, block size, channel counts and layout, then its
    // listeners hear parametersReloaded and analysisChanged. prepareToPlay also takes the
    // rate and block size as the processor's own and prepares a loaded file's playback for them.
    void prepareEngine (int samplesPerBlock, double sampleRate) override;
    void prepareEngineAtOwnRate (int samplesPerBlock) override;
    double getPreparedSampleRate() const noexcept override;
    int getPreparedBlockSize() const noexcept override;
    void prepareWithBlockSize (int samplesPerBlock, double sampleRate);
    void prepareWithDefaultBlockSize (double sampleRate);

    // The host's bypass is the engine's bypass parameter: the framework hands it to the host as
    // its bypass control instead of adding one of its own, and both entries do the same.
    juce::AudioProcessorParameter* getBypassParameter() const override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) override;

    // The main input and output carry the same, non-empty channel set.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The saved state; a save and a restore hold stateMutex throughout, so that neither meets the
    // other half done, and a restore renderMutex too, so that the audio thread plays silence
    // meanwhile.
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    // False, with nothing changed, for data the restore refuses.
    bool restoreState (const void* data, int sizeInBytes) override;

    // Every editor created here is in the editor record until it is destroyed; the current
    // engine's editor-open flag says whether one is left and its editor pointer names one of them.
    // A new editor, made by the installed maker (LoudnessProcessorEditor), opens at the stored
    // editor size (1024 x 576 until an editor stored another). Without a maker there is none.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    void removeEditor (LoudnessProcessorEditor* closing);
    int getNumEditors();

    // Refreshes of the open editors, each command posted at most once until the editor handled
    // it: the header (command 0), or the page and then the header (1, then 0).
    void refreshEditorHeaders();
    void refreshEditors();

    //==============================================================================================
    // The audio file. Both take renderMutex around every change of the file, so that the block
    // entry plays silence meanwhile, and tell the engine's listeners afterwards.

    // Nothing for a closed file; otherwise closes it, runs the engine's optimisation pass,
    // resets the engine's meters and tells the listeners parametersReloaded and analysisChanged.
    // The file of a bound ARA target is closed through the target (closeBoundARATarget).
    void closeCurrentAudioFile();

    // Runs the engine's optimisation pass, then loads the first of paths (the list stays for the
    // batch export). A file that does not end up loaded is closed as above, its listeners told
    // even when the load left nothing open; otherwise the listeners hear analysisChanged.
    void openAudioFiles (const juce::StringArray& paths);

    // Opens the one file and optimises it.
    void optimizeAudioFile (const juce::String& path);

    // The current file's export to path through the default playback state, as a new list of
    // exported files; false when nothing was written.
    bool exportToPath (const char* path);

    //==============================================================================================
    // A/B slots

    // A slot that holds state goes back into the current engine; the pending gain change is then
    // dropped and a change of 0 published, since the recalled setting starts from no change.
    // Nothing for a slot without state.
    bool recallSlot (int slot);

    //==============================================================================================
    // Programs are the presets of the preset store.
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    //==============================================================================================
    // Engine -> host. A change of the look-ahead or attack budget that reached the host also
    // moves the ranges of the look-ahead parameters.
    void floatParameterChanged (int index, bool internal, float oldValue, float newValue) override;
    void intParameterChanged (int index, int oldValue, int newValue, bool internal) override;
    void boolParameterChanged (int index, bool oldValue, bool newValue, bool internal) override;

    // Host -> engine: floats as they are, ints rounded to the nearest integer (ties to even),
    // bools true from 0.5 on. A latency-deferred parameter takes a host value only while the
    // parameter state applies its tree (a restore, an undo step).
    void applyHostParameter (int hostIndex, float value) override;

    // A host change that is not an echo, not a meter and not an output tells the engine's
    // listeners parametersReloaded.
    void hostParameterChanged (int hostIndex, float value) override;
    void treeValueApplied() override;

    // gainReduction and gainChangeWrite: written by the engine and the processor only. Kind 1 is
    // float.
    static bool isOutputParameter (int kind, int index) noexcept;

    //==============================================================================================
    // ARA binding (on the threads that bind, see the threads above)

    // With a target whose engine is not current yet, the processor attaches it and drives its
    // engine; with none it returns to its own engine and audio file. Either way the target (or
    // none) is remembered as the bound one. A target the document no longer lists, before the
    // binding or by its end, leaves none bound; the caller holds the document's target hold.
    void bindARATarget (LoudnessARATarget* target);
    // Back on the processor's own engine and file if target is still the bound one; of two
    // threads that let go of it at once, one does.
    void releaseARATarget (LoudnessARATarget* target);
    // What an ARA target's attachment sets: its engine and audio file become the current ones.
    void attachARATargetEngine (Loudness& targetEngine, LoudnessAudioFile& targetAudioFile) override;
    juce::AudioProcessor& getAudioProcessor() noexcept override { return *this; }
    const juce::AudioProcessor& getAudioProcessor() const noexcept override { return *this; }
    LoudnessARATarget* getARATargetAttached() const noexcept { return araTargetAttached.load(); }
    // What the editors show of the ARA document, kept across editors.
    LoudnessARATargetSelection& getARASelection() noexcept { return araSelection; }

    // Forgets the bound target without rebinding: the current engine stays the target's.
    void clearARATargetAttached() noexcept { araTargetAttached = nullptr; }

    // Lets go of the bound target the processor shows: its editor task stops (a finished one
    // completes), it unloads, keeping its stage, and an audio source loads again later. True when
    // a target was closed.
    bool closeBoundARATarget();
    // The same for target, bound or not.
    static void closeARATarget (LoudnessARATarget& target);
    // Whether an engine reset let go of the bound target's result since the last call; clears it.
    // A preset load asks before and after it resets.
    bool takeARATargetReset() noexcept { return std::exchange (araTargetReset, false); }
    // Before a reset of the engine that plays file: target, when file is its file, lets go of its
    // result (a Freeze's settings among them) and the reset is noted (takeARATargetReset);
    // otherwise file closes.
    void letGoForReset (LoudnessARATarget* target, LoudnessAudioFile& file);
    // Runs a preset load, whoever asks for it (the host's program change, the editor's choice), on
    // the engine of held, the caller's hold on the binding: load gets that engine, and the whole
    // load works on it and on held's target even when the host's thread binds another meanwhile.
    // When its reset let go of that target's result, the target closes; its stored state, which
    // moved with the preset, reaches the host.
    void runPresetLoad (const LoudnessHeldARATarget& held, const std::function<void (Loudness&)>& load);

    // Follows the host's clip selection; a bound target the document no longer lists is let go
    // of first, also while the binding is suspended. Without a single selected clip the levels
    // keep what the editor chose last, for the next editor.
    void updateARABinding() override;
    void araPlaybackRegionWillBeDestroyed (LoudnessARAPlaybackRegion* clip) override;
    void araDocumentWillBeDestroyed() override;

    // After a change of a target's stored state: the state the archive writes is brought up to
    // date (a clip's reaches its modification, a track's and a source's are captured) and the host
    // hears that non-parameter state changed, so that it asks for a new archive. Null does nothing.
    void markARATargetStateChanged (LoudnessARATarget* target);
    // Ends an edit of target made outside its editor task (a selection, an undone optimisation):
    // the task stops, the target's stored state is brought up to date and the host hears of it,
    // and the target checks its stored results again. Null does nothing.
    void finishARATargetEdit (LoudnessARATarget* target);

    //==============================================================================================
    // Editor tasks on ARA targets (LoudnessAudioProcessorARATasks.cpp, message thread unless said)

    // Whether a task runs (or waits to be collected) anywhere in the processor's document.
    bool isARATargetTaskRunning() const;
    // What an analysis task of target reads; false for a null target or one whose dependencies
    // are not ready.
    bool canBeginARATargetTask (LoudnessARATarget* target, bool analyse, ARATargetTaskSource& source,
                                std::unique_ptr<juce::AudioFormatReader>& reader);
    // Starts task on the target's task thread; false while any task of the document runs, for a
    // null target and when the task's checks fail (a freeze needs ready dependencies, an
    // optimised engine and a loaded file).
    bool beginARATargetTask (LoudnessARATarget* target, ARATargetTask task);
    // The analysis work, on any thread.
    bool runARATargetTask (LoudnessARATarget* target, ARATargetTaskSource& source);
    // The work of every kind: 0 the analysis, 1 optimise, 2 and above freeze. A result made while
    // an input change or a modification state arrived counts as false.
    bool runARATargetTaskOfKind (LoudnessARATarget* target, int kind, ARATargetTaskSource& source);
    // The analysis on the calling thread, without a task thread or completion; off the message
    // thread the audio file reports into the target's task status.
    bool beginARATargetTaskNow (LoudnessARATarget* target, bool analyse);
    // Kinds 0 to 2 run at once on the message thread, with the checks and completion of a task;
    // other kinds are refused.
    bool dispatchARATargetTask (LoudnessARATarget* target, int kind);
    // "Freeze", "Unfreeze" or "Cancel", whichever applies.
    void toggleARATargetFreeze (LoudnessARATarget* target);
    void unfreezeARATarget (LoudnessARATarget* target);
    // Reads a reference distribution on the task thread; the engine must be analysed or
    // optimising when it starts and when the work runs.
    bool beginARATargetReferenceLoad (LoudnessARATarget* target, const juce::String& path);
    bool canStartSelectedARATarget() const;
    // Settings that discard a target's result: its task stops, its engine lets go of its analysis
    // and action, when given, runs (the settings change; without one this is a stop), then its
    // new state is stored and told to the host and the target loads again. Nothing for a null
    // target.
    void applySettingsToARATarget (LoudnessARATarget* target, const std::function<void()>& action = {});
    // "Undo optimization" of an engine: it keeps its analysis, drops the optimisation and measures
    // its source ranges again.
    static void undoEngineOptimization (Loudness& engine);
    // "Undo optimization" of target: its playback for this processor stops at the start, its
    // engine is undone as above, and the target leaves its Freeze too (stage 0), with its task
    // stopped and its new state stored and told to the host. Null does nothing.
    void undoARAOptimization (LoudnessARATarget* target);
    // The question before settings that change the latency are applied, empty when nothing would
    // be lost: a bound target's analysis, optimisation or frozen render, or in the stand-alone
    // program the open audio file.
    juce::String applyARASettingsPrompt() const;

    // Brings the host parameters in line with the current engine, the latency parameters first.
    // With a valid tree only the parameters the tree names with a value other than the engine's.
    // The guarded form keeps the resulting host callbacks from reaching the engine again.
    void syncHostParameters (const juce::ValueTree& tree);
    void syncHostParametersGuarded (const juce::ValueTree& tree) override;

    // The engine's ranges of lookaheadMs and lookaheadMsV2 become ±max(interval, budget in ms),
    // the range of limiterLookaheadMs [0, min(max(interval, budget), 40)], each within the host
    // parameter's declared range, which stays as it is. When a range changed, the open editors
    // refresh later on the message thread; the host is not told, as none of its positions moved.
    void updateLookaheadRanges();
    // Whether the engine's range of the float follows the look-ahead budget so.
    static bool followsLookaheadBudget (int floatIndex) noexcept;
    bool isRangeUpdatePending();

    //==============================================================================================
    // Engine events

    // A reset closes the file the processor plays (the reset discards the analysis it plays
    // with); once it is done, all three A/B slots hold the reset setting. A preset load's reset
    // is the load's own (runPresetLoad).
    void aboutToReset (bool all, bool includeBlockSize, bool internal) override;
    void resetDone (bool all, bool includeBlockSize, bool internal) override;
    // Editors refresh page and header for reloaded parameters, a changed analysis or state, and
    // what the engine's listeners are asked for.
    void parametersReloaded() override;
    void analysisChanged() override;
    void stateChanged() override;
    void headerRefreshRequested() override;
    void refreshRequested() override;
    void latencyChanged (int samples) override;
    void formatChanged (int sourceChannels, int outputChannels, bool force, double sampleRate) override;

    // A new engine layout is the layout the default playback state plays on (loaded files only).
    void channelSetChanged (const std::optional<juce::AudioChannelSet>& layout) override;

    // The processor follows its current engine: it leaves the old engine's listener lists and
    // joins the new one's.
    void interfacesChanging() override;
    void interfacesChanged() override;
    void attachEngineObservers();
    // The open editors follow the processor's new set, at once on the message thread, else
    // with their next message.
    void moveEditorsToInterfaces();
    void detachEngineObservers();

    //==============================================================================================
    std::recursive_mutex& getRenderMutex() noexcept override { return renderMutex; }
    std::recursive_mutex& getPrepareMutex() noexcept { return prepareMutex; }
    LoudnessGainChangeWriteFeature& getGainChangeFeature() noexcept { return gainChange; }
    const juce::AudioBuffer<float>& getScratchBuffer() const noexcept { return scratchBuffer; }

    void handleAsyncUpdate() override;

    //==============================================================================================
    // Offline export of the audio file

    void processExportBlock (juce::AudioBuffer<float>& block) override;
    void beginExport() override;
    int endExport() override;

private:
    PluginCaptureFrameWriter captureFrameWriter;

    // The host's entries leave renderRequested clear; an offline export sets it.
    template <typename Sample>
    void processBlockImpl (juce::AudioBuffer<Sample>& buffer, bool renderRequested = false);

    // The host's own block entries: they note whether audio plays in real time. Meanwhile the
    // host's changes leave the engine's storage work to the message thread's next check: on the
    // audio thread it must not run, and on any other thread a stream of automation would redo it
    // for every value. A restore or an undo step (through the state tree) still reacts at once.
    template <typename Sample>
    void processHostBlock (juce::AudioBuffer<Sample>& buffer);
    bool hostChangesMustDefer() const noexcept;
    // Makes changes of host parameters that are no edit (a kept restore, derived values) so that
    // the host hears them with its next process call, never as edits.
    void runAsNoEdit (const std::function<void()>& changes);
    std::atomic<bool> playingInRealtime { false };
    // From a preparation for real-time play until the resources are released.
    std::atomic<bool> preparedForRealtime { false };
    std::atomic<double> preparedSampleRate { 0.0 };
    std::atomic<int> preparedBlockSize { 0 };

    // Set when the last preparation ran out of memory: the blocks are silence until a
    // preparation succeeds, since nothing may leave prepareToPlay for the host.
    std::atomic<bool> preparationFailed { false };
    void prepareOrThrow (double sampleRate, int samplesPerBlock);

    bool applyLookaheadRange (int index, float budgetMs, bool limiter);

    void closeAndNotify();

    // The store of a new set, under the binding lock held alone.
    void replaceInterfaces (const Pointers& next) override;

    // The default engine and audio file with no editor.
    Pointers ownInterfaces() noexcept;
    // Back on the default engine and file; showToHost pushes the values that differ from the
    // engine left to the host (never while the processor goes).
    void useOwnEngine (bool showToHost);

    // Prepares the default playback state of a loaded file for layout at the processor's rate
    // and block size, under renderMutex (without wait, nothing while another thread holds it);
    // nothing for a closed or loading file or while an engine other than the default one is
    // current.
    void prepareDefaultPlayback (const std::optional<juce::AudioChannelSet>& layout, bool wait);

    // Renders the default playback state of the current file into block; the caller holds
    // renderMutex.
    void renderFile (juce::AudioBuffer<float>& block);
    void renderFile (juce::AudioBuffer<double>& block);

    // The framework's ARA playback path renders the block; false when it did not (the block is
    // then silent).
    bool renderARA (juce::AudioBuffer<float>& block);
    bool renderARA (juce::AudioBuffer<double>& block);

    // A double-precision block rendered in single precision through the scratch buffer; a render
    // that reports false leaves silence.
    template <typename Render>
    bool renderThroughScratch (juce::AudioBuffer<double>& block, Render&& render);

    // The processor owns both ARA renderers while it is prepared (null clears it).
    void setARARendererOwner (LoudnessAudioProcessor* owner);

    template <typename Sample>
    static void silence (juce::AudioBuffer<Sample>& buffer) noexcept;

    // What a finished task of kind means for its target, the same for both ways of running one:
    // an optimisation and a freeze change the stored state, the host sees the parameters that
    // moved against snapshot, and the engine's listeners hear analysisChanged.
    void completeARATargetTask (LoudnessARATarget* target, int kind, bool result, const juce::ValueTree& snapshot);

    // A command to every editor (3: the slot buttons, 5: follow the processor); the refreshes through each editor's own coalescing flags.
    void postToEditors (int command);
    void postRefreshToEditors (bool page);
    // The editor record onto shown's editor-open flag and pointer; the caller holds editorsMutex.
    void showEditorsOn (Loudness& shown);

    mutable std::shared_mutex bindingLock;
    std::atomic<std::uint64_t> blocksSilencedByRebinding { 0 };
    std::atomic<std::uint64_t> hostChangesPassedByRebinding { 0 };
    // Whether a host change on this thread may be the audio thread's: while audio plays or is
    // prepared to, off the message thread.
    bool mayBeHostAudioThread() const noexcept;
    // Whether a program change on this thread may be the audio thread's: while prepared or
    // playing, a thread that plays real-time blocks, or, until the first of them, any but the
    // message thread.
    // The host's other threads load at once, so that what the load tells the host reaches it in
    // the host's own call.
    bool mayBeHostAudioThreadForProgram() const noexcept;
    std::atomic<LoudnessARATarget*> araTargetAttached { nullptr };
    LoudnessARATargetSelection araSelection { *this };
    // Set when an engine reset let go of the bound target; a program change then tells the host.
    bool araTargetReset = false;
    // The thread a preset load runs on while it runs; none otherwise.
    std::atomic<std::thread::id> presetLoadThread {};
    std::mutex editorsMutex;
    std::set<LoudnessProcessorEditor*> editors;
    Loudness defaultEngine;
    std::recursive_mutex stateMutex;
    std::recursive_mutex renderMutex;
    // The exports running on files this processor plays; the host's last restore while one ran,
    // with how many arrived.
    std::atomic<int> exportsRunning { 0 };
    juce::MemoryBlock deferredRestore;
    int deferredRestores = 0;
    std::recursive_mutex prepareMutex;
    LoudnessAudioFile defaultAudioFile { defaultEngine, true };
    LoudnessAudioFilePlaybackState defaultPlaybackState { *this };
    LoudnessABSlots abSlots;
    std::mutex rangeUpdateMutex;
    bool rangeUpdatePending = false;
    bool rangeUpdateRunning = false;
    // Last, so that its timer stops before anything it reads goes.
    LoudnessGainChangeWriteFeature gainChange { *this };

    //==============================================================================================
    // What another thread (the audio thread above all) leaves to the message thread. The host
    // parameters' listeners (the host's and the editor's attachments) lock and post.
    void pushToHost (LoudnessDeferredReactions::Kind kind, int index);
    bool hostPushMustWait (bool internal) const noexcept;
    // Whether this thread pushes the engine's value to the host parameter now; one that must wait
    // is marked for later instead, one the host's lane sets again is not pushed.
    bool hostPushGoesNow (LoudnessDeferredReactions::Kind kind, int index, bool internal);
    void runMessageThreadWork();
    // A program the host asked for where this may be its audio thread, for the message thread's
    // check to load; the load itself, under the document's target hold, on any other thread.
    static constexpr int noProgramPending = -1;
    std::atomic<int> programPending { noProgramPending };
    void loadPendingProgram();
    void loadProgram (int index);
    // Set on the message thread while it loads a program the host asked for.
    bool loadingHostProgram = false;
    static constexpr int editorHeaderBit = 1, editorPageBit = 2, editorCommandShift = 2;
    std::atomic<bool> reloadPending { false };
    std::atomic<std::uint32_t> editorWorkPending { 0 };
    LoudnessDeferredReactions hostPushes;
    LoudnessHostPushThread hostPushThread { hostPushes };
    LoudnessHostPushLanes hostLanes { PLUGIN_PARAM_FLOAT_COUNT, PLUGIN_PARAM_INT_COUNT, PLUGIN_PARAM_BOOL_COUNT };
    PluginMessageThreadPoller::Registration messageThreadWork;

    // The reactions to a host change the message thread was told of inside the framework's
    // listener lock of its parameter, from a call of ours that runs them once that lock is let go.
    struct ReactionsAfterListenerLock : PluginListenerLockDeferral::Work
    {
        explicit ReactionsAfterListenerLock (LoudnessAudioProcessor& processor) : owner (processor) {}
        ~ReactionsAfterListenerLock() { PluginListenerLockDeferral::forget (*this); }
        void runDeferred() override;

        LoudnessAudioProcessor& owner;
        bool reload = false;
    };
    ReactionsAfterListenerLock reactionsAfterListenerLock { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoudnessAudioProcessor)
};
