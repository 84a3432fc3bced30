#include "params/PluginParams.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

struct DurationCase
{
    const char* name;
    float sampleRate;
    void (*setup) (PluginParams&);
    int (*measure) (const PluginParams&);
    int expected;
};

void set (PluginParams& store, int floatIndex, float value) { store.setFloat (floatIndex, false, value); }
void units (PluginParams& store, int intIndex, int value) { store.setInt (intIndex, value, false); }

int blockSize (const PluginParams& s) { return s.getBlockSizeSamples(); }
int lookaheadBudget (const PluginParams& s) { return s.getLookaheadBudgetSamples(); }
int attackBudget (const PluginParams& s) { return s.getAttackBudgetSamples(); }
int attack (const PluginParams& s) { return s.getAttackSamples(); }
int release (const PluginParams& s) { return s.getReleaseSamples(); }
int attackHold (const PluginParams& s) { return s.getAttackHoldSamples(); }
int history (const PluginParams& s) { return s.getHistoryLengthSamples(); }
int lookahead (const PluginParams& s) { return s.getLookaheadSamples(); }
int limiterLookahead (const PluginParams& s) { return s.getLimiterLookaheadSamples(); }
int guardWindow (const PluginParams& s) { return s.getGuardWindowSamples(); }
int timingWindow (const PluginParams& s) { return s.getTimingWindowSamples(); }
int blocksWithoutBudget (const PluginParams& s) { return s.getLookaheadBlocksWithoutBudget(); }

// clang-format off
const DurationCase durationCases[] = {
    { "block size in samples is raised to 32", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0); set (s, PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 10.0f); },
      blockSize, 32 },
    { "block size of 1 ms", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1); set (s, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 1.0f); },
      blockSize, 48 },
    { "block size of 0.5 ms is raised to 32", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1); set (s, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 0.5f); },
      blockSize, 32 },
    { "block size of 1/4 beat without tempo", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 2);
          set (s, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, 1.0f);
          set (s, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, 4.0f);
          s.setTempo (120.0f); // the block size follows the latency tempo only
      },
      blockSize, 5625 },
    { "block size of 1/4 beat at a latency tempo of 120", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 2);
          set (s, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, 1.0f);
          set (s, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, 4.0f);
          s.setTempos (120.0f);
      },
      blockSize, 6000 },
    { "unknown units count as samples", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 7); set (s, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, 600.2f); },
      lookaheadBudget, 601 },
    { "look-ahead budget in percent reads the block size", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 3);
          set (s, PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 50.0f);
          set (s, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 10.0f);
      },
      lookaheadBudget, 240 },
    { "attack budget in ms", 44100.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, 1); set (s, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_MS, 10.0f); },
      attackBudget, 441 },
    { "attack of 0.1 ms is rounded up", 44100.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_ATTACK_UNITS, 1); set (s, PLUGIN_PARAM_FLOAT_ATTACK_MS, 0.1f); },
      attack, 5 },
    { "attack of -50 percent of a 10 ms look-ahead", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_ATTACK_UNITS, 3);
          set (s, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, -50.0f);
          set (s, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 10.0f);
      },
      attack, 240 },
    { "attack in beats follows the current tempo", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_ATTACK_UNITS, 2);
          set (s, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, 1.0f);
          set (s, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, 4.0f);
          s.setTempos (60.0f);
          s.setTempo (120.0f);
      },
      attack, 6000 },
    { "negative attack samples give 0", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_ATTACK_UNITS, 0); set (s, PLUGIN_PARAM_FLOAT_ATTACK, -20.0f); },
      attack, 0 },
    { "release in ms", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_RELEASE_UNITS, 1); set (s, PLUGIN_PARAM_FLOAT_RELEASE_MS, 250.0f); },
      release, 12000 },
    { "attack hold in beats is 0", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_ATTACK_UNITS, 2);
          for (int i = PLUGIN_PARAM_FLOAT_ATTACK_HOLD; i <= PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT; ++i)
              set (s, i, 100.0f);
          set (s, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, 1.0f);
          set (s, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, 1.0f);
      },
      attackHold, 0 },
    { "attack hold in ms", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_ATTACK_UNITS, 1); set (s, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_MS, 2.0f); },
      attackHold, 96 },
    { "history of 2 minutes", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 2); set (s, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, 2.0f); },
      history, 5760000 },
    { "history of 4 beats without tempo", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 3);
          set (s, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, 4.0f);
          set (s, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN, 1.0f);
      },
      history, 90000 },
    { "history in unknown units counts seconds, not the legacy units", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 0);
          units (s, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 9);
          set (s, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH, 1000.0f);
          set (s, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 5.0f);
      },
      history, 240000 },
    { "look-ahead has no lower bound", 48000.0f,
      [] (PluginParams& s) { set (s, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, -10.0f); },
      lookahead, -480 },
    { "limiter look-ahead", 44100.0f,
      [] (PluginParams& s) { set (s, PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MS, 3.0f); },
      limiterLookahead, 133 },
    { "negative guard window gives 0", 48000.0f,
      [] (PluginParams& s) { set (s, PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, -5.0f); },
      guardWindow, 0 },
    { "guard window", 48000.0f,
      [] (PluginParams& s) { set (s, PLUGIN_PARAM_FLOAT_GUARD_WINDOW_MS, 50.0f); },
      guardWindow, 2400 },
    { "timing window Tight", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_TIMING_MODE_V3, 0); },
      timingWindow, 1200 },
    { "timing window Deep", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_TIMING_MODE_V3, 3); },
      timingWindow, 144000 },
    { "timing window Traditional", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_TIMING_MODE_V3, 4); },
      timingWindow, 14400 },
    { "timing window of an unknown mode", 48000.0f,
      [] (PluginParams& s) { units (s, PLUGIN_PARAM_INT_TIMING_MODE_V3, -3); },
      timingWindow, 1200 },
    { "look-ahead blocks without a budget", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 1);
          set (s, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 10.0f);
          set (s, PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 64.0f);
      },
      blocksWithoutBudget, 7 },
    { "look-ahead blocks with a budget of one sample", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 1);
          set (s, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 10.0f);
          set (s, PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 64.0f);
          set (s, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET, 1.0f);
      },
      blocksWithoutBudget, 0 },
    { "look-ahead blocks with look-ahead off", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 0);
          set (s, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 10.0f);
      },
      blocksWithoutBudget, 0 },
    { "look-ahead blocks of a negative look-ahead", 48000.0f,
      [] (PluginParams& s) {
          units (s, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 2);
          set (s, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, -10.0f);
      },
      blocksWithoutBudget, 0 },
};
// clang-format on

class PluginParamsDurationsTest : public ::testing::TestWithParam<DurationCase>
{
};
} // namespace

TEST_P (PluginParamsDurationsTest, ConvertsWithItsUnitsTempoAndBound)
{
    const auto& c = GetParam();
    PluginParams store;
    store.setSampleRate (c.sampleRate);
    c.setup (store);
    EXPECT_EQ (c.measure (store), c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P (WorkedValues, PluginParamsDurationsTest, ::testing::ValuesIn (durationCases));

//==============================================================================
TEST (PluginParamsDurations, AttackAndReleaseAtAGivenTempo)
{
    PluginParams store;
    store.setSampleRate (48000.0f);
    store.setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 2, false);
    store.setInt (PLUGIN_PARAM_INT_RELEASE_UNITS, 2, false);
    store.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, false, 1.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, false, 4.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM, false, 2.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN, false, 1.0f);
    store.setTempo (90.0f);

    EXPECT_EQ (store.getAttackSamplesAt (120.0f), 6000);
    EXPECT_EQ (store.getAttackSamplesAt (-infinity), 5625);
    EXPECT_EQ (store.getReleaseSamplesAt (60.0f), 96000);
    EXPECT_EQ (store.getReleaseSamplesAt (infinity), 45000);
    EXPECT_EQ (store.getReleaseSamples(), 64000);

    // A NaN tempo makes the beat NaN, which ends as no samples.
    EXPECT_EQ (store.getAttackSamplesAt (notANumber), 0);
}

TEST (PluginParamsDurations, PerTypeLimiterTimesFallBackToTheMomentaryMember)
{
    PluginParams store;
    store.setSampleRate (48000.0f);

    for (int t = 0; t <= 5; ++t)
    {
        store.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_LOOKAHEAD_MOMENTARY + t, false, 1.0f + (float) t);
        store.setFloat (PLUGIN_PARAM_FLOAT_LIMITER_ATTACK_MOMENTARY + t, false, 10.0f + (float) t);
    }

    struct Case
    {
        int type, lookahead, attack;
    };

    for (const Case c : { Case { 0, 48, 480 }, Case { 3, 192, 624 }, Case { 5, 288, 720 }, Case { 6, 48, 480 },
                          Case { -1, 48, 480 } })
    {
        EXPECT_EQ (store.getLimiterLookaheadSamplesFor (c.type), c.lookahead) << c.type;
        EXPECT_EQ (store.getLimiterAttackSamplesFor (c.type), c.attack) << c.type;
    }
}

TEST (PluginParamsDurations, MeterWindows)
{
    PluginParams store;
    store.setSampleRate (48000.0f);
    store.setInt (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    store.setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, false, 512.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_MOMENTARY_WINDOW_MS, false, 200.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, false, 1500.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, false, 50.0f);

    struct Case
    {
        int type;
        float standard, custom;
    };

    const float peak = 512.0f * 1000.0f / 48000.0f;
    const Case cases[] = {
        { 0, 400.0f, 200.0f },   { 5, 400.0f, 200.0f },   { 1, 3000.0f, 1500.0f }, { 6, 3000.0f, 1500.0f },
        { 2, 300.0f, 50.0f },    { 7, 300.0f, 50.0f },    { 10, 3000.0f, 3000.0f }, { 11, 3000.0f, 3000.0f },
        { 3, peak, peak },       { 4, peak, peak },       { 8, peak, peak },       { 9, peak, peak },
        { 12, peak, peak },
    };

    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (store.getMeterWindowMs (c.type, false), c.standard) << c.type;
        EXPECT_FLOAT_EQ (store.getMeterWindowMs (c.type, true), c.custom) << c.type;
    }

    EXPECT_FLOAT_EQ (store.getMeterWindowMs (3, true), 10.666667f);

    store.setInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 6, false);
    EXPECT_FLOAT_EQ (store.getMeterWindowMs (13, true), 1500.0f);
}

//==============================================================================
// A beats denominator of 0 (the look-ahead budget allows it) must not divide by zero; a
// denominator below the host's finest step of 0.01 counts as 0.01.
TEST (PluginParamsDurations, ZeroBeatsDenominatorsStayDefined)
{
    PluginParams store;
    store.setSampleRate (48000.0f);
    store.setInt (PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 2, false);
    store.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM, false, 1.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN, false, 0.0f);

    // 1 x (468.75 / 0.01) ms at 48 kHz
    EXPECT_EQ (store.getLookaheadBudgetSamples(), 2250000);

    store.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN, false, -0.0f);
    EXPECT_EQ (store.getLookaheadBudgetSamples(), 2250000);

    store.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM, false, 0.0f);
    EXPECT_EQ (store.getLookaheadBudgetSamples(), 0);

    // Every denominator the host can set keeps its value.
    store.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_NUM, false, 1.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_BEATS_DEN, false, 0.5f);
    EXPECT_EQ (store.getLookaheadBudgetSamples(), 45000);

    struct Family
    {
        int units, num, den;
        int (*measure) (const PluginParams&);
    };

    const Family families[] = {
        { PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_NUM, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_BEATS_DEN, blockSize },
        { PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_NUM, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN, attackBudget },
        { PLUGIN_PARAM_INT_ATTACK_UNITS, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, attack },
        { PLUGIN_PARAM_INT_RELEASE_UNITS, PLUGIN_PARAM_FLOAT_RELEASE_BEATS_NUM, PLUGIN_PARAM_FLOAT_RELEASE_BEATS_DEN, release },
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_NUM, PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_BEATS_DEN, history },
    };

    for (const auto& family : families)
    {
        PluginParams other;
        other.setSampleRate (48000.0f);
        other.setInt (family.units, family.units == PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2 ? 3 : 2, false);
        other.setFloat (family.num, false, 1.0f);
        other.setFloat (family.den, false, 0.0f);
        EXPECT_EQ (family.measure (other), 2250000) << family.units;
    }
}

// Whatever a parameter holds, the conversion to a whole number of samples stays defined:
// NaN gives 0, values beyond the int range saturate.
TEST (PluginParamsDurations, ConversionSaturatesAndMapsNanToZero)
{
    PluginParams store;
    store.setSampleRate (48000.0f);

    struct Case
    {
        float lookaheadMs;
        int samples;
    };

    for (const Case c : { Case { notANumber, 0 }, Case { infinity, INT_MAX }, Case { -infinity, INT_MIN }, Case { 1.0e30f, INT_MAX },
                          Case { -1.0e30f, INT_MIN }, Case { 1.0e6f, 48000000 }, Case { -0.01f, 0 } })
    {
        store.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, c.lookaheadMs);
        EXPECT_EQ (store.getLookaheadSamples(), c.samples) << c.lookaheadMs;
    }

    // With a tempo near zero the beat is huge; the count saturates instead of wrapping.
    store.setInt (PLUGIN_PARAM_INT_ATTACK_UNITS, 2, false);
    store.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BEATS_NUM, false, 32.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, false, 1.0f);
    EXPECT_EQ (store.getAttackSamplesAt (1.0e-30f), INT_MAX);
    EXPECT_EQ (store.getAttackSamplesAt (0.0f), INT_MAX);

    store.setFloat (PLUGIN_PARAM_FLOAT_ATTACK_BEATS_DEN, false, notANumber);
    EXPECT_EQ (store.getAttackSamplesAt (120.0f), 0);
}

//==============================================================================
TEST (PluginParamsClock, WithoutCaptureTheClockFollowsTheWallClock)
{
    PluginParams store;
    store.setSampleRate (48000.0f);

    const double first = store.elapsedTime();
    EXPECT_GE (first, 0.0);

    double later = first;
    while (later <= first)
        later = store.elapsedTime();

    // Processed samples do not move this clock.
    store.processedSamples.fetch_add (48000000);
    EXPECT_LT (store.elapsedTime() - later, 48000000.0 / 2.0);
}
