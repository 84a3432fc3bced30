/*
 * Tests the LoudnessTest fixture itself, on which other tests rest: its starting state, its file
 * reading, its level comparison, its timing sweeps and its collected statistics. A call of
 * readFile fills the reader, the input and output buffers, the measurements and the engine's
 * timeline, and the cases then check these against each other. Statistics are tested without
 * audio, by writing known values straight into a timeline. The cases that read a recording belong
 * to the suite LoudnessTestFixtureInSelfTestRun, which the last test starts in a child run.
 */
#include "LoudnessTest/LoudnessTest.h"
#include "LoudnessTest/LoudnessTestRecordings.h"
#include "SuiteFailure.h"
#include "SuiteRecordings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <tuple>

namespace
{
using Recordings = LoudnessTestRecordings;
using LoudnessTestFixtureInSelfTestRun = InSelfTestRun<>;
} // namespace

TEST (LoudnessTestFixture, StartsQuietAtTheFixtureRate)
{
    LoudnessTest fixture (2);
    auto& e = fixture.getLoudness();

    // The attack and release times in milliseconds are the length of one sample at 44100 Hz, 1000
    // / 44100 or about 0.0227 ms, matching the value 1 beside them. They hold only together with
    // the sample rate checked further down.
    const std::pair<int, float> floats[] = {
        { PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 1024.0f },         { PLUGIN_PARAM_FLOAT_ATTACK, 1.0f },
        { PLUGIN_PARAM_FLOAT_ATTACK_MS, 1000.0f / 44100.0f }, { PLUGIN_PARAM_FLOAT_RELEASE, 1.0f },
        { PLUGIN_PARAM_FLOAT_RELEASE_MS, 1000.0f / 44100.0f }, { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 0.0f },
        { PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -70.0f },      { PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, 0.0f },
        { PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, -70.0f },      { PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, 0.0f },
        { PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS, -70.0f },      { PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS, 0.0f },
        { PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS, -70.0f },      { PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS, 0.0f },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -70.0f },     { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, 0.0f },
        { PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 300.0f },        { PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, 400.0f },
        { PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 3000.0f },
    };
    for (const auto& [index, value] : floats)
        EXPECT_FLOAT_EQ (e.getFloat (index), value) << "float " << index;

    const std::pair<int, int> ints[] = {
        { PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 0 }, { PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0 },
        { PLUGIN_PARAM_INT_ATTACK_UNITS, 0 },     { PLUGIN_PARAM_INT_RELEASE_UNITS, 0 },
        { PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 1 }, { PLUGIN_PARAM_INT_DYNAMICS_TYPE, 0 },
        { PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 0 }, { PLUGIN_PARAM_INT_METER_TYPE_V2, 7 },
        { PLUGIN_PARAM_INT_LIMITER_MODE, 0 },     { PLUGIN_PARAM_INT_TIMING_MODE_V3, 1 },
        { PLUGIN_PARAM_INT_GUARD_MODE, 0 },       { PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 0 },
    };
    for (const auto& [index, value] : ints)
        EXPECT_EQ (e.getInt (index), value) << "int " << index;

    for (const auto index : { PLUGIN_PARAM_BOOL_ENABLE_MOMENTARY, PLUGIN_PARAM_BOOL_ENABLE_SHORT_TERM,
                              PLUGIN_PARAM_BOOL_ENABLE_RMS, PLUGIN_PARAM_BOOL_ENABLE_TRUE_PEAK,
                              PLUGIN_PARAM_BOOL_ENABLE_PEAK, PLUGIN_PARAM_BOOL_ENABLE_INTEGRATED,
                              PLUGIN_PARAM_BOOL_LEARN_SOURCE, PLUGIN_PARAM_BOOL_LEARN_TARGET })
        EXPECT_FALSE (e.getBool (index)) << "bool " << index;

    EXPECT_EQ (e.getSampleRate(), 44100.0f);
    EXPECT_EQ (e.getBlockSizeSamples(), 1024);
    EXPECT_EQ (e.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING);
    // Nothing has been read yet: the reader is null and the buffers are empty until the first
    // readFile.
    EXPECT_EQ (fixture.m_reader, nullptr);
    EXPECT_EQ (fixture.inputBuffer.getNumSamples(), 0);
    EXPECT_EQ (fixture.auxBuffer.getNumSamples(), 0);
    EXPECT_EQ (fixture.outputBuffer.getNumSamples(), 0);
    EXPECT_TRUE (fixture.inputMeasurements.empty());
    EXPECT_TRUE (fixture.outputMeasurements.empty());
    EXPECT_TRUE (fixture.recorded.sourceLoudness.empty());
}

TEST (LoudnessTestFixture, BothJumpAnswersFollowJumpsEnabled)
{
    // The product jumps.
    Loudness engine;
    // A plain engine answers yes to both, which shows that the two refusals below come from the
    // fixture.
    EXPECT_TRUE (engine.jumpOnReset());
    EXPECT_TRUE (engine.jumpOnDiscontinuity());

    LoudnessTest fixture (30);
    auto& e = fixture.getLoudness();
    EXPECT_FALSE (fixture.jumpsEnabled());
    EXPECT_FALSE (e.jumpOnReset());
    EXPECT_FALSE (e.jumpOnDiscontinuity());

    // Takes effect at once on the engine already in use; the reference e stays the same
    // throughout.
    fixture.setJumpsEnabled (true);
    EXPECT_TRUE (e.jumpOnReset());
    EXPECT_TRUE (e.jumpOnDiscontinuity());
}

TEST_F (LoudnessTestFixtureInSelfTestRun, MissingFileGivesFalseAndLeavesTheLastRead)
{
    LoudnessTest fixture (2);
    // A successful read comes first, to leave something behind that a failed one could destroy.
    ASSERT_TRUE (fixture.readFile (recording (Recordings::pinkNoiseName).c_str(), true, 1, 0.0f, 0, true, 0.0f, true));
    const auto input = fixture.inputBuffer.getNumSamples();
    const auto output = fixture.outputBuffer.getNumSamples();
    const auto measured = fixture.inputMeasurements;
    // With empty buffers the comparisons in the loop would hold without proving anything.
    ASSERT_GT (input, 0);

    for (const auto* name : { "test/no-such-file.wav", "/no/such/folder/file.wav" })
    {
        EXPECT_FALSE (fixture.readFile (name));
        // The reader does not survive a failed read although buffers and measurements do, so after
        // a false answer it must not be dereferenced.
        EXPECT_EQ (fixture.m_reader, nullptr);
        EXPECT_EQ (fixture.inputBuffer.getNumSamples(), input);
        EXPECT_EQ (fixture.outputBuffer.getNumSamples(), output);
        EXPECT_EQ (fixture.inputMeasurements, measured);
    }
}

TEST_F (LoudnessTestFixtureInSelfTestRun, TwelveLoopsGiveWholeBlocksOfTwelveCopies)
{
    LoudnessTest fixture (25);
    ASSERT_TRUE (fixture.readFile (recording (Recordings::pinkNoiseName).c_str(), true, 12, 0.0f, 0, true, 0.0f, true));

    const auto length = static_cast<int> (fixture.m_reader->lengthInSamples);
    // Integer division rounded up to whole blocks. For a file of 1000 samples: 12000 + 1023 =
    // 13023, divided by 1024 gives 12 blocks, or 12288 samples with the last one padded.
    const auto blocks = (12 * length + 1023) / 1024;
    EXPECT_EQ (fixture.inputBuffer.getNumSamples(), blocks * 1024);
    // The output buffer is one block longer than the input, while the timeline counts the input's
    // blocks only.
    EXPECT_EQ (fixture.outputBuffer.getNumSamples(), (blocks + 1) * 1024);
    EXPECT_EQ (fixture.getLoudness().getTimeline().getBlockCount(), blocks);
    // Copy 11 is copy 0, unscaled.
    EXPECT_EQ (fixture.inputBuffer.getSample (1, 11 * length + 777), fixture.inputBuffer.getSample (1, 777));
    // A finite level shows that sound was measured, so the comparison after it is one of real
    // levels.
    EXPECT_TRUE (std::isfinite (fixture.inputMeasurements[0][0]));
    EXPECT_TRUE (fixture.unchanged());
}

TEST (LoudnessTestFixture, LevelsEqualWithinTheLoudnessStep)
{
    const float inf = INFINITY, nan = NAN;
    // Each row is two levels, the fast flag and the answer. Differences of 0.0009 and 0.002 lie on
    // either side of the step. NaN equals nothing, itself included. With fast set, levels far down
    // count as alike: -71 and -75 are equal, and so are minus infinity and -80, which differ
    // without it.
    const std::tuple<float, float, bool, bool> cases[] = {
        { -23.0f, -23.0f, false, true },   { -23.0f, -23.0009f, false, true }, { -23.0f, -23.002f, false, false },
        { -inf, -inf, false, true },       { -inf, -80.0f, false, false },     { -inf, -80.0f, true, true },
        { nan, nan, false, false },        { nan, -23.0f, true, false },       { -71.0f, -75.0f, true, true },
        { inf, -inf, true, true },
    };

    for (const auto& [a, b, fast, expected] : cases)
        EXPECT_EQ (LoudnessTest::levelsEqual (a, b, LOUDNESS_INC, fast), expected) << a << " " << b << " " << fast;
}

TEST (LoudnessTestFixture, SweepsHandTheirGridsWithCountsRoundedUp)
{
    std::vector<std::tuple<float, float, int>> ms;
    // Collected in a vector to keep the order, since the checks below go by position.
    LoudnessTest::forEachMsTiming ([&] (float rate, float milliseconds, int expected) { ms.emplace_back (rate, milliseconds, expected); });
    ASSERT_EQ (ms.size(), 6u);
    // 44100 * 5 / 1000 = 220.5 becomes 221. Three durations come for each rate, so index 3 is the
    // first at 22050 Hz: 110.25 becomes 111. The last, 2205, is exact and must not be raised.
    EXPECT_EQ (ms.front(), std::make_tuple (44100.0f, 5.0f, 221));
    EXPECT_EQ (ms[3], std::make_tuple (22050.0f, 5.0f, 111));
    EXPECT_EQ (ms.back(), std::make_tuple (22050.0f, 100.0f, 2205));

    // The two picked counts start at 0, so a grid without those points fails the checks below;
    // smallest starts at the top so that the first point replaces it.
    int beatsPoints = 0, smallest = INT32_MAX, at128 = 0, at128Over16 = 0;
    LoudnessTest::forEachBeatsTiming ([&] (float rate, float tempo, float numerator, float denominator, int expected)
    {
        ++beatsPoints;
        smallest = std::min (smallest, expected);
        if (rate == 44100.0f && tempo == 128.0f && numerator == 1.0f && denominator == 1.0f)
            at128 = expected;
        if (rate == 44100.0f && tempo == 128.0f && numerator == 1.0f && denominator == 16.0f)
            at128Over16 = expected;
    });
    EXPECT_EQ (beatsPoints, 54);
    EXPECT_GE (smallest, 1);
    // One beat at 128 per minute lasts 44100 * 60 / 128 = 20671.875 samples, rounded up to 20672;
    // a sixteenth of it is 1291.99, rounded up to 1292.
    EXPECT_EQ (at128, 20672);
    EXPECT_EQ (at128Over16, 1292);

    std::map<std::tuple<float, float, float>, int> lookahead;
    LoudnessTest::forEachLookaheadTiming ([&] (float rate, float milliseconds, float percent, int expected)
                                          { lookahead[{ rate, milliseconds, percent }] = expected; });
    // A map merges equal keys, so this counts distinct points. It has to come before the look-ups,
    // because operator[] adds a key that is not there.
    EXPECT_EQ (lookahead.size(), 32u);
    // 22050 * 0.1 * 0.5 = 1102.5 becomes 1103. The extra parentheses keep the macro from splitting
    // its arguments at the commas inside the braces.
    EXPECT_EQ ((lookahead[{ 22050.0f, 100.0f, 50.0f }]), 1103);
    // The sign of the time does not matter to the count: -200 ms and 200 ms at 200 percent both
    // give 44100 * 0.2 * 2 = 17640.
    EXPECT_EQ ((lookahead[{ 44100.0f, -200.0f, 200.0f }]), 17640);
    EXPECT_EQ ((lookahead[{ 44100.0f, 200.0f, 200.0f }]), 17640);
    EXPECT_EQ ((lookahead[{ 22050.0f, 0.0f, 100.0f }]), 0);
}

TEST (LoudnessTestFixture, CollectedMeansSkipInfinitiesAndCountNaN)
{
    LoudnessTest fixture (33);
    auto& timeline = fixture.getLoudness().getTimeline();

    // Channels but no block: every key of every type at minus infinity.
    ASSERT_TRUE (timeline.allocate (2, 0));
    auto& empty = fixture.collectStatistics();
    EXPECT_EQ (empty.sourceLoudness.size(), 12u);
    // A type measured per channel has one value for each of the two channels, a linked type a
    // single one.
    EXPECT_EQ (empty.sourceLoudness[LOUDNESS_TYPE_MOMENTARY].size(), 2u);
    EXPECT_EQ (empty.outputLoudness[LOUDNESS_TYPE_MOMENTARY_LINKED].size(), 1u);
    EXPECT_TRUE (std::isinf (empty.targetLoudness[LOUDNESS_TYPE_SHORT_TERM][1]));

    ASSERT_TRUE (timeline.allocate (2, 3));
    // The finite values average to (-20 - 26) / 2 = -23; counting the middle one would drag the
    // mean to minus infinity.
    const float values[] = { -20.0f, -INFINITY, -26.0f };
    for (int k = 0; k < 3; ++k)
    {
        timeline.entryAt (k, LOUDNESS_TYPE_MOMENTARY, 1).values[LoudnessTimelineEntry::source] = values[k];
        timeline.entryAt (k, LOUDNESS_TYPE_MOMENTARY_LINKED, 0).values[LoudnessTimelineEntry::output] = values[k];
    }
    // NaN is not passed over as infinity is: one such block turns the whole mean into NaN.
    timeline.entryAt (2, LOUDNESS_TYPE_RMS, 0).values[LoudnessTimelineEntry::target] = NAN;

    // Another engine's timeline fills the fixture's maps and stays as it is.
    LoudnessTest other (33);
    // After the swap the fixture's own engine no longer holds the values, so the right means can
    // only come from the engine passed in.
    other.getLoudness().getTimeline().swap (timeline);
    auto& maps = fixture.collectStatistics (&other.getLoudness());
    EXPECT_FLOAT_EQ (maps.sourceLoudness[LOUDNESS_TYPE_MOMENTARY][1], -23.0f);
    EXPECT_TRUE (std::isinf (maps.sourceLoudness[LOUDNESS_TYPE_MOMENTARY][0]));
    EXPECT_FLOAT_EQ (maps.outputLoudness[LOUDNESS_TYPE_MOMENTARY_LINKED][0], -23.0f);
    EXPECT_TRUE (std::isnan (maps.targetLoudness[LOUDNESS_TYPE_RMS][0]));
    EXPECT_EQ (other.getLoudness().getTimeline().getBlockCount(), 3);

    // A copy, because the next call fills the same maps again. The source map can be compared with
    // plain equality; the target map holds a NaN, which never equals itself.
    const auto first = maps.sourceLoudness;
    EXPECT_EQ (fixture.collectStatistics (&other.getLoudness()).sourceLoudness, first);
}

// On an optimised engine the collected target of an entry is where the distribution places it,
// by the ranges of the entry's own type, whatever the block processing does below the source
// range (every Momentary block lies below it, where the low-level handling passes the source on;
// a flat source range puts every block in the middle of the target range).
TEST (LoudnessTestFixture, AnOptimisedEnginesTargetsAreTheDistributionsPlacesOfEachType)
{
    LoudnessTest fixture (33);
    auto& engine = fixture.getLoudness();
    engine.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_SOURCE, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_MOMENTARY, false);
    engine.setIntChecked (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 2, false);
    engine.prepareToPlay (2, 2, true, 44100.0);
    // The range setters below work on what prepareToPlay has set up, hence the fatal check in
    // between.
    ASSERT_TRUE (engine.hasRangeCaches());
    // A flat range at 20, above all the Momentary sources used here, which run from -40 to -13.
    engine.getSourceRanges().setMin (LOUDNESS_TYPE_MOMENTARY, 20.0f);
    engine.getSourceRanges().setMax (LOUDNESS_TYPE_MOMENTARY, 20.0f);
    engine.getSourceRanges().setMin (LOUDNESS_TYPE_RMS, -40.0f);
    engine.getSourceRanges().setMax (LOUDNESS_TYPE_RMS, -10.0f);
    // The two types get ranges that do not overlap, so a target computed with the wrong type's
    // range lands visibly elsewhere.
    engine.getDistributionRanges().setMin (LOUDNESS_TYPE_MOMENTARY, -26.0f);
    engine.getDistributionRanges().setMax (LOUDNESS_TYPE_MOMENTARY, -24.0f);
    engine.getDistributionRanges().setMin (LOUDNESS_TYPE_RMS, -36.0f);
    engine.getDistributionRanges().setMax (LOUDNESS_TYPE_RMS, -34.0f);

    auto& timeline = engine.getTimeline();
    ASSERT_TRUE (timeline.allocate (1, 3));
    const auto set = [&] (int block, MeasurementType type, float source, float normal)
    {
        auto& values = timeline.entryAt (block, type, 0).values;
        values[LoudnessTimelineEntry::source] = source;
        values[LoudnessTimelineEntry::normal] = normal;
        // The stored target repeats the source, so a collected mean tells whether it was read from
        // the timeline or computed from the distribution.
        values[LoudnessTimelineEntry::target] = source;
    };
    set (0, LOUDNESS_TYPE_MOMENTARY, -40.0f, 0.0f);
    set (1, LOUDNESS_TYPE_MOMENTARY, -30.0f, 1.0f);
    // No place in the distribution: left out of the target's mean.
    set (2, LOUDNESS_TYPE_MOMENTARY, -13.0f, -INFINITY);
    set (0, LOUDNESS_TYPE_RMS, -25.0f, 0.5f);

    // Analysed only: the targets the timeline holds.
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
    // (-40 - 30 - 13) / 3 = -83 / 3, about -27.67: all three blocks count, as each stored target
    // is finite.
    EXPECT_FLOAT_EQ (fixture.collectStatistics().targetLoudness[LOUDNESS_TYPE_MOMENTARY][0], -83.0f / 3.0f);

    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    auto& maps = fixture.collectStatistics();
    // Position 0 in the range -26 to -24 gives -26 and position 1 gives -24, so the mean is -25;
    // the third block has no position.
    EXPECT_FLOAT_EQ (maps.targetLoudness[LOUDNESS_TYPE_MOMENTARY][0], -25.0f);
    // Position 0.5 between -36 and -34 is -35; with the Momentary range it would be -25.
    EXPECT_FLOAT_EQ (maps.targetLoudness[LOUDNESS_TYPE_RMS][0], -35.0f);
    // The state changes the targets alone; the source mean still takes in all three blocks.
    EXPECT_FLOAT_EQ (maps.sourceLoudness[LOUDNESS_TYPE_MOMENTARY][0], -83.0f / 3.0f);
}

TEST_F (LoudnessTestFixtureInSelfTestRun, BlockReadPadsTheEnginesLatencyAndLeavesTheLevelUnchanged)
{
    LoudnessTest fixture (27);
    ASSERT_TRUE (fixture.readFile (recording (Recordings::pinkNoiseName).c_str()));

    const auto length = static_cast<int> (fixture.m_reader->lengthInSamples);
    const auto latency = fixture.getLoudness().getLatencySamples();
    EXPECT_GT (latency, 0);
    // The latency is added before rounding up. With a length of 44100 and a latency of 2048, 46148
    // samples need 46 blocks, or 47104 samples.
    EXPECT_EQ (fixture.inputBuffer.getNumSamples(), (length + latency + 1023) / 1024 * 1024);
    // No dynamics in the starting state: the output, a latency later, measures as the input.
    EXPECT_TRUE (std::isfinite (fixture.inputMeasurements[LOUDNESS_TYPE_MOMENTARY][0]));
    EXPECT_TRUE (fixture.unchanged());
    // The same measurements must be refused with other arguments, which shows that the true answer
    // above was not given blindly.
    EXPECT_FALSE (fixture.unchanged (0.0f, 1.0f));
}

// A block changed on its way into the engine no longer measures as the input the check meters, so
// the per-block comparison of a block read must catch it; untouched, the same read passes.
TEST_F (LoudnessTestFixtureInSelfTestRun, BlockChangedOnTheWayInFailsThePerBlockInputCheck)
{
    constexpr int changedBlock = 10;

    const struct
    {
        const char* name;
        // An empty function marks the control case, for which no onBlock is set at all.
        std::function<void (juce::AudioBuffer<float>&)> change;
    } cases[] = {
        { "untouched", nullptr },
        { "scaled by 0.1 dB", [] (juce::AudioBuffer<float>& block) { block.applyGain (juce::Decibels::decibelsToGain (0.1f)); } },
        { "zeroed", [] (juce::AudioBuffer<float>& block) { block.clear(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoudnessTest fixture (2);
        LoudnessTest::ReadFileArgs args;
        // Must stay a named variable: args.filename is a bare pointer into this string and is used
        // until the read ends.
        const auto path = recording (Recordings::pinkNoiseName);
        args.filename = path.c_str();

        if (c.change)
            args.onBlock = [&c] (int start, juce::AudioBuffer<float>& block)
            {
                // start is a position in samples, not a block number, so block 10 is the one
                // starting at 10240.
                if (start == changedBlock * 1024)
                    c.change (block);
            };

        // Set from inside the lambda and still false if the read stops at a failed check. The
        // arguments are moved away, which is why each round builds its own.
        bool read = false;
        const auto failure = failureOf ([&] { read = fixture.readFile (std::move (args)); });

        if (c.change)
        {
            // The message must name the comparison of the input levels; a failure at some other
            // check would not count.
            EXPECT_NE (failure.find ("levelsEqual (lufsInpInt, lufsInpExt"), std::string::npos) << failure;
        }
        else
        {
            EXPECT_EQ (failure, "");
            EXPECT_TRUE (read);
            // Rounded up from the length of the file alone: 1025 samples make two blocks.
            EXPECT_EQ (fixture.getLoudness().getTimeline().getBlockCount(),
                       (static_cast<int> (fixture.m_reader->lengthInSamples) + 1023) / 1024);
        }
    }
}

// The cases above that the self-test mode runs, started in one child run in that mode.
TEST (LoudnessTestFixture, RunsItsCasesInTheSelfTestMode)
{
    // The pattern spells out the suite's alias as text, so renaming the alias means changing it
    // here as well.
    EXPECT_EQ (runInSelfTestRun ("LoudnessTestFixtureInSelfTestRun.*"), "ok");
}
