/*
 * Drives the engine, alone or inside a processor, through latency, limiter, look-ahead and
 * file-opening scenarios and compares the result with what the engine reports. The start methods
 * just queue lambdas; each lambda builds its own LoudnessTest when it runs and calls one run
 * method. A run method writes the parameters, prepares for a rate and block size, feeds audio or
 * opens a file, and checks. Each run method also takes an optional callable that replaces one step
 * or, in the true peak test, runs after the setup; when it is empty the normal path is taken.
 */
#include "LoudnessTest/LoudnessTest.h"
#include "LoudnessTest/LoudnessTestRecordings.h"

#include "PluginTests/PluginTests.h"
#include "processor/LoudnessAudioProcessor.h"

#include <cmath>
#include <memory>
#include <sstream>

namespace
{
// Two levels the editor shows alike are at most this far apart.
constexpr float LOUDNESS_INC_UI = 0.01f;

// The path is resolved against the process's working directory, so the recordings are found only
// if the tests start in the folder that holds test/. fromUTF8 copies the characters, which lets
// callers pass the c_str() of a temporary string.
juce::File inWorkingDirectory (const char* name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (name));
}

// The engine's limiter look-ahead as the budget checks read it.
struct LimiterReading
{
    // Held by reference: the engine must outlive the reading, and each call returns the value the
    // engine has at that moment.
    const Loudness& engine;
    float getLimiterLookaheadMs() const noexcept { return engine.getFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS); }
};

std::string recordingPath (const char* name)
{
    return std::string ("test/") + name;
}
} // namespace

//==================================================================================================
// Suite 29 "Latency"

void LoudnessTest::startLatencyTests (PluginTests* tests)
{
    tests->queueTest (suiteName (29), "Latency", [] { LoudnessTest (29).runLatencyTest(); }, true);
    tests->queueTest (suiteName (29), "Playback stream length follows the latency",
                      [] { LoudnessTest (29).runPlaybackStreamLengthTest(); }, true);
}

// Sends an impulse in at sample 0 and requires that it leaves at the index given as latency, for 8
// look-ahead budgets, 3 attack budgets, 3 engine block sizes and 3 host block sizes, 216 rounds in
// total. The callable, if set, supplies the latency to compare with.
void LoudnessTest::runLatencyTest (const LatencyReading& latency)
{
    auto& e = *engine;
    juce::AudioBuffer<float> block;

    for (int b = 0; b < 8; ++b)
        for (int a = 0; a < 3; ++a)
        {
            e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_BUDGET, false, nullptr, static_cast<float> (a));
            e.setIntChecked (PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, 0, false);
            e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, false, nullptr, static_cast<float> (b));
            e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 0, false);
            e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 0, false);

            for (const int c : { 65, 66, 71 })
                for (const int d : { 1, 2, 7 })
                {
                    e.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, nullptr, static_cast<float> (c));
                    // The budgets and the block size are written before the engine is prepared,
                    // and the latency is read after it, so the number belongs to this round's
                    // settings.
                    e.setSampleRate (d, 1, 1, 44100.0);
                    e.prepareToPlay (1, 1, true, 44100.0);

                    const int latencySamples = latency ? latency (e) : e.getLatencySamples();

                    // Long enough for the impulse to come out, in whole blocks of both sizes.
                    const int step = std::max (c, d);
                    // Twice the summed sizes, rounded up to a multiple of step. With b = 7, c = 71
                    // and d = 7 that is 2 * 85 = 170, rounded up to 3 * 71 = 213 samples.
                    const int n = (2 * (b + c + d) + step - 1) / step * step;
                    inputBuffer.setSize (1, n);
                    inputBuffer.clear();
                    inputBuffer.setSample (0, 0, 0.5f);

                    block.setSize (1, d);
                    // Stays -1 if the impulse never comes out, which then fails the comparison
                    // with the latency.
                    int detectedSample = -1;

                    for (int p = 0; p < n && detectedSample < 0; p += d)
                    {
                        block.clear();
                        // n need not be a multiple of d: with n = 213 and d = 7 the last block
                        // starts at 210 and takes 3 samples. The clear above keeps the other 4
                        // silent.
                        block.copyFrom (0, 0, inputBuffer, 0, p, std::min (d, n - p));
                        e.process (1, 1, block, p);

                        for (int i = 0; i < d; ++i)
                        {
                            // The comparison is exact, so the impulse must pass at unity gain; a
                            // slightly changed level counts as not found.
                            if (block.getSample (0, i) == 0.5f)
                            {
                                detectedSample = p + i;
                                break;
                            }
                        }
                    }

                    LOUDNESS_TEST_EXPECT (detectedSample == latencySamples);
                }
        }
}

// Checks that attaching a reader prepares the engine again and that the playback length includes
// the latency of that new preparation, not the earlier one.
void LoudnessTest::runPlaybackStreamLengthTest (const ReaderAttachment& attach)
{
    LoudnessAudioProcessor processor ("ZELTest");
    std::unique_ptr<juce::AudioFormatReader> reader (
        formatManager.createReaderFor (inWorkingDirectory (recordingPath (LoudnessTestRecordings::drumLoopMonoName).c_str())));
    LOUDNESS_TEST_EXPECT (reader != nullptr);

    const auto rate = reader->sampleRate;
    const auto channels = static_cast<int> (reader->numChannels);
    processor.setRateAndBufferSizeDetails (rate, 1024);

    auto& e = *processor.getLoudness();
    e.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, false);
    // Prepared at half the file's rate first. The block size is in milliseconds here, so its
    // length in samples changes with the rate, and a later preparation at the file's rate shows up
    // as a different latency.
    e.prepareToPlay (channels, channels, true, rate / 2.0);
    const int latencyBefore = e.getLatencySamples();

    auto& state = processor.getPlaybackStateDefault();
    {
        const std::lock_guard<std::recursive_mutex> lock (processor.getRenderMutex());

        if (attach)
            attach (processor, *reader);
        else
            processor.getAudioFile()->attachReader (state, *reader);
    }

    const int latencyAfter = e.getLatencySamples();
    const int input = static_cast<int> (reader->lengthInSamples);
    const int end = input + latencyAfter;

    // Two positions pin the length down: one sample before the end must not be finished and the
    // end itself must be. With 1000 input samples and a latency of 100, position 1099 still plays
    // and 1100 is at the end.
    state.setNextReadPosition (end - 1);
    const bool finishedEarly = state.getNextReadPosition() >= state.getTotalLength();
    state.setNextReadPosition (end);
    const bool atEnd = state.getNextReadPosition() >= state.getTotalLength();

    std::ostringstream message;
    message << "Playback stream ends at the input plus the prepared latency: input=" << input << ", latency "
            << latencyBefore << " to " << latencyAfter << ", finished early=" << finishedEarly
            << ", at end=" << atEnd;

    // The latency must also have changed, since with equal values a length built from the old
    // latency would look the same.
    expect (! finishedEarly && atEnd && latencyBefore != latencyAfter, message.str().c_str(), __FILE__, __LINE__,
            __func__);
}

//==================================================================================================
// Suite 37 "True Peak Limiting"

void LoudnessTest::startTruePeakLimitingTests (PluginTests* tests)
{
    for (const float blockSizeMs : { 1.0f, 5.0f })
        for (const bool analyzeAll : { true, false })
        {
            std::ostringstream name;
            name << "True peak ceiling across block boundaries (blockSizeMs: " << blockSizeMs
                 << (analyzeAll ? ", analyze all" : ", analyze active") << ")";
            // The lambda runs after these loops have ended, so it captures the loop values by
            // copy.
            tests->queueTest (suiteName (37), name.str(),
                              [blockSizeMs, analyzeAll] { LoudnessTest (37).runTruePeakLimitingTest (blockSizeMs, analyzeAll); },
                              true);
        }

    tests->queueTest (suiteName (37), "Limiter lookahead follows the lookahead budget",
                      [] { LoudnessTest (37).runLimiterLookaheadBudgetTest(); }, true);
}

// Analyses a file of bursts, renders it through the limiter and measures the true peak of the
// result. Because the bursts fall on successive offsets within the engine block, a peak that
// straddles a block boundary is covered too.
void LoudnessTest::runTruePeakLimitingTest (float blockSizeMs, bool analyzeAll, const BeforeRead& afterSetup)
{
    constexpr int sampleRate = 48000;
    constexpr double ceilingDb = -1.0;
    auto& e = *engine;

    e.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, false, nullptr, blockSizeMs);
    e.setIntChecked (PLUGIN_PARAM_INT_LIMITER_MODE, 1, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, nullptr, -1.0f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, nullptr, -1.0f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, false, nullptr, 3.0f);
    e.setBoolChecked (PLUGIN_PARAM_BOOL_ANALYZE_ALL, analyzeAll, false);

    // Runs after the settings and before both passes over the file, so a change made here affects
    // the analysis as well as the render.
    if (afterSetup)
        afterSetup (*this);

    // One burst per offset from the block grid: a quarter-rate tone under a squared-cosine
    // window whose samples stay near -3 dBFS while the waveform between the middle two reaches
    // about 0 dBTP.
    const int burstCount = static_cast<int> (std::nearbyint (blockSizeMs * static_cast<float> (sampleRate) / 1000.0f));
    // The smallest multiple of burstCount that is at least 4800: 48 * (99 + 1) for 1 ms and 240 *
    // (19 + 1) for 5 ms, 4800 both times. Being a multiple of the block length, it adds nothing to
    // a burst's offset from the grid.
    const int spacing = burstCount * (4799 / burstCount + 1);
    juce::AudioBuffer<float> source (2, (burstCount + 1) * spacing);
    source.clear();

    for (int i = 0; i < burstCount; ++i)
    {
        // The extra i moves each burst one sample further into the block, so offsets 0 to
        // burstCount - 1 each occur once.
        const int centre = (i + 1) * spacing + i;

        for (int k = -33; k <= 33; ++k)
        {
            // The half-sample shift puts the crest between two samples. At k = 0 and k = 1, t is
            // -0.5 and 0.5 and the tone is cos(45 degrees) = 0.707, while at t = 0 it would be 1.
            // The window is zero at t = -33.5, where k starts.
            const double t = k - 0.5;
            const double window = std::cos (juce::MathConstants<double>::pi * t / 67.0);
            const auto value = static_cast<float> (std::sin (juce::MathConstants<double>::halfPi
                                                             + t * juce::MathConstants<double>::halfPi)
                                                   * window * window);
            source.setSample (0, centre + k, value);
            source.setSample (1, centre + k, value);
        }
    }

    const juce::TemporaryFile input (".wav");
    const juce::TemporaryFile limited (".wav");
    const auto inputPath = input.getFile().getFullPathName();

    LOUDNESS_TEST_EXPECT (writeFileCheckFixture(input.getFile(), source, sampleRate, false));
    LOUDNESS_TEST_EXPECT (readFile(inputPath.toRawUTF8(), true, 1, 0.0f, 0, true, 0.0f, true));

    // The analysis may still be open after the first pass; it has to be closed before the second
    // pass renders with its result.
    if (e.getOptimizationState() == LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING)
        e.endAnalysis();

    LOUDNESS_TEST_EXPECT (e.isAnalyzed());
    LOUDNESS_TEST_EXPECT (readFile(inputPath.toRawUTF8(), false, 1, 0.0f, sampleRate / 10, true, 0.0f, false, false));
    // The source must exceed -0.5 dBTP; otherwise the limiter would have little to do and the
    // ceiling check below would prove nothing.
    LOUDNESS_TEST_EXPECT (LoudnessFileCheck::measure(input.getFile()).value(LoudnessFileCheck::Metric::TruePeak) > ceilingDb + 0.5);

    // The output is copied from this offset so that it lines up with the source. outputBuffer must
    // therefore hold at least latency plus the source length.
    const int latency = e.getLatencySamples();
    juce::AudioBuffer<float> output (outputBuffer.getNumChannels(), source.getNumSamples());

    // A new AudioBuffer holds uninitialised memory, so a silent render has to be cleared
    // explicitly. It then fails the lower bound at the end.
    if (outputBuffer.hasBeenCleared())
        output.clear();
    else
        for (int c = 0; c < output.getNumChannels(); ++c)
            output.copyFrom (c, 0, outputBuffer, c, latency, output.getNumSamples());

    LOUDNESS_TEST_EXPECT (writeFileCheckFixture(limited.getFile(), output, sampleRate, false));

    const double truePeakDb = LoudnessFileCheck::measure (limited.getFile()).value (LoudnessFileCheck::Metric::TruePeak);
    LOUDNESS_TEST_EXPECT (truePeakDb <= ceilingDb);
    // Together with the ceiling check this leaves -1.5 to -1 dBTP, so a render that is merely too
    // quiet fails as well.
    LOUDNESS_TEST_EXPECT (truePeakDb > ceilingDb - 0.5);
}

// Shows that the limiter look-ahead read from the engine shrinks with the look-ahead budget: 3 ms
// is kept under a budget of 100 ms and drops to about zero under a budget of 0.
void LoudnessTest::runLimiterLookaheadBudgetTest (const BudgetWrite& budget)
{
    LoudnessAudioProcessor processor ("Vantorin");
    processor.setRateAndBufferSizeDetails (48000.0, 480);
    processor.prepareWithBlockSize (480, 48000.0);

    auto& defaultEngine = processor.getLoudnessDefault();
    const LimiterReading loudness { defaultEngine };
    const auto writeBudget = [&] (float ms)
    {
        if (budget)
            return budget (processor, defaultEngine, ms);

        defaultEngine.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, false);
        defaultEngine.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, ms);
    };

    // The wide budget comes first, so that it cannot cut the 3 ms written next.
    writeBudget (100.0f);
    defaultEngine.setFloatCompared (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, false, nullptr, 3.0f);
    LOUDNESS_TEST_EXPECT (levelsEqual(loudness.getLimiterLookaheadMs(), 3.0f, LOUDNESS_INC_UI));

    writeBudget (0.0f);
    LOUDNESS_TEST_EXPECT (loudness.getLimiterLookaheadMs() <= LOUDNESS_INC_UI);

    processor.releaseResources();
}

//==================================================================================================
// Suite 34 "OptimizationStress"

void LoudnessTest::startOptimizationStressTests (PluginTests* tests)
{
    tests->queueTest (suiteName (34), "OptimizationStress", [] { LoudnessTest (34).runOptimizationStressTest(); }, true);
}

// Opens four recordings in turn, 20 times over, on one processor, 80 openings without an explicit
// close in between. Each must end with a loaded file.
void LoudnessTest::runOptimizationStressTest (const FileOpen& open)
{
    LoudnessAudioProcessor processor ("ZELTest");
    auto& e = *processor.getLoudness();
    auto* audioFile = processor.getAudioFile();
    audioFile->progressReceiver = jobHooks;

    const int blockSamples = std::max (32, e.getBlockSizeSamples());
    e.setSampleRate (blockSamples, 2, 2, 44100.0);
    e.prepareStereo (44100.0);
    processor.setRateAndBufferSizeDetails (44100.0, blockSamples);

    LOUDNESS_TEST_EXPECT (audioFile->isFileClosed());

    // Channel counts 2, 8, 1, 2: every step changes the file's layout.
    const char* const files[] = { LoudnessTestRecordings::pinkNoiseName, LoudnessTestRecordings::surround71Name,
                                  LoudnessTestRecordings::drumLoopMonoName, LoudnessTestRecordings::drumLoopStereoName };

    for (int repetition = 0; repetition < 20; ++repetition)
        for (const auto* name : files)
        {
            const auto path = inWorkingDirectory (recordingPath (name).c_str()).getFullPathName();
            // The lambda refers to locals of this loop and the load state is checked right after
            // it, so the work has to be finished when runOnMessageThread returns.
            PluginTests::runOnMessageThread ([&]
                                             {
                                                 if (open)
                                                     open (processor, path);
                                                 else
                                                     processor.optimizeAudioFile (path);
                                             });
            LOUDNESS_TEST_EXPECT (audioFile->isFileLoaded());
        }
}
