// The gain side of the engine held to exact results: the ramp, the static curve, the conversion of
// attack, release and look-ahead times into samples, and the ballistics end to end.

#include "LoudnessTest/LoudnessTest.h"
#include "engine/LoudnessDistributionType.h"

#include "PluginTests/PluginTests.h"
#include "dsp/LoudnessConversions.h"
#include "engine/GainBallistics.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterChoices.h"

#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <sstream>
#include <vector>

namespace
{
// The loudness types of the ballistics and rate suites: every type but the integrated ones.
constexpr int ballisticsTypes[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9 };

bool peakType (int type) { return isPeakMeasurementType (type); }

// "<prefix><type>)" as the suites name their cases.
std::string typeCaseName (const char* prefix, int type)
{
    // The prefix brings the opening bracket and this function the closing one: "Rate
    // (loudnessTypeActive: " and 3 give "Rate (loudnessTypeActive: 3)".
    std::ostringstream name;
    name << std::fixed;
    name.precision (2);
    name << prefix << type << ")";
    return name.str();
}

// Queues one case for each of the ten types. The fixture is created inside the queued function, so
// no case sees the engine state of another, and the captures are copies, so they stay valid after
// this function has returned.
template <typename Body>
void queueTypeCases (PluginTests* tests, int suite, const char* prefix, Body body)
{
    for (const auto type : ballisticsTypes)
        tests->queueTest (LoudnessTest::suiteName (suite), typeCaseName (prefix, type),
                          [suite, type, body]
                          {
                              LoudnessTest fixture (suite);
                              body (fixture, type);
                          },
                          true);
}

// The same for a suite with a single case: a fresh fixture, made when the case runs.
template <typename Body>
void queueSingle (PluginTests* tests, int suite, const char* name, Body body)
{
    tests->queueTest (LoudnessTest::suiteName (suite), name,
                      [suite, body]
                      {
                          LoudnessTest fixture (suite);
                          body (fixture);
                      },
                      true);
}

// Lets a caller put its own count in place of the engine's. An empty count falls back to the
// member function given by pointer, so the normal run tests the engine itself.
int countOr (const LoudnessTest::SampleCount& count, const PluginParams& params, int (PluginParams::*query)() const)
{
    return count ? count (params) : (params.*query)();
}
} // namespace

// Sets the source and target ranges in the scale of the current loudness type and brings the
// caches into line with them. The loudness type has to be set before the call, because it decides
// whether the dBFS or the LUFS parameters are written.
void LoudnessTest::setActiveRanges (float sourceMin, float sourceMax, float targetMin, float targetMax)
{
    auto& e = getLoudness();
    const auto peak = peakType (e.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
    e.setFloatCompared (peak ? PLUGIN_PARAM_FLOAT_SOURCE_MIN_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, false, nullptr, sourceMin);
    e.setFloatCompared (peak ? PLUGIN_PARAM_FLOAT_SOURCE_MAX_DBFS : PLUGIN_PARAM_FLOAT_SOURCE_MAX_LUFS, false, nullptr, sourceMax);
    e.setFloatCompared (peak ? PLUGIN_PARAM_FLOAT_TARGET_MIN_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MIN_LUFS, false, nullptr, targetMin);
    e.setFloatCompared (peak ? PLUGIN_PARAM_FLOAT_TARGET_MAX_DBFS : PLUGIN_PARAM_FLOAT_TARGET_MAX_LUFS, false, nullptr, targetMax);

    // The engine's curve reads its ranges from the range caches (the target range through the
    // fixture's distribution range type) and maps linearly with the source distribution.
    if (! e.hasRangeCaches())
        e.resizeRangeRows (2);

    // Writing the parameters alone would leave the curve on its old ranges, so both have to be
    // filled with the same values.
    e.getSourceRanges().fillMin (sourceMin);
    e.getSourceRanges().fillMax (sourceMax);
    e.getDistributionRanges().fillMin (targetMin);
    e.getDistributionRanges().fillMax (targetMax);
    // Selects the linear mapping, which the expected levels in these suites are calculated from.
    e.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE, LOUDNESS_DISTRIBUTION_SOURCE, false);
}

//==================================================================================================
// Suite 3

float LoudnessTest::rampGainDb (const float* src, float* dst, int count, bool loudnessScale, float start, float limit,
                                float step)
{
    // The engine ramps plain decibels; a loudness level is the same gain 0.691 dB lower.
    auto level = lufsToDb (loudnessScale, start);
    applyGainRampDb (src, dst, count, level, lufsToDb (loudnessScale, limit), step);
    return dbToLufs (loudnessScale, level);
}

void LoudnessTest::startRampProcessorTests (PluginTests* tests)
{
    // 32 and 16384 are powers of two, so one divided by them is exact in float. For 44 it is not,
    // and the sum of the steps can miss the limit by rounding.
    for (const auto blockSize : { 44, 32, 16384 })
    {
        std::ostringstream name;
        name << "RampProcessorTest (blockSize: " << blockSize << ")";
        tests->queueTest (suiteName (3), name.str(), [blockSize] { LoudnessTest (3).runRampProcessorTest (blockSize); },
                          true);
    }
}

// Checks two things of a ramp: at constant unity gain it returns the samples unchanged, and after
// a full block it stands exactly on its limit.
void LoudnessTest::runRampProcessorTest (int blockSize, const GainRamp& ramp)
{
    const auto run = ramp ? ramp : GainRamp (rampGainDb);

    for (int repetition = 0; repetition < 100; ++repetition)
    {
        const std::vector<float> src (static_cast<std::size_t> (blockSize), 1.0f);
        // Starting from minus infinity makes an output sample the ramp fails to write stand out,
        // as it cannot equal the input of 1.
        std::vector<float> rmp (static_cast<std::size_t> (blockSize), -std::numeric_limits<float>::infinity());

        for (const auto scale : { false, true })
        {
            // The level of a gain of 1: 0 in plain decibels and 0.691 lower on the loudness scale.
            const auto zeroLoudness = gainToDb (scale, 1.0f);
            const auto rmpActual = run (src.data(), rmp.data(), blockSize, scale, zeroLoudness, zeroLoudness, 0.0f);
            LOUDNESS_TEST_EXPECT (rmpActual == zeroLoudness);

            // Exact equality: unity gain must not go through a rounding conversion that changes a
            // sample.
            for (std::size_t i = 0; i < src.size(); ++i)
                LOUDNESS_TEST_EXPECT (src[i] == rmp[i]);
        }

        for (const auto scale : { false, true })
        {
            const auto zeroLoudness = gainToDb (scale, 1.0f);
            // The step that lowers the gain by 1 dB over one block, for instance -1/32 dB per
            // sample at 32 samples.
            const auto x = -1.0f / static_cast<float> (blockSize);

            // Over the whole block these steps fall by 0, 1, 0.5, 0.25, 2 and 4 dB.
            for (const auto step : { 0.0f, x, 0.5f * x, 0.25f * x, 2.0f * x, 4.0f * x })
            {
                const auto targetLoud = static_cast<float> (blockSize) * step + zeroLoudness;
                const auto rmpOutLoudness = run (src.data(), rmp.data(), blockSize, scale, zeroLoudness, targetLoud, step);
                // No tolerance here. Adding up 16384 steps would drift, so the ramp has to end on
                // the limit itself and not on its own running sum.
                LOUDNESS_TEST_EXPECT (rmpOutLoudness == targetLoud);
            }
        }
    }
}

//==================================================================================================
// Suite 6

void LoudnessTest::startCompressionCurveTests (PluginTests* tests)
{
    // Unlike the ballistics suites this one includes types 10 and 11, the integrated ones: a
    // static curve needs no movement over time.
    for (const auto type : { 0, 1, 10, 2, 3, 4, 5, 6, 11, 7, 8, 9 })
        tests->queueTest (suiteName (6), typeCaseName ("Compression-curve (loudnessTypeActive: ", type),
                          [type] { LoudnessTest (6).runCompressionCurveTest (type); }, true);
}

// Asks the curve for single levels, with no audio involved. A given curve query replaces the
// engine's, so the same expectations can be put to another implementation.
void LoudnessTest::runCompressionCurveTest (int loudnessTypeActive, const CurveQuery& curve)
{
    auto& e = getLoudness();
    const auto compressLoudness = [this, &curve] (float level, float levelForBypass, std::nullptr_t, float offset)
    {
        return curve ? curve (*this, level, levelForBypass, offset)
                     : getLoudness().compressLoudness (level, levelForBypass, nullptr, offset);
    };

    // With attack and release at zero no timing takes part in the result.
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK, false, nullptr, 0.0f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE, false, nullptr, 0.0f);
    // Has to come before setActiveRanges, which chooses the parameters by this type.
    e.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, loudnessTypeActive, false);

    // Compares the curve 0.001 dB below and above -70 and +20. The values on both sides must be
    // equal at display precision, so the curve may not jump at these two levels.
    const auto checkCurveContinuity = [&] (float sourceMin, float sourceMax, float targetMin, float targetMax)
    {
        setActiveRanges (sourceMin, sourceMax, targetMin, targetMax);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_KNEE, false, nullptr, 0.0f);

        auto belowT = compressLoudness (-70.001f, -70.001f, nullptr, 0.0f);
        auto aboveT = compressLoudness (-69.999f, -69.999f, nullptr, 0.0f);
        LOUDNESS_TEST_EXPECT (LoudnessParams::equalUI(aboveT, belowT));

        belowT = compressLoudness (19.999f, 19.999f, nullptr, 0.0f);
        aboveT = compressLoudness (20.001f, 20.001f, nullptr, 0.0f);
        LOUDNESS_TEST_EXPECT (LoudnessParams::equalUI(aboveT, belowT));
    };

    // Uses a source range of -40 to -20 and a target range of -30 to -10, both 20 dB wide, so
    // inside the range a level is just raised by 10 dB. The points tested lie below the range,
    // where the low level type decides.
    const auto checkCurvePoint = [&] (float level, float targetLoudnessExpected)
    {
        setActiveRanges (-40.0f, -20.0f, -30.0f, -10.0f);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_KNEE, false, nullptr, 0.0f);
        const auto targetLoudness = compressLoudness (level, level, nullptr, 0.0f);
        LOUDNESS_TEST_EXPECT (LoudnessParams::equalUI(targetLoudnessExpected, targetLoudness));
    };

    for (const auto lowLevelType : { 0, 1, 2, 3 })
    {
        e.setIntChecked (PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, lowLevelType, false);
        // One case narrows the range and the next widens it: 30 dB into 20, a slope of 2/3, then
        // 20 dB into 30, a slope of 1.5.
        checkCurveContinuity (-45.0f, -15.0f, -40.0f, -20.0f);
        checkCurveContinuity (-40.0f, -20.0f, -45.0f, -15.0f);

        switch (lowLevelType)
        {
            case 0:
                // Type 0 carries the curve on below the range: -50 lies 10 dB under the source
                // minimum, so the result lies 10 dB under the target minimum of -30.
                checkCurvePoint (-50.0f, -40.0f);
                break;

            case 1:
                // The level stays at -50 instead of being raised by 10 dB.
                checkCurvePoint (-50.0f, -50.0f);
                setActiveRanges (-40.0f, -20.0f, -30.0f, -10.0f);
                // checkCurvePoint sets the knee to 0, so a wide one is set here for the two direct
                // queries.
                e.setFloatCompared (PLUGIN_PARAM_FLOAT_KNEE, false, nullptr, 12.0f);
                // Below the source range Hold keeps the level and adds the offset, whatever the knee.
                LOUDNESS_TEST_EXPECT (LoudnessParams::equalUI(compressLoudness(-45.0f, -45.0f, nullptr, -6.0f), -51.0f));
                // -41 is only 1 dB below the range, where a knee of 12 dB would show first if it
                // had an influence. The result is still -41 - 6 = -47.
                LOUDNESS_TEST_EXPECT (LoudnessParams::equalUI(compressLoudness(-41.0f, -41.0f, nullptr, -6.0f), -47.0f));
                break;

            case 2:
                // At offset 0 this type gives the same result as type 1.
                checkCurvePoint (-50.0f, -50.0f);
                break;

            default:
                // The gate lowers a level below the source range to -70 and leaves a lower one.
                checkCurvePoint (-50.0f, -70.0f);
                // -80 is already below -70, so the gate must not lift it to its floor.
                checkCurvePoint (-80.0f, -80.0f);
                break;
        }
    }
}

//==================================================================================================
// Suites 10, 11, 14, 15: attack and release times in beats and in percent of the look-ahead

void LoudnessTest::startAttackBeatsTests (PluginTests* tests)
{
    queueSingle (tests, 10, "Attack-beats", [] (LoudnessTest& f) { f.runAttackBeatsTest(); });
}

void LoudnessTest::startAttackLookaheadTests (PluginTests* tests)
{
    queueSingle (tests, 11, "Attack-lookahead", [] (LoudnessTest& f) { f.runAttackLookaheadTest(); });
}

void LoudnessTest::startReleaseBeatsTests (PluginTests* tests)
{
    queueSingle (tests, 14, "Release-beats", [] (LoudnessTest& f) { f.runReleaseBeatsTest(); });
}

void LoudnessTest::startReleaseLookaheadTests (PluginTests* tests)
{
    queueSingle (tests, 15, "Release-lookahead", [] (LoudnessTest& f) { f.runReleaseLookaheadTest(); });
}

// Checks the conversion from beats to samples against the table in forEachBeatsTiming. The release
// and look-ahead budget suites use the same table, so all three conversions must agree on the same
// numbers.
void LoudnessTest::runAttackBeatsTest (const SampleCount& count)
{
    auto& e = getLoudness();
    // Queried again for each row, after the parameters of that row have been set.
    const auto getAttack = [&] { return countOr (count, e, &PluginParams::getAttackSamples); };
    const auto checkAttackBeats = [&] (float sampleRate, float tempo, float numerator, float denominator, int expected)
    {
        // Unit 2 makes the attack follow the beat parameters; otherwise the numerator and
        // denominator below would have no say.
        e.setIntChecked (PLUGIN_PARAM_INT_ATTACK_UNITS, 2, false);
        // The qualified call runs the setter of PluginParams itself. Only the rate used in the
        // conversion changes; the engine is not prepared again for each row.
        e.PluginParams::setSampleRate (sampleRate);
        e.setTempos (tempo);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, false, nullptr, numerator);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, false, nullptr, denominator);
        LOUDNESS_TEST_EXPECT (getAttack() == expected);
    };
    forEachBeatsTiming (checkAttackBeats);
}

// The release counterpart of runAttackBeatsTest, with the same rows and expected counts.
void LoudnessTest::runReleaseBeatsTest (const SampleCount& count)
{
    auto& e = getLoudness();
    const auto getRelease = [&] { return countOr (count, e, &PluginParams::getReleaseSamples); };
    const auto checkReleaseBeats = [&] (float sampleRate, float tempo, float numerator, float denominator, int expected)
    {
        e.setIntChecked (PLUGIN_PARAM_INT_RELEASE_UNITS, 2, false);
        e.PluginParams::setSampleRate (sampleRate);
        e.setTempos (tempo);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM, false, nullptr, numerator);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN, false, nullptr, denominator);
        LOUDNESS_TEST_EXPECT (getRelease() == expected);
    };
    forEachBeatsTiming (checkReleaseBeats);
}

// Checks an attack given as a percentage of the look-ahead. For example, 50 percent of a 10 ms
// look-ahead at 48000 Hz comes to 240 samples.
void LoudnessTest::runAttackLookaheadTest (const SampleCount& count)
{
    auto& e = getLoudness();
    const auto getAttack = [&] { return countOr (count, e, &PluginParams::getAttackSamples); };
    const auto checkAttackLookahead = [&] (float sampleRate, float lookaheadMs, float percent, int expected)
    {
        // Unit 3 ties the attack to the look-ahead.
        e.setIntChecked (PLUGIN_PARAM_INT_ATTACK_UNITS, 3, false);
        e.PluginParams::setSampleRate (sampleRate);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, false, nullptr, percent);
        // Budget and look-ahead are both set to the time from the table, so the result does not
        // depend on which of the two the percentage refers to.
        e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, false);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, lookaheadMs);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, lookaheadMs);
        LOUDNESS_TEST_EXPECT (getAttack() == expected);
    };
    forEachLookaheadTiming (checkAttackLookahead);
}

// The release counterpart of runAttackLookaheadTest; it shares the table, so both directions must
// convert alike.
void LoudnessTest::runReleaseLookaheadTest (const SampleCount& count)
{
    auto& e = getLoudness();
    const auto getRelease = [&] { return countOr (count, e, &PluginParams::getReleaseSamples); };
    const auto checkReleaseLookahead = [&] (float sampleRate, float lookaheadMs, float percent, int expected)
    {
        e.setIntChecked (PLUGIN_PARAM_INT_RELEASE_UNITS, 3, false);
        e.PluginParams::setSampleRate (sampleRate);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, false, nullptr, percent);
        e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, false);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, lookaheadMs);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, lookaheadMs);
        LOUDNESS_TEST_EXPECT (getRelease() == expected);
    };
    forEachLookaheadTiming (checkReleaseLookahead);
}

//==================================================================================================
// Suites 22 to 24: the look-ahead budget

void LoudnessTest::startLookaheadBudgetTests (PluginTests* tests)
{
    queueSingle (tests, 22, "LookaheadBudget-base", [] (LoudnessTest& f) { f.runLookaheadBudgetTest(); });
}

void LoudnessTest::startLookaheadBudgetMsTests (PluginTests* tests)
{
    queueSingle (tests, 23, "LookaheadBudget-ms", [] (LoudnessTest& f) { f.runLookaheadBudgetMsTest(); });
}

void LoudnessTest::startLookaheadBudgetBeatsTests (PluginTests* tests)
{
    queueSingle (tests, 24, "LookaheadBudget-beats", [] (LoudnessTest& f) { f.runLookaheadBudgetBeatsTest(); });
}

// Checks that a budget in samples is returned exactly, and that a look-ahead in milliseconds
// converts back to whole samples at the full, half and double budget.
void LoudnessTest::runLookaheadBudgetTest()
{
    auto& e = getLoudness();

    // 2 is the smallest of these budgets, and its half is still a whole sample.
    for (const auto lookaheadBudget : { 1024.0f, 2.0f, 2048.0f })
    {
        e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 0, false);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, false, nullptr, lookaheadBudget);
        LOUDNESS_TEST_EXPECT (static_cast<float> (e.getLookaheadBudgetSamples()) == lookaheadBudget);

        // Usually not a whole number: 1024 samples at 44100 Hz are about 23.22 ms. The conversion
        // back has to round, since cutting off could give 1023.
        const auto ms = 1000.0f * lookaheadBudget / e.getSampleRate();
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, ms);
        LOUDNESS_TEST_EXPECT (static_cast<float> (e.getLookaheadSamples()) == lookaheadBudget);

        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, 0.5f * ms);
        LOUDNESS_TEST_EXPECT (static_cast<float> (e.getLookaheadSamples()) == lookaheadBudget / 2.0f);

        // The look-ahead may exceed the budget; it must not be cut down to it.
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, 2.0f * ms);
        LOUDNESS_TEST_EXPECT (static_cast<float> (e.getLookaheadSamples()) == lookaheadBudget * 2.0f);
    }
}

// Checks the budget in milliseconds with the table that the attack and release tests in
// milliseconds use as well.
void LoudnessTest::runLookaheadBudgetMsTest (const SampleCount& count)
{
    auto& e = getLoudness();
    const auto getLookaheadBudget = [&] { return countOr (count, e, &PluginParams::getLookaheadBudgetSamples); };
    forEachMsTiming ([&] (float sampleRate, float ms, int expected)
    {
        e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, false);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, ms);
        e.PluginParams::setSampleRate (sampleRate);
        LOUDNESS_TEST_EXPECT (getLookaheadBudget() == expected);
    });
}

// The budget in beats, held to the same rows as attack and release in beats.
void LoudnessTest::runLookaheadBudgetBeatsTest (const SampleCount& count)
{
    auto& e = getLoudness();
    const auto getLookaheadBudget = [&] { return countOr (count, e, &PluginParams::getLookaheadBudgetSamples); };
    forEachBeatsTiming ([&] (float sampleRate, float tempo, float numerator, float denominator, int expected)
    {
        e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 2, false);
        e.PluginParams::setSampleRate (sampleRate);
        e.setTempos (tempo);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM, false, nullptr, numerator);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN, false, nullptr, denominator);
        LOUDNESS_TEST_EXPECT (getLookaheadBudget() == expected);
    });
}

//==================================================================================================
// The ballistics driver and suites 8, 9, 12, 13, 18

const char* LoudnessTest::pinkNoiseFile()
{
    return "test/pink-noise-5s-stereo.wav";
}

// Derives the length of the input, the ramp time and the target range from the meter window. A
// window of 3000 ms counts as 8 started blocks of 400 ms, which gives 48 loops and a ramp of
// 240000 - 3000 = 237000 ms.
LoudnessTest::BallisticsPlan LoudnessTest::ballisticsPlan (const PluginParams& params, int loudnessTypeActive,
                                                          float ratio, float sourceRiseDb)
{
    // 30 s of input per started 400 ms of window, so that every window fills many times over.
    BallisticsPlan plan;
    plan.window = params.getMeterWindowMs (loudnessTypeActive, false);
    const auto blocks = std::ceil (plan.window / 400.0f);
    // Six loops of the 5 s noise make the 30 s for each block.
    plan.loopCount = static_cast<int> (blocks * 6.0f);
    // The ramp takes the whole input less one window, so the gain is still on its way through
    // nearly all of the file. The midpoint check in runBallisticsTest rests on that.
    plan.ramp = blocks * 30000.0f - plan.window;
    // The source range is 40 dB wide and the target range 40 / ratio, both starting at -40. A
    // ratio of 2 gives a maximum of -20 and lowers the level; 0.8 gives +10 and raises it.
    plan.targetMax = 40.0f / ratio - 40.0f;
    // The rise is spread over the gaps between the loops, one fewer than the loops themselves.
    // With a single loop there is no gap, and the test avoids dividing by zero.
    plan.gainStep = plan.loopCount > 1 ? sourceRiseDb / static_cast<float> (plan.loopCount - 1) : 0.0f;
    return plan;
}

// Plays pink noise through the engine with each of the four ballistics types and compares the
// levels recorded by the engine and measured on the buffers with the static curve. A ratio above 1
// lowers the gain and so tests the attack; one below 1 raises it and tests the release. With
// keepRateMode the rate mode the caller has set stays in force.
void LoudnessTest::runBallisticsTest (int loudnessTypeActive, bool instant, float ratio, bool throwOnFailure,
                                      bool keepRateMode, float sourceRiseDb, const BeforeRead& beforeRead)
{
    auto& e = getLoudness();
    const auto peak = peakType (loudnessTypeActive);
    const auto plan = ballisticsPlan (e, loudnessTypeActive, ratio, sourceRiseDb);
    const auto infinity = std::numeric_limits<float>::infinity();

    // Reports a failed check either as an exception, for a caller that expects the failure and
    // wants no record of it, or as a normal test failure.
    const auto checkValue = [throwOnFailure] (bool condition, const char* text)
    {
        if (condition)
            return;

        if (throwOnFailure)
            throw std::exception();

        PluginTest::expect (false, text, __FILE__, __LINE__, "operator()");
    };

    const auto setInt = [&e] (int index, int value) { e.setIntChecked (index, value, false); };
    const auto setFloat = [&e] (int index, float value) { e.setFloatCompared (index, false, nullptr, value); };

    // Rate limits would slow the gain down on top of attack and release, so they are off unless
    // the caller is testing them.
    if (! keepRateMode)
        setInt (PLUGIN_PARAM_INT_RATE_MODE, 0);

    // Unit 0 counts in samples and 1 in milliseconds, so the times set below go to the parameters
    // that are in use.
    setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, instant ? 0 : 1);
    setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, instant ? 0 : 1);

    if (instant)
    {
        setFloat (PLUGIN_PARAM_FLOAT_ATTACK, 0.0f);
        setFloat (PLUGIN_PARAM_FLOAT_RELEASE, 0.0f);
    }
    else
    {
        // The direction under test ramps across the input; the other one never moves.
        setFloat (PLUGIN_PARAM_FLOAT_ATTACK_MS, ratio > 1.0f ? plan.ramp : infinity);
        // An infinite time freezes the other direction. Without it, dips and peaks of the noise
        // would pull the gain back and blur the average of the ramp.
        setFloat (PLUGIN_PARAM_FLOAT_RELEASE_MS, ratio > 1.0f ? infinity : plan.ramp);

        if (peak)
        {
            // Gives the peak types a 400 ms block, the length ballisticsPlan reckons with.
            setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 400.0f);
            setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1);
        }
    }

    for (const auto ballisticsType : { 0, 1, 2, 3 })
    {
        setInt (PLUGIN_PARAM_INT_BALLISTICS_TYPE, ballisticsType);
        // The type goes first, because setActiveRanges looks it up to choose the parameters.
        setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, loudnessTypeActive);
        setActiveRanges (-40.0f, 0.0f, -40.0f, plan.targetMax);

        if (beforeRead)
            beforeRead (*this);

        // The curve's gain needs an optimised engine: the first read analyses the input, takes the
        // ranges and optimises before it renders; the ballistics type changes nothing of that, so
        // the later ones only render.
        ReadFileArgs args;
        args.filename = pinkNoiseFile();
        args.loopCount = plan.loopCount;
        args.loopGainDb = plan.gainStep;
        // The optimised read gets the ranges as a function, so it can set them again at the point
        // where it needs them.
        const auto setRanges = [this, &plan] { setActiveRanges (-40.0f, 0.0f, -40.0f, plan.targetMax); };
        const auto read = e.isOptimized() ? readFile (std::move (args)) : readFileOptimized (std::move (args), setRanges);
        checkValue (read, "readFile completed");

        // Taken exclusively while the timeline and the results are read. It is released at the end
        // of each round, so the next read runs without it.
        const std::lock_guard<std::shared_mutex> lock (e.getTimelineMutex());
        // Types that are not measured per channel have one value, at index 0.
        const auto channels = LoudnessTimeline::isPerChannel (loudnessTypeActive)
                                  ? e.getTimeline().getChannelCount (static_cast<MeasurementType> (loudnessTypeActive))
                                  : 1;
        // The static curve without bypass or offset: the level the gain would settle on if it had
        // the time.
        const auto curve = [&e] (float x) { return e.compressLoudness (x, x, nullptr, 0.0f); };
        // The first two ballistics types are allowed a wider deviation from the ideal ramp than
        // the other two.
        const auto tolerance = ballisticsType < 2 ? 0.3f : 0.2f;

        for (int ch = 0; ch < channels; ++ch)
        {
            // The recorded values are the averages the engine kept itself; the measured ones come
            // from the fixture's own measurements of input and output. Testing both catches an
            // engine that reports a gain it did not apply.
            const auto sourceAverage = recorded.sourceLoudness[loudnessTypeActive][ch];
            const auto targetAverage = recorded.targetLoudness[loudnessTypeActive][ch];
            const auto outputAverage = recorded.outputLoudness[loudnessTypeActive][ch];
            const auto sourceMeasured = inputMeasurements[loudnessTypeActive][ch];
            const auto outputMeasured = outputMeasurements[loudnessTypeActive][ch];

            // Within a fraction of the distance between the measured source and the expected level.
            const auto within = [sourceMeasured] (float expected, float actual, float fraction)
            { return std::abs (expected - actual) / std::abs (sourceMeasured - expected) < fraction; };
            const auto checkNear = [&] (float expected, float actual, float fraction)
            { checkValue (within (expected, actual, fraction), "value"); };

            // The curve has to move the level by more than 3 dB, because the relative checks
            // divide by that distance. At a source level of -20 and a ratio of 2 the curve gives
            // -30, a distance of 10 dB, and a fraction of 0.01 then allows 0.1 dB.
            checkValue (std::abs (curve (sourceMeasured) - sourceMeasured) > 3.0f, "value");
            // Works on averages because the mapping is linear: the mean of the mapped levels is
            // the mapped mean.
            checkNear (curve (sourceAverage), targetAverage, 0.01f);

            // Without attack and release the output must sit on the curve itself.
            if (instant)
            {
                checkNear (curve (sourceAverage), outputAverage, 0.01f);
                checkNear (curve (sourceMeasured), outputMeasured, 0.01f);
            }
            else if (! peak)
            {
                // A gain that moves evenly from zero to its full value over the file averages half
                // of it. From -20 to a target of -30 the expected output is -25, and a tolerance
                // of 0.3 of that 5 dB distance allows 1.5 dB. Peak types are left out of this
                // check.
                const auto midpoint = sourceAverage + (targetAverage - sourceAverage) * 0.5f;
                checkNear (midpoint, outputAverage, tolerance);
                checkNear (midpoint, outputMeasured, tolerance);
            }
        }
    }
}

void LoudnessTest::startAttackInstantTests (PluginTests* tests)
{
    // A ratio of 2 makes the curve lower the level, so the attack is what is tested.
    queueTypeCases (tests, 8, "Attack-instant (loudnessTypeActive: ",
                    [] (LoudnessTest& f, int type) { f.runBallisticsTest (type, true, 2.0f, false, false, 0.0f); });
}

void LoudnessTest::startAttackMsTests (PluginTests* tests)
{
    queueTypeCases (tests, 9, "Attack-ms (loudnessTypeActive: ", [] (LoudnessTest& f, int type) { f.runAttackMsTest (type); });
}

void LoudnessTest::startReleaseInstantTests (PluginTests* tests)
{
    // A ratio of 0.8 makes the curve raise the level, so the gain moves in the release direction.
    queueTypeCases (tests, 12, "Release-instant (loudnessTypeActive: ",
                    [] (LoudnessTest& f, int type) { f.runBallisticsTest (type, true, 0.8f, false, false, 0.0f); });
}

void LoudnessTest::startReleaseMsTests (PluginTests* tests)
{
    queueTypeCases (tests, 13, "Release-ms (loudnessTypeActive: ",
                    [] (LoudnessTest& f, int type) { f.runReleaseMsTest (type); });
}

// Tests the attack in milliseconds twice: by its effect on audio, then by its sample count at
// several rates. The audio comes first because the table afterwards changes the sample rate and
// the attack time.
void LoudnessTest::runAttackMsTest (int loudnessTypeActive, const BeforeRead& beforeRead)
{
    runBallisticsTest (loudnessTypeActive, false, 2.0f, false, false, 0.0f, beforeRead);

    auto& e = getLoudness();
    forEachMsTiming ([&e] (float sampleRate, float ms, int expected)
    {
        e.setIntChecked (PLUGIN_PARAM_INT_ATTACK_UNITS, 1, false);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_MS, false, nullptr, ms);
        e.PluginParams::setSampleRate (sampleRate);
        LOUDNESS_TEST_EXPECT (e.getAttackSamples() == expected);
    });
}

// The same two steps for the release, with a ratio that raises the level.
void LoudnessTest::runReleaseMsTest (int loudnessTypeActive, const BeforeRead& beforeRead)
{
    runBallisticsTest (loudnessTypeActive, false, 0.8f, false, false, 0.0f, beforeRead);

    auto& e = getLoudness();
    forEachMsTiming ([&e] (float sampleRate, float ms, int expected)
    {
        e.setIntChecked (PLUGIN_PARAM_INT_RELEASE_UNITS, 1, false);
        e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE_MS, false, nullptr, ms);
        e.PluginParams::setSampleRate (sampleRate);
        LOUDNESS_TEST_EXPECT (e.getReleaseSamples() == expected);
    });
}

void LoudnessTest::startRateTests (PluginTests* tests)
{
    queueTypeCases (tests, 18, "Rate (loudnessTypeActive: ", [] (LoudnessTest& f, int type) { f.runRateTest (type); });
}

// Runs the same instant ballistics three times: with rates that are ignored, with rates of zero in
// force, and with infinite rates. The first and last must pass and the middle one must fail.
// keepRateMode is set in all three, or runBallisticsTest would put the rate mode back to 0.
void LoudnessTest::runRateTest (int loudnessTypeActive, const BeforeRead& beforeRead)
{
    auto& e = getLoudness();
    e.setIntChecked (PLUGIN_PARAM_INT_RESPONSE_MODE, 1, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_RATE, false, nullptr, 0.0f);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE_RATE, false, nullptr, 0.0f);
    e.setIntChecked (PLUGIN_PARAM_INT_RATE_MODE, 0, false);

    // Rates of 0 dB/s are ignored without a rate mode.
    runBallisticsTest (loudnessTypeActive, true, 2.0f, false, true, 0.0f, beforeRead);
    // Clears what the finished run left in the meters before the next one is judged.
    e.resetMeters();

    // With rate mode 2 they hold the gain where it is: the instant ballistics must fail.
    e.setIntChecked (PLUGIN_PARAM_INT_RATE_MODE, 2, false);
    bool threw = false;

    // runBallisticsTest is told to throw here, so its first failed check ends the run without
    // being recorded as a failure of the suite.
    try
    {
        runBallisticsTest (loudnessTypeActive, true, 2.0f, true, true, 0.0f, beforeRead);
    }
    catch (...)
    {
        // Whatever failed (a check, or the read's own expectation), the failure was expected.
        PluginTest::failureText().clear();
        threw = true;
    }

    // Passing without an exception would mean that the zero rates had no effect.
    PluginTest::expect (threw, "expected to throw: runBallisticsTest(loudnessTypeActive, true, 2.0f, true, true, sourceRiseDb)",
                        __FILE__, __LINE__, "runRateTest");
    e.resetMeters();

    // Infinite rates free the gain again.
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_RATE, false, nullptr, std::numeric_limits<float>::infinity());
    // The rate mode is still 2, so a pass shows that it was the zero rates that held the gain and
    // not the mode.
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE_RATE, false, nullptr, std::numeric_limits<float>::infinity());
    runBallisticsTest (loudnessTypeActive, true, 2.0f, false, true, 0.0f, beforeRead);
}

//==================================================================================================
// Suites queued by no entry

void LoudnessTest::startLevelerGateBallisticsTests (PluginTests* tests)
{
    tests->queueTest (suiteName (16), "Leveler-gate-ballistics",
                      []
                      {
                          LoudnessTest fixture (16);
                          fixture.runLevelerGateBallisticsTest();
                      },
                      true);
}

void LoudnessTest::runLevelerGateBallisticsTest()
{
    // The suite holds no check of the gate's ballistics yet: a run that queues it must not pass.
    LOUDNESS_TEST_EXPECT (false);
}

void LoudnessTest::startGuardModeTests (PluginTests* tests)
{
    const auto queue = [tests] (const std::string& name)
    { tests->queueTest (suiteName (36), name, [] { runFixtureLifetimeTest (36); }, true); };

    for (const auto mode : { 1, 2, 3 })
        for (const auto timing : { 0, 1, 3, 4 })
        {
            std::ostringstream name;
            name << "GuardMode (mode: " << guardModeName (mode) << ", timingMode: " << ballisticsTypeName (timing) << ")";
            queue (name.str());
        }

    for (const auto* name : { "GuardMode (Percentile tail clamp)", "GuardMode (Percentile transient clamp)",
                              "GuardMode (Percentile dual ordering)", "GuardMode (Percentile immediate release)",
                              "GuardMode (Percentile tail suppression)",
                              "GuardMode (Percentile fast histogram lifecycle)",
                              "GuardMode (Percentile threshold changes preserve history)" })
        queue (name);
}

void LoudnessTest::startSoftLimiting (PluginTests* tests)
{
    // Two ballistics types with five times each make ten cases, from no attack at all to a full
    // second.
    for (const auto ballisticsType : { 3, 2 })
        for (const auto attackMs : { 0.0f, 1.0f, 10.0f, 100.0f, 1000.0f })
        {
            std::ostringstream name;
            name << "Soft Limiting (ballisticsType: " << timingModeName (ballisticsType) << ", attackMs: " << attackMs
                 << ")";
            tests->queueTest (suiteName (31), name.str(),
                              [ballisticsType, attackMs] { LoudnessTest (31).runSoftLimitingTest (ballisticsType, attackMs); },
                              true);
        }
}

// Plays pink noise through the limiter with a peak threshold of -12 dBFS and looks for the loudest
// output sample. Enough look-ahead is given for the gain to be down before a peak arrives, so the
// threshold must hold for all the attack times.
void LoudnessTest::runSoftLimitingTest (int ballisticsType, float attackMs)
{
    auto& e = getLoudness();
    const auto thresholdDb = -12.0f;

    e.setIntChecked (PLUGIN_PARAM_INT_BALLISTICS_TYPE, ballisticsType, false);
    // Set before the threshold, which is written to the dBFS or the LUFS parameter according to
    // this type.
    e.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, LOUDNESS_TYPE_PEAK, false);
    e.setIntChecked (PLUGIN_PARAM_INT_DYNAMICS_TYPE, 5, false);
    e.setFloatCompared (peakType (e.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)) ? PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS
                                                                                  : PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS,
                        false, nullptr, thresholdDb);
    e.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, false, nullptr, 1.0f);
    e.setIntChecked (PLUGIN_PARAM_INT_ATTACK_UNITS, 1, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_ATTACK_MS, false, nullptr, attackMs);
    e.setIntChecked (PLUGIN_PARAM_INT_RELEASE_UNITS, 1, false);
    // The release is given the same time as the attack.
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_RELEASE_MS, false, nullptr, attackMs);
    e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 3, false);
    // The attack time plus the 1 ms of the measuring block. An attack of 10 ms gets 11 ms, so the
    // gain can complete its move before the peak leaves the delay line.
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, false, nullptr, attackMs + 1.0f);
    e.setIntChecked (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 1, false);
    e.setFloatCompared (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, nullptr, attackMs + 1.0f);

    const auto getLookahead = [&e] { return e.getLookaheadSamples(); };
    const auto* pink_noise_5s = pinkNoiseFile();
    // The look-ahead is asked for here, after all the parameters it depends on have been set.
    LOUDNESS_TEST_EXPECT (readFile(pink_noise_5s, false, 1, 0.0f, getLookahead(), true, 0.0f, false, false));

    // What the engine's delay line holds at the start is not output of the limiter.
    auto peakDb = thresholdDb;
    const auto latency = e.getLatencySamples();

    for (int c = 0; c < outputBuffer.getNumChannels(); ++c)
        for (int i = latency; i < outputBuffer.getNumSamples(); ++i)
        {
            // A sample of zero gives minus infinity, which never exceeds the peak so far, so
            // silence needs no special case.
            const auto level = 20.0f * std::log10 (std::abs (outputBuffer.getSample (c, i)));
            if (level > peakDb)
                peakDb = level;
        }

    // The 0.1 dB of slack puts the limit at -11.9 dBFS, a sample value of about 0.254.
    LOUDNESS_TEST_EXPECT (peakDb <= thresholdDb + 0.1f);
}
