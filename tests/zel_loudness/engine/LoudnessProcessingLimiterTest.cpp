#include "LoudnessProcessingSignals.h"

#include "dsp/LoudnessConversions.h"
#include "dsp/LoudnessMeterSet.h"

#include <gtest/gtest.h>

#include <optional>

//==================================================================================================
// The look-ahead limiter, end to end

namespace
{
// Bursts of a tone at a quarter of the rate, sampled 45° off its peaks, so that their true peak
// lies 3 dB above their samples: 0 dBTP. Burst k starts k × (period + 1) samples in, so that the
// starts meet every offset within an engine block.
Signal<float> interSampleBursts (int blockSize, int period, int burstLength)
{
    const auto bursts = blockSize;
    const auto length = bursts * (period + 1) + period;
    Signal<float> signal (2, std::vector<float> (static_cast<std::size_t> (length), 0.0f));

    for (int k = 0; k < bursts; ++k)
        for (int i = 0; i < burstLength; ++i)
        {
            const auto at = static_cast<std::size_t> (k * (period + 1) + i);
            const auto value = static_cast<float> (std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0));
            signal[0][at] = value;
            signal[1][at] = -value;
        }

    return signal;
}

void prepareLimiter (Loudness& engine, int blockSize, double sampleRate = rate)
{
    prepare (engine, 2, blockSize, 256, sampleRate);
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 1, false);
    // Unlinked, or the ceiling would follow the threshold and there would be no make-up.
    engine.setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, false, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, -21.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, -1.0f);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, false, 5.0f);
}

// The largest true peak of a signal in dBTP as the project's own meter reads it: the linked
// true peak of a meter set, block by block, as the file check measures it.
float ownTruePeakDb (const Signal<float>& signal, double sampleRate, int blockSize)
{
    LoudnessMeterSet meter;
    const auto channels = static_cast<int> (signal.size());
    meter.prepare (channels, LOUDNESS_TYPE_TRUE_PEAK_LINKED, blockSize, 1, std::nullopt, sampleRate);

    for (std::size_t start = 0; start + static_cast<std::size_t> (blockSize) <= signal[0].size();
         start += static_cast<std::size_t> (blockSize))
        for (int c = 0; c < channels; ++c)
            meter.process (c, signal[static_cast<std::size_t> (c)].data() + start, blockSize);

    return meter.getMeasurement (0, LOUDNESS_TYPE_TRUE_PEAK_LINKED, true);
}
} // namespace

// With the recording analysed, the limiter plans every block from the analysed peaks ahead: the
// output's true peak never passes the ceiling, wherever a burst starts within a block, although
// the limiter's make-up lifts everything by 20 dB.
TEST (LoudnessProcessing, TheLimiterHoldsTheCeilingOnAnAnalysedRecording)
{
    constexpr int blockSize = 64;
    const auto input = interSampleBursts (blockSize, 700, 300);
    ASSERT_NEAR (0.0f, truePeakDb (input), 0.2f);

    ProcessingTestEngine engine;
    prepareLimiter (engine, blockSize);
    auto analysed = asBufferOf (input);
    ASSERT_TRUE (engine.fastAnalyze (analysed));
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);

    auto output = run (engine, input, 100);
    EXPECT_LE (truePeakDb (output), -1.0f);

    // The limiter did not get there by silencing the bursts.
    EXPECT_GT (truePeakDb (output), -3.0f);
}

// The ceiling holds on both true-peak meters at every rate the meters oversample differently
// (four times, twice, not at all) and for ceilings close to full scale and below it. Engine
// blocks of other lengths meet the tone and its bursts at other phases: a block of 33 samples
// ends the full-scale first burst between two samples of the tone, where a step of the gain
// into the next block rings above the ceiling. Playback that starts inside an engine block (in
// the silence between two bursts, so that every onset is the one the analysis measured) cuts
// the stream's blocks across the analysed ones.
TEST (LoudnessProcessing, TheLimiterCeilingHoldsOnBothTruePeakMetersAtEveryRate)
{
    struct Case
    {
        int blockSize;
        int firstSample;
    };

    // The silence after the fifth burst runs from 3104 to 3505; each start lies past the middle
    // of its block, where the nearest block is the next one.
    const Case cases[] = { { 64, 0 }, { 32, 0 }, { 33, 0 }, { 441, 0 }, { 64, 3176 }, { 33, 3154 } };

    for (const auto& c : cases)
    {
        const auto bursts = interSampleBursts (c.blockSize, 700, 300);
        const auto input = slice (bursts, static_cast<std::size_t> (c.firstSample), bursts[0].size());

        for (const auto sampleRate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        {
            for (const auto ceiling : { -0.3f, -1.0f, -2.0f })
            {
                SCOPED_TRACE (juce::String (c.blockSize) + "-sample blocks from " + juce::String (c.firstSample) + ", "
                              + juce::String (sampleRate) + " Hz, ceiling " + juce::String (ceiling));

                ProcessingTestEngine engine;
                prepareLimiter (engine, c.blockSize, sampleRate);
                engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, ceiling - 20.0f);
                engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, ceiling);
                auto analysed = asBufferOf (bursts);
                ASSERT_TRUE (engine.fastAnalyze (analysed));
                engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);

                const auto output = run (engine, input, 100, false, {}, c.firstSample);
                const auto own = ownTruePeakDb (output, sampleRate, c.blockSize);
                EXPECT_LE (own, ceiling);
                EXPECT_LE (truePeakDb (output, sampleRate), ceiling);
                EXPECT_GT (own, ceiling - 2.0f) << "the bursts were limited, not silenced";
            }
        }
    }
}

// Without an analysis every peak ahead is unknown: the limiter adds only its make-up gain.
TEST (LoudnessProcessing, WithoutAnAnalysisTheLimiterAddsOnlyItsMakeUp)
{
    constexpr int blockSize = 64;
    ProcessingTestEngine engine;
    prepareLimiter (engine, blockSize);
    engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, -4.0f);

    Signal<float> input (2, std::vector<float> (48000, 0.0f));

    for (std::size_t i = 0; i < input[0].size(); ++i)
        input[0][i] = input[1][i] = static_cast<float> (0.1 * std::sin (0.05 * static_cast<double> (i)));

    const auto output = run (engine, input, 128);
    const auto makeUp = dbToGainF (false, 3.0f);

    // Once the gain has ramped to its target, every sample is the delayed input times the make-up.
    for (std::size_t i = input[0].size() - 4000; i < input[0].size(); ++i)
        ASSERT_NEAR (input[0][i - blockSize] * makeUp, output[0][i], 1e-5f) << i;
}

namespace
{
// 12 s of stereo: a full-scale inter-sample burst (0 dBTP, its samples 3 dB lower) in the very
// first block and another at 10 s, quiet tone everywhere else.
Signal<float> burstsFirstAndLate (int blockSize)
{
    Signal<float> signal (2, std::vector<float> (static_cast<std::size_t> (rate) * 12));

    for (std::size_t i = 0; i < signal[0].size(); ++i)
        signal[0][i] = signal[1][i] = static_cast<float> (0.03 * std::sin (0.05 * static_cast<double> (i)));

    for (const auto start : { std::size_t { 0 }, static_cast<std::size_t> (rate) * 10 })
        for (std::size_t i = 0; i < static_cast<std::size_t> (blockSize); ++i)
            signal[0][start + i] = signal[1][start + i] = static_cast<float> (
                std::sin (juce::MathConstants<double>::halfPi * static_cast<double> (i) + juce::MathConstants<double>::pi / 4.0));

    return signal;
}

class GainReductionWatcher : public PluginParamsListener
{
public:
    void floatParameterChanged (int index, bool internal, float, float) override
    {
        if (index != PLUGIN_PARAM_FLOAT_GAIN_REDUCTION)
            return;

        ++changes;
        userChanges += internal ? 0 : 1;
    }

    std::atomic<int> changes { 0 };
    std::atomic<int> userChanges { 0 };
};
} // namespace

// An analysed recording that is not optimised: the limiter plans each block from the analysed
// peaks at its own position, so a loud first block leaves the rest alone and a late burst is
// caught. Without positions the analysis cannot be lined up and the live look-ahead guards alone.
TEST (LoudnessProcessing, BeforeOptimisationTheLimiterPlansFromTheBlockBeingPlayed)
{
    constexpr int blockSize = 64;
    const auto input = burstsFirstAndLate (blockSize);

    for (const bool withPositions : { true, false })
    {
        SCOPED_TRACE (withPositions ? "positions" : "no positions");
        ProcessingTestEngine engine;
        prepareLimiter (engine, blockSize);
        // No make-up: quiet audio keeps its level.
        engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, -1.0f);
        auto analysed = asBufferOf (input);
        ASSERT_TRUE (engine.fastAnalyze (analysed));
        ASSERT_FALSE (engine.isOptimized());

        GainReductionWatcher watcher;
        engine.PluginParams::addListener (watcher);
        const auto output = run (engine, input, 100, false, {}, withPositions ? 0 : -1);
        engine.PluginParams::removeListener (watcher);

        const auto latency = static_cast<std::size_t> (engine.getLatencySamples());
        const auto second = static_cast<std::size_t> (rate);

        // From 2 s to 9.5 s, quiet audio passes at its input level.
        const auto tolerance = dbToGainF (false, 0.01f) - 1.0f;

        for (auto i = 2 * second; i < 19 * second / 2; ++i)
            ASSERT_NEAR (input[0][i - latency], output[0][i], std::abs (input[0][i - latency]) * tolerance + 1e-7f) << i;

        // Both bursts stay under the ceiling on the reference meter.
        EXPECT_LE (truePeakDb (slice (output, 0, second)), -1.0f);
        EXPECT_LE (truePeakDb (slice (output, 9 * second, 11 * second)), -1.0f);
        EXPECT_LE (truePeakDb (output), -1.0f);
        EXPECT_GT (truePeakDb (slice (output, 9 * second, 11 * second)), -3.0f);

        // The engine's gain readings are never taken for an edit.
        EXPECT_GT (watcher.changes.load(), 0);
        EXPECT_EQ (0, watcher.userChanges.load());
    }
}

// Past 1.55 hours of 1 ms blocks the delayed block still lines up with its own analysed block:
// full-scale bursts planted there, one block each and 100 ms apart, are limited to the ceiling,
// with an instant release and with the default one. The analysis is generated (only the burst
// blocks are loud) and only the seconds around them are processed, at their true positions.
TEST (LoudnessProcessing, ABurstAfterMoreThanAnHourAndAHalfIsLimitedToTheCeiling)
{
    constexpr int blockSize = 48;
    constexpr int burstBlock = 5600000; // 1.556 hours at 48 kHz
    const auto second = static_cast<int> (rate);

    Signal<float> input (1, std::vector<float> (static_cast<std::size_t> (2 * second)));

    for (std::size_t i = 0; i < input[0].size(); ++i)
        input[0][i] = static_cast<float> (0.03 * std::sin (0.05 * static_cast<double> (i)));

    // Odd blocks: their first samples lie between two floats there, which is where a block index
    // worked out in floats went one block too far.
    constexpr int firstOffset = 1, offsetStep = 100, offsetEnd = 800;

    for (int offset = firstOffset; offset < offsetEnd; offset += offsetStep)
        for (int i = 0; i < blockSize; ++i)
            input[0][static_cast<std::size_t> (second + offset * blockSize + i)] = static_cast<float> (
                std::sin (juce::MathConstants<double>::halfPi * i + juce::MathConstants<double>::pi / 4.0));

    // Made for each engine, which takes it over: one timeline of this length at a time (several
    // gigabytes with the thread sanitizer's shadow of it).
    const auto analysisWithBursts = []
    {
        LoudnessTimeline analysis;
        if (! analysis.initialize (1, burstBlock + second / blockSize))
            return analysis;

        for (int offset = firstOffset; offset < offsetEnd; offset += offsetStep)
            for (const auto type : { LOUDNESS_TYPE_TRUE_PEAK, LOUDNESS_TYPE_TRUE_PEAK_LINKED, LOUDNESS_TYPE_PEAK,
                                     LOUDNESS_TYPE_PEAK_LINKED })
                analysis.blockAt (burstBlock + offset, type, 0).values[0] = 0.25f;

        return analysis;
    };

    const auto firstSample = static_cast<std::int64_t> (burstBlock) * blockSize - second;

    for (const bool instantRelease : { true, false })
    {
        SCOPED_TRACE (instantRelease ? "release 0" : "default release");
        ProcessingTestEngine engine;
        prepare (engine, 1, blockSize, 256);
        engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 1, false);
        engine.setBool (PLUGIN_PARAM_BOOL_THRESHOLD_LINK, false, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, -1.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_CEILING, false, -1.0f);

        if (instantRelease)
        {
            engine.setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, 0, false);
            engine.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, false, 0.0f);
        }

        auto analysis = analysisWithBursts();
        ASSERT_EQ (analysis.getBlockCount(), burstBlock + second / blockSize);
        engine.copyTimelineBlocks (analysis, analysis.getBlockCount());
        engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);

        const auto output = run (engine, input, 256, false, {}, firstSample);

        EXPECT_LE (truePeakDb (output), -1.0f);
        EXPECT_GT (truePeakDb (output), -3.0f);
    }
}
