#pragma once

// The engine test fixture of the loudness self-tests, and the loudness module's self-test entry.
// A fixture is a fresh engine in a fixed, quiet starting state (44100 Hz, every meter off, no
// dynamics, no gain jumps); each test builds its own on the thread that runs it. It also holds
// what reading a test recording leaves: the reader, the input and output, and the whole-file
// levels of independent meters over both.

#include "PluginTests/PluginTest.h"
#include "engine/Loudness.h"
#include "filecheck/LoudnessFileCheck.h"
#include "engine/LoudnessDistributionType.h"
#include "gui/PluginProgressWindow.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class PluginTests;
class LoudnessAudioProcessor;

// An expectation of a suite body: its condition's source text is the failure text's expression.
#define LOUDNESS_TEST_EXPECT(condition) PluginTest::expect ((condition), #condition, __FILE__, __LINE__, __func__)

class LoudnessTest : public PluginTest
{
public:
    // Suite numbers 0 to 37.
    explicit LoudnessTest (int suiteNumber);
    ~LoudnessTest();

    LoudnessTest (const LoudnessTest&) = delete;
    LoudnessTest& operator= (const LoudnessTest&) = delete;

    // The suite's display name, also its JUnit testsuite name.
    static const char* suiteName (int suiteNumber);

    // What the self-test entry the editor registers queues: the Null suite, then, unless
    // "--null-unit-tests" is given, the common suites and, in the stand-alone program only, the
    // loudness suites. The plug-in runs startARASuites, handed in by the entry in the ARA
    // self-test folder above this one, and the processor-state suite in their place.
    static void startAllTests (PluginTests* tests, void (*startARASuites) (PluginTests*));
    // Suite 0: one test that builds and destroys a fixture.
    static void startNullTests (PluginTests* tests);
    static void runFixtureLifetimeTest (int suiteNumber);

    // Suite 28 "LoudnessTimeline": the timeline's size checks and that every cell of a large
    // table is a cell of its own. cell finds the cell of (block, type, channel), growing the
    // table: the table's own lookup unless a test hands it another.
    using TimelineCell = std::function<LoudnessTimelineEntry& (LoudnessTimeline&, int, MeasurementType, int)>;
    static void startLoudnessTimelineTests (PluginTests* tests);
    void runLoudnessTimelineTest (const TimelineCell& cell = {});

    // Suite 1 "EBUR128 Library": the measurement library below the engine, one test.
    static void startEburTests (PluginTests* tests);
    void runEburTest();

    // That a weighting filter, already prepared for one channel at 48000 Hz, has a finite
    // response and that its reset forgets everything: the same impulse gives the same output
    // bit for bit. For any filter with getMagnitude, processChannel and reset of the library's.
    template <typename Filter>
    void checkWeightingFilter (Filter& weightingFilter);

    // Suite 2 "LoudnessMeter": the file-check tests, then the channel-layout and meter tests.
    static void startLoudnessMeterTests (PluginTests* tests);
    void runFileCheckProfileTest();
    void runFileCheckMeasurementTest();
    void runFileCheckReferenceTest();
    void runFileCheckLayoutTest();
    void runFileCheckFailureTest();

    // The layout a channel-layout tone is measured in: the one asked for unless a test hands
    // another mapping.
    using ToneLayout = std::function<juce::AudioChannelSet (const juce::AudioChannelSet&)>;
    void runLoudnessChannelLayoutTest (const ToneLayout& toneLayout = {});
    // The drum loop, relative to the working directory, unless a test hands another.
    static constexpr const char* drumLoopPath = "test/Brelmar Drums 01 130-stereo.wav";
    void runLoudnessMeterTest (const char* drumLoop = drumLoopPath);

    struct ToneMeasurements
    {
        float rms0, rms1, integrated0, integrated1;
    };
    // RMS and integrated values, channels 0 and 1, of a stereo tone at 48000 Hz measured in blocks
    // of blockSamples: the RMS and integrated types of type's linking, with the integrated mode
    // given and the A-weighting.
    static ToneMeasurements checkLoudnessMeasurements (const juce::AudioBuffer<float>& tone, MeasurementType type,
                                                       int integratedGeneration, int blockSamples);

    // The meter set's peak holds and the peak-to-short-term meter; no suite queues it.
    void runMeterPeakRatioTest();

    // A 24-bit WAV (or FLAC) of samples at sampleRate, recording layout when it has channels;
    // false when the file cannot be written. file must not exist yet.
    static bool writeFileCheckFixture (const juce::File& file, const juce::AudioBuffer<float>& samples, int sampleRate,
                                       bool flac, const juce::AudioChannelSet& layout = {});
    // The published loudness-range reference signals: a stereo 1 kHz tone at 48000 Hz stepping
    // through levels (dBFS), 20 s each, and the range it measures (LU).
    struct LoudnessRangeReference
    {
        std::vector<double> levels;
        double lra;
        juce::AudioBuffer<float> makeTone() const;
    };
    static const std::vector<LoudnessRangeReference>& loudnessRangeReferences();
    // A copy of the built-in profile of that id, parsed afresh; an expectation fails without one.
    LoudnessFileCheck::Profile getFileCheckProfile (const juce::String& id);
    // A debugging aid: buffer as a 32-bit float WAV named label + ".wav" in the working folder.
    void writeDebugWav (const char* label, const juce::AudioBuffer<float>& buffer);

    // The file-check calls the file-check tests make, replaceable for the calling thread only, so
    // that a test program can show a test failing on a faulty check; empty ones call the file
    // check's own.
    struct FileCheckCalls
    {
        std::function<std::vector<LoudnessFileCheck::Profile>()> loadProfiles;
        std::function<bool (const LoudnessFileCheck::CustomLimits&, LoudnessFileCheck::Profile&)> customProfile;
        std::function<LoudnessFileCheck::Result (const juce::File&, const LoudnessFileCheck::ProgressCallback&)> measure;
        std::function<LoudnessFileCheck::Status (const LoudnessFileCheck::Result&, const LoudnessFileCheck::Profile&)> summarize;
    };
    static FileCheckCalls& fileCheckCalls();
    //==============================================================================================
    // Dynamics suites (LoudnessTest_Dynamics.cpp). Each body runs on the fixture it is called on;
    // the optional last arguments replace one operation under test, so that a unit test can show
    // that a body fails where that operation goes wrong.

    // Suite 3: the per-sample gain ramp (plain or loudness scale) from its start level.
    using GainRamp = std::function<float (const float* src, float* dst, int count, bool loudnessScale, float start,
                                          float limit, float step)>;
    static void startRampProcessorTests (PluginTests* tests);
    void runRampProcessorTest (int blockSize, const GainRamp& ramp = {});
    // The engine's ramp on either scale: the level of the last sample.
    static float rampGainDb (const float* src, float* dst, int count, bool loudnessScale, float start, float limit,
                             float step);

    // Suite 6: the static curve (level, levelForBypass, offset) of the engine.
    using CurveQuery = std::function<float (LoudnessTest&, float level, float levelForBypass, float offset)>;
    static void startCompressionCurveTests (PluginTests* tests);
    void runCompressionCurveTest (int loudnessTypeActive, const CurveQuery& curve = {});

    // Suites 10, 11, 14, 15, 22 to 24: a duration in samples as the parameters give it.
    using SampleCount = std::function<int (const PluginParams&)>;
    static void startAttackBeatsTests (PluginTests* tests);
    static void startAttackLookaheadTests (PluginTests* tests);
    static void startReleaseBeatsTests (PluginTests* tests);
    static void startReleaseLookaheadTests (PluginTests* tests);
    void runAttackBeatsTest (const SampleCount& count = {});
    void runAttackLookaheadTest (const SampleCount& count = {});
    void runReleaseBeatsTest (const SampleCount& count = {});
    void runReleaseLookaheadTest (const SampleCount& count = {});
    static void startLookaheadBudgetTests (PluginTests* tests);
    static void startLookaheadBudgetMsTests (PluginTests* tests);
    static void startLookaheadBudgetBeatsTests (PluginTests* tests);
    void runLookaheadBudgetTest();
    void runLookaheadBudgetMsTest (const SampleCount& count = {});
    void runLookaheadBudgetBeatsTest (const SampleCount& count = {});

    // Suites 8, 9, 12, 13 and 18: the gain ballistics end to end over the pink noise. beforeRead
    // runs just before each read of the file.
    using BeforeRead = std::function<void (LoudnessTest&)>;
    // What a ballistics run derives from its type before it starts: the meter window (ms), the
    // copies of the file read per ballistics type, the ramp (ms), the target range maximum and the
    // gain step per copy.
    struct BallisticsPlan
    {
        float window = 0.0f;
        int loopCount = 0;
        float ramp = 0.0f;
        float targetMax = 0.0f;
        float gainStep = 0.0f;
    };
    static BallisticsPlan ballisticsPlan (const PluginParams& params, int loudnessTypeActive, float ratio,
                                          float sourceRiseDb);
    void runBallisticsTest (int loudnessTypeActive, bool instant, float ratio, bool throwOnFailure, bool keepRateMode,
                            float sourceRiseDb, const BeforeRead& beforeRead = {});
    // The test recording the ballistics and soft-limiting bodies read.
    static const char* pinkNoiseFile();
    static void startAttackInstantTests (PluginTests* tests);
    static void startAttackMsTests (PluginTests* tests);
    static void startReleaseInstantTests (PluginTests* tests);
    static void startReleaseMsTests (PluginTests* tests);
    void runAttackMsTest (int loudnessTypeActive, const BeforeRead& beforeRead = {});
    void runReleaseMsTest (int loudnessTypeActive, const BeforeRead& beforeRead = {});
    static void startRateTests (PluginTests* tests);
    void runRateTest (int loudnessTypeActive, const BeforeRead& beforeRead = {});

    // Suites queued by no entry: 16 (one test that always fails), 31 and 36.
    static void startLevelerGateBallisticsTests (PluginTests* tests);
    void runLevelerGateBallisticsTest();
    static void startSoftLimiting (PluginTests* tests);
    void runSoftLimitingTest (int ballisticsType, float attackMs);
    static void startGuardModeTests (PluginTests* tests);

    // Suite 17 (LoudnessTest_Lookahead.cpp): where each look-ahead mode lets a one-block trigger
    // lower the programme. afterSetup runs once the parameters are set, before the engine is
    // prepared.
    static void startLookaheadTests (PluginTests* tests);
    void runLookaheadTest (int lookaheadBlocks, int mode, int trigger, bool negativeLookahead,
                           const BeforeRead& afterSetup = {});

    // Suite 30 (LoudnessTest_Discontinuity.cpp).
    static void startDiscontinuityTests (PluginTests* tests);
    void runDiscontinuityTest();
    // onOutput sees every processed block before it is compared with the delayed input.
    using BlockHook = std::function<void (juce::AudioBuffer<float>&)>;
    void runStartupBypassTest (bool bypass, bool delayed, const BlockHook& onOutput = {});
    // pickTogether chooses the context of the second stream beside the first one's.
    using ContextChoice = std::function<LoudnessStreamContext& (LoudnessStreamContext& first, LoudnessStreamContext& second)>;
    void runStreamContextTest (const ContextChoice& pickTogether = {});
    // Channels 0 and 1 bit-identical over the first 3 s at 44100 Hz.
    static bool matches (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

    // The source and target range of the active loudness type: dBFS for a peak type, else LUFS.
    void setActiveRanges (float sourceMin, float sourceMax, float targetMin, float targetMax);

    // Whether "--null-unit-tests" is on the process command line; read on first use.
    static bool nullTestsOnly();

    Loudness& getLoudness() noexcept { return *engine; }
    int getSuiteNumber() const noexcept { return suiteNumber; }
    juce::AudioFormatManager& getFormatManager() noexcept { return formatManager; }

    // The engine's gain jumps (after a stream restart and at a discontinuity): off in a fixture
    // unless a test turns them on before it processes audio.
    void setJumpsEnabled (bool on) noexcept { engine->setJumpsEnabled (on); }
    bool jumpsEnabled() const noexcept { return engine->jumpOnReset(); }

    //==============================================================================================
    // Reading a test recording

    struct ReadFileArgs
    {
        // Relative to the working directory, or absolute.
        const char* filename = nullptr;
        // Analyse the whole input with the engine's fast analysis instead of block by block.
        bool fastAnalyze = false;
        // Copies of the file laid end to end; copy i scaled by i x loopGainDb decibels.
        int loopCount = 1;
        float loopGainDb = 0.0f;
        // Look-ahead and look-ahead budget, in samples at the file's rate.
        int lookaheadSamples = 0;
        // Prepare the engine for the file's layout, channel count and rate.
        bool prepareFormat = true;
        // Applied to the whole input before the engine sees it.
        float inputGainDb = 0.0f;
        // Discard the analysis and restart it first; compare the input side only; with analyzeAll
        // on, every measurement type.
        bool analysisOnly = false;
        // Raise the engine's tail flag for the blocks past the laid-out audio.
        bool flagTail = true;
        // Expect every block's output level to equal its input level.
        bool expectPassThrough = false;
        // Called with each block's start and audio just before the engine processes it.
        std::function<void (int, juce::AudioBuffer<float>&)> onBlock;
    };

    // Reads the file, runs it through the engine and checks every block's measurements against
    // independent meters over the same audio (an expectation that throws), then puts the means
    // of the engine's timeline into the recorded maps, of its finite values only. False when the
    // file cannot be opened: then the old reader is gone and nothing else changed.
    bool readFile (ReadFileArgs args);
    bool readFile (const char* filename, bool fastAnalyze = false, int loopCount = 1, float loopGainDb = 0.0f,
                   int lookaheadSamples = 0, bool prepareFormat = true, float inputGainDb = 0.0f,
                   bool analysisOnly = false, bool flagTail = true, bool expectPassThrough = false);
    // readFile with only expectPassThrough set.
    bool readFileUnchanged (const char* filename);

    // A read in the order in which the engine changes a recording's level: the block analysis of
    // the laid-out input (readFile with analysisOnly), then setRanges, which writes the range
    // caches (an engine fills them once it has measured, so they go in after the analysis has
    // prepared it), the optimisation to its end, and the rendering readFile of args. The gain is
    // the curve's only on an optimised engine: before, every block keeps its level. False when
    // the file cannot be opened.
    bool readFileOptimized (ReadFileArgs args, const std::function<void()>& setRanges);

    // Whether the engine left the whole-file level of the active loudness type unchanged from
    // input to output on every channel (a difference of two minus infinities is no change).
    bool unchanged (float tolerance = 0.0f, float offset = 0.0f);

    // Levels agree: equal (equal infinities included) or within tolerance; a NaN never agrees.
    // With fastAnalysis values below -70 or not finite count as minus infinity, as the fast
    // analysis reports them.
    static bool levelsEqual (float a, float b, float tolerance = LOUDNESS_INC, bool fastAnalysis = false) noexcept;

    // measurement type -> channel (0 for a linked type) -> value; a missing entry reads 0.
    using Measurements = std::map<int, std::map<int, float>>;

    // Means over an engine's timeline of the entries' source, target and output values per
    // type and channel. Infinite values are skipped, NaN ones counted; none counted gives minus
    // infinity. Keys, once there, stay.
    struct RecordedMaps
    {
        Measurements sourceLoudness;
        Measurements targetLoudness;
        Measurements outputLoudness;
    };

    // Under the source engine's timeline mutex (the fixture's own engine when null): its means
    // into the fixture's recorded maps. While the source is optimised (state above 4) the target
    // means are of the targets the engine derives from the entries, entries without a normal
    // value skipped.
    RecordedMaps& collectStatistics (Loudness* source = nullptr);

    //==============================================================================================
    // Timing sweeps: each grid point handed to check in grid order, with the sample count it
    // must come to (single-precision arithmetic, rounded up).

    // Rates 44100, 22050 x 5, 10, 100 ms.
    static void forEachMsTiming (const std::function<void (float rate, float ms, int expected)>& check);
    // Rates 44100, 22050 x tempo 128, 128.5, 256 x numerator 1, 2.5, 16 x denominator 1, 2.5, 16;
    // at least 1 sample.
    static void forEachBeatsTiming (
        const std::function<void (float rate, float tempo, float numerator, float denominator, int expected)>& check);
    // Rates 44100, 22050 x look-ahead 0, 100, 200, -200 ms x 0, 50, 100, 200 percent; the
    // count's magnitude.
    static void forEachLookaheadTiming (
        const std::function<void (float rate, float lookaheadMs, float percent, int expected)>& check);

    //==============================================================================================
    // The analysis suites (LoudnessTest_Analysis.cpp). Each body takes what a unit test needs to
    // run it with a deliberate fault; the queued tests pass nothing.

    // Changes a timeline copy before a body compares it.
    using TimelineFault = std::function<void (LoudnessTimeline&)>;
    // Changes the record of a read before it runs.
    using ReadFault = std::function<void (ReadFileArgs&)>;

    // Suite 4 "Contour frequency response": a stereo FIR contour's response right after its
    // preparation. responseFault changes channel 1's copied response.
    static void startContourFrequencyResponseTests (PluginTests* tests);
    void runContourFrequencyResponseInitializationTest (const std::function<void (std::vector<float>&)>& responseFault = {});

    // Suite 5 "Equalizer contour": four tests that build and destroy a fixture.
    static void startEqualizerContourTests (PluginTests* tests);

    // Suite 7 "Atmos test": the 7.1 recording, per channel without its LFE, with the target range
    // 2 dB below the source range.
    static void startAtmosTests (PluginTests* tests);
    void runAtmosTest (int loudnessTypeActive, const ReadFault& readFault = {});

    // Suites 19 to 21: the block size changes no measurement; block sizes in milliseconds and
    // beats convert to the samples of the sweeps. blocksize stands in for the engine's conversion.
    using BlocksizeConversion = std::function<int (const Loudness&)>;
    static void startBlocksizeTests (PluginTests* tests);
    static void startBlocksizeMsTests (PluginTests* tests);
    static void startBlocksizeBeatsTests (PluginTests* tests);
    void runBlocksizeTest (const TimelineFault& currentFault = {});
    void runBlocksizeMsTest (const BlocksizeConversion& blocksize = {});
    void runBlocksizeBeatsTest (const BlocksizeConversion& blocksize = {});

    // Suite 25 "Distribution LUFS": range caches, the reference distribution and its copy, both
    // optimisation passes and the optimised levels per distribution type.
    struct DistributionFaults
    {
        // Changes the parallel pass's timeline copy.
        TimelineFault parallelTimeline;
        // Derives the distribution caches of a type from the source caches, in place of the
        // engine's own derivation.
        std::function<void (Loudness&, MeasurementType)> deriveRanges;
    };

    static void startDistributionLoudnessTests (PluginTests* tests);
    void runDistributionLoudnessTest (LoudnessDistributionType distributionType, float distributionLoudness,
                                      const DistributionFaults& faults = {});

    // Suite 26 "Fast analyze": the fast analysis gives the timeline of the recording played block by
    // block through the analysing engine.
    static void startFastAnalyzeTests (PluginTests* tests);
    void runFastAnalyzeTest (const TimelineFault& fastFault = {});

    // Suite 27 "Pass-through": coinciding source and target ranges leave the audio unchanged.
    static void startPassthroughTests (PluginTests* tests);
    void runPassthroughTest (float blockSize, float threshold, float ratio, int loudnessType);

    //==============================================================================================
    // The processor suites (LoudnessTest_Processor.cpp). They drive a LoudnessAudioProcessor
    // "ZELTest" as a host and a user would; opening, optimising, closing and exporting run on the
    // message thread. The optional arguments replace one operation under test, so that a unit
    // test can show a body failing where that operation goes wrong.

    // The job hooks the processor suites give the audio files they open: none in the program's
    // self-test run, which shows no job window anyway; a test program without that command line
    // sets quiet ones.
    const PluginProgressWindow::Receiver* jobHooks = nullptr;

    // Suite 29 "Latency": an impulse leaves the engine exactly the reported latency later, and a
    // file's playback stream ends at its length plus the latency prepared for its rate.
    using LatencyReading = std::function<int (const Loudness&)>;
    using ReaderAttachment = std::function<void (LoudnessAudioProcessor&, juce::AudioFormatReader&)>;
    static void startLatencyTests (PluginTests* tests);
    void runLatencyTest (const LatencyReading& latency = {});
    void runPlaybackStreamLengthTest (const ReaderAttachment& attach = {});

    // Suite 37 "True Peak Limiting": bursts whose inter-sample peaks meet the block grid at every
    // offset come out at or just below the ceiling; a zero look-ahead budget pulls the limiter's
    // look-ahead down. afterSetup runs once the limiter is set up; budget writes the look-ahead
    // budget in milliseconds.
    using BudgetWrite = std::function<void (LoudnessAudioProcessor&, Loudness&, float budgetMs)>;
    static void startTruePeakLimitingTests (PluginTests* tests);
    void runTruePeakLimitingTest (float blockSizeMs, bool analyzeAll, const BeforeRead& afterSetup = {});
    void runLimiterLookaheadBudgetTest (const BudgetWrite& budget = {});

    // Suite 34 "OptimizationStress": four files opened and optimised in turn, twenty times.
    using FileOpen = std::function<void (LoudnessAudioProcessor&, const juce::String& path)>;
    static void startOptimizationStressTests (PluginTests* tests);
    void runOptimizationStressTest (const FileOpen& open = {});

    // Suite 33 "Optimization": export suspension, table teardown, playback loop and the
    // optimisation runs.
    static void startOptimizationTests (PluginTests* tests);
    void runOptimizationPlaybackLoopTest();
    // A settings tab's update table in a desktop window, one of its cells holding the
    // accessibility focus while the table is rebuilt and then while the tab is deleted.
    class AccessibilityTable;
    void runTableAccessibilityTeardownTest();
    // duringExport runs in each channel-set notification of an export, before the suspension
    // is probed.
    using ExportHook = std::function<void (LoudnessAudioProcessor&)>;
    void runExportSuspensionTest (bool resample, const ExportHook& duringExport = {});
    // limiterModeSet runs on the processor's engine after each limiterMode write of the ceiling
    // checks; blocksizeTimeline changes the timeline of the 16-sample render before it is
    // compared.
    struct OptimizationFaults
    {
        std::function<void (Loudness&)> limiterModeSet;
        TimelineFault blocksizeTimeline;
    };
    void runOptimizationTest (const char* file, const std::vector<int>& windowTypes, juce::AudioChannelSet channelSet,
                              bool skipTargetChecks, bool, LoudnessDistributionType distributionType,
                              const OptimizationFaults& faults = {});

    // Suite 35 "AudioProcessorState" (LoudnessTest_State.cpp): the main input layout, the host
    // publication, the range caches, the held histogram updates and the passage of parameters
    // through A/B slots, saved states and a state file. recall replaces the slot recall;
    // publish runs each publication that section 3 overlaps (the case's and the other thread's).
    struct ProcessorStateFaults
    {
        std::function<void (LoudnessAudioProcessor&, int slot)> recall;
        std::function<void (const std::function<void()>& publication)> publish;
    };
    static void startAudioProcessorStateTests (PluginTests* tests);
    void runAudioProcessorStateTest (const ProcessorStateFaults& faults = {});

private:
    // Declared first, destroyed last: the reader, buffers and maps of a read go before it.
    std::unique_ptr<Loudness> engine;
    int suiteNumber;
    juce::AudioFormatManager formatManager;

public:
    //==============================================================================================
    // What the last read left

    std::unique_ptr<juce::AudioFormatReader> m_reader;
    juce::AudioBuffer<float> inputBuffer;
    juce::AudioBuffer<float> auxBuffer;
    juce::AudioBuffer<float> outputBuffer;
    Measurements inputMeasurements;
    Measurements outputMeasurements;
    RecordedMaps recorded;

private:
    void applyStartingState();
    void checkReadMeasurements (MeasurementType type, const ReadFileArgs& args, const juce::AudioBuffer<float>& working,
                                int latency, int lengthInSamples, int blockSize);
};

template <typename Filter>
void LoudnessTest::checkWeightingFilter (Filter& weightingFilter)
{
    for (const auto frequency : { 50.0, 1000.0, 10000.0 })
        LOUDNESS_TEST_EXPECT (std::isfinite(weightingFilter.getMagnitude(frequency)));

    std::vector<double> impulse (128, 0.0);
    impulse[0] = 1.0;
    std::vector<double> firstOutput (impulse.size()), resetOutput (impulse.size());

    weightingFilter.processChannel (0, impulse.data(), firstOutput.data(), static_cast<int> (impulse.size()), 1.0);

    for (const auto sample : firstOutput)
        LOUDNESS_TEST_EXPECT (std::isfinite(sample));

    weightingFilter.reset();
    weightingFilter.processChannel (0, impulse.data(), resetOutput.data(), static_cast<int> (impulse.size()), 1.0);
    LOUDNESS_TEST_EXPECT (firstOutput == resetOutput);
}
