// The analysis suites' bodies as the harness runs them: each passes on the generated recordings
// and fails, naming the condition that caught it, with one deliberate fault.

#include "LoudnessTest/LoudnessTest.h"
#include "LoudnessTest/LoudnessTestRecordings.h"
#include "SuiteFailure.h"
#include "SuiteRecordings.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
// One row of a table that expectFaultRuns works through. The closure does not run until its row is
// reached, and failsAt decides which of two checks its failure text gets.
struct FaultRun
{
    // Only labels the trace, so several rows may share a label, as the "none" rows do.
    const char* fault;
    std::function<void()> run;
    // Part of the failure text; empty when the run must pass.
    std::string failsAt;
};

void expectFaultRuns (const std::vector<FaultRun>& runs)
{
    // Stays alive for the whole loop, so every row runs while it is in force.
    const InRecordingsFolder folder;

    for (const auto& run : runs)
    {
        SCOPED_TRACE (run.fault);
        const auto failure = failureOf (run.run);

        // An empty failsAt needs its own branch: find ("") returns 0 on any text, so the substring
        // check would accept every failure.
        if (run.failsAt.empty())
            EXPECT_EQ (failure, "");
        else
            EXPECT_NE (failure.find (run.failsAt), std::string::npos) << failure;
    }
}

void setOutputGain (LoudnessTest& fixture, float db)
{
    fixture.getLoudness().setFloat (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, db);
}
using LoudnessAnalysisSuitesInSelfTestRun = InSelfTestRun<>;
} // namespace

TEST_F (LoudnessAnalysisSuitesInSelfTestRun, PassThroughCatchesAGainErrorPerBlockAndOverTheWholeFile)
{
    // Returns a closure that copies the four values, so each row builds its own fixture when it
    // runs and no gain carries over to the next row.
    const auto run = [] (float gainErrorDb, float blockSize, float threshold, int type)
    {
        return [=]
        {
            LoudnessTest fixture (27);
            setOutputGain (fixture, gainErrorDb);
            fixture.runPassthroughTest (blockSize, threshold, 1.0f, type);
        };
    };

    // The last two rows separate the two checks. 0.01 dB is a factor of about 1.00115 and already
    // fails levelsEqual on a block, while 0.0005 dB, about 1.00006, gets past that and is caught
    // by unchanged() instead.
    expectFaultRuns ({
        { "none, threshold 20 (source minimum above maximum)", run (0.0f, 16384.0f, 20.0f, LOUDNESS_TYPE_MOMENTARY), "" },
        { "none, true peak on the dBFS ranges", run (0.0f, 16384.0f, -70.0f, LOUDNESS_TYPE_TRUE_PEAK), "" },
        { "none, linked peak", run (0.0f, 16384.0f, 20.0f, LOUDNESS_TYPE_PEAK_LINKED), "" },
        // Each block's reading already shows the error, a latency before its output.
        { "0.01 dB in the gain stage", run (0.01f, 16384.0f, -70.0f, LOUDNESS_TYPE_MOMENTARY),
          "Test failure: levelsEqual (lufsInpInt, lufsOutInt)" },
        { "0.0005 dB in the gain stage, inside the per-block tolerance",
          run (0.0005f, 16384.0f, -70.0f, LOUDNESS_TYPE_SHORT_TERM), "Test failure: unchanged()" },
    });
}

TEST_F (LoudnessAnalysisSuitesInSelfTestRun, BlocksizeTestCatchesAnEntryStoredOneBlockLate)
{
    expectFaultRuns ({
        { "none", [] { LoudnessTest (19).runBlocksizeTest(); }, "" },
        { "block 10 stored again as block 11",
          []
          {
              LoudnessTest (19).runBlocksizeTest ([] (LoudnessTimeline& current)
              {
                  // Changes one type and one channel of one block, so the comparison has to reach
                  // that single entry. It shows only because the two blocks hold different values.
                  current.entryAt (11, LOUDNESS_TYPE_MOMENTARY, 1) = current.entryAt (10, LOUDNESS_TYPE_MOMENTARY, 1);
              });
          },
          "measurementCurr == measurementPrev" },
    });
}

TEST_F (LoudnessAnalysisSuitesInSelfTestRun, AtmosHoldsForEveryTypeAndCatchesAMissingRecordingAndALouderRender)
{
    const auto run = [] (int type, LoudnessTest::ReadFault fault)
    {
        return [type, fault] { LoudnessTest (7).runAtmosTest (type, fault); };
    };

    // The read is the analysis and then the render, each from the recording's first block on:
    // only the render's front left channel is raised by 1 dB.
    const auto louderRender = [] (LoudnessTest::ReadFileArgs& args)
    {
        // The counter sits behind a shared pointer so that every copy of the onBlock closure
        // counts together. Each time the fault is applied it gets a new counter that starts at
        // zero.
        auto starts = std::make_shared<int> (0);
        args.onBlock = [starts] (int start, juce::AudioBuffer<float>& block)
        {
            // A block that starts at 0 marks a new pass: the count is 1 during the analysis, which
            // stays untouched, and 2 during the render.
            if (start == 0)
                ++*starts;

            // 1 dB is a factor of about 1.122, applied to channel 0 alone.
            if (*starts > 1)
                block.applyGain (0, 0, block.getNumSamples(), juce::Decibels::decibelsToGain (1.0f));
        };
    };

    std::vector<FaultRun> runs;

    // The empty fault leaves the read arguments as the body sets them.
    for (int type = 0; type <= 9; ++type)
        runs.push_back ({ "none", run (type, {}), "" });

    // The read itself fails here, so the condition named is the read and not the level comparison
    // further on.
    runs.push_back ({ "no recording", run (LOUDNESS_TYPE_RMS, [] (LoudnessTest::ReadFileArgs& args) { args.filename = "test/none.wav"; }),
                      "readFileOptimized(atmos71_wav, setRanges)" });
    runs.push_back ({ "front left 1 dB louder in the render, peak", run (LOUDNESS_TYPE_PEAK, louderRender),
                      "equal(avgOutputMeasurement, avgTargetMeasurement)" });
    runs.push_back ({ "front left 1 dB louder in the render, short term", run (LOUDNESS_TYPE_SHORT_TERM, louderRender),
                      "equal(avgOutputMeasurement, avgTargetMeasurement)" });
    expectFaultRuns (runs);
}

// A block size conversion from the parameters that rounds with round and reports every call.
struct Conversion
{
    // The only thing that differs between the cases: the same sample count is truncated, rounded
    // to nearest or rounded up.
    std::function<float (float)> round;
    // Not owned, so the vector must outlive this object. The pointer lets the const call operator,
    // and any copy of the object, write to the same list.
    std::vector<std::vector<float>>* calls;

    int operator() (const Loudness& e) const
    {
        const auto perMs = e.getSampleRate() / 1000.0f;
        float samples = 0.0f;

        // Unit 1 selects milliseconds; any other value is computed from beats.
        if (e.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS) == 1)
        {
            samples = perMs * e.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS);
            // Recorded before the result is returned, so when the body stops at a wrong count the
            // last entry is the point that caused it.
            calls->push_back ({ e.getSampleRate(), e.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS) });
        }
        else
        {
            const auto msPerBeat = 60000.0f / e.getLatencyTempo();
            const auto numerator = e.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM);
            const auto denominator = e.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN);
            // With tempo 128 and one beat at 44100 Hz: 60000 / 128 = 468.75 ms, times 44.1 samples
            // per ms gives 20671.875. Truncation returns 20671, rounding up 20672.
            samples = ((msPerBeat / denominator) * numerator) * perMs;
            calls->push_back ({ e.getSampleRate(), e.getLatencyTempo(), numerator, denominator });
        }

        return static_cast<int> (round (samples));
    }
};

TEST (LoudnessAnalysisSuites, BlocksizeSweepsCatchAConversionThatDoesNotRoundUp)
{
    const auto truncate = [] (float x) { return std::trunc (x); };
    // Agrees with rounding up at 220.5 samples, where both give 221, so it survives the 44100 Hz
    // point at 5 ms. At 22050 Hz, 110.25 becomes 110 instead of 111.
    const auto nearest = [] (float x) { return std::floor (x + 0.5f); };
    const auto up = [] (float x) { return std::ceil (x); };
    using Point = std::vector<float>;

    const struct
    {
        const char* fault;
        bool beats;
        std::function<float (float)> round;
        // The sweep point the run stops at; none when it passes.
        Point failsAt;
    } cases[] = {
        { "ms, truncated: 220.5 samples", false, truncate, { 44100.0f, 5.0f } },
        { "ms, to nearest: 110.25 samples", false, nearest, { 22050.0f, 5.0f } },
        { "ms, rounded up", false, up, {} },
        { "beats, truncated: tempo 128, one beat, 20671.875 samples", true, truncate, { 44100.0f, 128.0f, 1.0f, 1.0f } },
        { "beats, rounded up", true, up, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        // New for each case and declared before the conversion that points to it, so the counts
        // and the last point belong to this run only.
        std::vector<Point> calls;
        const Conversion conversion { c.round, &calls };
        LoudnessTest fixture (c.beats ? 21 : 20);
        const auto failure = failureOf ([&]
        {
            if (c.beats)
                fixture.runBlocksizeBeatsTest (conversion);
            else
                fixture.runBlocksizeMsTest (conversion);
        });

        if (c.failsAt.empty())
        {
            EXPECT_EQ (failure, "");
            // Shows that the sweep asked the conversion at every point; a body that ignored it
            // would pass with no calls at all.
            EXPECT_EQ (calls.size(), c.beats ? 54u : 6u);
            continue;
        }

        EXPECT_NE (failure.find ("getBlocksize() == expected"), std::string::npos) << failure;
        EXPECT_NE (failure.find ("Func: operator()"), std::string::npos) << failure;
        // Has to end the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE (calls.empty());
        EXPECT_EQ (calls.back(), c.failsAt);
    }

    // The engine's own conversion passes both sweeps.
    EXPECT_EQ (failureOf ([] { LoudnessTest (20).runBlocksizeMsTest(); }), "");
    EXPECT_EQ (failureOf ([] { LoudnessTest (21).runBlocksizeBeatsTest(); }), "");
}

TEST_F (LoudnessAnalysisSuitesInSelfTestRun, DistributionCatchesADifferingParallelPassAndCachesFromTheMean)
{
    const auto run = [] (LoudnessTest::DistributionFaults faults,
                         LoudnessDistributionType distributionType = LOUDNESS_DISTRIBUTION_UNIFORM)
    {
        return [faults, distributionType]
        {
            LoudnessTest (25).runDistributionLoudnessTest (distributionType, -20.0f, faults);
        };
    };

    LoudnessTest::DistributionFaults parallel;
    parallel.parallelTimeline = [] (LoudnessTimeline& timeline)
    {
        // Half a unit on one channel of one block, so only a comparison entry by entry is sure to
        // see it.
        timeline.entryAt (10, LOUDNESS_TYPE_MOMENTARY, 0).values[LoudnessTimelineEntry::source] += 0.5f;
    };

    LoudnessTest::DistributionFaults mean;
    // Stands in for the derivation of the cached ranges, taking the mean over the rows.
    mean.deriveRanges = [] (Loudness& e, MeasurementType type)
    {
        const auto& source = e.getSourceRanges();
        auto low = 0.0f, high = 0.0f;

        for (int row = 0; row < source.getNumRows(); ++row)
        {
            // Each row adds its share, so the sum is the mean: two rows with minimum -40 and -30
            // give -35.
            low += source.getMin (type, row) / static_cast<float> (source.getNumRows());
            high += source.getMax (type, row) / static_cast<float> (source.getNumRows());
        }

        e.getDistributionRanges().setMin (type, low);
        e.getDistributionRanges().setMax (type, high);
        // The centres reuse the min and max slots: min holds the middle of the range and max its
        // width. A range from -30 to -10 is stored as -20 and 20.
        e.getDistributionCentres().setMin (type, (low + high) / 2.0f);
        e.getDistributionCentres().setMax (type, high - low);
    };

    expectFaultRuns ({
        { "none", run ({}), "" },
        // The full source range is the recording's own, so its levels spread over the target range.
        { "none, source distribution", run ({}, LOUDNESS_DISTRIBUTION_SOURCE), "" },
        { "the parallel pass differing in one block", run (parallel),
          "timelineMeasurementNormal == timelineMeasurementParallel" },
        { "caches from the mean of the rows", run (mean), "getDistributionCacheMin(loudnessType), -31.0f" },
    });
}

TEST_F (LoudnessAnalysisSuitesInSelfTestRun, ContourResponseCatchesOneChannelScaled)
{
    expectFaultRuns ({
        { "none", [] { LoudnessTest (4).runContourFrequencyResponseInitializationTest(); }, "" },
        { "channel 1 scaled by 1.001",
          []
          {
              LoudnessTest (4).runContourFrequencyResponseInitializationTest ([] (std::vector<float>& response)
              {
                  // The change is a thousandth of each magnitude, so any bin above 0.001 exceeds
                  // the 1.0e-6 limit on the difference.
                  for (auto& magnitude : response)
                      magnitude *= 1.001f;
              });
          },
          "maxDiff < 1.0e-6f" },
        { "channel 1 negative in one bin",
          []
          {
              LoudnessTest (4).runContourFrequencyResponseInitializationTest ([] (std::vector<float>& response)
              {
                  // Taking off 1 as well makes the result -1 or lower even for a bin at zero;
                  // plain negation would give -0.0, which still satisfies >= 0.
                  response.back() = -response.back() - 1.0f;
              });
          },
          "std::isfinite(magnitude1) && magnitude1 >= 0.0f" },
    });
}


TEST_F (LoudnessAnalysisSuitesInSelfTestRun, FastAnalyzeCatchesASkippedBlockAndAnAnalysisThatIgnoresItsTypes)
{
    const auto run = [] (LoudnessTest::TimelineFault fault)
    {
        return [fault] { LoudnessTest (26).runFastAnalyzeTest (fault); };
    };

    // Every entry of one block left as the analysis found it: never stored.
    const auto skipping = [] (LoudnessTimeline& fast)
    {
        // Covers every type and each of its channels, because a block that was skipped has no
        // entry at all.
        for (const auto type : measurementTypeOrder)
            for (int channel = 0; channel < fast.getChannelCount (type); ++channel)
                fast.entryAt (100, type, channel) = LoudnessTimelineEntry {};
    };

    // The first pass analyses every type; the second, with the setting cleared, gives the same
    // timeline again: every type analysed regardless.
    const auto passes = std::make_shared<std::vector<LoudnessTimeline>>();
    const auto everyType = [passes] (LoudnessTimeline& fast)
    {
        // On the first call the stored copy is the timeline itself, so nothing changes; on the
        // second, front() is still the first pass and replaces the result.
        passes->push_back (fast);
        fast = passes->front();
    };

    // The second pass only: the current type measured 0.002 LU too loud in one block.
    const auto calls = std::make_shared<int> (0);
    const auto currentTypeOff = [calls] (LoudnessTimeline& fast)
    {
        // Counts calls and acts on the second alone. The count is never reset, so this hook can
        // serve only one run.
        if (++*calls == 2)
            fast.entryAt (200, LOUDNESS_TYPE_MOMENTARY, 1).values[LoudnessTimelineEntry::source] += 0.002f;
    };

    // The "Test failure: " prefix matters here: two of the conditions differ by a leading "!", and
    // without the prefix the plain text would also be found inside the negated one.
    expectFaultRuns ({
        { "none", run ({}), "" },
        { "fast analysis skipping one block", run (skipping),
          "Test failure: fastLoudnessTimeline.equal(normalLoudnessTimeline, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true)" },
        { "every type analysed with the setting cleared", run (everyType),
          "Test failure: !fastLoudnessTimeline.equal(normalLoudnessTimeline, LOUDNESS_TYPE_AUTO, LOUDNESS_INC, true)" },
        { "the current type off in one block with the setting cleared", run (currentTypeOff),
          "Test failure: fastLoudnessTimeline.equal(normalLoudnessTimeline, getLoudnessType(), LOUDNESS_INC, true)" },
    });
}

// The cases above that the self-test mode runs, started in one child run in that mode.
TEST (LoudnessAnalysisSuites, RunTheirCasesInTheSelfTestMode)
{
    // The pattern takes in every case of that fixture, so one added there runs without a change
    // here.
    EXPECT_EQ (runInSelfTestRun ("LoudnessAnalysisSuitesInSelfTestRun.*"), "ok");
}
