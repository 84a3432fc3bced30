// Where each look-ahead mode lets gain reduction act. A full-scale programme runs through the
// engine as a whole recording does (analysis, optimisation, rendering) while a separate detector
// input is loud in one block only; three programme blocks must then come out at unity or 6 dB down.

#include "LoudnessTest/LoudnessTest.h"

#include "PluginTests/PluginTests.h"
#include "params/PluginParameterChoices.h"

#include <cmath>
#include <sstream>
#include <vector>

void LoudnessTest::startLookaheadTests (PluginTests* tests)
{
    // Three lengths, nine modes, three trigger positions and two directions make 162 tests. The
    // name carries all four values, so a failure can be traced to one combination.
    for (const auto lookaheadBlocks : { 3, 5, 7 })
        for (int mode = 0; mode <= 8; ++mode)
            for (const auto trigger : { -1, 0, 1 })
                for (const auto negativeLookahead : { false, true })
                {
                    std::ostringstream name;
                    name << "Lookahead (lookaheadBlocks: " << lookaheadBlocks << ", Lookahead-mode: "
                         << lookaheadModeName (mode) << ", trigger: " << trigger
                         << ", negativeLookahead: " << (negativeLookahead ? "true" : "false") << ")";
                    // Captured by value, so the test does not depend on the loop variables still
                    // existing when it runs.
                    tests->queueTest (suiteName (17), name.str(),
                                      [=] { LoudnessTest (17).runLookaheadTest (lookaheadBlocks, mode, trigger, negativeLookahead); },
                                      true);
                }
}

void LoudnessTest::runLookaheadTest (int lookaheadBlocks, int mode, int trigger, bool negativeLookahead,
                                     const BeforeRead& afterSetup)
{
    auto& e = getLoudness();
    const auto n = lookaheadBlocks;
    const auto blockSize = e.getBlockSizeSamples();
    const auto rate = 44100.0;

    // Zero attack, release and knee take smoothing out of the gain, so a block comes out either
    // fully lowered or untouched, which the exact comparisons at the end need.
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK, false, nullptr, 0.0f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE, false, nullptr, 0.0f);
    e.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_KNEE, false, nullptr, 0.0f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, false, nullptr, -6.0f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, false, nullptr, 0.0f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, nullptr, 0.0f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, nullptr, 100.0f);

    // A distribution range 6 dB below the top of the source range: a full-scale block is lowered
    // by 6 dB, a silent one not at all.
    const auto fillDistribution = [&e]
    {
        e.getDistributionRanges().fillMin (-6.0f);
        e.getDistributionRanges().fillMax (-6.0f);
    };
    fillDistribution();

    e.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, 0, false);
    e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, mode, false);
    // Dividing by 44.1 turns samples into milliseconds at 44100 Hz. The extra 0.001 ms, about 0.04
    // of a sample, keeps rounding down on the way back from losing a sample of the window.
    const auto lookaheadMs = static_cast<float> (n * blockSize / 44.1) + 0.001f;
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, negativeLookahead ? -lookaheadMs : lookaheadMs);
    e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 0, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, false, nullptr, static_cast<float> (n * blockSize));

    // Runs after the parameters are set and before the engine is prepared, so a caller can still
    // override them and have preparation see the change.
    if (afterSetup)
        afterSetup (*this);

    e.setSampleRate (blockSize, 2, 2, rate);
    e.prepareToPlay (2, 2, true, rate);

    const auto latency = e.getLatencySamples();
    // The latency has to be a whole number of blocks. The block index in measured depends on it,
    // and so does pass, which copies whole blocks up to the very end of the buffers.
    const auto latencyBlocks = latency / blockSize;
    const auto total = 2 * n * blockSize + latency;
    // With five blocks, triggers -1, 0 and 1 select blocks 0, 2 and 4, the same ones that are
    // measured later.
    const auto triggerBlock = trigger == -1 || n == 0 ? 0 : (trigger == 0 ? n / 2 : n - 1);

    // One period of a full-scale square wave per block.
    const auto square = [blockSize] (int j)
    {
        // Exactly zero counts as negative, so every sample has magnitude 1 and an untouched block
        // measures exactly 1.
        return std::sin (static_cast<float> (j) / static_cast<float> (blockSize) * 2.0f * juce::MathConstants<float>::pi) > 0.0f
                   ? 1.0f
                   : -1.0f;
    };

    juce::AudioBuffer<float> programme (2, total);
    programme.clear();
    juce::AudioBuffer<float> detector (2, total);
    detector.clear();

    for (int c = 0; c < 2; ++c)
    {
        for (int j = 0; j < n * blockSize; ++j)
            programme.setSample (c, j, square (j));

        for (int j = 0; j < blockSize; ++j)
            detector.setSample (c, triggerBlock * blockSize + j, square (j));
    }

    juce::AudioBuffer<float> audioBlock (2, blockSize), detectorBlock (2, blockSize), outputBlock (2, blockSize);
    std::vector<float> magnitudes;

    const auto pass = [&] (bool render)
    {
        for (int pos = 0; pos < total; pos += blockSize)
        {
            for (int c = 0; c < 2; ++c)
            {
                audioBlock.copyFrom (c, 0, programme, c, pos, blockSize);
                detectorBlock.copyFrom (c, 0, detector, c, pos, blockSize);
            }

            // Cleared each time so that a block the engine does not write reads as silence, not as
            // the previous output.
            outputBlock.clear();
            e.processImpl (e.getDefaultStream(), true, 2, 2, audioBlock, detectorBlock, outputBlock, pos);

            if (render)
                magnitudes.push_back (outputBlock.hasBeenCleared() ? 0.0f : outputBlock.getMagnitude (0, blockSize));
        }
    };

    // The order is fixed: the first pass only feeds the analysis, startOptimizing then works on
    // it, and the second pass over the same audio collects the magnitudes.
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING);
    pass (false);

    // Set again after the analysis pass, so that the optimisation starts from these fixed ranges
    // and not from ones derived from the audio.
    e.getSourceRanges().fillMin (-6.0f);
    e.getSourceRanges().fillMax (0.0f);
    fillDistribution();
    e.startOptimizing (true, true);

    pass (true);

    const auto measured = [&] (int block)
    {
        const auto index = static_cast<std::size_t> (latencyBlocks + block);
        const auto m = index < magnitudes.size() ? magnitudes[index] : 0.0f;
        // Cutting to two decimals makes the exact comparison possible: 6 dB down is 0.5012, which
        // becomes 0.50. It is strict at the top, where 0.9999 would become 0.99 and fail.
        return std::trunc (100.0f * m) / 100.0f;
    };

    const auto peakGain = 1.0f;
    const auto peak0 = measured (0);
    const auto peak1 = measured (n / 2);
    const auto peak2 = measured (n - 1);

    // Which of the three measured blocks (0, n / 2, n - 1) the trigger in block t lowers. Every
    // statistic skips the silent detector blocks, so Floor, like the averaging modes, sees the
    // trigger alone wherever the window reaches it.
    const int measuredBlocks[] = { 0, n / 2, n - 1 };
    bool lowered[3] {};

    for (int i = 0; i < 3; ++i)
    {
        const auto k = measuredBlocks[i];

        // With five blocks and the trigger in block 2, mode 0 lowers block 2 alone and mode 1
        // none. The other modes lower blocks 0 and 2 with positive look-ahead, and blocks 2 and 4
        // with negative. Mode 1 lowers all three blocks, but only with negative look-ahead and the
        // trigger in block 0.
        switch (mode)
        {
            case 0: lowered[i] = k == triggerBlock; break;
            case 1: lowered[i] = negativeLookahead && triggerBlock == 0; break;
            default: lowered[i] = negativeLookahead ? k >= triggerBlock : k <= triggerBlock; break;
        }
    }

    // The line is passed in so that a failure points to the call for that block and not to this
    // lambda.
    const auto expectPeak = [&] (bool low, bool matched, const char* atUnity, const char* atHalf, int line)
    { PluginTest::expect (matched, low ? atHalf : atUnity, __FILE__, line, "runLookaheadTest"); };

    expectPeak (lowered[0], peak0 == peakGain * (lowered[0] ? 0.5f : 1.0f), "peak0 == peakGain * 1.0f",
                "peak0 == peakGain * 0.5f", __LINE__);
    expectPeak (lowered[1], peak1 == peakGain * (lowered[1] ? 0.5f : 1.0f), "peak1 == peakGain * 1.0f",
                "peak1 == peakGain * 0.5f", __LINE__);
    expectPeak (lowered[2], peak2 == peakGain * (lowered[2] ? 0.5f : 1.0f), "peak2 == peakGain * 1.0f",
                "peak2 == peakGain * 0.5f", __LINE__);
}
