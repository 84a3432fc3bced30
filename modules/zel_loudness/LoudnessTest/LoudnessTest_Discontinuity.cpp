// Where a stream starts, starts late or is fed from more than one place: the engine's jump hooks,
// the bypass from the first audible sample, and streams that keep contexts of their own.

#include "LoudnessTest/LoudnessTest.h"

#include "PluginTests/PluginTests.h"
#include "dsp/LoudnessConversions.h"
#include "params/LoudnessParameterFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace
{
// This build measures and optimises in one program: no separate analysis build.
constexpr bool hasAnalysis = false;
// The value runDiscontinuityTest expects from Loudness::jumpOnDiscontinuity().
constexpr bool isOptimizer = true;

// Exactly 300 blocks of streamBlock, so a loop stepping by a block ends on the last sample and
// copies no partial block. At 44100 Hz this is three seconds.
constexpr int streamLength = 132300;
constexpr int streamBlock = 441;
// The second passage starts 100 s into the timeline at 44100 Hz, far past the end of the first one
// at sample 132300, so the two never overlap in the analysis. It is also a whole number of blocks,
// 10000.
constexpr std::int64_t secondStreamOffset = 4410000;

// The engine has separate dBFS and LUFS parameters for the same limit, and the current loudness
// type decides which one counts. Set the loudness type before calling this, or the value lands in
// the parameter of the other scale.
void setActiveTargetMax (Loudness& e, float value)
{
    const auto peak = isPeakMeasurementType (e.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    e.setFloatCompared (peak ? PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, nullptr, value);
}
} // namespace

void LoudnessTest::startDiscontinuityTests (PluginTests* tests)
{
    const auto* suite = suiteName (30);
    tests->queueTest (suite, "Discontinuity", [] { LoudnessTest (30).runDiscontinuityTest(); }, true);

    // Two cases come out of this loop, with the tone starting at once and starting after a second
    // of silence.
    for (const auto delayed : { false, true })
    {
        const std::string name = delayed ? std::string ("Startup bypass (delayed ") + "signal" + ")" : "Startup bypass";
        tests->queueTest (suite, name,
                          [delayed]
                          {
                              // Normal processing first: it must change the tone, or the bypass check means nothing.
                              LoudnessTest (30).runStartupBypassTest (false, delayed);
                              // A second fixture is built for the bypass run, so nothing the
                              // processing run left in the engine reaches it.
                              LoudnessTest (30).runStartupBypassTest (true, delayed);
                          },
                          true);
    }

    tests->queueTest (suite, "Streams with contexts of their own", [] { LoudnessTest (30).runStreamContextTest(); }, true);
}

void LoudnessTest::runDiscontinuityTest()
{
    // The product engine's own answers, not the fixture's, which turns the jumps off.
    const Loudness product;
    // With hasAnalysis false the expected answer is true: the engine jumps when it is reset.
    PluginTest::expect (product.jumpOnReset() == ! hasAnalysis, "Loudness::jumpOnReset() == !hasAnalysis", __FILE__,
                        __LINE__, "runDiscontinuityTest");
    PluginTest::expect (product.jumpOnDiscontinuity() == (isOptimizer), "Loudness::jumpOnDiscontinuity() == (isOptimizer)",
                        __FILE__, __LINE__, "runDiscontinuityTest");
}

// Compares the first two channels over the first streamLength samples, bit for bit. Samples beyond
// that length and further channels are ignored. A tolerance would hide small leaks of state
// between contexts, which is what the callers look for.
bool LoudnessTest::matches (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A buffer that is too small counts as a mismatch, which also keeps memcmp inside both
    // buffers.
    if (a.getNumChannels() < 2 || b.getNumChannels() < 2 || a.getNumSamples() < streamLength
        || b.getNumSamples() < streamLength)
        return false;

    // Bytes, not values: -0.0 differs from +0.0.
    for (int c = 0; c < 2; ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * streamLength) != 0)
            return false;

    return true;
}

// Sends a tone through the engine twice from position 0, first to analyse and then to render, and
// keeps the largest difference between the output and the input delayed by the latency. With
// bypass on, that difference must vanish from the first sample; with bypass off, it must be
// clearly there.
void LoudnessTest::runStartupBypassTest (bool bypass, bool delayed, const BlockHook& onOutput)
{
    auto& e = getLoudness();
    const auto rate = e.getSampleRate();
    const auto length = static_cast<int> (3.0f * rate);
    // Delayed means one second of silence before the tone, a third of the signal.
    const auto onset = delayed ? static_cast<int> (rate) : 0;

    // The fixture turns the engine's jumps off, and this test needs them, since it is about what
    // happens at the start of a stream.
    setJumpsEnabled (true);
    // Half a second, given as a number of samples: 22050 at 44100 Hz. Gain that moves this slowly
    // would leave a long audible trace if the bypass let any of it through at the start.
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK, false, nullptr, rate * 0.5f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE, false, nullptr, rate * 0.5f);
    e.setBoolChecked (PLUGIN_PARAM_BOOL_SIDECHAIN, false, false);
    // Output type 1 passes the input through, 0 gives the processed signal. This and the
    // expectation at the end are the places where the two runs differ.
    e.setIntChecked (PLUGIN_PARAM_INT_OUTPUT_TYPE, bypass ? 1 : 0, false);
    setActiveTargetMax (e, -12.0f);

    constexpr int blockSize = 512;
    e.setSampleRate (blockSize, 2, 2, rate);
    e.setChannelSet (juce::AudioChannelSet::stereo());

    // Read after the rate, block size and channel set are in place, because the comparison below
    // depends on the latency that really applies to this run.
    const auto latency = e.getLatencySamples();
    // The extra latency keeps the loop running until the last input sample has left the delay
    // line.
    const auto total = static_cast<std::int64_t> (latency) + length;
    const auto g = dbToGainF (false, -6.0f);

    // A 48-sample sine at -6 dBFS, silent before the onset.
    const auto signal = [g, onset] (std::int64_t n)
    {
        // The onset is 0 or more, so negative positions also give silence. The comparison relies
        // on this: while the delay line fills, it asks for positions before the start and expects
        // zeros there.
        if (n < onset)
            return 0.0f;

        // Reducing the position to one period first keeps the phase exact in float. Position
        // 132299 becomes 11, the same value it has in the first period.
        const auto r = static_cast<float> (n % 48);
        return g * std::sin (r * 6.2831855f / 48.0f);
    };

    juce::AudioBuffer<float> block (2, blockSize), sidechain (2, blockSize);
    auto largestNullError = 0.0f;

    const auto pass = [&] (bool render)
    {
        // The last block may reach past total, which does no harm because signal() is defined at
        // any position.
        for (std::int64_t pos = 0; pos < total; pos += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < blockSize; ++k)
                {
                    // Both buffers are filled again for each block, since the engine writes its
                    // output over block.
                    block.setSample (c, k, signal (pos + k));
                    sidechain.setSample (c, k, signal (pos + k));
                }

            // The position goes in with the block, so the second pass, starting again at 0, meets
            // what the first pass stored for the same samples.
            e.processImpl (e.getDefaultStream(), true, 2, 2, block, sidechain, block, pos);

            // The analysis pass feeds the engine and judges nothing.
            if (! render)
                continue;

            // The hook runs before the comparison, so the block is measured as the hook leaves it.
            if (onOutput)
                onOutput (block);

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < blockSize; ++k)
                {
                    // Output sample n belongs to input sample n - latency. With a latency of 1000,
                    // output sample 1000 is held against input sample 0, and the thousand samples
                    // before it against silence.
                    const auto error = std::abs (block.getSample (c, k) - signal (pos + k - latency));
                    if (error > largestNullError)
                        largestNullError = error;
                }
        }
    };

    // Only an optimised engine applies gain: the tone is analysed and optimised first, as a whole
    // recording goes through the engine. The analysis leaves the tone in the delay line, so the
    // context is reset before it renders from the first sample again.
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING);
    pass (false);
    e.startOptimizing (true, true);
    e.assignDefaultBlockSettings();
    pass (true);

    char error[64];
    // Six decimals are just enough to show the bypass limit of 1.0e-6 as 0.000001; anything below
    // half of that prints as zero.
    std::snprintf (error, sizeof (error), "%f", static_cast<double> (largestNullError));
    const auto message = std::string ("Vantorin") + (delayed ? " delayed" : "") + " max null error " + error;

    // The two limits lie three orders of magnitude apart. For a tone with a peak of about 0.5, an
    // error up to 1.0e-6 is rounding, while one above 0.001 can only come from processing.
    if (bypass)
        PluginTest::expect (largestNullError <= 1.0e-6f,
                            message + "; bypass must pass the input through from the first audible sample", __FILE__,
                            __LINE__, "runStartupBypassTest");
    else
        PluginTest::expect (largestNullError > 0.001f,
                            message + "; processing must change the fixture for the bypass check to mean anything",
                            __FILE__, __LINE__, "runStartupBypassTest");
}

// Checks that all the state a stream needs lives in its context. Reference renders of two streams
// are made one after the other; then the streams are interleaved block by block and must give the
// same bits. pickTogether lets a caller choose the second stream's context for the interleaved
// run, for example the first one's, to see that the comparison notices sharing.
void LoudnessTest::runStreamContextTest (const ContextChoice& pickTogether)
{
    auto& e = getLoudness();
    const auto rate = e.getSampleRate();
    // The line is a parameter because __LINE__ inside the lambda would name the lambda for all
    // failures instead of the check that failed.
    const auto expect = [] (bool condition, const char* text, int line)
    { PluginTest::expect (condition, text, __FILE__, line, "runStreamContextTest"); };

    const auto peak = isPeakMeasurementType (e.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    // 30 dB of source range go into 10 dB of target range, so the gain depends on the level: +10
    // dB at the lower end and -10 dB at the upper one. Streams of different level therefore need
    // different gains, and a mix-up shows.
    e.setFloatCompared (peak ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, -40.0f);
    e.setFloatCompared (peak ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, -10.0f);
    e.setFloatCompared (peak ? PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, -30.0f);
    e.setFloatCompared (peak ? PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, nullptr, -20.0f);
    // At 44100 Hz the attack lasts 50 ms and the release 200 ms, or 5 and 20 blocks. The gain is
    // still moving when a block ends, so the context has to carry it into the next one.
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK, false, nullptr, 2205.0f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE, false, nullptr, 8820.0f);

    e.setSampleRate (streamBlock, 2, 2, rate);
    e.prepareToPlay (2, 2, true, rate);

    // A 1 kHz tone that drops by 20 dB at 1.2 s, and a 220 Hz one that rises by 23.5 dB at 1.9 s.
    const auto tone = [rate] (float omega, int change, float before, float after)
    {
        juce::AudioBuffer<float> stream (2, streamLength);

        for (int i = 0; i < streamLength; ++i)
        {
            const auto left = std::sin (static_cast<float> (i) * omega / rate) * (i < change ? before : after);
            stream.setSample (0, i, left);
            // The right channel is 6 dB lower than the left, so swapped channels would not compare
            // equal.
            stream.setSample (1, i, left * 0.5f);
        }

        return stream;
    };

    const auto firstStream = tone (6283.1855f, 52920, 0.5f, 0.05f);
    const auto secondStream = tone (1382.3008f, 83790, 0.02f, 0.3f);

    // One block of a stream processed in a context; the result's part written at b.
    const auto processBlockAt = [&e] (LoudnessStreamContext& context, bool live, const juce::AudioBuffer<float>& stream,
                                      const juce::AudioBuffer<float>* sidechain, std::int64_t offset, int b,
                                      juce::AudioBuffer<float>& result)
    {
        // The buffer starts with undefined contents; both branches below fill it completely.
        juce::AudioBuffer<float> block (2, streamBlock);

        // Clearing the block sets its cleared flag, so the engine is told about silence as it
        // would be for the stream itself.
        if (stream.hasBeenCleared())
            block.clear();
        else
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, stream, c, b, streamBlock);

        juce::AudioBuffer<float> side;

        if (sidechain != nullptr)
        {
            side.setSize (2, streamBlock);
            for (int c = 0; c < 2; ++c)
                side.copyFrom (c, 0, *sidechain, c, b, streamBlock);
        }

        // Without a sidechain the block itself takes its place. The output overwrites the block,
        // and the engine's position is the stream's offset plus the place in the stream.
        e.processImpl (context, live, 2, 2, block, sidechain != nullptr ? side : block, block, offset + b);

        // The result is allocated without being initialised, so a silent block has to be written
        // there as well.
        if (block.hasBeenCleared())
            result.clear (b, streamBlock);
        else
            for (int c = 0; c < 2; ++c)
                result.copyFrom (c, b, block, c, 0, streamBlock);
    };

    // Renders a whole stream in one context, starting from whatever state that context holds. The
    // result includes the latency: the first input sample appears at index latency.
    const auto processStream = [&] (LoudnessStreamContext& context, const juce::AudioBuffer<float>& stream,
                                    std::int64_t offset, bool live = false)
    {
        juce::AudioBuffer<float> result (2, streamLength);

        for (int b = 0; b < streamLength; b += streamBlock)
            processBlockAt (context, live, stream, nullptr, offset, b, result);

        return result;
    };

    // Both streams block by block in turn, each in its context.
    const auto interleave = [&] (LoudnessStreamContext& firstContext, bool firstLive, LoudnessStreamContext& secondContext,
                                 juce::AudioBuffer<float>& first, juce::AudioBuffer<float>& second)
    {
        first.setSize (2, streamLength);
        second.setSize (2, streamLength);

        for (int b = 0; b < streamLength; b += streamBlock)
        {
            processBlockAt (firstContext, firstLive, firstStream, nullptr, 0, b, first);
            processBlockAt (secondContext, false, secondStream, nullptr, secondStreamOffset, b, second);
        }
    };

    // The two passages analysed at their positions as one recording, then optimised: only an
    // optimised engine applies gain. Each passage is analysed from a fresh default context, as it
    // renders, and followed by the engine's latency of silence, so that every block a render
    // reaches leaves the delay line into the analysis; the reset afterwards drops that silence.
    const auto analyseAndOptimise = [&]
    {
        e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING);
        // Counted in whole blocks by the loop below. With a latency of 1000 samples that makes 303
        // blocks, the last three of them silence.
        const auto flushed = streamLength + e.getLatencySamples();
        juce::AudioBuffer<float> block (2, streamBlock);

        // The pairs hold pointers, so the streams are not copied into the list.
        for (const auto& [stream, offset] : { std::pair (&firstStream, std::int64_t { 0 }),
                                              std::pair (&secondStream, secondStreamOffset) })
        {
            e.assignDefaultBlockSettings();

            for (int b = 0; b < flushed; b += streamBlock)
            {
                block.clear();

                // Past the end of the stream the block stays cleared and pushes out what the delay
                // line still holds. The std::min has an effect only if the stream length stops
                // being a multiple of the block.
                for (int c = 0; c < 2; ++c)
                    if (b < streamLength)
                        block.copyFrom (c, 0, *stream, c, b, std::min (streamBlock, streamLength - b));

                e.processImpl (e.getDefaultStream(), false, 2, 2, block, block, block, offset + b);
            }
        }

        e.startOptimizing (true, true);
        e.assignDefaultBlockSettings();
    };

    analyseAndOptimise();
    const auto firstAlone = processStream (e.getDefaultStream(), firstStream, 0, true);
    // Without this check an engine that applies no gain at all would satisfy the equalities below.
    expect (! matches (firstAlone, firstStream), "!matches(firstAlone, firstStream)", __LINE__);

    // The meters are noted right after the live render. The renders up to the next live one must
    // leave these three values alone.
    const auto peakLatestDb = e.getOutputPeakDb();
    const auto gainDeltaLatestDb = e.getLastGainDb();
    const auto processedSamples = static_cast<double> (e.processedSamples.load());

    LoudnessStreamContext firstContext, secondContext;
    // A context of its own must give the same bits as the default one, and rendering with the live
    // flag off must not change the sound.
    expect (matches (processStream (firstContext, firstStream, 0), firstAlone),
            "matches(processStream(firstContext, firstStream, 0), firstAlone)", __LINE__);

    const auto secondAlone = processStream (secondContext, secondStream, secondStreamOffset);
    expect (! matches (secondAlone, secondStream), "!matches(secondAlone, secondStream)", __LINE__);
    // If both outputs were equal, the test could not tell when one stream gets the other's state.
    expect (! matches (secondAlone, firstAlone), "!matches(secondAlone, firstAlone)", __LINE__);

    LoudnessStreamContext firstTogetherContext, secondTogetherContext;
    // Bound as a reference, so the context the hook picks is the one that is used and changed, not
    // a copy.
    auto& secondTogetherChoice = pickTogether ? pickTogether (firstTogetherContext, secondTogetherContext)
                                              : secondTogetherContext;
    juce::AudioBuffer<float> firstTogether, secondTogether;
    interleave (firstTogetherContext, false, secondTogetherChoice, firstTogether, secondTogether);
    expect (matches (firstTogether, firstAlone), "matches(firstTogether, firstAlone)", __LINE__);
    expect (matches (secondTogether, secondAlone), "matches(secondTogether, secondAlone)", __LINE__);

    // The counter-check: with one context for both streams, the position jumps back and forth by
    // 100 s at each block and the outputs must be spoilt. If they were not, the matches above
    // would prove nothing about separate contexts.
    LoudnessStreamContext sharedContext;
    juce::AudioBuffer<float> firstShared, secondShared;
    interleave (sharedContext, false, sharedContext, firstShared, secondShared);
    expect (! matches (firstShared, firstAlone), "!matches(firstShared, firstAlone)", __LINE__);
    expect (! matches (secondShared, secondAlone), "!matches(secondShared, secondAlone)", __LINE__);

    const auto getPeakLatestDb = [&e] { return e.getOutputPeakDb(); };
    const auto getLatestGainDeltaDb = [&e] { return e.getLastGainDb(); };
    const auto getSampleCounter = [&e] { return static_cast<double> (e.processedSamples.load()); };
    // Exact comparison is right for these values, as nothing may have written them since they were
    // noted.
    expect (getPeakLatestDb() == peakLatestDb, "getPeakLatestDb() == peakLatestDb", __LINE__);
    expect (getLatestGainDeltaDb() == gainDeltaLatestDb, "getLatestGainDeltaDb() == gainDeltaLatestDb", __LINE__);
    expect (getSampleCounter() == processedSamples, "getCounter<COUNTER_TYPE_SAMPLE>() == processedSamples", __LINE__);

    // The same stream with the live flag on: the sound stays the same to the bit, but now the last
    // gain and the sample counter must move.
    LoudnessStreamContext meteredContext;
    const auto secondMetered = processStream (meteredContext, secondStream, secondStreamOffset, true);
    expect (matches (secondMetered, secondAlone), "matches(secondMetered, secondAlone)", __LINE__);
    expect (getLatestGainDeltaDb() != gainDeltaLatestDb, "getLatestGainDeltaDb() != gainDeltaLatestDb", __LINE__);
    expect (getSampleCounter() > processedSamples, "getCounter<COUNTER_TYPE_SAMPLE>() > processedSamples", __LINE__);

    // After a new preparation, which drops the analysis, a used context fed from an earlier
    // position starts afresh.
    e.prepareToPlay (2, 2, true, rate);
    analyseAndOptimise();
    juce::AudioBuffer<float> firstBeside, secondBeside;
    interleave (e.getDefaultStream(), true, secondTogetherContext, firstBeside, secondBeside);
    expect (matches (firstBeside, firstAlone), "matches(firstBeside, firstAlone)", __LINE__);
    expect (matches (secondBeside, secondAlone), "matches(secondBeside, secondAlone)", __LINE__);

    // Resets the context by hand, since the render above has left it at the end of the passage and
    // the stream is played again from its start.
    e.assignBlockSettings (secondTogetherContext);
    expect (matches (processStream (secondTogetherContext, secondStream, secondStreamOffset), secondAlone),
            "matches(processStream(secondTogetherContext, secondStream, secondStreamOffset), secondAlone)", __LINE__);

    const auto derivesGainFromInput = [&e] { return ! e.getBool (PLUGIN_PARAM_BOOL_SIDECHAIN); };
    expect (derivesGainFromInput(), "derivesGainFromInput()", __LINE__);

    // With a fixed sidechain the gain does not depend on the input: processing is linear in it.
    juce::AudioBuffer<float> difference (2, streamLength), ones (2, streamLength);

    for (int c = 0; c < 2; ++c)
    {
        difference.copyFrom (c, 0, firstStream, c, 0, streamLength);
        difference.addFrom (c, 0, secondStream, c, 0, streamLength, -1.0f);
        juce::FloatVectorOperations::fill (ones.getWritePointer (c), 1.0f, streamLength);
    }

    // Each call uses a new context, the same sidechain and position 0, also for the second stream.
    // The four runs therefore go through the same gain, and their outputs can be combined sample
    // by sample.
    const auto withFirstAsSidechain = [&] (const juce::AudioBuffer<float>& stream)
    {
        LoudnessStreamContext context;
        juce::AudioBuffer<float> result (2, streamLength);

        for (int b = 0; b < streamLength; b += streamBlock)
            processBlockAt (context, false, stream, &firstStream, 0, b, result);

        return result;
    };

    const auto wholeOutput = withFirstAsSidechain (firstStream);
    const auto partOutput = withFirstAsSidechain (secondStream);
    const auto differenceOutput = withFirstAsSidechain (difference);
    const auto gainOutput = withFirstAsSidechain (ones);
    expect (! matches (wholeOutput, firstStream), "!matches(wholeOutput, firstStream)", __LINE__);
    expect (! matches (partOutput, secondStream), "!matches(partOutput, secondStream)", __LINE__);

    const auto latency = e.getLatencySamples();
    auto largestSumError = 0.0f;
    auto largestGainError = 0.0f;

    for (int c = 0; latency < streamLength && c < 2; ++c)
        for (int i = latency; i < streamLength; ++i)
        {
            // If the gain G ignores the input, G(a - b) + Gb equals Ga.
            const auto sumError = std::abs (differenceOutput.getSample (c, i) + partOutput.getSample (c, i)
                                            - wholeOutput.getSample (c, i));
            // The input that was multiplied by the gain at output sample i entered latency samples
            // earlier. An input of 0.3 and a gain of 0.5 must come out as 0.15.
            const auto gainError = std::abs (secondStream.getSample (c, i - latency) * gainOutput.getSample (c, i)
                                             - partOutput.getSample (c, i));
            if (sumError > largestSumError)
                largestSumError = sumError;
            if (gainError > largestGainError)
                largestGainError = gainError;
        }

    // A tolerance instead of matches(), because the sums are formed in a different order and round
    // differently.
    expect (largestSumError <= 1.0e-5f, "largestSumError <= 1.0e-5f", __LINE__);
    expect (largestGainError <= 1.0e-5f, "largestGainError <= 1.0e-5f", __LINE__);
}
