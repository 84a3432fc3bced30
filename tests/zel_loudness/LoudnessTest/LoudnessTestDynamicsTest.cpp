// The dynamics suites' bodies: each fails where one deliberate fault is put through its seam, with
// a failure text that names the broken condition, and passes without it.

#include "LoudnessTest/LoudnessTest.h"
#include "LoudnessTest/LoudnessTestRecordings.h"
#include "dsp/LoudnessConversions.h"
#include "params/LoudnessParameterFunctions.h"

#include "ScopedTempFolder.h"
#include "SuiteFailure.h"
#include "SuiteRecordings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Matches the condition as a complete line, from the prefix to the line break. A short condition
// such as "value" is therefore not found inside a longer one.
bool names (const std::string& failure, const std::string& condition)
{
    return failure.find ("Test failure: " + condition + "\n") != std::string::npos;
}

// Thrown by a seam to end a body once it has seen what it needed.
struct StopHere : std::exception
{
};
using LoudnessBallisticsDriverInSelfTestRun = InSelfTestRun<>;
using LoudnessDynamicsSuitesInSelfTestRun = InSelfTestRun<>;
} // namespace

//==================================================================================================
// The ballistics driver

TEST (LoudnessBallisticsDriver, PlansWindowLoopsAndRampPerType)
{
    LoudnessTest fixture (8);
    // The length of one block of 1024 samples at 44100 Hz, about 23.22 ms; the peak rows use it as
    // their window.
    const auto blockMs = 1024.0f * 1000.0f / 44100.0f;
    struct Row
    {
        int type;
        float window;
        int loops;
        float ramp;
    };
    // In every row the ramp is 5000 ms per loop less one window: 6 loops give 30000 - 400 = 29600,
    // and 48 loops give 240000 - 3000 = 237000.
    const Row rows[] = {
        { 0, 400.0f, 6, 29600.0f },     { 5, 400.0f, 6, 29600.0f },   { 1, 3000.0f, 48, 237000.0f },
        { 6, 3000.0f, 48, 237000.0f },  { 2, 300.0f, 6, 29700.0f },   { 7, 300.0f, 6, 29700.0f },
        { 10, 3000.0f, 48, 237000.0f }, { 11, 3000.0f, 48, 237000.0f },
        { 3, blockMs, 6, 30000.0f - blockMs }, { 4, blockMs, 6, 30000.0f - blockMs },
        { 8, blockMs, 6, 30000.0f - blockMs }, { 9, blockMs, 6, 30000.0f - blockMs },
    };

    for (const auto& row : rows)
    {
        const auto plan = LoudnessTest::ballisticsPlan (fixture.getLoudness(), row.type, 2.0f, 0.0f);
        EXPECT_FLOAT_EQ (plan.window, row.window) << row.type;
        EXPECT_EQ (plan.loopCount, row.loops) << row.type;
        EXPECT_FLOAT_EQ (plan.ramp, row.ramp) << row.type;
        EXPECT_EQ (plan.targetMax, -20.0f);
        EXPECT_EQ (plan.gainStep, 0.0f);
    }

    // Type 1 has 48 loops, so 47 gaps between them, and 4.7 / 47 is the expected step of 0.1. A
    // ratio below 1 also moves the maximum target, from -20 to 10.
    const auto expanding = LoudnessTest::ballisticsPlan (fixture.getLoudness(), 1, 0.8f, 4.7f);
    EXPECT_FLOAT_EQ (expanding.targetMax, 10.0f);
    EXPECT_FLOAT_EQ (expanding.gainStep, 0.1f);
}

TEST_F (LoudnessBallisticsDriverInSelfTestRun, SetsTheRampedDirectionAndKeepsRateModeWhenAsked)
{
    InRecordingsFolder here;
    const auto inf = std::numeric_limits<float>::infinity();

    // What the hook reads from the engine just before the first read. The modes start at -1, so a
    // value that was never filled in stands out from the expected ones.
    struct Seen
    {
        int rateMode = -1;
        float attackMs = 0.0f, releaseMs = 0.0f, targetMax = 0.0f, blockMs = 0.0f;
        int blockUnits = -1;
    };

    const auto run = [] (int type, bool instant, float ratio, bool keepRateMode)
    {
        LoudnessTest fixture (9);
        auto& e = fixture.getLoudness();
        // Set to 2 beforehand, so the result shows whether the driver put it back to 0 or left it
        // alone.
        e.setIntChecked (PLUGIN_PARAM_INT_RATE_MODE, 2, false);
        Seen seen;
        // The hook copies the parameters and throws, which ends the body before any recording is
        // read. Expecting the throw also proves that the hook was reached.
        EXPECT_THROW (fixture.runBallisticsTest (type, instant, ratio, false, keepRateMode, 0.0f,
                                                 [&seen] (LoudnessTest& f)
                                                 {
                                                     auto& p = f.getLoudness();
                                                     seen.rateMode = p.getInt (PLUGIN_PARAM_INT_RATE_MODE);
                                                     seen.attackMs = p.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS);
                                                     seen.releaseMs = p.getFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS);
                                                     // The target maximum lives in two parameters, one
                                                     // for peak types and one for the others, so the
                                                     // loudness type in force decides which one to read.
                                                     seen.targetMax = p.getFloat (isPeakMeasurementType (p.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2))
                                                                                      ? PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS
                                                                                      : PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS);
                                                     seen.blockMs = p.getFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS);
                                                     seen.blockUnits = p.getInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS);
                                                     throw StopHere();
                                                 }),
                      StopHere);
        return seen;
    };

    // A ratio of 2 ramps the attack: it gets the planned 29600 ms, and the release is infinite so
    // that it plays no part. The rate mode goes from 2 back to 0.
    const auto attack = run (0, false, 2.0f, false);
    EXPECT_EQ (attack.rateMode, 0);
    EXPECT_FLOAT_EQ (attack.attackMs, 29600.0f);
    EXPECT_EQ (attack.releaseMs, inf);
    EXPECT_EQ (attack.targetMax, -20.0f);
    EXPECT_EQ (attack.blockUnits, 0);

    // A ratio of 0.8 ramps the release instead and the attack becomes infinite. With keepRateMode
    // set, the 2 from the start survives.
    const auto release = run (1, false, 0.8f, true);
    EXPECT_EQ (release.rateMode, 2);
    EXPECT_EQ (release.attackMs, inf);
    EXPECT_FLOAT_EQ (release.releaseMs, 237000.0f);
    EXPECT_FLOAT_EQ (release.targetMax, 10.0f);

    // A peak type ramps at 400 ms blocks; instant ballistics leave the block size alone.
    const auto peakRamp = run (3, false, 2.0f, false);
    // Unit 1 makes the block size a time in milliseconds, so the 400 beside it takes effect.
    EXPECT_EQ (peakRamp.blockUnits, 1);
    EXPECT_EQ (peakRamp.blockMs, 400.0f);
    EXPECT_EQ (run (3, true, 2.0f, false).blockUnits, 0);
}

TEST (LoudnessBallisticsDriver, AFailureStopsTheRunAndThrowOnFailureLeavesNoText)
{
    // No recording here: the first read fails.
    ScopedTempFolder empty ("zel-dynamics-empty");
    // The working directory belongs to the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    empty.get().setAsCurrentWorkingDirectory();

    for (const auto throwOnFailure : { false, true })
    {
        LoudnessTest fixture (8);
        std::vector<int> types;
        const auto failure = failureOf ([&]
        {
            // Notes the ballistics type before each read. The list therefore shows how far the
            // body got, not just that it failed.
            fixture.runBallisticsTest (0, true, 2.0f, throwOnFailure, false, 0.0f,
                                       [&types] (LoudnessTest& f)
                                       { types.push_back (f.getLoudness().getInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE)); });
        });

        // A single entry means that the body stopped at the first failed read and did not go on to
        // another ballistics type.
        EXPECT_EQ (types, std::vector<int> { 0 }) << throwOnFailure;

        // The placeholder tells a bare throw from a pass, which would give an empty text. A caller
        // that expects the throw can therefore rely on it without a failure being reported.
        if (throwOnFailure)
            EXPECT_EQ (failure, "(no failure text)");
        else
            EXPECT_TRUE (names (failure, "readFile completed")) << failure;
    }

    // The checks in the loop are EXPECTs, which let the test go on, so this line is reached after
    // a failed one too. An ASSERT there would leave the process in the temporary folder.
    previous.setAsCurrentWorkingDirectory();
}

//==================================================================================================
// Fault runs

TEST (LoudnessDynamicsSuites, RampFailsWhenItStopsOneStepShort)
{
    LoudnessTest fixture (3);
    // Sample k carries k - 1 steps: every sample is written, the last one a step off the target.
    const LoudnessTest::GainRamp shortRamp = [] (const float* src, float* dst, int count, bool scale, float start,
                                                 float limit, float step)
    { return LoudnessTest::rampGainDb (src, dst, count, scale, start - step, limit, step); };
    // With start 0 and step -1 the faulty ramp begins at +1, so its first sample carries 0 dB
    // instead of -1 and its last one ends a step before the target.
    const auto failure = failureOf ([&] { fixture.runRampProcessorTest (44, shortRamp); });
    EXPECT_TRUE (names (failure, "rmpOutLoudness == targetLoud")) << failure;
    EXPECT_NE (failure.find ("Func: runRampProcessorTest"), std::string::npos) << failure;

    for (const auto blockSize : { 44, 32, 16384 })
        EXPECT_EQ (failureOf ([&] { fixture.runRampProcessorTest (blockSize); }), "") << blockSize;
}

TEST (LoudnessDynamicsSuites, RampOnTheLoudnessScaleStartsAtUnityGain)
{
    const std::vector<float> ones (7, 1.0f);
    std::vector<float> out (7, 0.0f);
    // On the loudness scale unity gain is -0.691 and not 0, so a ramp on that scale has to start
    // there to leave the signal as it is.
    const auto zero = gainToDb (true, 1.0f);
    EXPECT_FLOAT_EQ (zero, -0.691f);
    // With a step of zero the level stays where it started: the call returns that start value and
    // every sample keeps exactly its input value.
    EXPECT_EQ (LoudnessTest::rampGainDb (ones.data(), out.data(), 7, true, zero, zero, 0.0f), zero);
    EXPECT_EQ (out, ones);

    // Seven steps of -1 dB, held at the limit from the fifth sample on.
    EXPECT_EQ (LoudnessTest::rampGainDb (ones.data(), out.data(), 7, false, 0.0f, -5.0f, -1.0f), -5.0f);
    // The first sample already carries one step. The seven samples are at -1, -2, -3, -4, -5, -5
    // and -5 dB, and the returned level is that of the last one.
    EXPECT_FLOAT_EQ (out[0], dbToGainF (false, -1.0f));
    EXPECT_FLOAT_EQ (out[6], dbToGainF (false, -5.0f));
}

TEST (LoudnessDynamicsSuites, CompressionCurveFailsWhenTheGateLowersToMinus69)
{
    // One loudness type and one peak type, so that the fault is seen on both scales.
    for (const auto type : { 0, 3 })
    {
        LoudnessTest faulty (6);
        const auto failure = failureOf ([&]
        {
            faulty.runCompressionCurveTest (type, [] (LoudnessTest& f, float level, float bypass, float offset)
            {
                auto& e = f.getLoudness();
                const auto value = e.compressLoudness (level, bypass, nullptr, offset);
                // Passes on the engine's own curve and changes one result only: exactly -70 under
                // low level type 3 becomes -69. All other points stay right, so only the
                // comparison at the gate can fail.
                return e.getInt (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3) == 3 && value == -70.0f ? -69.0f : value;
            });
        });
        EXPECT_TRUE (names (failure, "LoudnessParams::equalUI(aboveT, belowT)")) << failure;
        EXPECT_NE (failure.find ("Func: operator()"), std::string::npos) << failure;
    }

    // All twelve types, 0 to 11, must pass on the unchanged curve.
    for (const auto type : { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 })
    {
        LoudnessTest fixture (6);
        EXPECT_EQ (failureOf ([&] { fixture.runCompressionCurveTest (type); }), "") << type;
    }
}

TEST (LoudnessDynamicsSuites, TimingSweepsFailAtTheFirstCountThatTruncationMisses)
{
    // The conversions truncated instead of rounded up; exact receives the count the engine gives
    // at the last point asked, which is where the body stops.
    int exact = 0;
    const auto perMs = [] (const PluginParams& p) { return p.getSampleRate() / 1000.0f; };
    const LoudnessTest::SampleCount beats = [&] (const PluginParams& p)
    {
        // Overwritten on each call. The body stops at the first count that differs, so what
        // remains is the engine's count at that point.
        exact = p.getAttackSamples();
        const auto msPerBeat = 60000.0f / p.getTempo();
        // One beat at tempo 128 and 44100 Hz is 468.75 ms or 20671.875 samples; the cast gives
        // 20671 where rounding up gives 20672.
        return static_cast<int> (p.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM)
                                 * (msPerBeat / p.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN)) * perMs (p));
    };
    const auto lookahead = [&] (int percentIndex, int (PluginParams::*query)() const)
    {
        // percentIndex and query are captured by value because they end with the outer call, while
        // this closure is kept in the table. exact and perMs are locals of the test and outlive
        // it.
        return LoudnessTest::SampleCount ([&, percentIndex, query] (const PluginParams& p)
        {
            exact = (p.*query)();
            // The absolute value keeps the count positive when the percentage or the look-ahead is
            // negative. 25 ms at 44100 Hz is 1102.5 samples, cut to 1102 where the engine rounds
            // up to 1103.
            return static_cast<int> (std::abs (p.getFloat (percentIndex) * 0.01f * p.getLookaheadMs()) * perMs (p));
        });
    };
    const LoudnessTest::SampleCount budgetMs = [&] (const PluginParams& p)
    {
        exact = p.getLookaheadBudgetSamples();
        // 5 ms at 44100 Hz is 220.5 samples, which the cast turns into 220 and rounding up into
        // 221.
        return static_cast<int> (p.getFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS) * perMs (p));
    };

    struct Case
    {
        const char* name;
        std::function<void (LoudnessTest&, const LoudnessTest::SampleCount&)> body;
        LoudnessTest::SampleCount fault;
        const char* condition;
        // The engine's count at the point of failure, not the truncated one that caused it.
        int failsAt;
    };
    const Case cases[] = {
        { "attack beats", [] (LoudnessTest& f, const auto& c) { f.runAttackBeatsTest (c); }, beats, "getAttack() == expected", 20672 },
        { "attack look-ahead", [] (LoudnessTest& f, const auto& c) { f.runAttackLookaheadTest (c); },
          lookahead (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, &PluginParams::getAttackSamples), "getAttack() == expected", 1103 },
        { "release look-ahead", [] (LoudnessTest& f, const auto& c) { f.runReleaseLookaheadTest (c); },
          lookahead (PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, &PluginParams::getReleaseSamples), "getRelease() == expected", 1103 },
        { "budget ms", [] (LoudnessTest& f, const auto& c) { f.runLookaheadBudgetMsTest (c); }, budgetMs,
          "getLookaheadBudget() == expected", 221 },
    };

    for (const auto& c : cases)
    {
        LoudnessTest faulty (10);
        const auto failure = failureOf ([&] { c.body (faulty, c.fault); });
        EXPECT_TRUE (names (failure, c.condition)) << c.name << ": " << failure;
        EXPECT_EQ (exact, c.failsAt) << c.name;

        // A new fixture, since the faulty run stopped in the middle of its sweep and left its
        // parameters there. The same body then runs without a fault.
        LoudnessTest fixture (10);
        EXPECT_EQ (failureOf ([&] { c.body (fixture, {}); }), "") << c.name;
    }

    // The bodies that have no fault of their own here pass as they stand.
    LoudnessTest fixture (14);
    // One fixture serves these three bodies in turn, so each starts from the parameters that the
    // one before left.
    EXPECT_EQ (failureOf ([&] { fixture.runReleaseBeatsTest(); }), "");
    EXPECT_EQ (failureOf ([&] { fixture.runLookaheadBudgetTest(); }), "");
    EXPECT_EQ (failureOf ([&] { fixture.runLookaheadBudgetBeatsTest(); }), "");
}

TEST_F (LoudnessDynamicsSuitesInSelfTestRun, BallisticsSuitesFailWhereTheGainMissesTheCurve)
{
    InRecordingsFolder here;
    using Body = std::function<void (LoudnessTest&, const LoudnessTest::BeforeRead&)>;

    // A constant 0.5 dB, a factor of about 1.06, moves the output off the expected curve while the
    // ballistics stay as planned.
    const auto halfDbOut = [] (LoudnessTest& f)
    { f.getLoudness().setFloatCompared (PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, false, nullptr, 0.5f); };
    // Twice the ramp the driver plans for the Momentary case, in the direction under test.
    const auto doubledRamp = [] (int index, float ratio)
    {
        return [index, ratio] (LoudnessTest& f)
        {
            auto& e = f.getLoudness();
            // The ratio must be the one the body runs with, or the plan would not be the body's
            // own. For ratio 2 the plan is 29600 ms, so the attack becomes 59200 ms and the gain
            // lags behind the curve.
            e.setFloatCompared (index, false, nullptr, 2.0f * LoudnessTest::ballisticsPlan (e, 0, ratio, 0.0f).ramp);
        };
    };
    // An engine that ignores its rates: rate mode 2 behaves as 0.
    const auto ratesIgnored = [] (LoudnessTest& f)
    {
        // Only mode 2 is replaced, just before the read. The rate suite counts on an inner run
        // that throws; with mode 0 that run passes, and the missing throw is what gets reported.
        if (f.getLoudness().getInt (PLUGIN_PARAM_INT_RATE_MODE) == 2)
            f.getLoudness().setIntChecked (PLUGIN_PARAM_INT_RATE_MODE, 0, false);
    };

    const struct
    {
        int suite;
        Body body;
        LoudnessTest::BeforeRead fault;
        const char* condition;
    } cases[] = {
        { 8, [] (LoudnessTest& f, const auto& b) { f.runBallisticsTest (0, true, 2.0f, false, false, 0.0f, b); }, halfDbOut, "value" },
        { 12, [] (LoudnessTest& f, const auto& b) { f.runBallisticsTest (0, true, 0.8f, false, false, 0.0f, b); }, halfDbOut, "value" },
        { 9, [] (LoudnessTest& f, const auto& b) { f.runAttackMsTest (0, b); }, doubledRamp (PLUGIN_PARAM_FLOAT_ATTACK_MS, 2.0f), "value" },
        { 13, [] (LoudnessTest& f, const auto& b) { f.runReleaseMsTest (0, b); }, doubledRamp (PLUGIN_PARAM_FLOAT_RELEASE_MS, 0.8f), "value" },
        { 18, [] (LoudnessTest& f, const auto& b) { f.runRateTest (0, b); }, ratesIgnored,
          "expected to throw: runBallisticsTest(loudnessTypeActive, true, 2.0f, true, true, sourceRiseDb)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (LoudnessTest::suiteName (c.suite));
        // The fixture is built inside the closure, so a failure in its constructor would also end
        // up in the text.
        const auto failure = failureOf ([&] { LoudnessTest fixture (c.suite); c.body (fixture, c.fault); });
        EXPECT_TRUE (names (failure, c.condition)) << failure;
        EXPECT_EQ (failureOf ([&] { LoudnessTest fixture (c.suite); c.body (fixture, {}); }), "");
    }
}

TEST_F (LoudnessDynamicsSuitesInSelfTestRun, LookaheadFailsWhenTheLookaheadIsOneBlockShort)
{
    // With Offset a forward look-ahead of N blocks reads past the programme; one block short it
    // reads the trigger in the last programme block into block 0.
    const LoudnessTest::BeforeRead oneBlockShort = [] (LoudnessTest& f)
    {
        auto& e = f.getLoudness();
        // Two blocks as a time at 44100 Hz; blocks of 1024 samples give 2048 / 44.1, about 46.44
        // ms. The extra 0.001 ms is about 0.04 of a sample and keeps float rounding from putting
        // the length under two whole blocks.
        const auto ms = static_cast<float> (2 * e.getBlockSizeSamples() / 44.1) + 0.001f;
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, ms);
    };

    LoudnessTest faulty (17);
    const auto failure = failureOf ([&] { faulty.runLookaheadTest (3, 1, 1, false, oneBlockShort); });
    EXPECT_TRUE (names (failure, "peak0 == peakGain * 1.0f")) << failure;
    EXPECT_NE (failure.find ("Func: runLookaheadTest"), std::string::npos) << failure;

    // The same arguments without the hook, so the look-ahead length is the only difference between
    // the two runs.
    LoudnessTest fixture (17);
    EXPECT_EQ (failureOf ([&] { fixture.runLookaheadTest (3, 1, 1, false); }), "");
}

TEST (LoudnessDynamicsSuites, DiscontinuityAsksTheProductEnginesOwnJumpAnswers)
{
    // The fixture turns the jumps off on its own engine; the case still passes.
    LoudnessTest fixture (30);
    // A precondition of the case: were the jumps on here, a pass would not show that the answers
    // come from another engine.
    ASSERT_FALSE (fixture.jumpsEnabled());
    EXPECT_EQ (failureOf ([&] { fixture.runDiscontinuityTest(); }), "");
}

TEST_F (LoudnessDynamicsSuitesInSelfTestRun, StartupBypassPassesTheToneThroughFromItsFirstSample)
{
    // As the suite runs them: normal processing of the optimised tone changes it, the bypass not.

    for (const auto delayed : { false, true })
        for (const auto bypass : { false, true })
        {
            // Each of the four combinations gets its own fixture, so no stream state passes from
            // one run to the next.
            LoudnessTest fixture (30);
            EXPECT_EQ (failureOf ([&] { fixture.runStartupBypassTest (bypass, delayed); }), "") << delayed << bypass;
        }
}

TEST_F (LoudnessDynamicsSuitesInSelfTestRun, StartupBypassFailsWhereTheOutputIsNotTheDelayedInput)
{
    // A bypass that lets the tone through 1 % low, or one sample late; the delayed run's message
    // says so.
    const auto scaled = [] { return LoudnessTest::BlockHook ([] (juce::AudioBuffer<float>& block) { block.applyGain (0.99f); }); };
    // A factory and not a hook, because the hook carries samples from block to block; each run
    // must start with its own carry of zeros.
    const auto oneSampleLate = []
    {
        return LoudnessTest::BlockHook ([carried = std::vector<float> (2, 0.0f)] (juce::AudioBuffer<float>& block) mutable
        {
            const auto n = block.getNumSamples();

            for (int c = 0; c < 2; ++c)
            {
                auto* samples = block.getWritePointer (c);
                // Saved before the move overwrites it. A block 1, 2, 3 with a carry of 0 becomes
                // 0, 1, 2 and hands 3 on to the next block.
                const auto last = samples[n - 1];
                // Source and destination overlap by all but one sample, which memmove allows and
                // memcpy does not.
                std::memmove (samples + 1, samples, sizeof (float) * static_cast<std::size_t> (n - 1));
                samples[0] = carried[static_cast<std::size_t> (c)];
                carried[static_cast<std::size_t> (c)] = last;
            }
        });
    };
    const struct
    {
        bool delayed;
        std::function<LoudnessTest::BlockHook()> fault;
        const char* message;
    } cases[] = {
        { false, scaled, "Test failure: Vantorin max null error " },
        { true, scaled, "Test failure: Vantorin delayed max null error " },
        { false, oneSampleLate, "Test failure: Vantorin max null error " },
        { true, oneSampleLate, "Test failure: Vantorin delayed max null error " },
    };

    for (const auto& c : cases)
    {
        LoudnessTest fixture (30);
        const auto failure = failureOf ([&] { fixture.runStartupBypassTest (true, c.delayed, c.fault()); });
        // rfind with position 0 matches only at the very start of the text. The delayed message
        // starts differently from the plain one, so each case also proves which of the two was
        // issued.
        EXPECT_EQ (failure.rfind (c.message, 0), 0u) << failure;
        EXPECT_NE (failure.find ("; bypass must pass the input through from the first audible sample"), std::string::npos)
            << failure;
    }
}

TEST_F (LoudnessDynamicsSuitesInSelfTestRun, StreamContextsFailWhereTheSecondStreamSharesTheFirstOnesContext)
{
    // Both streams of the "together" run fed through the first one's context.
    LoudnessTest fixture (30);
    // The hook picks the context for the second stream and always returns the first. The reference
    // return type has to be written out: a deduced one would return a copy, and the streams would
    // no longer share state.
    const auto failure = failureOf (
        [&] { fixture.runStreamContextTest ([] (LoudnessStreamContext& first, LoudnessStreamContext&) -> LoudnessStreamContext& { return first; }); });
    // Once the second stream goes through the same context, the first stream's output no longer
    // equals the one from its run alone.
    EXPECT_TRUE (names (failure, "matches(firstTogether, firstAlone)")) << failure;

    LoudnessTest separate (30);
    EXPECT_EQ (failureOf ([&] { separate.runStreamContextTest(); }), "");
}

TEST (LoudnessDynamicsSuites, MatchesComparesTheFirstTwoChannelsByTheirBytes)
{
    // One sample longer than the 132300 that are compared, and with a third channel, so that
    // differences can be placed just outside the compared area.
    juce::AudioBuffer<float> a (3, 132301), b (3, 132301);
    // The constructor leaves the samples uninitialised, so both buffers need clearing before their
    // bytes can be expected to match.
    a.clear();
    b.clear();
    EXPECT_TRUE (LoudnessTest::matches (a, b));

    // Past the compared length and in a third channel differences do not count.
    b.setSample (0, 132300, 1.0f);
    b.setSample (2, 5, 1.0f);
    EXPECT_TRUE (LoudnessTest::matches (a, b));

    // -0.0f equals 0.0f as a number but differs in the sign bit, so this fails only when the bytes
    // are compared.
    b.setSample (1, 77, -0.0f);
    EXPECT_FALSE (LoudnessTest::matches (a, b));
    // Restores the earlier match, so the next check depends on one sample alone.
    b.setSample (1, 77, 0.0f);
    // The last sample that still counts, with a value so small that a comparison with a tolerance
    // would let it through.
    b.setSample (0, 132299, 1.0e-30f);
    EXPECT_FALSE (LoudnessTest::matches (a, b));

    // Compared with itself the content cannot differ, so the result comes from the missing second
    // channel; that is also why it needs no clearing.
    juce::AudioBuffer<float> mono (1, 132300);
    EXPECT_FALSE (LoudnessTest::matches (mono, mono));
}

namespace
{
// The loudest sample the fixture's processing left after the engine's latency, in dBFS.
float peakAfterLatency (LoudnessTest& fixture)
{
    // Remains the result if no sample follows the latency, and then fails the lower bound in the
    // tests instead of passing unnoticed.
    auto peakDb = -std::numeric_limits<float>::infinity();
    const auto& out = fixture.outputBuffer;

    // Starts at the latency because the output before it does not yet carry the programme. A zero
    // sample gives minus infinity, which never becomes the maximum.
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = fixture.getLoudness().getLatencySamples(); i < out.getNumSamples(); ++i)
            peakDb = std::max (peakDb, 20.0f * std::log10 (std::abs (out.getSample (c, i))));

    return peakDb;
}
} // namespace

// Each case holds the threshold, and the noise still reaches it: a law that mutes the output
// would hold any threshold.
TEST_F (LoudnessDynamicsSuitesInSelfTestRun, SoftLimitingHoldsTheThresholdInEveryCase)
{
    InRecordingsFolder here;

    for (const auto ballisticsType : { 3, 2 })
        for (const auto attackMs : { 0.0f, 1.0f, 10.0f, 100.0f, 1000.0f })
        {
            LoudnessTest fixture (31);
            // The body judges the upper limit and leaves its output in the fixture, which the
            // check below then reads; the order cannot be swapped.
            EXPECT_EQ (failureOf ([&] { fixture.runSoftLimitingTest (ballisticsType, attackMs); }), "")
                << ballisticsType << " " << attackMs;
            EXPECT_GT (peakAfterLatency (fixture), -13.0f) << "the noise reaches the threshold: " << ballisticsType << " "
                                                           << attackMs;
        }
}

TEST_F (LoudnessDynamicsSuitesInSelfTestRun, SoftLimitingHoldsTheThresholdOnAnOptimisedEngine)
{
    // Optimised, the block targets come from the analysed look-ahead rather than the ring.
    InRecordingsFolder here;
    LoudnessTest fixture (31);
    // Everything is set here by hand, since this case reads the file directly and does not go
    // through runSoftLimitingTest.
    auto& e = fixture.getLoudness();
    e.setIntChecked (PLUGIN_PARAM_INT_BALLISTICS_TYPE, 3, false);
    e.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false);
    e.setIntChecked (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 5, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS, false, nullptr, -12.0f);
    e.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, false, nullptr, 1.0f);
    e.setIntChecked (PLUGIN_PARAM_INT_ATTACK_UNITS, 1, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_MS, false, nullptr, 100.0f);
    e.setIntChecked (PLUGIN_PARAM_INT_RELEASE_UNITS, 1, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE_MS, false, nullptr, 100.0f);
    e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 3, false);
    // The 100 ms attack plus one block of 1 ms.
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, 101.0f);

    LoudnessTest::ReadFileArgs args;
    args.filename = LoudnessTest::pinkNoiseFile();
    // Taken only after the parameters above are set, because the engine works out the sample count
    // from them.
    args.lookaheadSamples = e.getLookaheadSamples();
    EXPECT_EQ (failureOf ([&] { EXPECT_TRUE (fixture.readFileOptimized (args, nullptr)); }), "");
    // Without this the peaks below could come from the ordinary path and would say nothing about
    // the optimised one.
    ASSERT_TRUE (e.isOptimized());

    const auto peakDb = peakAfterLatency (fixture);
    // The threshold of -12 dBFS with 0.1 dB to spare. Together with the next check the peak must
    // lie above -13 and at most at -11.9.
    EXPECT_LE (peakDb, -11.9f);
    EXPECT_GT (peakDb, -13.0f) << "the noise reaches the threshold";
}

// The cases above that the self-test mode runs, started in one child run in that mode.
TEST (LoudnessDynamicsSuites, RunTheirCasesInTheSelfTestMode)
{
    // The colon joins two patterns, so the cases of both fixtures run in the one child process.
    EXPECT_EQ (runInSelfTestRun ("LoudnessBallisticsDriverInSelfTestRun.*:LoudnessDynamicsSuitesInSelfTestRun.*"),
               "ok");
}
