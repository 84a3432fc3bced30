#pragma once

// The ARA self-test fixture: a fresh object per test, with the format manager that opens every
// test file, and the pieces the ARA suites are written with. A clip document is one clip of a
// drum-loop recording in an emulated host document, bound to a processor of its own with its
// targets configured; the waits poll with one bound (60 s) and fail rather than hang; the render
// helpers render a clip the ways a host does and compare renders by peak and RMS.
//
// Every check is a harness expectation: a false one records its text and ends the test by an
// exception. The helpers run on the test's thread; what the processor expects on the message
// thread goes there, and the test thread waits for it within the bound. A run's "--test-fault"
// may break one piece of the emulated host on purpose (ARATestFaults).

#include "LoudnessARATest/ARATestAudioSourceHost.h"
#include "LoudnessARATest/LoudnessARATestArchive.h"
#include "LoudnessARATest/LoudnessARATestDocument.h"
#include "PluginTests/PluginTest.h"
#include "ara/ARATargetTask.h"
#include "ara/LoudnessARADocumentListener.h"
#include "ara/LoudnessARAPlaybackRenderer.h"
#include "engine/LoudnessListener.h"
#include "processor/LoudnessAudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class Loudness;
class LoudnessARAAudioModification;
class LoudnessARAAudioSource;
class LoudnessARAPlaybackRegion;
class LoudnessARARegionSequence;
class LoudnessARATarget;
class LoudnessAudioFile;
class LoudnessAudioFilePlaybackState;
class PluginTests;

// How long every wait of the ARA fixture polls before it gives up.
constexpr std::uint32_t araWaitLimitMs = 60000;

// Polls condition every 10 ms until it holds or limitMs have passed, then asks it once more and
// answers that. An empty condition throws std::bad_function_call.
bool waitForARACondition (const std::function<bool()>& condition, std::uint32_t limitMs = araWaitLimitMs);

// Runs work on the message thread and waits at most limitMs for it (at once on the message thread
// itself). What work throws is thrown here; a wait that runs out fails the test with a text naming
// label and the bound, while work, once it runs, still finishes on the message thread.
void runOnMessageThreadWithin (const std::function<void()>& work, const char* label, std::uint32_t limitMs = araWaitLimitMs);

// A thread a test starts for work beside its own: joined on every way out of the test, also when
// a check ends it. What the body throws, a failed check included, is kept and handed to the test
// thread by finish(), never thrown on the thread itself.
class ARATestThread
{
public:
    explicit ARATestThread (std::function<void()> body);
    ~ARATestThread();

    ARATestThread (const ARATestThread&) = delete;
    ARATestThread& operator= (const ARATestThread&) = delete;

    // Joins the thread; rethrows here what its body threw, with its failure text.
    void finish();

private:
    std::exception_ptr thrown;
    std::string failureText;
    std::thread thread;
};

// Keeps the message thread busy with one posted step until released, so that a test can act
// (render offline, for one) while the message thread is taken. The step lets go by itself once
// the bound has run out.
class ARAMessageThreadHold
{
public:
    // Posts the step and waits until it holds the message thread; a message thread that does not
    // take it within the bound fails the test.
    explicit ARAMessageThreadHold (std::uint32_t limitMs = araWaitLimitMs);
    // Releases the step when the test has not.
    ~ARAMessageThreadHold();

    ARAMessageThreadHold (const ARAMessageThreadHold&) = delete;
    ARAMessageThreadHold& operator= (const ARAMessageThreadHold&) = delete;

    // Lets the message thread go; false when the step had already given up at its bound.
    bool release();

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
};

class LoudnessARATest : public PluginTest
{
public:
    LoudnessARATest();

    //==============================================================================================
    // Registration (LoudnessARATestSuites.cpp): the four ARA suites, in this order.
    static void startARATests (PluginTests* tests);
    static void startARAAudioSourceTests (PluginTests* tests);
    static void startARAPlaybackRegionTests (PluginTests* tests);
    static void startARARegionSequenceTests (PluginTests* tests);
    static void startARAPersistenceTests (PluginTests* tests);

    // The job that puts a parameter tree into a target as its live state (LoudnessARAParameterTreeJob.cpp):
    // when it has run on the message thread, the engine holds the tree's values, the target is in
    // stage NONE with no committed state and its commit pending, and the engine's listeners heard
    // parametersReloaded, then analysisChanged. target and tree must outlive the job.
    static std::function<void()> makeParameterTreeJob (LoudnessARATarget& target, const juce::ValueTree& tree);

    //==============================================================================================
    // "ARA Persistence": the bodies of its first half, one file per group of tests
    // (LoudnessARAEngineReleaseTests.cpp, LoudnessARAPendingChangeTest.cpp, ...).

    void runARATargetPlaybackOwnerTest();
    void runARAEngineReleaseTest();
    void runARAPendingChangePersistenceTest (int timingMode);
    void runARASettingsChangeNotificationTest();
    void runARASettingsApplyTest();
    void runARAHostParametersWithoutEditorTest();
    void runARAOfflineChangeLoadTest();
    void runARAOfflineRenderEditTest();
    void runARAOfflineRenderAfterReopenTest();
    void runARAFrozenResultMemoryTest();
    void runARASaveDuringPlaybackTest();
    void runARAFreezeBesideClipLoadTest();
    void runARAUndoPersistenceTest();
    void runARAOptimizedChangePersistenceTest();

    // Its second half: the archive layout, analyses and scope (LoudnessARAParameterScopeTest.cpp, ...).
    void runARAParameterScopeTest();
    void runARAAudioModificationPersistenceTest();
    void runARATrackRestoreMatchingTest();
    void runARAAudioSourceAnalysisPersistenceTest();
    void runARAOptimizerPersistencePerformanceTest();
    // "ARA Persistence": bodies of its second half (LoudnessARAArchiveRecordTest.cpp, ...).
    void runARAAudioSourcePersistenceArchiveTest();
    void runARAArchiveRecordTest();
    void runARAOptimizerAnalysisCorruptionTest();

    // A clip attached to the processor as the host's parameters see it without an editor, and let
    // go of again (message thread, within the bound); the host automating the output gain.
    static void attachARAClip (LoudnessAudioProcessor& processor, LoudnessARATarget* target);
    static void detachARAClip (LoudnessAudioProcessor& processor);
    static void automateARAHostLevel (LoudnessAudioProcessor& processor, float level);

    // The label every text about a clip's level begins with, in the order of its targets:
    // "AudioSource", "PlaybackRegion", "RegionSequence" (LoudnessARATestLabels.cpp).
    static const char* const araTargetLabels[3];

    // The preset reset of the Settings Apply test as a function for the message thread: engine
    // back to its defaults (no flag set), 6 dB less output gain, its listeners told.
    static std::function<void()> makeARAPresetResetJob (Loudness& engine);

    //==============================================================================================
    // Clip documents (LoudnessARATestClips.cpp)

    struct ARAClipDocument
    {
        ARAClipDocument (const std::string& sessionName, const std::string& id);
        // Detaches the processor from the targets first (closeARATestSession), also when a check
        // ended the test.
        ~ARAClipDocument();

        ARAClipDocument (const ARAClipDocument&) = delete;
        ARAClipDocument& operator= (const ARAClipDocument&) = delete;

        bool save (LoudnessARATestArchive& archive);
        // Restores into the objects that exist, matched by persistent ID.
        bool reopen (LoudnessARATestArchive& archive);
        // Destroys the clip's playback region; the document keeps source, modification and track.
        void deleteClip();

        std::string name;
        std::string sourcePersistentID;
        std::string modificationPersistentID;
        ARATestAudioSourceHost audioSourceHost;
        LoudnessARATestDocument::HostToken audioModificationToken;
        LoudnessARATestDocument::HostToken playbackRegionToken;
        LoudnessAudioProcessor processor { "ZELTest" };
        LoudnessARATestDocument document;
        std::int32_t blockSize = 0;
        std::int32_t layoutChannelCount = 0;
        std::int32_t sampleCount = 0;
        // sampleCount rounded up to whole blocks.
        std::int32_t paddedSampleCount = 0;
        double sampleRate = 0.0;
        LoudnessARAAudioSource* audioSourceTarget = nullptr;
        LoudnessARAAudioModification* audioModificationTarget = nullptr;
        LoudnessARAPlaybackRegion* playbackRegionTarget = nullptr;
        LoudnessARARegionSequence* regionSequenceTarget = nullptr;
        // The levels configured as engines, in this order: source, clip, track.
        LoudnessARATarget* targets[3] = {};
        ARA::ARAAudioSourceRef storeSources[1] = {};
        ARA::ARAAudioModificationRef storeModifications[1] = {};
        ARA::ARAPersistentID restoreSourceIDs[1] = {};
        ARA::ARAPersistentID restoreModificationIDs[1] = {};
        ARA::ARAStoreObjectsFilter storeFilter {};
        ARA::ARARestoreObjectsFilter restoreFilter {};
        // Set once the targets were released from the processor.
        bool closed = false;
    };

    // The session's names and ids set, its document controller made; nothing opened or bound.
    static ARAClipDocument openARATestSession (const std::string& name, const std::string& id);
    // Opens the drum loop ("test/Brelmar Drums 01 130.wav" when monoSource, else its stereo
    // sibling) as the clip's source, makes source, modification, clip and track, binds and
    // configures the targets and waits until the source is ready. True when the clip is ready.
    bool openARAClipDocument (ARAClipDocument& clip, int timingMode, int blockSize, bool monoSource, bool monoBus);
    // Releases the targets from the processor (modification, source, clip, track), then the
    // document and the processor go with the clip. A second call does nothing.
    static void closeARATestSession (ARAClipDocument& clip);
    // The processor bound to the document's controller with all three roles known and assignedRoles
    // assigned, as a host's plug-in wrapper binds it on the message thread (within the bound);
    // null when the plug-in refuses.
    static const ARA::ARAPlugInExtensionInstance* bindARAInstance (LoudnessAudioProcessor& processor,
                                                                   const LoudnessARATestDocument& document,
                                                                   ARA::ARAPlugInInstanceRoleFlags assignedRoles);
    // A second clip on the clip's track, playing the second half of the source there; its target
    // is bound to the clip's processor and loads.
    static LoudnessARAPlaybackRegion* joinARAClip (ARAClipDocument& clip, ARA::ARAAudioModificationRef modification,
                                                   LoudnessARATestDocument::HostToken& token);

    // buffer as a 32-bit floating-point WAV file, replacing what is there.
    static void writeARATestWavFile (const juce::File& file, const juce::AudioBuffer<float>& buffer,
                                     const juce::AudioChannelSet& layout, double sampleRate);
    // The reader's audio repeatCount times back to back, in a temporary WAV file that goes with
    // the returned owner.
    static std::unique_ptr<juce::TemporaryFile> createRepeatedARASourceFile (juce::AudioFormatReader& reader, int repeatCount);

    // Processor and engine set-up.
    static void setARAMainBusLayout (LoudnessAudioProcessor& processor, const juce::AudioChannelSet& layout);
    static void configureTestEngine (Loudness& engine, int timingMode, int blockSize, double sampleRate);
    static void configureARAClipTarget (LoudnessAudioProcessor& processor, LoudnessARATarget* target,
                                        const juce::AudioChannelSet& layout, int timingMode, float blockSize);
    static void prepareARATestEngine (Loudness& engine, const juce::AudioChannelSet& layout, int blockSize, double sampleRate);
    static void prepareARATestEngine (Loudness& engine, const juce::AudioChannelSet& layout, double sampleRate);
    // Every enabled range override of source, set alike in destination; values stay.
    static void copyEngineParameterRanges (Loudness& destination, const Loudness& source);
    static void copyEngineParameterRanges (Loudness* destination, const Loudness* source);
    // The clip's processor prepared at the clip's rate with blocks of 1024, once; and as a loop
    // (for an ARATestThread) every 200 microseconds while running stays set.
    static void prepareARAClipProcessor (ARAClipDocument& clip);
    static void runARAPrepareLoop (ARAClipDocument& clip, const std::atomic<bool>& running);

    //==============================================================================================
    // Target control and waits (LoudnessARATestWaits.cpp)

    // Every target is ready (in list order), then each loading lock is taken and let go once, so
    // that a loader that marked its target ready has left its locked section. A loader that keeps
    // its lock past the bound fails the test, naming the bound.
    static bool waitUntilARATargetsReady (std::initializer_list<LoudnessARATarget*> targets,
                                          std::uint32_t limitMs = araWaitLimitMs);
    static void optimizeARATarget (LoudnessAudioProcessor& processor, LoudnessARATarget* target);
    static void commitARATarget (LoudnessAudioProcessor& processor, LoudnessARATarget* target);
    static void startARATargetWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target);
    static void commitARATargetWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target);
    // The target's optimisation undone by the processor's own "Undo optimization", the one the
    // editor runs (on the message thread).
    static void undoARAOptimization (LoudnessAudioProcessor& processor, LoudnessARATarget* target);
    static void stopARATargets (LoudnessAudioProcessor& processor, std::initializer_list<LoudnessARATarget*> targets);
    static bool beginARATargetTaskWhenReady (LoudnessAudioProcessor& processor, LoudnessARATarget* target, ARATargetTask task);
    // Until no task runs on the target, then one pass through the message thread, so that what
    // the task posted has been delivered.
    static bool waitForARATargetTask (LoudnessARATarget* target, std::uint32_t limitMs = araWaitLimitMs);
    // The engine's output gain moved by deltaDb as the editor moves it, then its listeners told
    // on the message thread.
    static void adjustARATargetLevel (Loudness* engine, float deltaDb);
    // body runs while another thread holds the target's loading lock. A body that outlasts the
    // bound fails the test; the lock is let go and the thread joined on every way out.
    static void runWhileARATargetLoadingLocked (LoudnessARATarget* target, const std::function<void()>& body,
                                                std::uint32_t limitMs = araWaitLimitMs);
    // The target's next load runs job in place of its own; a job that returns is a failed load.
    static void startARATargetLoadingThread (LoudnessAudioProcessor& processor, LoudnessARATarget* target,
                                             std::function<void()> job);

    //==============================================================================================
    // Renders and their comparison (LoudnessARATestRenders.cpp)

    struct RenderDelta
    {
        float peak = 0.0f;
        double rms = 0.0;
    };

    struct RenderOffset
    {
        int offset = 0;
        float peak = 0.0f;
    };

    using BlockRender = std::function<void (juce::AudioBuffer<float>&, const juce::AudioPlayHead::PositionInfo&)>;

    // An offline renderer of one clip document: the listed regions (the clip's own when none)
    // assigned to a playback renderer on the document's controller, owned by processor (the
    // clip's own when null) and prepared at the clip's rate, block size and channels. Its
    // destructor lets the targets release it and takes the regions back, so that the test may
    // edit or destroy them afterwards. It must not go while one of its blocks renders.
    class ARAClipRenderer
    {
    public:
        explicit ARAClipRenderer (ARAClipDocument& clip, LoudnessAudioProcessor* processor = nullptr,
                                  std::vector<ARA::ARAPlaybackRegionRef> regions = {});
        ~ARAClipRenderer();

        ARAClipRenderer (const ARAClipRenderer&) = delete;
        ARAClipRenderer& operator= (const ARAClipRenderer&) = delete;

        ARAClipDocument& getClip() noexcept { return *clip; }
        LoudnessARAPlaybackRenderer& getRenderer() noexcept { return renderer; }
        const std::vector<ARA::ARAPlaybackRegionRef>& getRegions() const noexcept { return regions; }

    private:
        ARAClipDocument* clip;
        std::vector<ARA::ARAPlaybackRegionRef> regions;
        LoudnessARAPlaybackRenderer renderer;
    };

    // Counts the processor's reports that non-parameter state changed, from whatever thread.
    struct ARAStateChangeCounter : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override;

        std::atomic<int> count { 0 };
    };

    struct ARAOptimizationStateListener : public LoudnessListener
    {
        explicit ARAOptimizationStateListener (std::function<void (int, int)> onChange) : changed (std::move (onChange)) {}
        void optimizationStateChanged (int oldState, int newState) override { changed (oldState, newState); }

        std::function<void (int, int)> changed;
    };

    struct ARATargetsListener : public LoudnessARADocumentListener
    {
        explicit ARATargetsListener (std::function<void()> onChange) : changed (std::move (onChange)) {}
        void araTargetsChanged() override { changed(); }

        std::function<void()> changed;
    };

    // Blocks of blockSize, each cleared and handed to render at host time start + offset while
    // playing, copied into one buffer of totalSamples (a block left marked clear as silence).
    static juce::AudioBuffer<float> renderARABlocks (int channelCount, int totalSamples, int blockSize,
                                                     const BlockRender& render, std::int64_t start = 0);
    // The whole clip as the host hears target right now: the source, the clip or the track render.
    // A negative start begins the host's blocks that many samples before the clip (the render is
    // as much longer).
    static juce::AudioBuffer<float> renderARAClipTarget (ARAClipDocument& clip, LoudnessARATarget* target, std::int64_t start = 0);
    // The track as the playback path renders it over every clip it holds now, from sample 0.
    static juce::AudioBuffer<float> renderARATrack (const LoudnessARATestDocument& document, LoudnessARARegionSequence& track,
                                                    LoudnessAudioProcessor& processor, int channelCount, int totalSamples,
                                                    int blockSize);
    // The whole clip as an offline bounce renders it: every block waits until the targets are ready.
    static juce::AudioBuffer<float> renderARAClipOffline (ARAClipRenderer& renderer);
    // One block of the target's source as all its clips play it, summed.
    static void renderARATargetBlock (LoudnessARATarget* target, LoudnessAudioProcessor& processor,
                                      juce::AudioBuffer<float>& block, const juce::AudioPlayHead::PositionInfo& position);
    // The file's render without ARA, in whole blocks; state must be one the file prepared (a check
    // fails otherwise).
    static juce::AudioBuffer<float> renderARAAudioFileDirect (LoudnessAudioFile& file, LoudnessAudioFilePlaybackState& state,
                                                              int channelCount, int blockSize);
    // The target's committed render of [sourceStart, sourceStart + sampleCount); a clip without a
    // render of its own reads its modification's.
    static juce::AudioBuffer<float> copyCommittedARARender (LoudnessARATarget* target, int channelCount, std::int64_t sourceStart,
                                                            int sampleCount);

    // a from offset against b over sampleCount samples of b's channels.
    static RenderDelta getRenderDelta (const juce::AudioBuffer<float>& a, int offset, const juce::AudioBuffer<float>& b,
                                       int sampleCount);
    // Which of -1024, 0, +1024 samples of shift brings candidate closest to reference.
    static RenderOffset findBestRenderOffset (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& candidate);

    static constexpr float renderPeakLimit = 0.01f;
    static constexpr float renderRmsLimit = 0.0025f;
    static void expectRenderMatches (const juce::AudioBuffer<float>& a, int offset, const juce::AudioBuffer<float>& b,
                                     int sampleCount, const std::string& label);
    static void expectRenderDiffers (const juce::AudioBuffer<float>& a, int offset, const juce::AudioBuffer<float>& b,
                                     int sampleCount, const std::string& label, float minimumRms);

    //==============================================================================================
    // The suites' test bodies: "ARA Audio Source" and "ARA Playback Region".

    // The labels of the levels, in the order of ARAClipDocument::targets.
    static constexpr const char* levelNames[3] = { "AudioSource", "PlaybackRegion", "RegionSequence" };

    // One side of the audio-source parity comparison: the render, the engine's source cache (the
    // smallest minimum and the largest maximum of each measurement type) and its latency.
    struct ParityRender
    {
        juce::AudioBuffer<float> render;
        std::array<float, 12> sourceCacheMin {};
        std::array<float, 12> sourceCacheMax {};
        int latency = 0;
    };

    // What an engine's analysis and optimisation leave, for comparing two engines.
    struct ParityEngineState
    {
        int timelineStride = 0;
        int timelineChannelCount = 0;
        int timelineBlockCount = 0;
        std::vector<std::array<float, 4>> timelineEntries;
        std::vector<float> floatParameters;
        std::vector<int> intParameters;
        std::vector<bool> boolParameters;
        // Minima, then maxima, of the source ranges, the distribution ranges and the distribution
        // centres, each by measurement type.
        std::array<std::array<float, 24>, 3> rangeCaches {};
        int latency = 0;
        int lookahead = 0;
    };
    static ParityEngineState captureParityEngineState (Loudness& engine);

    void runARAAudioSourceParityTest (int timingMode);
    void runARAOptimizerCompensationTest();
    void runARAHostReaderAccessTest();
    void runARASourceClipStartTest();
    void runARASourceRateTest();
    void runARASourceFormatChangeTest();
    void runARAOffGridClipTest();
    void runARAMonoSourceTest();
    void runARAMonoSourceAnalysisTest();
    void runARAMonoTrackTest();
    void runARAOverlapTest (bool trackLevel);
    void runARAJoinedTrackTest();
    void runARAPlaybackRegionParityTest (int timingMode);
    void runARAClipSpanEditTest (int timingMode);
    void runARASidechainUnavailableTest();
    void runARAUnboundSilenceTest();
    void runARAStateChangeTest();

    //==============================================================================================
    // "ARA Region Sequence": the bodies, one file per test or group (LoudnessARARegionSequenceParityTest.cpp,
    // LoudnessARATrackPlacementTest.cpp, LoudnessARAFailureTests.cpp, ...).

    void runARARegionSequenceParityTest (int timingMode);
    void runARACommitAuditionTest (int timingMode);
    void runARATrackPlacementEditTest (int timingMode);
    void runARATwoClipStackingTest (int timingMode);
    void runARATargetSelectorTest();
    // The editor following the host (LoudnessARAEditorSelectionTests.cpp).
    void runARAViewSelectionTest();
    void runARAMovedClipTest();
    void runARADocumentDestroyedFirstTest();
    void runARAClipDestroyedInRendererTest();
    void runARAClipDestroyedDuringBlockTest();

    // A synchronous Start of target on the message thread, as the processor's own Start runs it;
    // true when it loaded.
    static bool startARATargetNow (LoudnessAudioProcessor& processor, LoudnessARATarget* target);

    void runARAFailedReadTest();
    void runARATaskThreadTest();
    void runARAOutOfMemoryTest();
    void runARAStalledLoadTest();
    void runARAReferenceTaskTest();
    void runARAAttachDuringHostReleaseTest();
    void runARAPrepareAsLoadEndsTest();
    void runARALivePassHostBlockStartTest();
    void runARAJoinedClipSettingsTest();
    void runARASharedClipChangeTest();
    void runARAReopenUnderEditorTest();

    juce::AudioFormatManager m_formatManager;
};
