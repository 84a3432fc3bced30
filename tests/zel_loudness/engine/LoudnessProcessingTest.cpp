#include "LoudnessProcessingSignals.h"

#include "AllocationCounter.h"
#include "dsp/LoudnessConversions.h"
#include "dsp/LoudnessMeterSet.h"
#include "params/PluginParameterIndex.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

//==================================================================================================
// The delay line

// At unity gain the output is the input, delayed by exactly the latency the engine reports, and
// silent before it; every host block size, larger or smaller than the engine block and not a
// multiple of it, gives the same samples.
TEST (LoudnessProcessing, NormalOutputIsTheInputDelayedByTheLatencyAtEveryHostBlockSize)
{
    constexpr int blockSize = 512;
    const auto input = programme<float> (2, 6000);

    for (const int hostBlock : { 1, 31, blockSize, blockSize + 1, 3 * blockSize + 7 })
    {
        SCOPED_TRACE (hostBlock);
        ProcessingTestEngine engine;
        prepare (engine, 2, blockSize, 3 * blockSize + 7);
        const auto latency = engine.getLatencySamples();
        ASSERT_EQ (blockSize, latency);

        const auto output = run (engine, input, hostBlock);

        for (std::size_t c = 0; c < 2; ++c)
        {
            for (int i = 0; i < latency; ++i)
                ASSERT_EQ (0.0f, output[c][static_cast<std::size_t> (i)]) << "channel " << c << " sample " << i;

            for (std::size_t i = static_cast<std::size_t> (latency); i < input[c].size(); ++i)
                ASSERT_EQ (input[c][i - static_cast<std::size_t> (latency)], output[c][i]) << "channel " << c << " sample " << i;
        }
    }
}

// With a gain that moves all the time (the vibe check swings it) the block cut decides every
// sample; the host's block size must still not matter, and calls without samples change nothing.
TEST (LoudnessProcessing, HostBlockSizesGiveBitIdenticalOutputAndEmptyCallsProcessNothing)
{
    constexpr int blockSize = 64;
    const auto input = programme<float> (2, 9000);

    const auto processed = [&] (int hostBlock, bool withEmptyCalls)
    {
        ProcessingTestEngine engine;
        prepare (engine, 2, blockSize, 3 * blockSize + 7);
        engine.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, true, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, -2.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_DRY_WET, false, 70.0f);

        juce::AudioBuffer<float> empty (2, 0);

        return run (engine, input, hostBlock, false, [&] (int start)
                    {
                        if (! withEmptyCalls)
                            return;

                        const auto clock = engine.processedSamples.load();
                        const auto queued = engine.getDefaultStream().blockState.outputRows.getUnreadCount (0);
                        engine.process (2, 2, empty, start);
                        EXPECT_EQ (clock, engine.processedSamples.load());
                        EXPECT_EQ (queued, engine.getDefaultStream().blockState.outputRows.getUnreadCount (0));
                    });
    };

    const auto reference = processed (blockSize, false);
    ASSERT_NE (reference[0], std::vector<float> (reference[0].size(), 0.0f));

    for (const int hostBlock : { 1, 31, blockSize + 1, 3 * blockSize + 7 })
    {
        SCOPED_TRACE (hostBlock);
        EXPECT_TRUE (processed (hostBlock, false) == reference);
    }

    EXPECT_TRUE (processed (31, true) == reference);
}

// A gap or a jump in the positions is a discontinuity: the history drops what it had queued,
// once per call, while a continuing call keeps adding to it.
TEST (LoudnessProcessing, AJumpOfThePositionDropsTheQueuedHistoryOnce)
{
    ProcessingTestEngine engine;
    prepare (engine, 2, 64, 512);
    const auto input = programme<float> (2, 512);
    juce::AudioBuffer<float> buffer;
    const auto queued = [&] { return engine.getHistory().getEventQueue().size(); };

    fill (buffer, input, 0, 512);
    engine.process (2, 2, buffer, 0);
    const auto afterOneCall = queued();
    ASSERT_GT (afterOneCall, 0u);

    fill (buffer, input, 0, 512);
    engine.process (2, 2, buffer, 512);
    EXPECT_EQ (2 * afterOneCall, queued());

    fill (buffer, input, 0, 512);
    engine.process (2, 2, buffer, 48000);
    EXPECT_EQ (afterOneCall, queued());
}

//==================================================================================================
// Pass-through while the format is prepared

template <typename Sample>
void expectPassThroughWhilePreparing()
{
    ProcessingTestEngine engine;
    prepare (engine, 2, 64, 256);

    const auto input = programme<Sample> (2, 100);
    juce::AudioBuffer<Sample> source;
    fill (source, input, 0, 100);
    juce::AudioBuffer<Sample> output (3, 100);
    auto passes = 0;

    engine.duringPreparation = [&]
    {
        ASSERT_TRUE (engine.isFormatChanging());

        for (int c = 0; c < 3; ++c)
            juce::FloatVectorOperations::fill (output.getWritePointer (c), Sample (0.5), 100);

        engine.process (2, 3, source, source, output, 0);
        ++passes;
    };

    engine.prepareToPlay (2, 3, true, rate);
    ASSERT_EQ (1, passes);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (input[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)], output.getSample (c, i));

    for (int i = 0; i < 100; ++i)
        ASSERT_EQ (Sample (0), output.getSample (2, i));

    // Nothing of the stream moved: the call never reached the engine.
    EXPECT_EQ (0u, engine.processedSamples.load());
}

TEST (LoudnessProcessing, WhilePreparingTheInputPassesAndSurplusOutputsAreSilent)
{
    expectPassThroughWhilePreparing<float>();
    expectPassThroughWhilePreparing<double>();
}

//==================================================================================================
// Streams and the live flag

// A stream that is not live leaves everything that belongs to the engine's own playback alone:
// its clock, its history, the published peaks and the host's gain reduction.
TEST (LoudnessProcessing, AStreamThatIsNotLiveLeavesTheClockHistoryPeaksAndGainReductionAlone)
{
    ProcessingTestEngine engine;
    prepare (engine, 2, 64, 1024);
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, -6.0f);

    const auto input = programme<float> (2, 1024);
    juce::AudioBuffer<float> buffer;
    fill (buffer, input, 0, 1024);
    engine.process (2, 2, buffer, 0);

    const auto clock = engine.processedSamples.load();
    const auto events = engine.getHistory().getEventQueue().size();
    const auto peak = engine.getOutputPeakDb();
    const auto held = engine.getOutputPeakHoldDb();
    ASSERT_GT (clock, 0u);
    ASSERT_GT (events, 0u);
    ASSERT_TRUE (std::isfinite (peak));

    engine.setFloatCompared (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, false, nullptr, -3.0f);
    const auto reduction = engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION);

    LoudnessStreamContext other;
    engine.assignBlockSettings (other);
    juce::AudioBuffer<float> loud (2, 1024);

    for (int call = 0; call < 3; ++call)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (loud.getWritePointer (c), 0.9f, 1024);

        engine.processImpl (other, false, 2, 2, loud, loud, loud, call * 1024);
    }

    EXPECT_EQ (clock, engine.processedSamples.load());
    EXPECT_EQ (events, engine.getHistory().getEventQueue().size());
    EXPECT_EQ (peak, engine.getOutputPeakDb());
    EXPECT_EQ (held, engine.getOutputPeakHoldDb());
    EXPECT_EQ (reduction, engine.getFloat (PLUGIN_PARAM_FLOAT_GAIN_REDUCTION));
    EXPECT_TRUE (engine.getHistory().isEnabled());

    // The stream itself did run: its output is the loud input, delayed and 6 dB down.
    EXPECT_NEAR (0.9f * dbToGainF (false, -6.0f), loud.getSample (1, 1023), 1e-6f);
}

// A live call publishes the peaks of what it output; a call before the delay has filled outputs
// nothing and publishes minus infinity.
TEST (LoudnessProcessing, LiveCallsPublishTheOutputPeaks)
{
    ProcessingTestEngine engine;
    prepare (engine, 2, 64, 256);

    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    buffer.setSample (0, 10, 0.5f);
    engine.process (2, 2, buffer, 0);
    EXPECT_EQ (noLevel, engine.getOutputPeakDb());
    EXPECT_EQ (noLevel, engine.getOutputPeakHoldDb());

    for (int call = 1; call < 8; ++call)
    {
        buffer.clear();
        engine.process (2, 2, buffer, call * 32);
    }

    // The click left the delay line in the third call and is held since.
    EXPECT_NEAR (gainToDb (false, 0.5f), engine.getOutputPeakHoldDb(), 1e-5f);
    EXPECT_EQ (noLevel, engine.getOutputPeakDb());
}

// While the engine analyses, every meter set measures every type, whatever the loudness type.
TEST (LoudnessProcessing, WhileAnalysingEveryMeterSetMeasuresEveryType)
{
    ProcessingTestEngine engine;
    prepare (engine, 2, 64, 256);
    engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_SHORT_TERM, false);
    const auto input = programme<float> (2, 256);
    juce::AudioBuffer<float> buffer;

    const auto enabledTypes = [&] (LoudnessStreamContext::MeterSlot slot)
    {
        return engine.getDefaultStream().getMeterSet (slot)->getEnabledTypes();
    };

    for (const auto state : { LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING,
                              LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE })
    {
        engine.setOptimizationState (state);
        fill (buffer, input, 0, 256);
        engine.process (2, 2, buffer, 0);

        const auto expected = state == LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING
                                  ? LoudnessMeterSet::allTypesMask
                                  : 1 << LOUDNESS_TYPE_SHORT_TERM;

        for (const auto slot : { LoudnessStreamContext::sourceSlot, LoudnessStreamContext::sidechainSlot,
                                 LoudnessStreamContext::outputSlot })
            EXPECT_EQ (expected, enabledTypes (slot)) << "state " << state << " slot " << slot;
    }
}

//==================================================================================================
// Variants

// The double-precision path computes what the float path does, to float precision.
TEST (LoudnessProcessing, TheDoublePathMatchesTheFloatPath)
{
    const auto floats = programme<float> (2, 8000);
    Signal<double> doubles (2);

    for (std::size_t c = 0; c < 2; ++c)
        doubles[c].assign (floats[c].begin(), floats[c].end());

    const auto configure = [] (Loudness& engine)
    {
        prepare (engine, 2, 64, 100);
        engine.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, true, false);
        engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, 3.0f);
        engine.setFloat (PLUGIN_PARAM_FLOAT_DRY_WET, false, 80.0f);
    };

    ProcessingTestEngine floatEngine;
    ProcessingTestEngine doubleEngine;
    configure (floatEngine);
    configure (doubleEngine);

    const auto floatOut = run (floatEngine, floats, 100);
    const auto doubleOut = run (doubleEngine, doubles, 100);
    auto largest = 0.0;

    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < floats[c].size(); ++i)
        {
            largest = std::max (largest, std::abs (doubleOut[c][i]));
            ASSERT_NEAR (floatOut[c][i], doubleOut[c][i], 1e-6) << "channel " << c << " sample " << i;
        }

    ASSERT_GT (largest, 0.1);
}

// Forcing the bypass through process does what the bypass parameter does: neither the gain nor
// the output gain reaches the signal.
TEST (LoudnessProcessing, ForcedBypassActsAsTheBypassParameter)
{
    const auto input = programme<float> (2, 4000);

    const auto processed = [&] (bool forced, bool parameter)
    {
        ProcessingTestEngine engine;
        prepare (engine, 2, 64, 100);
        engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, 6.0f);
        engine.setBool (PLUGIN_PARAM_BOOL_BYPASS, parameter, false);
        return run (engine, input, 100, forced);
    };

    const auto forced = processed (true, false);
    EXPECT_TRUE (forced == processed (false, true));
    EXPECT_FALSE (forced == processed (false, false));

    const auto latency = static_cast<std::size_t> (64);

    for (std::size_t i = latency; i < input[0].size(); ++i)
        ASSERT_EQ (input[1][i - latency], forced[1][i]) << i;
}

// While the latency tail renders, each block is the delayed input with the output gain alone:
// the gain stage (here the vibe check's swing) stays out of it.
TEST (LoudnessProcessing, TheLatencyTailIsTheDelayedInputWithTheOutputGain)
{
    ProcessingTestEngine engine;
    prepare (engine, 2, 64, 128);
    engine.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, true, false);
    engine.setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, -4.0f);
    engine.setRenderingTail (true);

    const auto input = programme<float> (2, 2000);
    const auto output = run (engine, input, 128);
    const auto gain = dbToGainF (false, -4.0f);

    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 64; i < input[c].size(); ++i)
            ASSERT_EQ (input[c][i - 64] * gain, output[c][i]) << "channel " << c << " sample " << i;
}

// What a block writes into the analysis follows the states, in this order: nothing during the
// latency tail; while analysing during playback the source level; while the optimised recording
// plays its target and output. Outside a self-test run nothing else writes.
TEST (LoudnessProcessing, TheProcessingModeFollowsTheTailTheStateAndThePlayback)
{
    struct Case
    {
        bool tail;
        int state;
        int playback;
        int expected;
    };

    constexpr int analysing = LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING;
    constexpr int optimised = LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED;
    const Case cases[] = {
        { false, analysing, 2, 1 }, { false, analysing, 3, 1 }, { false, analysing, 1, 0 },
        { false, optimised, 2, 2 }, { false, optimised, 3, 2 }, { false, optimised, 0, 0 },
        { false, LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING, 3, 0 },
        { true, analysing, 3, 0 }, { true, optimised, 2, 0 },
    };

    ProcessingTestEngine engine;

    for (const auto& c : cases)
    {
        engine.setRenderingTail (c.tail);
        engine.setOptimizationState (c.state);
        engine.setPlaybackState (c.playback);

        for (const int segment : { -1, 0, 7 })
            EXPECT_EQ (c.expected, engine.processingMode (segment))
                << "tail " << c.tail << " state " << c.state << " playback " << c.playback << " segment " << segment;
    }
}

// The optimised recording playing live writes each block's target and measured output into its
// analysed block; a stream that is not live writes nothing there.
TEST (LoudnessProcessing, OptimisedLivePlaybackWritesTargetAndOutputIntoTheAnalysis)
{
    const auto input = programme<float> (2, 64 * 40);

    const auto writtenBlocks = [&] (bool live)
    {
        ProcessingTestEngine engine;
        prepare (engine, 2, 64, 128);
        engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
        auto analysed = asBufferOf (input);
        EXPECT_TRUE (engine.fastAnalyze (analysed));
        engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
        engine.setPlaybackState (2);

        LoudnessStreamContext own;
        engine.assignBlockSettings (own);
        auto& stream = live ? engine.getDefaultStream() : own;
        juce::AudioBuffer<float> buffer;

        for (int start = 0; start < 64 * 40; start += 128)
        {
            fill (buffer, input, start, 128);
            engine.processImpl (stream, live, 2, 2, buffer, buffer, buffer, start);
        }

        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        const auto& timeline = engine.getTimeline();
        auto written = 0;

        for (int block = 0; block < timeline.getBlockCount(); ++block)
        {
            const auto& values = timeline.entryAt (block, LOUDNESS_TYPE_MOMENTARY, 1).values;

            if (std::isfinite (values[LoudnessTimelineEntry::target]) && std::isfinite (values[LoudnessTimelineEntry::output]))
                ++written;
        }

        return written;
    };

    // Every block the delay let out, the last one still in the delay line excepted.
    EXPECT_GE (writtenBlocks (true), 38);
    EXPECT_EQ (0, writtenBlocks (false));
}

// A channel gets one gain, so the predicted output of every type is that type's own source level
// moved by it: the same difference for all types of a block and channel (the linked types with
// the first channel's), whichever type the gain is planned from, analysing or optimised.
TEST (LoudnessProcessing, EveryTypesPredictedOutputIsItsOwnSourceMovedByTheChannelsGain)
{
    const auto input = programme<float> (2, 64 * 40);

    for (const auto optimised : { false, true })
        for (const auto loudnessType : { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_PEAK, LOUDNESS_TYPE_RMS_LINKED })
        {
            SCOPED_TRACE ((optimised ? "optimised, type " : "analysing, type ") + std::to_string (loudnessType));
            ProcessingTestEngine engine;
            prepare (engine, 2, 64, 128);
            engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, loudnessType, false);
            engine.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, true, false);

            if (optimised)
            {
                auto analysed = asBufferOf (input);
                ASSERT_TRUE (engine.fastAnalyze (analysed));
                engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
            }
            else
            {
                // Analysing, every meter measures every type.
                engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING);
            }

            auto compared = 0;
            auto worst = 0.0f;
            const auto check = [&] (int)
            {
                const auto& current = engine.getDefaultStream().blockState.currentBlock;

                if (current.getBlockCount() == 0)
                    return;

                for (int channel = 0; channel < 2; ++channel)
                {
                    std::optional<float> gain;

                    for (int t = LOUDNESS_TYPE_MOMENTARY; t <= LOUDNESS_TYPE_PEAK_LINKED; ++t)
                    {
                        const auto type = static_cast<MeasurementType> (t);

                        if (! LoudnessTimeline::isPerChannel (type) && channel > 0)
                            continue;

                        const auto& values = current.entryAt (0, type, channel).values;
                        const auto difference = values[LoudnessTimelineEntry::target] - values[LoudnessTimelineEntry::source];

                        if (! std::isfinite (difference))
                            continue;

                        if (! gain)
                            gain = difference;

                        worst = std::max (worst, std::abs (difference - *gain));
                        ++compared;
                    }
                }
            };

            run (engine, input, 128, false, check);
            check (0);
            // Both channels' five per-channel types and channel 0's five linked ones, nearly every call.
            EXPECT_GT (compared, 15 * 15);
            EXPECT_LT (worst, 1.0e-3f);
        }
}

// The meter set leaves the LFE out of the loudness, and the timeline records no value for it of
// any per-channel type, RMS and peaks included: source from the analysis, target and output from
// the optimised playback. Every other channel, a linked type's single column and every channel
// of a layout without an LFE keep their readings.
TEST (LoudnessProcessing, AChannelTheMetersDoNotUseRecordsNoValueOfAnyPerChannelType)
{
    struct Case
    {
        const char* name;
        juce::AudioChannelSet layout;
    };

    const Case cases[] = { { "7.1", juce::AudioChannelSet::create7point1() }, { "stereo", juce::AudioChannelSet::stereo() } };
    constexpr int blocks = 40;

    for (const auto& c : cases)
    {
        const auto channels = c.layout.size();
        const auto lfe = c.layout.getChannelIndexForType (juce::AudioChannelSet::LFE);
        const auto input = programme<float> (channels, 64 * blocks);

        // The integrated types need more than these 53 ms before they read anything.
        for (int t = LOUDNESS_TYPE_MOMENTARY; t <= LOUDNESS_TYPE_PEAK_LINKED; ++t)
        {
            const auto type = static_cast<MeasurementType> (t);
            SCOPED_TRACE (std::string (c.name) + " type " + std::to_string (type));
            ProcessingTestEngine engine;
            engine.setChannelSet (c.layout);
            prepare (engine, channels, 64, 128);
            engine.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false);
            auto analysed = asBufferOf (input);
            ASSERT_TRUE (engine.fastAnalyze (analysed));
            engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
            engine.setPlaybackState (2);
            run (engine, input, 128);

            const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
            const auto& timeline = engine.getTimeline();
            ASSERT_EQ (timeline.getChannelCount (type), LoudnessTimeline::isPerChannel (type) ? channels : 1);

            for (int channel = 0; channel < timeline.getChannelCount (type); ++channel)
            {
                const auto unused = LoudnessTimeline::isPerChannel (type) && channel == lfe;

                for (const auto value : { LoudnessTimelineEntry::source, LoudnessTimelineEntry::target, LoudnessTimelineEntry::output })
                {
                    auto finite = 0;

                    for (int block = 0; block < timeline.getBlockCount(); ++block)
                    {
                        const auto v = timeline.entryAt (block, type, channel).values[value];
                        finite += std::isfinite (v) ? 1 : 0;

                        if (unused)
                            ASSERT_EQ (noLevel, v) << "channel " << channel << " value " << value << " block " << block;
                    }

                    if (! unused)
                        EXPECT_GT (finite, blocks / 2) << "channel " << channel << " value " << value;
                }
            }
        }
    }
}

//==================================================================================================
// Robustness

// Channels the buffers lack read as silence, and an output buffer with fewer channels than the
// call produces is written only where it has channels.
TEST (LoudnessProcessing, MissingChannelsReadAsSilenceAndShortOutputsAreNotOverrun)
{
    ProcessingTestEngine engine;
    prepare (engine, 2, 64, 256);

    const auto input = programme<float> (1, 256);
    juce::AudioBuffer<float> mono;
    fill (mono, input, 0, 256);
    juce::AudioBuffer<float> stereo (2, 256);

    for (int call = 0; call < 2; ++call)
        engine.process (2, 2, mono, mono, stereo, call * 256);

    for (int i = 64; i < 256; ++i)
    {
        ASSERT_EQ (input[0][static_cast<std::size_t> (i - 64)], stereo.getSample (0, i)) << i;
        ASSERT_EQ (0.0f, stereo.getSample (1, i)) << i;
    }

    juce::AudioBuffer<float> narrow (1, 256);

    for (int call = 2; call < 6; ++call)
        engine.process (2, 2, mono, mono, narrow, call * 256);

    EXPECT_EQ (input[0][256 - 64], narrow.getSample (0, 0));

    // The rows of the channel the buffer lacked went on, so the stream is still aligned.
    const auto& rows = engine.getDefaultStream().blockState.outputRows;
    EXPECT_EQ (rows.getUnreadCount (0), rows.getUnreadCount (1));
}

// An analysed timeline of another channel count (an adopted archive) is read only where it has
// entries: processing the optimised stream neither throws nor reads past the table.
TEST (LoudnessProcessing, ATimelineOfAnotherChannelCountIsReadWithinItsEntries)
{
    ProcessingTestEngine engine;
    prepare (engine, 2, 64, 256);
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 1, false);

    LoudnessTimeline mono;
    ASSERT_TRUE (mono.initialize (1, 3));

    for (int block = 0; block < 3; ++block)
        for (const auto type : measurementTypeOrder)
            mono.blockAt (block, type, 0).values = { { -20.0f, 0.5f, -20.0f, -20.0f } };

    engine.copyTimelineBlocks (mono, 3);
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    engine.setPlaybackState (2);

    const auto input = programme<float> (2, 2048);
    EXPECT_NO_THROW (run (engine, input, 256));
}

// Once prepared, processing allocates nothing: float and double, with the limiter planning from
// an analysis, the history queueing events and the analysis written back.
TEST (LoudnessProcessing, ProcessingAllocatesNothingOncePrepared)
{
    ProcessingTestEngine engine;
    prepare (engine, 2, 64, 512);
    engine.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 1, false);
    engine.setBool (PLUGIN_PARAM_BOOL_VIBE_CHECK, true, false);

    const auto floats = programme<float> (2, 4096);
    auto analysed = asBufferOf (floats);
    ASSERT_TRUE (engine.fastAnalyze (analysed));
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    engine.setPlaybackState (3);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::AudioBuffer<double> doubles (2, 512);
    buffer.clear();
    doubles.clear();

    // The first call of each form sizes what the meters convert doubles in.
    engine.process (2, 2, buffer, 0);
    engine.process (2, 2, doubles, 512);

    ScopedAllocationCounter counter;

    for (int call = 2; call < 8; ++call)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
            {
                buffer.setSample (c, i, floats[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)]);
                doubles.setSample (c, i, floats[static_cast<std::size_t> (c)][static_cast<std::size_t> (i)]);
            }

        engine.process (2, 2, buffer, call * 512);
        engine.process (2, 1, doubles, call * 512 + 97);
    }

    EXPECT_EQ (0u, counter.count());
}
