// The analysis suites of the engine self-tests: pass-through, 7.1 material, block-size
// invariance and conversions, the target distribution, fast analysis, and the contour and
// equaliser suites that no entry queues.

#include "LoudnessTest/LoudnessTest.h"

#include "PluginTests/PluginTests.h"
#include "engine/LoudnessContourFIR.h"
#include "engine/LoudnessEngineSource.h"
#include "engine/LoudnessOptimizationJob.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterChoices.h"

#include <cmath>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <vector>

namespace
{
// Relative to the working directory. The file names must stay the same as those
// LoudnessTestRecordings writes.
const char* const pink_noise_5s = "test/pink-noise-5s-stereo.wav";
const char* const atmos71_file = "test/atmos71.wav";

// The least change of a level that a display shows.
constexpr float LOUDNESS_INC_UI = 0.01f;

// Always continues.
bool keepGoing (float)
{
    return true;
}

// A copy of the engine's timeline, taken under its mutex and compared without it.
LoudnessTimeline copyTimeline (Loudness& engine)
{
    // The guard takes the shared mutex exclusively, and the returned copy is complete before the
    // guard lets go, so no other holder of the mutex can change the timeline halfway through the
    // copy.
    const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
    return engine.getTimeline();
}

// The range parameters of a type's unit: dBFS for the peak types, LUFS for the others.
struct RangeParameters
{
    // These are parameter indices to pass to setFloat, not levels.
    int sourceMin, sourceMax, targetMin, targetMax;
};

// A caller that sets ranges for a type has to go through this choice, because the peak types have
// range parameters of their own; values written to the other set would belong to the wrong unit.
RangeParameters rangeParametersOf (int type)
{
    if (isPeakMeasurementType (type))
        return { PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS,
                 PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS };

    return { PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS,
             PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS };
}
} // namespace

//==================================================================================================
// Suite 4

void LoudnessTest::startContourFrequencyResponseTests (PluginTests* tests)
{
    // The fixture is built inside the queued function, so it comes into being when the case runs
    // and no engine setting carries over from another case.
    tests->queueTest (suiteName (4), "Initial stereo response",
                      [] { LoudnessTest (4).runContourFrequencyResponseInitializationTest(); }, true);
}

// Prepares a stereo contour and requires both channels to start with the same usable response.
// responseFault, if given, can alter channel 1's copy before the checks, which shows whether they
// notice a difference between the channels.
void LoudnessTest::runContourFrequencyResponseInitializationTest (
    const std::function<void (std::vector<float>&)>& responseFault)
{
    auto& e = *engine;
    e.setSampleRate (48000.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 512.0f);
    e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY_LINKED, false);
    // iso226-2003
    e.setInt (PLUGIN_PARAM_INT_LOUDNESS_CONTOUR_TYPE, 3, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_REFERENCE_SPL, false, 83.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_CONTOUR_WEIGHT, false, 100.0f);

    // The contour gets the engine once all settings above are made, and is prepared at the same
    // 48000 Hz the engine was given.
    LoudnessContourFIR contour (e);
    contour.prepare (2, 48000.0, juce::AudioChannelSet::stereo());

    const auto binCount = contour.getBinCount();
    // The count sizes the two vectors below, where a negative one would turn into a huge unsigned
    // size.
    LOUDNESS_TEST_EXPECT (binCount > 0);

    std::vector<float> response0 (static_cast<std::size_t> (binCount));
    std::vector<float> response1 (static_cast<std::size_t> (binCount));
    contour.copyResponse (0, response0.data(), 0);
    contour.copyResponse (1, response1.data(), 0);

    if (responseFault)
        responseFault (response1);

    auto maxMagnitude = 0.0f;
    auto maxDiff = 0.0f;

    for (std::size_t i = 0; i < response0.size(); ++i)
    {
        const auto magnitude0 = response0[i];
        const auto magnitude1 = response1[i];
        // Each bin is tested on its own because the maxima below would hide a NaN: comparisons
        // with NaN are false, so std::max keeps the earlier value.
        LOUDNESS_TEST_EXPECT (std::isfinite(magnitude0) && magnitude0 >= 0.0f);
        LOUDNESS_TEST_EXPECT (std::isfinite(magnitude1) && magnitude1 >= 0.0f);
        maxMagnitude = std::max ({ maxMagnitude, magnitude0, magnitude1 });
        maxDiff = std::max (maxDiff, std::abs (magnitude0 - magnitude1));
    }

    // Two responses of nothing but zeros would agree perfectly, so at least one bin has to carry
    // real magnitude.
    LOUDNESS_TEST_EXPECT (maxMagnitude > 0.01f);
    // The largest difference over all bins counts, not an average, so a single deviating bin is
    // enough to fail.
    LOUDNESS_TEST_EXPECT (maxDiff < 1.0e-6f);
}

//==================================================================================================
// Suite 5

void LoudnessTest::startEqualizerContourTests (PluginTests* tests)
{
    // The names keep the equaliser's tests in the reports; each only builds and destroys a
    // fixture, so none of them can fail on the equaliser.
    for (const auto* name : { "Equalizer contour", "Equalizer output-gain ballistics",
                              "Equalizer slow frequency automation", "Equalizer rapid automation stress" })
        tests->queueTest (suiteName (5), name, [] { runFixtureLifetimeTest (5); }, true);
}

//==================================================================================================
// Suite 7

void LoudnessTest::startAtmosTests (PluginTests* tests)
{
    // One case per measurement type number, so that a failing type is named in the report and does
    // not stop the others.
    for (int loudnessTypeActive = 0; loudnessTypeActive <= 9; ++loudnessTypeActive)
    {
        std::ostringstream name;
        name << "Atmos (loudnessTypeActive: " << loudnessTypeActive << ")";
        tests->queueTest (suiteName (7), name.str(),
                          [loudnessTypeActive] { LoudnessTest (7).runAtmosTest (loudnessTypeActive); }, true);
    }
}

// Reads the 7.1 recording with a target range 2 dB below the source range and expects every
// measured channel to come out 2 dB lower. readFault can alter the read arguments beforehand.
void LoudnessTest::runAtmosTest (int loudnessTypeActive, const ReadFault& readFault)
{
    using std::isinf;
    auto& e = *engine;
    // The adaptive features are off and attack and release are zero, because the checks at the end
    // compare output and target averages directly and leave no room for a gain that lags behind.
    e.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, false, false);
    e.setBool (PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, false, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_ATTACK, false, 0.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, false, 0.0f);
    e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, loudnessTypeActive, false);

    // The target range is the source range moved down by targetDlt at both ends.
    constexpr float targetDlt = 2.0f;
    const auto peak = isPeakMeasurementType (e.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    const auto ranges = rangeParametersOf (loudnessTypeActive);
    // The upper end depends on the unit: 4 for the dBFS types, 18 for the LUFS types.
    const auto top = peak ? 4.0f : 18.0f;
    // Both ranges are equally wide, so a linear mapping between them is a plain shift. For a LUFS
    // type -68 to 18 becomes -70 to 16, and a level of -20 becomes -22.
    e.setFloat (ranges.sourceMin, false, -68.0f);
    e.setFloat (ranges.sourceMax, false, top);
    e.setFloat (ranges.targetMin, false, -68.0f - targetDlt);
    e.setFloat (ranges.targetMax, false, top - targetDlt);
    e.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, -70.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, false, top - targetDlt);

    ReadFileArgs atmos71_wav;
    atmos71_wav.filename = atmos71_file;

    if (readFault)
        readFault (atmos71_wav);

    // Handed to the read as a callback, with the same four bounds as the parameters above. The two
    // sets have to be changed together.
    const auto setRanges = [this, top] { setActiveRanges (-68.0f, top, -68.0f - targetDlt, top - targetDlt); };
    LOUDNESS_TEST_EXPECT (readFileOptimized(atmos71_wav, setRanges));

    // Held to the end of the test, since the channel count and the recorded averages must belong
    // to the same timeline.
    const std::lock_guard<std::shared_mutex> lock (e.getTimelineMutex());
    const auto channelCount = LoudnessTimeline::isPerChannel (loudnessTypeActive)
                                  ? e.getTimeline().getChannelCount (loudnessTypeActive)
                                  : 1;
    // A linked type has one value for all channels; any other type must report all eight, the LFE
    // included, or the loop below would skip some of them.
    LOUDNESS_TEST_EXPECT (channelCount == (isLinkedMeasurementType(loudnessTypeActive) ? 1 : 8));

    const auto equal = [] (float a, float b) { return levelsEqual (a, b); };

    for (int c = 0; c < channelCount; ++c)
    {
        // All three averages are indexed by type first and channel second. A linked type uses
        // channel 0 alone and so never reaches the LFE branch.
        const auto avgSourceMeasurement = recorded.sourceLoudness[loudnessTypeActive][c];
        const auto avgTargetMeasurement = recorded.targetLoudness[loudnessTypeActive][c];
        const auto avgOutputMeasurement = recorded.outputLoudness[loudnessTypeActive][c];

        // Channel 3 is the LFE, which no measurement includes.
        if (c == 3)
        {
            // A channel without a measurement has an infinite average. It is tested with isinf
            // because the subtraction and comparison of the other branch say nothing useful about
            // infinities.
            LOUDNESS_TEST_EXPECT (isinf(avgSourceMeasurement));
            LOUDNESS_TEST_EXPECT (isinf(avgTargetMeasurement));
            LOUDNESS_TEST_EXPECT (isinf(avgOutputMeasurement));
        }
        else
        {
            // A source average of -24, for instance, needs a target of -26, and the next check
            // then needs an output of -26 too, each within the default tolerance of levelsEqual.
            LOUDNESS_TEST_EXPECT (equal(avgSourceMeasurement - targetDlt, avgTargetMeasurement));
            LOUDNESS_TEST_EXPECT (equal(avgOutputMeasurement, avgTargetMeasurement));
        }
    }
}

//==================================================================================================
// Suites 19 to 21

void LoudnessTest::startBlocksizeTests (PluginTests* tests)
{
    // Queued without a fault, so the timelines are compared just as the engine recorded them.
    tests->queueTest (suiteName (19), "Blocksize-base", [] { LoudnessTest (19).runBlocksizeTest(); }, true);
}

void LoudnessTest::startBlocksizeMsTests (PluginTests* tests)
{
    tests->queueTest (suiteName (20), "Blocksize-ms", [] { LoudnessTest (20).runBlocksizeMsTest(); }, true);
}

void LoudnessTest::startBlocksizeBeatsTests (PluginTests* tests)
{
    tests->queueTest (suiteName (21), "Blocksize-beats", [] { LoudnessTest (21).runBlocksizeBeatsTest(); }, true);
}

// Reads the same recording at three block sizes, each twice the one before, and requires the
// measurements at shared block ends to be identical. currentFault can alter the newer timeline of
// each comparison.
void LoudnessTest::runBlocksizeTest (const TimelineFault& currentFault)
{
    auto& e = *engine;
    // This read at the fixture's own block size supplies the first timeline to compare with.
    LOUDNESS_TEST_EXPECT (readFileUnchanged(pink_noise_5s));
    LOUDNESS_TEST_EXPECT (unchanged());

    // 1024 against 2048 samples, then 2048 against 4096.
    for (int pass = 0; pass < 2; ++pass)
    {
        const auto blockSize = e.getBlockSizeSamples();
        // The copy has to be taken before the next read replaces the engine's timeline. In the
        // second pass it holds the result of the first pass's read, so three reads serve two
        // comparisons.
        auto timelinePrev = copyTimeline (e);
        // Doubling the size the engine reports, rather than setting fixed sizes, keeps the 2i + 1
        // relation below true in both passes.
        e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 2.0f * static_cast<float> (blockSize));

        LOUDNESS_TEST_EXPECT (readFileUnchanged(pink_noise_5s));
        LOUDNESS_TEST_EXPECT (unchanged());
        auto timelineCurr = copyTimeline (e);

        if (currentFault)
            currentFault (timelineCurr);

        // Block i of the doubled size ends at the same input sample as block 2i + 1 before it.
        const auto checkMeasurementsStable = [&timelineCurr, &timelinePrev] (MeasurementType type)
        {
            // Peak types return before any comparison, so this test makes no statement about them.
            if (isPeakMeasurementType (type))
                return;

            // The last block looked up in the older timeline is twice this count minus 1, so that
            // timeline must hold at least twice as many blocks.
            for (int i = 0; i < timelineCurr.getBlockCount(); ++i)
            {
                const auto channelCountCurr = timelineCurr.getChannelCount (type);
                const auto channelCountPrev = timelinePrev.getChannelCount (type);
                LOUDNESS_TEST_EXPECT (channelCountCurr == channelCountPrev);

                for (int c = 0; c < channelCountCurr; ++c)
                {
                    const auto measurementCurr = timelineCurr.blockAt (i, type, c).values;
                    // With 1024 and 2048 samples, block 0 of the new timeline ends at sample 2048,
                    // as block 1 of the old one does; block 3 ends at 8192, as block 7 does.
                    const auto measurementPrev = timelinePrev.blockAt (2 * i + 1, type, c).values;
                    // Compared exactly, without a tolerance: a different block size may not change
                    // even the rounding.
                    LOUDNESS_TEST_EXPECT (measurementCurr == measurementPrev);
                }
            }
        };

        for (const auto type : measurementTypeOrder)
            checkMeasurementsStable (type);
    }
}

// Checks the conversion from milliseconds to samples against a table of expected sizes. blocksize,
// if given, takes the place of the engine's own conversion.
void LoudnessTest::runBlocksizeMsTest (const BlocksizeConversion& blocksize)
{
    auto& e = *engine;
    const auto getBlocksize = [&] { return blocksize ? blocksize (e) : e.getBlockSizeSamples(); };

    forEachMsTiming ([&] (float sampleRate, float ms, int expected)
    {
        // Unit 1 selects milliseconds. The engine is shared by all timings, so each one sets every
        // input again and asks for the size last. As plain arithmetic, 10 ms at 48000 Hz are 480
        // samples.
        e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, false);
        e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, false, ms);
        e.setSampleRate (sampleRate);
        LOUDNESS_TEST_EXPECT (getBlocksize() == expected);
    });
}

// The counterpart of runBlocksizeMsTest for musical lengths, where the size depends on the tempo
// as well as on the sample rate.
void LoudnessTest::runBlocksizeBeatsTest (const BlocksizeConversion& blocksize)
{
    auto& e = *engine;
    const auto getBlocksize = [&] { return blocksize ? blocksize (e) : e.getBlockSizeSamples(); };

    forEachBeatsTiming ([&] (float sampleRate, float tempo, float numerator, float denominator, int expected)
    {
        // Unit 2 selects beats. Rate, tempo, numerator and denominator must all be in place before
        // the size is read, or it would mix values of two timings.
        e.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 2, false);
        e.setSampleRate (sampleRate);
        e.setTempos (tempo);
        e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, false, numerator);
        e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, false, denominator);
        LOUDNESS_TEST_EXPECT (getBlocksize() == expected);
    });
}

//==================================================================================================
// Suite 25

void LoudnessTest::startDistributionLoudnessTests (PluginTests* tests)
{
    // Four distribution types at two levels make eight cases, each with a fixture of its own.
    for (const auto distributionType : { LOUDNESS_DISTRIBUTION_UNIFORM, LOUDNESS_DISTRIBUTION_NORMAL,
                                         LOUDNESS_DISTRIBUTION_REFERENCE, LOUDNESS_DISTRIBUTION_SOURCE })
        for (const auto distributionLoudness : { -20.0f, -28.0f })
        {
            std::ostringstream name;
            name << "Distribution-Loudness (distributionType: " << distributionTypeName (distributionType)
                 << ", distributionLoudness : " << static_cast<double> (distributionLoudness) << ")";
            tests->queueTest (suiteName (25), name.str(), [distributionType, distributionLoudness]
                              { LoudnessTest (25).runDistributionLoudnessTest (distributionType, distributionLoudness); },
                              true);
        }
}

// Works through several stages on one engine: analysis, the reference file, ranges derived from
// known numbers, both ways of ranking, and last the processing of every type. Later stages build
// on the state earlier ones leave, so their order matters. The faults can replace the range
// derivation or alter the parallel timeline.
void LoudnessTest::runDistributionLoudnessTest (LoudnessDistributionType distributionType, float distributionLoudness,
                                                const DistributionFaults& faults)
{
    using std::isinf;
    auto& e = *engine;
    // Absolute tolerances in dB, used for the reference distribution alone; the other
    // distributions are held to relative bounds.
    constexpr float referenceTargetTolerance = 1.5f;
    constexpr float referenceOutputTolerance = 3.0f;

    // The full percentile range is the starting point, which leaves room to raise the minimum in
    // the reference stage.
    e.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, 0.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, false, 100.0f);

    LOUDNESS_TEST_EXPECT (readFile(pink_noise_5s, true, 12, 0.0f, 0, true, 0.0f, true));

    // The read may leave the engine in the analysing state. It is moved on by hand here, since
    // everything below needs a finished analysis.
    if (e.getOptimizationState() == LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING)
        e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);

    LOUDNESS_TEST_EXPECT (e.isAnalyzed());

    e.setInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, distributionType, false);
    e.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW, false, 0.0f);
    // "Deep (3000ms)"
    e.setInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 3, false);

    if (distributionType == LOUDNESS_DISTRIBUTION_REFERENCE)
    {
        // The recording serves as its own reference. The path is made absolute from the working
        // directory, where the reads also find it.
        const auto reference = juce::File::getCurrentWorkingDirectory().getChildFile (pink_noise_5s);
        LOUDNESS_TEST_EXPECT (e.referenceFileChosen(reference));
        LOUDNESS_TEST_EXPECT (LoudnessOptimizationJob::canOptimize(e));

        {
            // A fresh engine that takes this one over keeps its reference.
            Loudness migratedLoudness;
            LoudnessEngineSource::apply (migratedLoudness, &e, false);
            LOUDNESS_TEST_EXPECT (LoudnessOptimizationJob::canOptimize(migratedLoudness));
        }

        const auto type = e.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
        const auto distributionMinPrevious = e.getDistributionCacheMin (type);
        // The name fits the content: getDistributionCentres keeps the centre of a distribution in
        // its minimum and the width in its maximum, as the checks with known numbers further down
        // show. Both values are noted before the percentile changes.
        const auto distributionRangePrevious = e.getDistributionCentres().maxOf (type);

        // A higher source minimum percentile narrows the distribution from below.
        const auto percentile = e.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE);
        // From the 0 set above this goes to 25; the cap keeps a higher starting value within 100.
        e.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, std::min (percentile + 25.0f, 100.0f));

        const auto distributionMin = e.getDistributionCacheMin (type);
        const auto distributionRange = e.getDistributionCentres().maxOf (type);
        // The minimum must rise and the width must shrink by more than 0.01 dB each, so that
        // rounding alone cannot pass for a change.
        LOUDNESS_TEST_EXPECT (distributionMin > distributionMinPrevious + LOUDNESS_INC_UI);
        LOUDNESS_TEST_EXPECT (distributionRange < distributionRangePrevious - LOUDNESS_INC_UI);

        // Put back so that the later stages see the full percentile range again.
        e.setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, false, percentile);
    }

    e.setFloat (PLUGIN_PARAM_FLOAT_ATTACK, false, 0.0f);
    e.setFloat (PLUGIN_PARAM_FLOAT_RELEASE, false, 0.0f);
    e.updateAllSourceRanges (INFINITY, INFINITY);

    {
        // The type of the cache checks; the fixture's loudness type.
        const auto loudnessType = LOUDNESS_TYPE_MOMENTARY;
        // The next lines write to channels 0 and 1, so both have to exist.
        LOUDNESS_TEST_EXPECT (e.channelCountFor(loudnessType, false) >= 2);

        auto& sourceRanges = e.getSourceRanges();
        // Channel 0 spans -31 to -21 and channel 1 spans -27 to -11. The joint range, -31 to -11,
        // takes its minimum from one channel and its maximum from the other, so looking at a
        // single channel cannot give the right answer.
        sourceRanges.setMinFrom (loudnessType, 0, -31.0f);
        sourceRanges.setMaxFrom (loudnessType, 0, -21.0f);
        sourceRanges.setMinFrom (loudnessType, 1, -27.0f);
        sourceRanges.setMaxFrom (loudnessType, 1, -11.0f);
        LOUDNESS_TEST_EXPECT (levelsEqual(e.getSourceRanges().minOf(loudnessType), -31.0f, LOUDNESS_INC));
        LOUDNESS_TEST_EXPECT (levelsEqual(e.getSourceRanges().maxOf(loudnessType), -11.0f, LOUDNESS_INC));

        // The fault runs instead of the engine's derivation, not after it, so the checks below
        // judge its result alone.
        if (faults.deriveRanges)
            faults.deriveRanges (e, loudnessType);
        else
            e.updateRangesFromMeasurements (loudnessType, -1);

        LOUDNESS_TEST_EXPECT (levelsEqual(e.getDistributionCacheMin(loudnessType), -31.0f, LOUDNESS_INC));
        LOUDNESS_TEST_EXPECT (levelsEqual(e.getDistributionCacheMax(loudnessType), -11.0f, LOUDNESS_INC));
        // The centre of -31 and -11 is -21, and their distance, the width, is 20; the width is
        // what the maximum holds here.
        LOUDNESS_TEST_EXPECT (levelsEqual(e.getDistributionCentres().minOf(loudnessType), -21.0f, LOUDNESS_INC));
        LOUDNESS_TEST_EXPECT (levelsEqual(e.getDistributionCentres().maxOf(loudnessType), 20.0f, LOUDNESS_INC));
    }

    // The normal and the parallel ranking give one timeline.
    e.updateAllSourceRanges (INFINITY, INFINITY);
    e.startOptimizing (true, false, keepGoing);
    const auto timelineMeasurementsNormal = copyTimeline (e);

    // An optimisation still running has to end before the state is set by hand and the second one
    // starts.
    if (e.getOptimizationState() == LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING)
        e.waitForOptimization();

    // Back to the analysed state, so that the second run starts where the first did. The two calls
    // differ in their second argument alone, which selects the parallel ranking.
    e.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    e.startOptimizing (true, true, keepGoing);
    auto timelineMeasurementsParallel = copyTimeline (e);

    if (faults.parallelTimeline)
        faults.parallelTimeline (timelineMeasurementsParallel);

    const auto blockCount = timelineMeasurementsNormal.getBlockCount();
    // Block and channel counts are compared before the entries, because the loops index both
    // timelines with the counts of the first.
    LOUDNESS_TEST_EXPECT (blockCount == timelineMeasurementsParallel.getBlockCount());

    for (int block = 0; block < blockCount; ++block)
        for (const auto loudnessType : measurementTypeOrder)
        {
            const auto channelCount = timelineMeasurementsNormal.getChannelCount (loudnessType);
            LOUDNESS_TEST_EXPECT (channelCount == timelineMeasurementsParallel.getChannelCount(loudnessType));

            for (int channel = 0; channel < channelCount; ++channel)
            {
                const auto& timelineMeasurementNormal = timelineMeasurementsNormal.entryAt (block, loudnessType, channel).values;
                const auto& timelineMeasurementParallel = timelineMeasurementsParallel.entryAt (block, loudnessType, channel).values;
                // Exact equality: the order in which parallel work finishes may not show in any
                // value.
                LOUDNESS_TEST_EXPECT (timelineMeasurementNormal == timelineMeasurementParallel);
            }
        }

    LOUDNESS_TEST_EXPECT (timelineMeasurementsNormal == timelineMeasurementsParallel);

    // Every type, processed block by block towards a distribution 2 dB wide around the loudness.
    const auto largestTargetError = distributionType == LOUDNESS_DISTRIBUTION_SOURCE ? 0.15f : 0.02f;
    constexpr float largestOutputError = 0.25f;

    // Written as "at most", so a NaN fails too, as it would when input, target and wanted loudness
    // all coincide and zero is divided by zero.
    const auto check = [] (float percentErr, float maxErr) { LOUDNESS_TEST_EXPECT (percentErr <= maxErr); };

    for (const auto t : measurementTypeOrder)
    {
        e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, t, false);
        // For -20 this gives -21 to -19. It is filled in anew for each type, after the type is
        // selected and before the read that uses it.
        e.getDistributionRanges().fillMin (distributionLoudness - 1.0f);
        e.getDistributionRanges().fillMax (distributionLoudness + 1.0f);

        LOUDNESS_TEST_EXPECT (readFile(pink_noise_5s, false, 12));

        // The read ended with the statistics of the timeline it left, under the same mutex.
        const std::lock_guard<std::shared_mutex> lock (e.getTimelineMutex());

        for (int channel = 0; channel < e.getTimeline().getChannelCount (t); ++channel)
        {
            const auto input = inputMeasurements[t][channel];
            const auto avgTarget = recorded.targetLoudness[t][channel];
            const auto avgOutput = recorded.outputLoudness[t][channel];

            if (distributionType == LOUDNESS_DISTRIBUTION_REFERENCE)
            {
                LOUDNESS_TEST_EXPECT (!isinf(avgTarget));
                LOUDNESS_TEST_EXPECT (!isinf(avgOutput));
                // For -20 the target may lie between -21.5 and -18.5. The output is then measured
                // against that target, not against -20, so the two tolerances can add up.
                LOUDNESS_TEST_EXPECT (avgTarget >= distributionLoudness - referenceTargetTolerance && avgTarget <= distributionLoudness + referenceTargetTolerance);
                LOUDNESS_TEST_EXPECT (avgOutput >= avgTarget - referenceOutputTolerance && avgOutput <= avgTarget + referenceOutputTolerance);
            }
            else
            {
                // The input's own distance from the goal is the yardstick, so the same relative
                // bound is looser in dB at -28 than at -20.
                const auto d = std::abs (input - distributionLoudness);
                check (std::abs (distributionLoudness - avgTarget) / d, largestTargetError);
                check (std::abs (distributionLoudness - avgOutput) / d, largestOutputError);
            }
        }
    }
}

//==================================================================================================
// Suite 26

void LoudnessTest::startFastAnalyzeTests (PluginTests* tests)
{
    tests->queueTest (suiteName (26), "fastAnalyzeTest", [] { LoudnessTest (26).runFastAnalyzeTest(); }, true);
}

// Compares the timeline recorded during playback with the one the fast analysis makes, first for
// all types and then for the current type alone. fastFault can alter the fast timeline in both
// passes.
void LoudnessTest::runFastAnalyzeTest (const TimelineFault& fastFault)
{
    auto& e = *engine;
    const auto* filename = pink_noise_5s;
    // Both kinds of read use the same number of loops, since they have to cover the same audio for
    // their timelines to match.
    const auto loopCount = 6;

    // The recording plays through the analysing engine, which so records its analysis: the
    // source levels alone, as the fast analysis does. Stopped, a self-test run would also record
    // the predicted and measured output levels, which no analysis has.
    const auto playbackState = e.getPlaybackState();
    // 2 stands for playing here. The earlier state returns right after the read, before the fast
    // analyses run.
    e.setPlaybackState (2);
    LOUDNESS_TEST_EXPECT (readFile(filename, false, loopCount, 0.0f, 0, true, 0.0f, true, true, true));
    e.setPlaybackState (playbackState);
    LOUDNESS_TEST_EXPECT (unchanged());
    // Copied before the fast reads replace the engine's timeline; it is the yardstick for both
    // passes.
    const auto normalLoudnessTimeline = copyTimeline (e);

    // The pass over all types comes first. Values left over from it would make the other types
    // match in the second pass, and the check that they differ would then fail.
    for (const auto analyzeAll : { true, false })
    {
        e.setBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL, analyzeAll, false);

        LOUDNESS_TEST_EXPECT (readFile(filename, true, loopCount, 0.0f, 0, true, 0.0f, true, true, false));
        LOUDNESS_TEST_EXPECT (unchanged());
        auto fastLoudnessTimeline = copyTimeline (e);

        if (fastFault)
            fastFault (fastLoudnessTimeline);

        if (analyzeAll)
        {
            // LOUDNESS_TYPE_AUTO makes the comparison cover every type, with LOUDNESS_INC as the
            // tolerance.
            LOUDNESS_TEST_EXPECT (fastLoudnessTimeline.equal(normalLoudnessTimeline, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true));
        }
        else
        {
            // Only the current type is analysed: the others differ somewhere.
            const auto getLoudnessType = [&e] { return static_cast<MeasurementType> (e.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)); };
            // The two checks belong together: the first shows that analysing one type leaves
            // others out, the second that the type left in is still right.
            LOUDNESS_TEST_EXPECT (!fastLoudnessTimeline.equal(normalLoudnessTimeline, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true));
            LOUDNESS_TEST_EXPECT (fastLoudnessTimeline.equal(normalLoudnessTimeline, getLoudnessType(), LOUDNESS_INC, true));
        }
    }
}

//==================================================================================================
// Suite 27

void LoudnessTest::startPassthroughTests (PluginTests* tests)
{
    // Two block sizes and two thresholds, one of them above 0, are combined with every type. The
    // ratio list has the single entry 1, the value at which source and target ranges coincide.
    for (const auto blockSize : { 32.0f, 16384.0f })
        for (const auto threshold : { 20.0f, -70.0f })
            for (const auto ratio : { 1.0f })
                for (const auto loudnessType : measurementTypeOrder)
                {
                    std::ostringstream name;
                    name << std::fixed << std::setprecision (2) << "Pass-through (blockSize: " << blockSize
                         << ", threshold: " << threshold << ", ratio: " << ratio
                         << ", loudnessType: " << static_cast<int> (loudnessType) << ")";
                    tests->queueTest (suiteName (27), name.str(), [=]
                                      { LoudnessTest (27).runPassthroughTest (blockSize, threshold, ratio, loudnessType); },
                                      true);
                }
}

// Sets equal source and target ranges and requires the audio to pass unchanged. The type is
// selected before its unit is looked up, because the range parameters are chosen from the engine's
// current type.
void LoudnessTest::runPassthroughTest (float blockSize, float threshold, float ratio, int loudnessType)
{
    auto& e = *engine;
    e.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, blockSize);
    e.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, loudnessType, false);

    // With ratio 1 the target range is the source range: from the threshold to 0, which for a
    // threshold above 0 runs downwards.
    const auto ranges = rangeParametersOf (e.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    e.setFloat (ranges.sourceMin, false, threshold);
    e.setFloat (ranges.sourceMax, false, 0.0f);
    e.setFloat (ranges.targetMin, false, threshold);
    // At ratio 1 this is always 0, the same as the source maximum. A ratio of 2 with a threshold
    // of -70 would give -35, and the audio would no longer pass unchanged.
    e.setFloat (ranges.targetMax, false, threshold - threshold / ratio);
    // Both ends lie on the threshold, so the distribution has no width.
    e.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, false, threshold);
    e.setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, false, threshold);

    // Equal ranges map each level to itself: -35 within -70 to 0 stays -35, and 5 within 20 to 0
    // stays 5.
    LOUDNESS_TEST_EXPECT (readFileUnchanged(pink_noise_5s));
    LOUDNESS_TEST_EXPECT (unchanged());
}
