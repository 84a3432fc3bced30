/*
 * Runs recordings through a loudness engine and checks the readings on its timeline against
 * separate meters fed with the same audio. A fixture puts its engine into a fixed state; readFile
 * then lays out the looped input, processes it, and has checkReadMeasurements replay input and
 * output through those meters. Buffers, final measurements and statistics stay in the fixture, so
 * unchanged makes sense only after a read that measured the selected type. The remaining code
 * supplies timing sweeps with expected sample counts and queues the suites according to the
 * command line and the kind of host.
 */
#include "LoudnessTest/LoudnessTest.h"

#include "PluginTests/PluginTests.h"
#include "engine/LoudnessRecordedMeasurement.h"
#include "util/PluginHostKind.h"
#include "util/PluginCommandLine.h"
#include "util/PluginUserPath.h"

#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <vector>

namespace
{
// The starting rate only; readFile replaces it with the recording's own rate when prepareFormat is
// set.
constexpr int fixtureSampleRate = 44100;

// A positive length rounded up to whole blocks; 0 stays 0.
int roundUpToBlocks (int length, int blockSize)
{
    // The block size must be positive. With blocks of 1024, 1500 gives 2523 / 1024 = 2 blocks, so
    // 2048, while 1024 gives 2047 / 1024 = 1 and stays 1024.
    return length <= 0 ? 0 : (length + blockSize - 1) / blockSize * blockSize;
}

// The position in this list is the suite number, as in suiteName (28) for LoudnessTimeline. An
// entry inserted in the middle shifts the numbers after it, and the calls that use them must
// follow.
const char* const suiteNames[] = {
    "Null test",
    "EBUR128 Library",
    "LoudnessMeter",
    "RampProcessor",
    "Contour frequency response",
    "Equalizer contour",
    "Compression curve test",
    "Atmos test",
    "Attack test (instant)",
    "Attack test (traditional)",
    "Attack test (beats)",
    "Attack test (lookahead)",
    "Release test (instant)",
    "Release test (traditional)",
    "Release test (beats)",
    "Release test (lookahead)",
    "Leveler gate ballistics",
    "Look-ahead (ms)",
    "Rate test",
    "Blocksize test",
    "Blocksize test (ms)",
    "Blocksize test (beats)",
    "Look-ahead budget test",
    "Look-ahead budget test (ms)",
    "Look-ahead budget test (beats)",
    "Distribution LUFS",
    "Fast analyze",
    "Pass-through",
    "LoudnessTimeline",
    "Latency",
    "Discontinuity",
    "Soft Limiting",
    "Export",
    "Optimization",
    "OptimizationStress",
    "AudioProcessorState",
    "Guard mode",
    "True Peak Limiting",
};
} // namespace

// The engine is built in the initialiser list because applyStartingState dereferences it. Without
// the registered formats createReaderFor would find no reader, and readFile would return false.
LoudnessTest::LoudnessTest (int number) : engine (std::make_unique<Loudness>()), suiteNumber (number)
{
    applyStartingState();
    formatManager.registerBasicFormats();
}

LoudnessTest::~LoudnessTest() = default;

// Fixes the parameters the measurements depend on, so results do not rest on the engine's own
// defaults. A test that needs another value has to set it after construction.
void LoudnessTest::applyStartingState()
{
    auto& e = *engine;
    e.setInt (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 0, false);
    e.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0, false);
    e.setSampleRate (static_cast<float> (fixtureSampleRate));
    e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);

    // Both scales, the loudness one and the peak one, from -70 to 0.
    for (const auto index : { PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS,
                              PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS,
                              PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN })
        e.setFloat (index, false, -70.0f);

    for (const auto index : { PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS,
                              PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS,
                              PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX })
        e.setFloat (index, false, 0.0f);

    e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 1024.0f);
    e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);

    for (const auto index : { PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, PLUGIN_PARAM_BOOL_ENABLE_SHORT_TERM,
                              PLUGIN_PARAM_BOOL_ENABLE_RMS, PLUGIN_PARAM_BOOL_ENABLE_TRUE_PEAK,
                              PLUGIN_PARAM_BOOL_ENABLE_PEAK, PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED })
        e.setBool (index, false, false);

    // Attack and release of one sample, in samples and in milliseconds.
    const auto oneSampleMs = 1000.0f / e.getSampleRate();
    e.setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 0, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_ATTACK, false, 1.0f);
    // Derived from the sample rate set above, so that call has to come first: 1000 / 44100 is
    // about 0.0227 ms.
    e.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS, false, oneSampleMs);
    e.setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, 0, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, false, 1.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS, false, oneSampleMs);

    e.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, 0.0f);
    e.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 1, false);

    // An analysis-only read sets this state again, and readFileOptimized moves on from it before
    // it optimises.
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING);

    e.setInt (PLUGIN_PARAM_INT_METER_TYPE_V2, 7, false);
    e.setBool (PLUGIN_PARAM_BOOL_LEARN_SOURCE, false, false);
    e.setBool (PLUGIN_PARAM_BOOL_LEARN_TARGET, false, false);
    e.setInt (PLUGIN_PARAM_INT_LIMITER_MODE, 0, false);

    e.setFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, false, 300.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, false, 400.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, false, 3000.0f);

    e.setInt (PLUGIN_PARAM_INT_TIMING_MODE_V3, 1, false);
    e.setInt (PLUGIN_PARAM_INT_GUARD_MODE, 0, false);
    e.setInt (PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 0, false);

    e.setJumpsEnabled (false);
}

//==================================================================================================
// Reading a test recording

bool LoudnessTest::levelsEqual (float a, float b, float tolerance, bool fastAnalysis) noexcept
{
    if (fastAnalysis)
    {
        // Fast analysis treats anything below -70 as silence, so -75 and minus infinity count as
        // equal. NaN is kept out of this, or a broken reading would pass as silence.
        const auto floor = [] (float v) { return std::isfinite (v) && v >= -70.0f ? v : -INFINITY; };
        a = std::isnan (a) ? a : floor (a);
        b = std::isnan (b) ? b : floor (b);
    }

    // The equality test comes first because two minus infinities differ by NaN, which is not below
    // any tolerance. NaN on either side gives false, and a difference of exactly the tolerance
    // fails.
    return a == b || std::abs (a - b) < tolerance;
}

// Packs the positional arguments for the overload that does the work. The block hook has no place
// here, so a caller that needs onBlock must fill in ReadFileArgs itself.
bool LoudnessTest::readFile (const char* filename, bool fastAnalyze, int loopCount, float loopGainDb,
                             int lookaheadSamples, bool prepareFormat, float inputGainDb, bool analysisOnly,
                             bool flagTail, bool expectPassThrough)
{
    ReadFileArgs args;
    args.filename = filename;
    args.fastAnalyze = fastAnalyze;
    args.loopCount = loopCount;
    args.loopGainDb = loopGainDb;
    args.lookaheadSamples = lookaheadSamples;
    args.prepareFormat = prepareFormat;
    args.inputGainDb = inputGainDb;
    args.analysisOnly = analysisOnly;
    args.flagTail = flagTail;
    args.expectPassThrough = expectPassThrough;
    return readFile (std::move (args));
}

// Leaves the other arguments at their ReadFileArgs defaults and requires the engine's own output
// readings to equal its input readings in the compared blocks.
bool LoudnessTest::readFileUnchanged (const char* filename)
{
    ReadFileArgs args;
    args.filename = filename;
    args.expectPassThrough = true;
    return readFile (std::move (args));
}

// Reads the same recording twice: first to fill the timeline, then, once the engine has optimised
// from it, to process the audio for real. If the first read fails, nothing is optimised and the
// result is false.
bool LoudnessTest::readFileOptimized (ReadFileArgs args, const std::function<void()>& setRanges)
{
    // The first pass works on a copy, so the caller's settings are still intact for the second.
    // Pass-through is switched off because an analysis-only read does not compare output.
    auto analysis = args;
    analysis.fastAnalyze = false;
    analysis.analysisOnly = true;
    analysis.expectPassThrough = false;

    if (! readFile (std::move (analysis)))
        return false;

    auto& e = *engine;
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);

    // Runs between analysis and optimisation, so ranges can be chosen from the analysed levels and
    // are in place when the optimisation starts. An empty function is skipped.
    if (setRanges)
        setRanges();

    LOUDNESS_TEST_EXPECT (e.startOptimizing(true, true, [] (float) { return true; }));

    // An analysis-only read would reset the meters and put the state back to analysing, which
    // would undo the step just taken.
    args.analysisOnly = false;
    return readFile (std::move (args));
}

// False means there was no file name or no reader for the file. Wrong measurements are reported
// through the expectations, not through the return value.
bool LoudnessTest::readFile (ReadFileArgs args)
{
    m_reader.reset();

    if (args.filename == nullptr)
        return false;

    const auto name = juce::String::fromUTF8 (args.filename);
    const auto file = resolveUserPath (name);
    m_reader.reset (formatManager.createReaderFor (file));

    if (m_reader == nullptr)
        return false;

    auto& e = *engine;
    const auto rate = m_reader->sampleRate;
    const auto channels = static_cast<int> (m_reader->numChannels);
    // Positions are plain ints from here on, so the length times the loop count, plus latency and
    // padding, has to fit in an int.
    const auto lengthInSamples = static_cast<int> (m_reader->lengthInSamples);
    const auto loops = std::max (0, args.loopCount);

    // At 44100 Hz there are 44.1 samples in a millisecond, so 4410 samples become 100 ms. Budget
    // and look-ahead get the same value, and both are set before the latency is read below.
    const auto lookaheadMs = static_cast<float> (args.lookaheadSamples / (rate / 1000.0));
    e.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, lookaheadMs);
    e.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, lookaheadMs);

    if (args.prepareFormat)
    {
        // Done before block size and latency are queried, so both are read from an engine prepared
        // for this recording. Without prepareFormat the engine keeps its earlier rate and layout.
        e.setChannelSet (m_reader->getChannelLayout());
        e.setSampleRate (e.getBlockSizeSamples(), channels, channels, rate);
        e.prepareToPlay (channels, channels, false, rate);
    }

    if (args.analysisOnly)
    {
        e.resetMeters();
        e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING);
    }

    // The fast path returns its result in place with no delay to line up, so no latency is allowed
    // for.
    const auto latency = args.fastAnalyze ? 0 : e.getLatencySamples();
    // At least 1, because the size is both a divisor and the step of the block loop, which would
    // not advance with 0.
    const auto blockSize = std::max (1, e.getBlockSizeSamples());
    const auto laidOut = loops * lengthInSamples;

    // Silence as long as the latency follows the last loop, so the delayed end of the output still
    // comes out. Two loops of 10000 samples with a latency of 512 give 20512 samples.
    inputBuffer.setSize (channels, laidOut + latency);
    inputBuffer.clear();

    // Each copy is shifted by a further loopGainDb: with -6 the copies play at 0, -6 and -12 dB.
    // The -1000 floor keeps very low gains from being cut to zero at JUCE's higher default.
    for (int i = 0; i < loops; ++i)
    {
        m_reader->read (&inputBuffer, i * lengthInSamples, lengthInSamples, 0, true, true);
        inputBuffer.applyGain (i * lengthInSamples, lengthInSamples,
                               juce::Decibels::decibelsToGain (static_cast<float> (i) * args.loopGainDb, -1000.0f));
    }

    // Keeps the audio and clears the added part, so the padding is silent. Whole blocks let the
    // loop below copy blockSize samples without running past the end: 20512 becomes 21504 with
    // blocks of 1024.
    inputBuffer.setSize (channels, roundUpToBlocks (inputBuffer.getNumSamples(), blockSize), true, true);

    outputBuffer.makeCopyOf (inputBuffer);
    // The check reads output a latency after the input, and its last block can run past the
    // processed length. In the example it starts at 20480 + 512 and ends at 22016, beyond 21504
    // but within this extra block.
    outputBuffer.setSize (channels, inputBuffer.getNumSamples() + blockSize, true, true);

    juce::AudioBuffer<float> working;
    working.makeCopyOf (inputBuffer);
    // The gain goes to a copy, and both the engine and the checking meter are fed from it.
    // inputBuffer keeps the level of the laid-out loops.
    working.applyGain (juce::Decibels::decibelsToGain (args.inputGainDb, -1000.0f));

    if (args.fastAnalyze)
    {
        // The engine gets its own copy, so working still holds the plain input for the meters
        // whatever happens to this buffer.
        juce::AudioBuffer<float> analysed;
        analysed.makeCopyOf (working);
        e.fastAnalyze (analysed, [] (float) { return true; });

        for (int c = 0; c < channels; ++c)
            outputBuffer.copyFrom (c, 0, analysed, c, 0, analysed.getNumSamples());
    }
    else
    {
        juce::AudioBuffer<float> block (channels, blockSize);

        for (int p = 0; p < working.getNumSamples(); p += blockSize)
        {
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, working, c, p, blockSize);

            // A block that still contains some of the recording is not tail. With 20000 samples
            // and blocks of 1024, the block at 19456 is unflagged and the one at 20480 is the
            // first flagged.
            if (args.flagTail)
                e.setRenderingTail (p >= laidOut);

            // Called before process, so whatever the hook changes is in place when the engine gets
            // this block.
            if (args.onBlock)
                args.onBlock (p, block);

            e.process (channels, channels, block, p);

            for (int c = 0; c < channels; ++c)
                outputBuffer.copyFrom (c, p, block, c, 0, blockSize);
        }

        // Cleared so that a later read on the same engine does not begin as tail.
        e.setRenderingTail (false);
    }

    // Held exclusively for the checks and the statistics, which read the timeline without locking
    // it themselves. The mutex is not recursive, so unchanged and collectStatistics, which lock it
    // too, must not be called from here.
    const std::lock_guard<std::shared_mutex> lock (e.getTimelineMutex());

    // When everything is analysed, each type in the list is checked in a replay of its own;
    // otherwise just the selected type is.
    if (args.analysisOnly && e.getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL))
    {
        for (const auto type : measurementTypeOrder)
            checkReadMeasurements (type, args, working, latency, lengthInSamples, blockSize);
    }
    else
    {
        checkReadMeasurements (static_cast<MeasurementType> (e.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)), args, working,
                               latency, lengthInSamples, blockSize);
    }

    e.collectTypeStatisticsSingle (e.getTimeline(), recorded.sourceLoudness, recorded.targetLoudness,
                                   recorded.outputLoudness);
    return true;
}

// Expects the caller to hold the timeline lock. It replays working and the delayed outputBuffer
// through two fresh meter sets and compares their readings block by block with the timeline
// entries of one type.
void LoudnessTest::checkReadMeasurements (MeasurementType type, const ReadFileArgs& args,
                                          const juce::AudioBuffer<float>& working, int latency, int lengthInSamples,
                                          int blockSize)
{
    auto& e = *engine;
    const auto& timeline = e.getTimeline();
    const auto perChannel = LoudnessTimeline::isPerChannel (type);
    // Types that are not per channel have a single reading, looked up as channel 0.
    const auto mapChannels = perChannel ? timeline.getChannelCount (type) : 1;
    const auto channels = working.getNumChannels();

    // Meters prepared exactly as the engine prepares its own, each block read as the engine records it.
    const auto setup = e.meterSetup();
    LoudnessMeterSet inputMeter, outputMeter;

    for (auto* meter : { &inputMeter, &outputMeter })
    {
        Loudness::prepareMeterSet (*meter, setup, channels, type);
        Loudness::configureMeterSetScaled (*meter, setup, 1.0f);

        if (e.getBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP))
            meter->restartWindows (1);
    }

    const auto blockCount = timeline.getBlockCount();

    // The engine records each block at its own input position, so its readings line up with the
    // input a latency before the output; the flagged tail is the padding and records nothing.
    if (latency == 0 || args.flagTail)
        LOUDNESS_TEST_EXPECT (blockCount == roundUpToBlocks (lengthInSamples * args.loopCount, blockSize) / blockSize);

    // Stops a latency before the end, since there is no output that belongs to later input.
    const auto walked = working.getNumSamples() - latency;
    const auto laidOut = lengthInSamples * args.loopCount;
    // With a flagged tail only the recorded blocks are compared. In the example, walked is 21504 -
    // 512 = 20992 and the recording rounds up to 20480, so 20 blocks are compared and the one at
    // 20480 is metered only.
    const auto compared = latency > 0 && args.flagTail ? std::min (walked, roundUpToBlocks (laidOut, blockSize)) : walked;

    for (int k = 0, p = 0; p < walked; ++k, p += blockSize)
    {
        const auto compare = [&] (int channel)
        {
            const auto& entry = timeline.entryAt (k, type, channel);
            const auto lufsInpInt = entry.values[LoudnessTimelineEntry::source];
            const auto lufsOutInt = entry.values[LoudnessTimelineEntry::output];
            const auto lufsInpExt = recordedMeasurement (inputMeter, channel, type);
            LOUDNESS_TEST_EXPECT (levelsEqual (lufsInpInt, lufsInpExt, LOUDNESS_INC, args.fastAnalyze));

            // An analysis-only read checks just the input side. The pass-through check sits inside
            // as well, so it has no effect in that mode.
            if (! args.analysisOnly)
            {
                const auto lufsOutExt = recordedMeasurement (outputMeter, channel, type);
                LOUDNESS_TEST_EXPECT (levelsEqual (lufsOutInt, lufsOutExt));

                if (args.expectPassThrough)
                    LOUDNESS_TEST_EXPECT (levelsEqual (lufsInpInt, lufsOutInt));
            }
        };

        for (int c = 0; c < channels; ++c)
        {
            // Both meters take the block before any comparison, because the timeline entry
            // describes the level at the end of the block. The output is read a latency later,
            // where the same audio comes out.
            inputMeter.process (c, working.getReadPointer (c, p), blockSize);
            outputMeter.process (c, outputBuffer.getReadPointer (c, p + latency), blockSize);

            // Integrated loudness is left out of the per-channel comparison at each block; the
            // measurements kept after the loop still include it.
            if (p < compared && perChannel && type != LOUDNESS_TYPE_INTEGRATED)
            {
                LOUDNESS_TEST_EXPECT (k < blockCount);
                compare (c);
            }
        }

        // A shared reading depends on all the channels, so it is compared only after the loop
        // above has fed the last one.
        if (p < compared && ! perChannel)
        {
            LOUDNESS_TEST_EXPECT (k < blockCount);
            compare (0);
        }
    }

    // Keeps the final readings for unchanged, which uses the same channel count. They cover the
    // whole walk, including blocks that were not compared.
    for (int ch = 0; ch < mapChannels; ++ch)
    {
        inputMeasurements[type][ch] = inputMeter.getMeasurement (ch, type, true);
        outputMeasurements[type][ch] = outputMeter.getMeasurement (ch, type, true);
    }
}

// Compares the final readings of the selected type from the last read, allowing for an expected
// shift: input -23, output -17 and offset 6 leave 0. A difference equal to the tolerance still
// passes. It takes the timeline lock itself, so the caller must not hold it.
bool LoudnessTest::unchanged (float tolerance, float offset)
{
    auto& e = *engine;
    const std::lock_guard<std::shared_mutex> lock (e.getTimelineMutex());
    const auto type = e.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    const auto channels = LoudnessTimeline::isPerChannel (type) ? e.getTimeline().getChannelCount (type) : 1;

    for (int ch = 0; ch < channels; ++ch)
    {
        // If just one side is minus infinity the difference is infinite and the check fails, so
        // sound turning into silence is noticed.
        const auto difference = outputMeasurements[type][ch] - inputMeasurements[type][ch] - offset;

        // Two minus infinities differ by NaN: no change.
        if (std::abs (difference) > tolerance)
            return false;
    }

    return true;
}

//==================================================================================================
// Statistics

LoudnessTest::RecordedMaps& LoudnessTest::collectStatistics (Loudness* source)
{
    // Null selects the fixture's own engine. The result goes into the shared maps, so the returned
    // reference shows new contents after the next call or the next readFile.
    auto& from = source != nullptr ? *source : *engine;
    const std::lock_guard<std::shared_mutex> lock (from.getTimelineMutex());
    from.collectTypeStatistics (from.getTimeline(), recorded.sourceLoudness, recorded.targetLoudness,
                                recorded.outputLoudness);
    return recorded;
}

//==================================================================================================
// Timing sweeps

void LoudnessTest::forEachMsTiming (const std::function<void (float, float, int)>& check)
{
    // Six combinations, with part samples rounded up: 5 ms at 44100 Hz is 220.5 samples, so the
    // check gets 221.
    for (const auto rate : { 44100.0f, 22050.0f })
        for (const auto ms : { 5.0f, 10.0f, 100.0f })
        {
            const auto perMs = rate / 1000.0f;
            check (rate, ms, static_cast<int> (std::ceil (perMs * ms)));
        }
}

void LoudnessTest::forEachBeatsTiming (const std::function<void (float, float, float, float, int)>& check)
{
    for (const auto rate : { 44100.0f, 22050.0f })
        for (const auto tempo : { 128.0f, 128.5f, 256.0f })
            for (const auto numerator : { 1.0f, 2.5f, 16.0f })
                for (const auto denominator : { 1.0f, 2.5f, 16.0f })
                {
                    const auto perMs = rate / 1000.0f;
                    const auto msPerBeat = 60000.0f / tempo;
                    const auto samples = static_cast<int> (std::ceil (((msPerBeat / denominator) * numerator) * perMs));
                    check (rate, tempo, numerator, denominator, std::max (1, samples));
                }
}

// The check gets the look-ahead with its sign but a sample count that is not negative: -200 ms at
// 100 percent and 44100 Hz gives 8820. Half of 100 ms at 22050 Hz is 1102.5 samples, rounded up to
// 1103.
void LoudnessTest::forEachLookaheadTiming (const std::function<void (float, float, float, int)>& check)
{
    for (const auto rate : { 44100.0f, 22050.0f })
        for (const auto lookahead : { 0.0f, 100.0f, 200.0f, -200.0f })
            for (const auto percent : { 0.0f, 50.0f, 100.0f, 200.0f })
            {
                const auto perMs = rate / 1000.0f;
                const auto samples = std::ceil (((0.01f * percent) * lookahead) * perMs);
                check (rate, lookahead, percent, static_cast<int> (std::abs (samples)));
            }
}

//==================================================================================================
// Suites

const char* LoudnessTest::suiteName (int number)
{
    // A number outside the list gives an empty string, not null, so the result can be used as text
    // directly.
    if (number < 0 || number >= static_cast<int> (std::size (suiteNames)))
        return "";

    return suiteNames[number];
}

bool LoudnessTest::nullTestsOnly()
{
    // The command line is looked up on the first call and the answer kept for the rest of the
    // process.
    static const bool only = PluginCommandLine::hasOption ("--null-unit-tests");
    return only;
}

// The null test is queued first and stays the only one when the option asks for that. After the
// common tests the host kind decides which suites follow; startARASuites is used in the plug-in
// branch alone.
void LoudnessTest::startAllTests (PluginTests* tests, void (*startARASuites) (PluginTests*))
{
    startNullTests (tests);

    if (nullTestsOnly())
        return;

    PluginTest::queueAllTests (tests);

    // The engine suites belong to the stand-alone program; the plug-in (the same module) runs
    // the ARA suites and the processor-state suite in their place.
    if (! pluginRunsStandalone())
    {
        startARASuites (tests);
        startAudioProcessorStateTests (tests);
        return;
    }

    startLookaheadBudgetTests (tests);
    startLookaheadBudgetMsTests (tests);
    startLookaheadBudgetBeatsTests (tests);
    startPassthroughTests (tests);
    startCompressionCurveTests (tests);
    startAtmosTests (tests);
    startAttackInstantTests (tests);
    startAttackMsTests (tests);
    startAttackBeatsTests (tests);
    startAttackLookaheadTests (tests);
    startReleaseInstantTests (tests);
    startReleaseMsTests (tests);
    startReleaseBeatsTests (tests);
    startReleaseLookaheadTests (tests);
    startRateTests (tests);
    startLookaheadTests (tests);
    startDistributionLoudnessTests (tests);
    startFastAnalyzeTests (tests);
    startTruePeakLimitingTests (tests);
    startEburTests (tests);
    startLoudnessMeterTests (tests);
    startLoudnessTimelineTests (tests);
    startBlocksizeTests (tests);
    startBlocksizeMsTests (tests);
    startBlocksizeBeatsTests (tests);
    startRampProcessorTests (tests);
    startLatencyTests (tests);
    startDiscontinuityTests (tests);
    startOptimizationTests (tests);
    startOptimizationStressTests (tests);
    startAudioProcessorStateTests (tests);
}

// Kept apart from the other suites so that it can be queued alone. The fixture is built when the
// test runs, not when it is queued.
void LoudnessTest::startNullTests (PluginTests* tests)
{
    tests->queueTest (suiteName (0), "Null", [] { runFixtureLifetimeTest (0); }, true);
}

void LoudnessTest::runFixtureLifetimeTest (int number)
{
    // Passes when the fixture can be built and destroyed.
    LoudnessTest fixture (number);
}

//==================================================================================================
// Suite 28

void LoudnessTest::startLoudnessTimelineTests (PluginTests* tests)
{
    // The fixture is a temporary inside the task, so each run gets its own engine.
    tests->queueTest (suiteName (28), "LoudnessTimeline", [] { LoudnessTest (28).runLoudnessTimelineTest(); }, true);
}

// Fills every value of the timeline with a different number and reads them all back, so two cells
// sharing storage would show up as a mismatch. The optional cell function lets a caller reach the
// entries in another way than blockAt.
void LoudnessTest::runLoudnessTimelineTest (const TimelineCell& cell)
{
    constexpr int channelCount = 4;
    constexpr int blockCount = 1024;

    LoudnessTimeline invalidTimeline;
    // Sizes that must be refused: negative counts, blocks without channels, and counts at the
    // limit of int. Zero channels with zero blocks is valid, as the next timeline shows.
    LOUDNESS_TEST_EXPECT (!invalidTimeline.initialize(-1, 0));
    LOUDNESS_TEST_EXPECT (!invalidTimeline.initialize(0, blockCount));
    LOUDNESS_TEST_EXPECT (!invalidTimeline.initialize(channelCount, -1));
    LOUDNESS_TEST_EXPECT (!invalidTimeline.initialize(std::numeric_limits<int>::max(), 1));
    LOUDNESS_TEST_EXPECT (!invalidTimeline.initialize(channelCount, std::numeric_limits<int>::max()));

    LoudnessTimeline timelineMeasurements;
    LOUDNESS_TEST_EXPECT (timelineMeasurements.initialize(0, 0));

    const auto expectEmpty = [&timelineMeasurements]
    {
        // If initialize refuses, the storage is cleared directly, so the checks below still start
        // from an empty timeline.
        if (! timelineMeasurements.initialize (0, 0))
            timelineMeasurements.clearStorage();

        LOUDNESS_TEST_EXPECT (timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY) == 0);
        // A linked type has one reading however many channels there are, so it reports 1 even
        // here, while the per-channel type reports 0.
        LOUDNESS_TEST_EXPECT (timelineMeasurements.getChannelCount(LOUDNESS_TYPE_MOMENTARY_LINKED) == 1);
        LOUDNESS_TEST_EXPECT (timelineMeasurements.getBlockCount() == 0);
        LOUDNESS_TEST_EXPECT (timelineMeasurements.getMeasurementCount() == 0);
        LOUDNESS_TEST_EXPECT (timelineMeasurements.getStride() == LOUDNESS_ALGORITHM_COUNT);
    };

    expectEmpty();
    timelineMeasurements.resizeBlocks (channelCount);

    const auto cellOf = [&] (int block, MeasurementType type, int channel) -> LoudnessTimelineEntry&
    {
        return cell ? cell (timelineMeasurements, block, type, channel) : timelineMeasurements.blockAt (block, type, channel);
    };

    // A writing pass, then a checking pass over the same cells in the same order.
    for (const auto writing : { true, false })
    {
        // Starts at 0 in both passes, so the checking pass expects the same number in each cell. A
        // float counts whole numbers exactly up to 16777216, so the total number of values must
        // stay below that.
        auto fCurrent = 0.0f;

        for (int block = 0; block < blockCount; ++block)
            for (const auto measurementType : measurementTypeOrder)
                for (int channel = 0; channel < timelineMeasurements.getChannelCount (measurementType); ++channel)
                {
                    auto& measurement = cellOf (block, measurementType, channel);

                    for (int index = 0; index < LoudnessTimelineEntry::valueCount; ++index, fCurrent += 1.0f)
                    {
                        if (writing)
                            measurement.setMeasurement (index, fCurrent);
                        else
                            LOUDNESS_TEST_EXPECT (measurement.getMeasurement(index) == fCurrent);
                    }
                }
    }

    // A filled timeline has to go back to the same empty state as a new one.
    expectEmpty();
}
