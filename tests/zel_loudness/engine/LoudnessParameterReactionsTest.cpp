/*
 * Changes engine parameters one at a time and checks what follows elsewhere in the engine: range
 * caches, newer versions of old parameters, meter generation, format calls, history length,
 * snapshots and results. A setter called with its internal flag true only stores a value, which is
 * how the tests seed a starting point, while the same call with false runs the reactions under
 * test. Most tests walk a table of cases, either on the fixture's engine, whose state carries over
 * from case to case, or on a fresh engine per case. Where the order or number of notifications
 * matters, a scoped recorder collects them in a log that is compared after the change.
 */
#include "AllocationCounter.h"
#include "LoudnessTestEngine.h"

#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// These numbers index the name array in describe and select the setter in apply, so the three
// places have to agree.
constexpr int kindFloat = 0;
constexpr int kindInt = 1;
constexpr int kindBool = 2;

// The first two types share a range family and true peak lies outside it; the type switch test
// depends on that split.
constexpr int momentary = LOUDNESS_TYPE_MOMENTARY;
constexpr int shortTerm = LOUDNESS_TYPE_SHORT_TERM;
constexpr int truePeak = LOUDNESS_TYPE_TRUE_PEAK;

// One parameter edit as plain data, so that a table can mix the three kinds. The float carries all
// of them: apply truncates it for an int and takes nonzero as true for a bool, so int values must
// be whole numbers that a float holds exactly.
struct Change
{
    int kind;
    int index;
    float value;
};

// Text for failure traces. The kind is used as an array index without a check, so it must be 0, 1
// or 2. std::to_string prints six decimals for the float, so an int change to 2 ends in "=
// 2.000000".
std::string describe (const Change& c)
{
    static const char* const kinds[] = { "float ", "int ", "bool " };
    return kinds[c.kind] + std::to_string (c.index) + " = " + std::to_string (c.value);
}

// The internal flag is the second argument of the float setter but the third of the int and bool
// setters. Since bool and int convert to each other silently, a swapped pair would still compile
// and set the wrong value.
void apply (Loudness& engine, const Change& c, bool internal)
{
    switch (c.kind)
    {
        case kindFloat: engine.setFloatCompared (c.index, internal, nullptr, c.value); break;
        case kindInt: engine.setIntChecked (c.index, static_cast<int> (c.value), internal); break;
        // Any kind other than float and int ends up here, not just kindBool.
        default: engine.setBoolChecked (c.index, c.value != 0.0f, internal); break;
    }
}

// Both target range caches of one type, as the engine holds them.
struct TargetCaches
{
    // The same interval in two forms: its bounds, and its centre with its full width. Bounds of
    // -30 and -10 agree with centre -20 and width 20. The two forms are stored separately, so a
    // test can make them disagree.
    float minimum, maximum, centre, width;

    bool operator== (const TargetCaches& o) const
    {
        // Exact comparison works because the expected values are whole numbers, halves or
        // infinities, which floats hold exactly, and an infinity equals itself. A NaN in any field
        // makes the comparison fail.
        return minimum == o.minimum && maximum == o.maximum && centre == o.centre && width == o.width;
    }
};

TargetCaches cachesOf (const Loudness& engine, int type)
{
    // The centre cache reuses the min and max slots: its min is the centre and its max the width.
    // The initialisers must stay in the order of the struct's fields, since all four are floats
    // and a mix-up would compile.
    return { engine.getDistributionRanges().minOf (type), engine.getDistributionRanges().maxOf (type),
             engine.getDistributionCentres().minOf (type), engine.getDistributionCentres().maxOf (type) };
}

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of TargetCaches; otherwise a failed comparison would show raw bytes.
void PrintTo (const TargetCaches& c, std::ostream* os)
{
    *os << "(" << c.minimum << ", " << c.maximum << " | " << c.centre << ", " << c.width << ")";
}

// A settled stereo engine at 48 kHz, so that parameter marks are taken and the range caches have
// their rows.
class LoudnessParameterReactions : public testing::Test
{
protected:
    // The rate is part of later expectations: 10 ms must come out as 480 samples, and the logged
    // format calls end in 48000. GoogleTest builds a new fixture for each test, so nothing carries
    // over between tests.
    LoudnessParameterReactions() { engine.prepareStereo (48000.0); }

    // Silently, as a restore would: no reaction runs.
    void preset (int kind, int index, float value) { apply (engine, { kind, index, value }, true); }

    // This helper and setFloat pass false for the internal flag, so the reactions run as for an
    // edit by the user or the host.
    void setType (int type) { engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, type, false); }
    void setFloat (int index, float value) { engine.setFloatCompared (index, false, nullptr, value); }

    // Compares whole entries, so the count for one parameter index does not pick up a longer index
    // that begins with the same digits.
    int countOf (const EngineLog& log, const std::string& entry)
    {
        return static_cast<int> (std::count (log.begin(), log.end(), entry));
    }

    // Loops that use this engine meet whatever the previous case left behind, which is why they
    // preset the parameters they depend on before each change.
    SettledTestEngine engine;
};

//==================================================================================================
// Distribution bounds and the two target range caches

TEST_F (LoudnessParameterReactions, DistributionMinimumThenRangeGiveTheCentredBounds)
{
    setType (momentary);
    // The maximum goes first, so that the reaction to the minimum finds -10 as its stored partner.
    // The centre is then (-30 + -10) / 2 = -20 and the width -10 - -30 = 20.
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -10.0f);
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -30.0f);

    EXPECT_EQ (cachesOf (engine, momentary), (TargetCaches { -30.0f, -10.0f, -20.0f, 20.0f }));

    // What every header refresh does: the caches of the current type become the four
    // distribution parameters, published internally so that no reaction answers them.
    engine.applyDistributionSettings();
    // This test has not set the loudness parameter itself, so -20 can only be the centre published
    // from the cache. The next edit needs it, because a range change is applied around the stored
    // loudness.
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS), -20.0f);

    // Half of the new width goes to each side of the centre: -20 - 5 = -25 and -20 + 5 = -15.
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, 10.0f);

    EXPECT_EQ (cachesOf (engine, momentary), (TargetCaches { -25.0f, -15.0f, -20.0f, 10.0f }));

    // Both modes must report the same bounds, because the reaction has written both caches. The
    // AUTO type stands for the current type, here momentary.
    for (const int mode : { 0, 1 })
    {
        EXPECT_EQ (engine.getRangeMin (LOUDNESS_TYPE_AUTO, -1, mode), -25.0f) << "mode " << mode;
        EXPECT_EQ (engine.getRangeMax (LOUDNESS_TYPE_AUTO, -1, mode), -15.0f) << "mode " << mode;
    }
}

// The four parameters work in pairs. An edit of minimum or maximum is combined with the stored
// other bound, and an edit of loudness or range with the stored other half of that pair; from the
// result both caches are rewritten.
TEST_F (LoudnessParameterReactions, EachDistributionParameterSetsBothCachesOfTheCurrentTypeOnly)
{
    struct Case
    {
        int index;
        float value;
        // For example, a minimum of -40 meets the stored maximum of -10 and gives centre -25 and
        // width 30. A loudness of -15 meets the stored range of 8 and gives -15 - 4 = -19 and -15
        // + 4 = -11. Had a reaction read the other pair, the numbers would differ.
        TargetCaches expected;
    };

    // Stored values that are not consistent with each other, so that each case shows which of
    // them the reaction reads.
    const Case cases[] = {
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -40.0f, { -40.0f, -10.0f, -25.0f, 30.0f } },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -5.0f, { -30.0f, -5.0f, -17.5f, 25.0f } },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, -15.0f, { -19.0f, -11.0f, -15.0f, 8.0f } },
        { PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, 12.0f, { -28.0f, -16.0f, -22.0f, 12.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        // A new engine per case keeps the parameters and caches written by one case out of the
        // next.
        SettledTestEngine fresh;
        fresh.prepareStereo (48000.0);
        // The type is switched before the seeding because a switch within a family writes the
        // distribution parameters itself and would replace seeds stored earlier.
        fresh.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, shortTerm, false);
        // Seeded silently, since a reaction to one of these would already rewrite the caches
        // before the edit under test.
        fresh.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, true, nullptr, -30.0f);
        fresh.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, true, nullptr, -10.0f);
        fresh.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_LOUDNESS, true, nullptr, -22.0f);
        fresh.setFloatCompared (PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, true, nullptr, 8.0f);
        // The values themselves do not matter here; they are kept to show that a type other than
        // the current one is left as it was.
        const auto otherBefore = cachesOf (fresh, truePeak);

        fresh.setFloatCompared (c.index, false, nullptr, c.value);

        EXPECT_EQ (cachesOf (fresh, shortTerm), c.expected);
        EXPECT_EQ (cachesOf (fresh, truePeak), otherBefore);
    }
}

// On a switch, the form that was in use before it is the source and the other form is recomputed
// from it. From 0 to 1 the bounds -30 and -10 give centre -20 and width 20; from 1 to 0 the centre
// -22 and width 8 give -26 and -18.
TEST_F (LoudnessParameterReactions, RangeTypeSwitchDerivesTheOtherFormFromTheOneInUse)
{
    struct Case
    {
        int from;
        int to;
        TargetCaches expected;
    };

    // Leaving range type 2 gives an open interval, infinite bounds with centre and width zero,
    // although finite values were seeded in both caches.
    const float infinity = std::numeric_limits<float>::infinity();

    // Seeded: Min/Max (-30, -10), Loudness/Range (-22, 8).
    const Case cases[] = {
        { 0, 1, { -30.0f, -10.0f, -20.0f, 20.0f } },
        { 1, 0, { -26.0f, -18.0f, -22.0f, 8.0f } },
        { 2, 0, { -infinity, infinity, 0.0f, 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.from) + " to " + std::to_string (c.to));
        SettledTestEngine fresh;
        fresh.prepareStereo (48000.0);
        fresh.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, momentary, false);
        // Written straight into the caches, past the parameters, because an edit of a parameter
        // would bring the two forms into agreement and hide which one the switch reads.
        fresh.getDistributionRanges().setMin (momentary, -30.0f);
        fresh.getDistributionRanges().setMax (momentary, -10.0f);
        fresh.getDistributionCentres().setMin (momentary, -22.0f);
        fresh.getDistributionCentres().setMax (momentary, 8.0f);
        // The starting range type is set silently; with reactions on, this step would already
        // derive one form from the other and overwrite the seeds.
        fresh.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, c.from, true);

        fresh.setIntChecked (PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, c.to, false);

        EXPECT_EQ (cachesOf (fresh, momentary), c.expected);
    }
}

//==================================================================================================
// Loudness type switches

TEST_F (LoudnessParameterReactions, TypeSwitchKeepsTheRangeWithinAFamilyAndLeavesOtherFamiliesAlone)
{
    // True peak gets its own range first, so that the later switches between the other types have
    // something to damage if they reach across families.
    setType (truePeak);
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -1.0f);
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -6.0f);
    const auto truePeakRanges = cachesOf (engine, truePeak);
    // The centre is (-6 + -1) / 2 = -3.5 and the width 5. The test stops here if this is wrong,
    // since the comparisons further down build on it.
    ASSERT_EQ (truePeakRanges, (TargetCaches { -6.0f, -1.0f, -3.5f, 5.0f }));

    setType (momentary);
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -10.0f);
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -30.0f);
    const auto momentaryRanges = cachesOf (engine, momentary);

    // Short term has not been given a range in this test, so a match with momentary shows that the
    // switch carried the range over.
    setType (shortTerm);

    EXPECT_EQ (cachesOf (engine, shortTerm), momentaryRanges);
    EXPECT_EQ (engine.getRangeMin (LOUDNESS_TYPE_AUTO, -1, 0), -30.0f);
    EXPECT_EQ (engine.getRangeMax (LOUDNESS_TYPE_AUTO, -1, 0), -10.0f);
    // The parameters show the range that was kept.
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), -30.0f);
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX), -10.0f);

    // The step from momentary to true peak crosses families. True peak must come back with its own
    // -6 to -1, while the parameters still show the -30 of the type that was left.
    setType (momentary);
    setType (truePeak);

    EXPECT_EQ (cachesOf (engine, truePeak), truePeakRanges);
    EXPECT_EQ (engine.getRangeMin (LOUDNESS_TYPE_AUTO, -1, 0), -6.0f);

    // Across families the parameters are left to the next header refresh.
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), -30.0f);
    // This call brings the parameters in line with the current type; until then the cached range
    // and the displayed minimum differ on purpose.
    engine.applyDistributionSettings();
    EXPECT_EQ (engine.getFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN), -6.0f);
}

// An edit of the old parameter is passed on as an edit of its V2 version, and the type reactions
// hang on that second change. Counting the V2 notifications shows that it happens exactly once.
TEST_F (LoudnessParameterReactions, LegacyLoudnessTypeRunsTheTypeReactionsOnce)
{
    setType (momentary);
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, -10.0f);
    setFloat (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -30.0f);

    EngineLog log;
    {
        // With true as its last argument the recorder also logs parameter changes, not just engine
        // events. The inner block ends the recording before the log is examined.
        ScopedEngineRecorder recorder (engine, log, true);
        engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE, shortTerm, false);
    }

    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2), shortTerm);
    EXPECT_EQ (countOf (log, "int " + std::to_string (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)), 1);
    // The range of momentary has arrived in short term, which shows that the type reaction ran and
    // not merely that the number was copied.
    EXPECT_EQ (cachesOf (engine, shortTerm), (TargetCaches { -30.0f, -10.0f, -20.0f, 20.0f }));

    // A legacy value the current parameter already has is no change of it.
    log.clear();
    {
        ScopedEngineRecorder recorder (engine, log, true);
        // Moves the old parameter away silently, so that the next line is a real change of it
        // while V2 still holds short term.
        engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE, momentary, true);
        engine.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE, shortTerm, false);
    }

    EXPECT_EQ (countOf (log, "int " + std::to_string (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2)), 0);
}

//==================================================================================================
// Legacy parameters

TEST_F (LoudnessParameterReactions, LegacyIntParametersSetTheirCurrentVersions)
{
    struct Case
    {
        int changed;
        int value;
        int current;
        int expected;
        // For timing modes the old single value also encodes this switch, so 0 and 1 are expected
        // results for it. V2 of the timing mode does not carry it and must leave it as it is.
        int lowLatency; // -1: not touched
    };

    // Where a current list has an extra entry, values shift: history units 2 becomes 3, and low
    // level types 1 and 2 become 2 and 3. Old timing modes 0 to 3 become value + 1 with low
    // latency off, and 4 to 7 become value - 3 with it on, so 6 gives 3 and on. Values past the
    // end fall back: timing mode 8 gives 1 and off, low level type 5 gives 0.
    const Case cases[] = {
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 1, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 1, -1 },
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 2, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 3, -1 },
        { PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS, 0, PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 0, -1 },
        { PLUGIN_PARAM_INT_LOOKAHEAD_MODE, 3, PLUGIN_PARAM_INT_LOOKAHEAD_MODE_V2, 3, -1 },
        { PLUGIN_PARAM_INT_LOUDNESS_TYPE, 4, PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, 4, -1 },
        { PLUGIN_PARAM_INT_METER_TYPE, 1, PLUGIN_PARAM_INT_METER_TYPE_V2, 1, -1 },
        { PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 1, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 2, -1 },
        { PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 2, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 3, -1 },
        { PLUGIN_PARAM_INT_LOW_LEVEL_TYPE, 0, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 0, -1 },
        { PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2, 1, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 2, -1 },
        { PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2, 2, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 3, -1 },
        { PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V2, 5, PLUGIN_PARAM_INT_LOW_LEVEL_TYPE_V3, 0, -1 },
        { PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 0, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 0, -1 },
        { PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE, 2, PLUGIN_PARAM_INT_IIR_CONTOUR_TYPE_V2, 3, -1 },
        { PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE, 1, PLUGIN_PARAM_INT_CALIBRATION_SIGNAL_TYPE_V2, 1, -1 },
        { PLUGIN_PARAM_INT_TRUE_GAIN_MODE, 2, PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 2, -1 },
        { PLUGIN_PARAM_INT_SIDECHAIN_MODE, 1, PLUGIN_PARAM_INT_SIDECHAIN_MODE_V2, 1, -1 },
        { PLUGIN_PARAM_INT_TIMING_MODE, 1, PLUGIN_PARAM_INT_TIMING_MODE_V3, 2, 0 },
        { PLUGIN_PARAM_INT_TIMING_MODE, 5, PLUGIN_PARAM_INT_TIMING_MODE_V3, 2, 1 },
        { PLUGIN_PARAM_INT_TIMING_MODE, 2, PLUGIN_PARAM_INT_TIMING_MODE_V3, 3, 0 },
        { PLUGIN_PARAM_INT_TIMING_MODE, 6, PLUGIN_PARAM_INT_TIMING_MODE_V3, 3, 1 },
        { PLUGIN_PARAM_INT_TIMING_MODE, 3, PLUGIN_PARAM_INT_TIMING_MODE_V3, 4, 0 },
        { PLUGIN_PARAM_INT_TIMING_MODE, 7, PLUGIN_PARAM_INT_TIMING_MODE_V3, 4, 1 },
        { PLUGIN_PARAM_INT_TIMING_MODE, 0, PLUGIN_PARAM_INT_TIMING_MODE_V3, 1, 0 },
        { PLUGIN_PARAM_INT_TIMING_MODE, 4, PLUGIN_PARAM_INT_TIMING_MODE_V3, 1, 1 },
        { PLUGIN_PARAM_INT_TIMING_MODE, 8, PLUGIN_PARAM_INT_TIMING_MODE_V3, 1, 0 },
        { PLUGIN_PARAM_INT_TIMING_MODE_V2, 1, PLUGIN_PARAM_INT_TIMING_MODE_V3, 2, -1 },
        { PLUGIN_PARAM_INT_TIMING_MODE_V2, 3, PLUGIN_PARAM_INT_TIMING_MODE_V3, 4, -1 },
        { PLUGIN_PARAM_INT_TIMING_MODE_V2, 0, PLUGIN_PARAM_INT_TIMING_MODE_V3, 1, -1 },
        { PLUGIN_PARAM_INT_TIMING_MODE_V2, 4, PLUGIN_PARAM_INT_TIMING_MODE_V3, 1, -1 },
        { PLUGIN_PARAM_INT_FFT_SCALE_TYPE, 2, PLUGIN_PARAM_INT_FFT_SCALE_TYPE_V2, 2, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("int " + std::to_string (c.changed) + " = " + std::to_string (c.value));

        // Both parameters start elsewhere, so that only the migration can give the expected value.
        preset (kindInt, c.changed, static_cast<float> (c.value + 1));
        preset (kindInt, c.current, static_cast<float> (c.expected + 1));
        // Starts opposite to the expected result. Where the switch must not be touched it starts
        // on, so a migration that cleared it would be noticed.
        const bool lowLatencyBefore = c.lowLatency == 1 ? false : true;
        preset (kindBool, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, lowLatencyBefore ? 1.0f : 0.0f);

        engine.setIntChecked (c.changed, c.value, false);

        EXPECT_EQ (engine.getInt (c.current), c.expected);

        if (c.lowLatency >= 0)
            EXPECT_EQ (engine.getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY), c.lowLatency == 1);
        else
            EXPECT_EQ (engine.getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY), lowLatencyBefore);
    }
}

TEST_F (LoudnessParameterReactions, LegacyTimingModeReachesTheTimingReactions)
{
    // Both current parameters start away from their expected values, 3 and on. If one already
    // matched, there would be no change and its part of the log would be absent.
    preset (kindInt, PLUGIN_PARAM_INT_TIMING_MODE_V3, 1.0f);
    preset (kindBool, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 0.0f);

    EngineLog log;
    {
        ScopedEngineRecorder recorder (engine, log, true);
        // An old value of 6 splits into timing mode 3 and low latency on, so a single edit causes
        // two further changes.
        engine.setIntChecked (PLUGIN_PARAM_INT_TIMING_MODE, 6, false);
    }

    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TIMING_MODE_V3), 3);
    EXPECT_TRUE (engine.getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY));

    // Each of the two current parameters re-prepares the format once, without forcing it. The
    // engine is its parameters' first listener: it has reacted to each change before the next
    // listener hears of it, the legacy change last of all.
    const EngineLog expected { "format 2 2 48000",
                               "int " + std::to_string (PLUGIN_PARAM_INT_TIMING_MODE_V3),
                               "format 2 2 48000",
                               "bool " + std::to_string (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY),
                               "int " + std::to_string (PLUGIN_PARAM_INT_TIMING_MODE) };
    // The whole log is compared, so an extra entry or a different order fails as well as a missing
    // one.
    EXPECT_EQ (log, expected);
}

// Each old float is passed on to its current version, converted where the unit differs. Two
// generations of the true gain parameter both lead straight to V3.
TEST_F (LoudnessParameterReactions, LegacyFloatParametersSetTheirCurrentVersions)
{
    struct Case
    {
        int changed;
        float value;
        int current;
        float expected;
    };

    // The ratio rows turn a fraction into a percentage, as in 0.125 * 100 = 12.5. The other rows
    // copy the value unchanged.
    const Case cases[] = {
        { PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, 0.5f, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT, 50.0f },
        { PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_RATIO, 0.25f, PLUGIN_PARAM_FLOAT_RELEASE_LOOKAHEAD_PERCENT, 25.0f },
        { PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_RATIO, 0.125f, PLUGIN_PARAM_FLOAT_ATTACK_HOLD_LOOKAHEAD_PERCENT, 12.5f },
        { PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_RATIO, 0.75f, PLUGIN_PARAM_FLOAT_RELEASE_HOLD_LOOKAHEAD_PERCENT, 75.0f },
        { PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, 1234.0f, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, 1234.0f },
        { PLUGIN_PARAM_FLOAT_INPUT_GAIN, -3.5f, PLUGIN_PARAM_FLOAT_INPUT_GAIN_V2, -3.5f },
        { PLUGIN_PARAM_FLOAT_OUTPUT_GAIN, 2.5f, PLUGIN_PARAM_FLOAT_OUTPUT_GAIN_V2, 2.5f },
        { PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS, -16.0f, PLUGIN_PARAM_FLOAT_TARGET_LOUDNESS_V2, -16.0f },
        { PLUGIN_PARAM_FLOAT_TRUE_GAIN, 1.5f, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, 1.5f },
        { PLUGIN_PARAM_FLOAT_TRUE_GAIN_V2, -2.0f, PLUGIN_PARAM_FLOAT_TRUE_GAIN_V3, -2.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("float " + std::to_string (c.changed));
        // Both parameters start one off their final values, so the edit is a real change and a
        // stale value cannot pass as the migrated one.
        preset (kindFloat, c.changed, c.value + 1.0f);
        preset (kindFloat, c.current, c.expected + 1.0f);

        setFloat (c.changed, c.value);

        // Allows a difference of a few units in the last place, because the scaling by 100 may
        // round.
        EXPECT_FLOAT_EQ (engine.getFloat (c.current), c.expected);
    }
}

//==================================================================================================
// The internal flag

TEST_F (LoudnessParameterReactions, ChangesWithTheInternalFlagLeaveTheEngineUntouched)
{
    // Every change here makes the engine react when it is not internal; switches are turned over.
    const Change changes[] = {
        { kindFloat, PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, -33.0f },
        { kindFloat, PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 222.0f },
        { kindFloat, PLUGIN_PARAM_FLOAT_KNEE, 7.0f },
        { kindFloat, PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 21.0f },
        { kindFloat, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, 0.4f },
        { kindInt, PLUGIN_PARAM_INT_LOUDNESS_TYPE, 1.0f },
        { kindInt, PLUGIN_PARAM_INT_TIMING_MODE, 6.0f },
        { kindInt, PLUGIN_PARAM_INT_DISTRIBUTION_RANGE_TYPE, 2.0f },
        { kindInt, PLUGIN_PARAM_INT_PHASE_MODE, 1.0f },
        { kindBool, PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, 1.0f },
        { kindBool, PLUGIN_PARAM_BOOL_APPLY_GAIN, 0.0f },
        { kindBool, PLUGIN_PARAM_BOOL_PREFER_DARK, 1.0f },
        { kindBool, PLUGIN_PARAM_BOOL_EQ_BAND1_ENABLED, 1.0f },
    };

    // A snapshot of what the reactions can alter. Each listed change has to move at least one
    // field: the RMS window the generation, the knee the activity mark, the apply gain switch the
    // true gain mode, and so on. A change added to the list may need a field added here.
    struct Fingerprint
    {
        std::int64_t generation;
        TargetCaches caches;
        int loudnessType, timingMode, trueGainMode;
        bool lowLatency, capturePending;
        float lookaheadPercent;
        int noticeKind, noticeValue;
        // The number of logged engine events, which catches reactions that notify listeners
        // without altering the other fields.
        std::size_t events;

        bool operator== (const Fingerprint& o) const
        {
            return generation == o.generation && caches == o.caches && loudnessType == o.loudnessType
                   && timingMode == o.timingMode && trueGainMode == o.trueGainMode && lowLatency == o.lowLatency
                   && capturePending == o.capturePending && lookaheadPercent == o.lookaheadPercent
                   && noticeKind == o.noticeKind && noticeValue == o.noticeValue && events == o.events;
        }
    };

    // The notified pass proves that the fingerprint can see each change; without it, the equality
    // in the internal pass could hold simply because nothing relevant was looked at.
    for (const bool internal : { true, false })
    {
        for (const auto& c : changes)
        {
            SCOPED_TRACE (describe (c) + (internal ? " internal" : " notified"));
            SettledTestEngine fresh;
            fresh.prepareStereo (48000.0);
            // The starting values are set silently and chosen so that the changes have something
            // to do: with apply gain on and the true gain mode at 0, turning apply gain off moves
            // the mode to 2.
            fresh.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, momentary, true);
            fresh.setBoolChecked (PLUGIN_PARAM_BOOL_APPLY_GAIN, true, true);
            fresh.setIntChecked (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 0, true);
            fresh.setBoolChecked (PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, false, true);
            // Two cache forms that disagree, so that deriving one from the other shows.
            fresh.getDistributionRanges().setMin (momentary, -40.0f);
            fresh.getDistributionCentres().setMin (momentary, -22.0f);
            // Kind 0 with value -1 is the state without a mark, so a mark found afterwards comes
            // from the change.
            fresh.markActivity (0, -1);
            EngineLog log;
            // Declared after the engine and the log, so it is destroyed before both of them at the
            // end of the iteration.
            ScopedEngineRecorder recorder (fresh, log);

            const auto fingerprint = [&]
            {
                // The pending flag is read under the snapshot mutex. The guard ends with the
                // lambda, so the mutex is not held while the change is applied.
                std::lock_guard<std::mutex> lock (fresh.getSnapshotMutex());
                return Fingerprint { fresh.getMeterConfigGeneration(),
                                     cachesOf (fresh, momentary),
                                     fresh.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2),
                                     fresh.getInt (PLUGIN_PARAM_INT_TIMING_MODE_V3),
                                     fresh.getInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2),
                                     fresh.getBool (PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY),
                                     fresh.getSnapshots().isCapturePending (0, 0),
                                     fresh.getFloat (PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_PERCENT),
                                     fresh.getActivity().getKind(),
                                     fresh.getActivity().getValue(),
                                     log.size() };
            };

            // A switch is always turned over.
            auto change = c;
            // For bools the value in the table is ignored in favour of the opposite of the current
            // one, although the trace still prints the table value.
            if (c.kind == kindBool)
                change.value = fresh.getBool (c.index) ? 0.0f : 1.0f;

            const auto before = fingerprint();
            apply (fresh, change, internal);
            const auto after = fingerprint();

            if (internal)
                EXPECT_TRUE (after == before);
            else
                EXPECT_FALSE (after == before);
        }
    }
}

//==================================================================================================
// Meter configuration and parameter context

TEST_F (LoudnessParameterReactions, OnlyMeterParametersRaiseTheMeterConfigGeneration)
{
    struct Case
    {
        Change change;
        // True for parameters that the loudness measurement depends on. The name prefix is no
        // guide: the adaptive edges switch raises the generation and the adaptive startup switch
        // does not, and the detector EQ slope does while its monitor mode does not.
        bool raises;
    };

    const Case cases[] = {
        { { kindFloat, PLUGIN_PARAM_FLOAT_ADAPTIVE_THRESHOLD, -40.0f }, true },
        { { kindFloat, PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 200.0f }, true },
        { { kindFloat, PLUGIN_PARAM_FLOAT_SHORT_TERM_WINDOW_MS, 2000.0f }, true },
        { { kindFloat, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_LOW_PASS_FREQ, 5000.0f }, true },
        { { kindFloat, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MIX, 0.5f }, true },
        { { kindFloat, PLUGIN_PARAM_FLOAT_COMPENSATION_GAIN_DELTA_DB, 1.0f }, true },
        { { kindFloat, PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW, 0.5f }, false },
        { { kindFloat, PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE, 3.0f }, false },
        { { kindFloat, PLUGIN_PARAM_FLOAT_EQ_WEIGHT, 0.5f }, false },
        { { kindFloat, PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -3.0f }, false },
        { { kindFloat, PLUGIN_PARAM_FLOAT_DRY_WET, 50.0f }, false },
        { { kindInt, PLUGIN_PARAM_INT_METER_TYPE_V2, 1.0f }, true },
        { { kindInt, PLUGIN_PARAM_INT_ADAPTIVE_TYPE, 1.0f }, true },
        { { kindInt, PLUGIN_PARAM_INT_LOUDNESS_CONTOUR_TYPE, 2.0f }, true },
        { { kindInt, PLUGIN_PARAM_INT_SPL_CONTOUR_TYPE, 1.0f }, true },
        { { kindInt, PLUGIN_PARAM_INT_DETECTOR_EQ_HIGH_PASS_SLOPE, 2.0f }, true },
        { { kindInt, PLUGIN_PARAM_INT_GUARD_MODE, 1.0f }, true },
        { { kindInt, PLUGIN_PARAM_INT_OPTIMIZER_COMPENSATION_MODE, 1.0f }, true },
        { { kindInt, PLUGIN_PARAM_INT_RASTER_ORIENTATION, 1.0f }, false },
        { { kindInt, PLUGIN_PARAM_INT_DETECTOR_EQ_MONITOR_MODE, 1.0f }, false },
        { { kindInt, PLUGIN_PARAM_INT_SYNC_MODE, 1.0f }, false },
        { { kindBool, PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, 1.0f }, true },
        { { kindBool, PLUGIN_PARAM_BOOL_DETECTOR_EQ_HIGH_PASS_ENABLED, 1.0f }, true },
        { { kindBool, PLUGIN_PARAM_BOOL_COMPENSATION_LEARN, 1.0f }, true },
        { { kindBool, PLUGIN_PARAM_BOOL_ADAPTIVE_STARTUP, 1.0f }, false },
        { { kindBool, PLUGIN_PARAM_BOOL_EQ_UTIL_LP_ENABLED, 1.0f }, false },
        { { kindBool, PLUGIN_PARAM_BOOL_SHOW_STATS, 1.0f }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c.change));
        // Starts from the other value, so that every case is a change.
        preset (c.change.kind, c.change.index, c.change.kind == kindBool ? 1.0f - c.change.value : c.change.value - 1.0f);
        // The counter keeps growing on the shared engine, so each case looks at the difference.
        const auto before = engine.getMeterConfigGeneration();

        apply (engine, c.change, false);

        // Exactly one step is expected, so a parameter that raised the generation twice for one
        // edit would fail too.
        EXPECT_EQ (engine.getMeterConfigGeneration() - before, c.raises ? 1 : 0);
    }
}

// After an edit, the activity names the kind and index of the parameter that was touched, but just
// for part of the parameters. The table sets marked ones beside close relatives that leave no
// mark.
TEST_F (LoudnessParameterReactions, ParameterContextMarksTheEditedParameter)
{
    struct Case
    {
        Change change;
        // The mark's kind is the change's kind plus one: 1 for float, 2 for int, 3 for bool.
        int markedKind; // 0: no mark
    };

    // Marking is independent of the meter generation. The detector EQ mix raises the generation
    // but leaves no mark, while the sidechain knee leaves a mark without raising it.
    const Case cases[] = {
        { { kindFloat, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS, -50.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_KNEE, 6.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, 100.0f }, 0 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_THRESHOLD_LUFS, -20.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_RATIO_EXPAND, 2.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_BPM, 100.0f }, 0 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, 90.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_DISTRIBUTION_SKEW, 0.2f }, 0 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_DISTRIBUTION_RANGE, 6.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_LIMITER_ATTACK_INTEGRATED, 1.0f }, 0 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD_MOMENTARY, -2.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_LIMITER_CEILING_INTEGRATED, -1.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_LOW_LEVEL_KNEE, 3.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_SIDECHAIN_THRESHOLD, -30.0f }, 0 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_SIDECHAIN_KNEE, 3.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_TRIM, 1.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_DETECTOR_EQ_MIX, 0.5f }, 0 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_EQ_WEIGHT, 0.5f }, 0 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_EQ_UTIL_LP_FREQ, 8000.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_EQ_BAND8_Q, 2.0f }, 1 },
        { { kindFloat, PLUGIN_PARAM_FLOAT_LOOKAHEAD_PERCENT, 50.0f }, 0 },
        { { kindInt, PLUGIN_PARAM_INT_DETECTOR_EQ_LOW_PASS_SLOPE, 2.0f }, 2 },
        { { kindInt, PLUGIN_PARAM_INT_DETECTOR_EQ_MONITOR_MODE, 1.0f }, 0 },
        { { kindInt, PLUGIN_PARAM_INT_EQ_UTIL_LP_SLOPE, 2.0f }, 2 },
        { { kindInt, PLUGIN_PARAM_INT_EQ_BAND8_TYPE, 2.0f }, 2 },
        { { kindInt, PLUGIN_PARAM_INT_RESPONSE_MODE, 1.0f }, 0 },
        { { kindBool, PLUGIN_PARAM_BOOL_BAR_MODE, 1.0f }, 0 },
        { { kindBool, PLUGIN_PARAM_BOOL_DETECTOR_EQ_LOW_PASS_ENABLED, 1.0f }, 3 },
        { { kindBool, PLUGIN_PARAM_BOOL_EQ_BAND8_ENABLED, 1.0f }, 3 },
        { { kindBool, PLUGIN_PARAM_BOOL_SHOW_DETECTOR_EQ, 1.0f }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c.change));
        preset (c.change.kind, c.change.index, c.change.kind == kindBool ? 1.0f - c.change.value : c.change.value - 1.0f);
        // Clears the mark of the previous case and any left by the preset, so that a case without
        // a mark does not find an old one.
        engine.markActivity (0, -1);

        apply (engine, c.change, false);

        EXPECT_EQ (engine.getActivity().getKind(), c.markedKind);
        // For an unmarked case -1 must still be there, which shows that the activity was not
        // written at all.
        EXPECT_EQ (engine.getActivity().getValue(), c.markedKind != 0 ? c.change.index : -1);
    }
}

//==================================================================================================
// Format, history and snapshots

TEST_F (LoudnessParameterReactions, BlockAndTimingChangesReprepareTheFormat)
{
    struct Case
    {
        Change change;
        // A forced preparation is logged differently and is preceded by a latency report. Phase
        // mode, delay compensation and gain correction take this path; the budget and low latency
        // parameters take the plain one.
        bool forced;
    };

    const Case cases[] = {
        { { kindFloat, PLUGIN_PARAM_FLOAT_LOOKAHEAD_BUDGET_MS, 300.0f }, false },
        { { kindFloat, PLUGIN_PARAM_FLOAT_ATTACK_BUDGET_BEATS_DEN, 8.0f }, false },
        { { kindInt, PLUGIN_PARAM_INT_LOOKAHEAD_BUDGET_UNITS, 2.0f }, false },
        { { kindInt, PLUGIN_PARAM_INT_ATTACK_BUDGET_UNITS, 2.0f }, false },
        { { kindInt, PLUGIN_PARAM_INT_PHASE_MODE, 1.0f }, true },
        { { kindBool, PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, 1.0f }, true },
        { { kindBool, PLUGIN_PARAM_BOOL_ENABLE_GAIN_CORRECTION, 1.0f }, true },
        { { kindBool, PLUGIN_PARAM_BOOL_TIMING_LOW_LATENCY, 1.0f }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (describe (c.change));
        preset (c.change.kind, c.change.index, c.change.kind == kindBool ? 1.0f - c.change.value : c.change.value - 1.0f);
        EngineLog log;
        {
            // Without the third argument the recorder logs engine events alone, so the expected
            // logs hold no parameter entries.
            ScopedEngineRecorder recorder (engine, log);
            apply (engine, c.change, false);
        }

        // The order counts: in the forced case the latency entry comes before the format entry.
        const EngineLog expected = c.forced ? EngineLog { "latency 0", "format 2 2 forced 48000" }
                                            : EngineLog { "format 2 2 48000" };
        EXPECT_EQ (log, expected);
    }
}

TEST_F (LoudnessParameterReactions, BlockSizeParametersResizeTheEngineBlock)
{
    // Unit 0 reads the block size in samples and unit 1 in milliseconds. The latency is used as
    // the visible sign of the block size in effect.
    engine.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 0, false);
    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE, 512.0f);
    EXPECT_EQ (engine.getLatencySamples(), 512);

    // Stored while samples are still the unit in use, so it counts only after the switch on the
    // next line: 10 ms at 48 kHz are 480 samples, and 20 ms further down are 960.
    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 10.0f);
    engine.setIntChecked (PLUGIN_PARAM_INT_BLOCK_SIZE_UNITS, 1, false);
    EXPECT_EQ (engine.getLatencySamples(), 480);

    setFloat (PLUGIN_PARAM_FLOAT_BLOCK_SIZE_MS, 20.0f);
    EXPECT_EQ (engine.getLatencySamples(), 960);
}

TEST_F (LoudnessParameterReactions, HistoryLengthFollowsItsParameters)
{
    // Takes the histogram mutex for the read and releases it on return. It must not be held across
    // a setter, because some of the edits below rebuild the history under that same mutex.
    const auto blocks = [this]
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        return engine.getHistory().getHistoryBlocks();
    };

    // Unit 1 selects seconds and unit 2 minutes, each with a length parameter of its own.
    engine.setIntChecked (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 1, false);
    setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 2.0f);
    const auto twoSeconds = blocks();
    setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_SECS, 8.0f);

    // Lengths are compared as ratios, so the test needs no knowledge of the block duration: 8 s is
    // four times 2 s. The count is a whole number, so a rounding error of up to one block in the 2
    // s count is multiplied by four, hence the tolerance.
    EXPECT_NEAR (blocks(), 4 * twoSeconds, 4);

    // The minutes are set while seconds are in use, and the unit switch then brings them into
    // effect. One minute is 30 times 2 s, and the tolerance grows by the same factor.
    setFloat (PLUGIN_PARAM_FLOAT_HISTORY_LENGTH_MINS, 1.0f);
    engine.setIntChecked (PLUGIN_PARAM_INT_HISTORY_LENGTH_UNITS_V2, 2, false);

    EXPECT_NEAR (blocks(), 30 * twoSeconds, 30);

    // The histogram settings that rebuild the history under the stream and histogram mutexes
    // keep the length.
    for (const Change& c : { Change { kindFloat, PLUGIN_PARAM_FLOAT_KAISER_BETA, 3.0f },
                             Change { kindInt, PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 2.0f },
                             Change { kindBool, PLUGIN_PARAM_BOOL_HISTOGRAM_HOLD, 1.0f } })
    {
        SCOPED_TRACE (describe (c));
        apply (engine, c, false);
        EXPECT_NEAR (blocks(), 30 * twoSeconds, 30);
    }
}

// Turning a switch on marks its slot as waiting for a capture, and turning it off withdraws that.
// Both steps are checked against all slots, so a switch that also touched another slot would fail.
TEST_F (LoudnessParameterReactions, SnapshotSwitchesArmOrDropTheirSlot)
{
    struct Case
    {
        int index;
        // The slot the switch belongs to. The numbers are not consecutive, since slot 1 has no
        // switch in this table, so the position in the table cannot stand in for it.
        int kind;
    };

    const Case cases[] = {
        { PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_SRC, 0 },
        { PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_TRG, 2 },
        { PLUGIN_PARAM_BOOL_SNAPSHOT_ENABLE_OUT, 3 },
    };

    // Reads all slots in one go under the snapshot mutex. A slot counts as pending when both of
    // its entries, 0 and 1, are waiting.
    const auto pending = [this]
    {
        const std::lock_guard<std::mutex> lock (engine.getSnapshotMutex());
        std::vector<bool> result;
        for (int kind = 0; kind < LoudnessSnapshots::kindCount; ++kind)
            result.push_back (engine.getSnapshots().isCapturePending (kind, 0)
                              && engine.getSnapshots().isCapturePending (kind, 1));
        return result;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.index);
        // Silently off, so that turning the switch on is a change while the preset itself leaves
        // the slots alone.
        preset (kindBool, c.index, 0.0f);

        engine.setBoolChecked (c.index, true, false);
        // Exactly one slot is expected to be true. On the shared engine this also needs the
        // previous case to have cleared its own.
        std::vector<bool> expected (LoudnessSnapshots::kindCount, false);
        expected[static_cast<std::size_t> (c.kind)] = true;
        EXPECT_EQ (pending(), expected);

        engine.setBoolChecked (c.index, false, false);
        EXPECT_EQ (pending(), std::vector<bool> (LoudnessSnapshots::kindCount, false));
    }
}

//==================================================================================================
// Bool switches with a single effect

TEST_F (LoudnessParameterReactions, ApplyGainChoosesTheTrueGainMode)
{
    preset (kindBool, PLUGIN_PARAM_BOOL_APPLY_GAIN, 1.0f);
    // Starts at 1, which is neither of the expected results, so both 2 and 0 must come from the
    // reaction. Turning the switch on again selects 0 and does not bring back the earlier mode.
    preset (kindInt, PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2, 1.0f);

    engine.setBoolChecked (PLUGIN_PARAM_BOOL_APPLY_GAIN, false, false);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2), 2);

    engine.setBoolChecked (PLUGIN_PARAM_BOOL_APPLY_GAIN, true, false);
    EXPECT_EQ (engine.getInt (PLUGIN_PARAM_INT_TRUE_GAIN_MODE_V2), 0);
}

TEST_F (LoudnessParameterReactions, PreferDarkTellsTheEngineListenersOnce)
{
    EngineLog log;
    {
        ScopedEngineRecorder recorder (engine, log);
        // Negates the current value, so the call is a change whatever the default of the switch
        // is.
        engine.setBoolChecked (PLUGIN_PARAM_BOOL_PREFER_DARK, ! engine.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK), false);
    }

    EXPECT_EQ (log, EngineLog { "state" });
}

// Toggling the analyze all switch makes collected results stale in some optimisation states. They
// are dropped while the engine is analysed or optimising, and kept when it is idle, analysing or
// already optimised.
TEST_F (LoudnessParameterReactions, AnalyzeAllDropsTheResultsOfAnAnalysedEngine)
{
    struct Case
    {
        int state;
        bool dropped;
    };

    const Case cases[] = {
        { LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE, false },
        { LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING, false },
        { LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED, true },
        { LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING, true },
        { LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED, false },
    };

    LoudnessTimeline timeline;
    timeline.resizeBlocks (1);
    // Four levels from -30 to -27 give the collection something to find; the assertion in the loop
    // confirms that it did.
    for (int block = 0; block < 4; ++block)
        timeline.blockAt (block, LOUDNESS_TYPE_MOMENTARY, 0).values[0] = -30.0f + static_cast<float> (block);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.state);
        SettledTestEngine fresh;
        fresh.prepareStereo (48000.0);
        fresh.setIntChecked (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2, momentary, true);
        // Without data at this point, the cases that expect a drop would pass without any drop
        // having taken place.
        ASSERT_TRUE (fresh.getResults().collectFromTimeline (timeline, false, LOUDNESS_TYPE_MOMENTARY, 0.0f, 100.0f));
        // The qualified name calls the base class's function directly, so an override further down
        // would not run.
        fresh.LoudnessOptimizationState::setOptimizationState (c.state);

        fresh.setBoolChecked (PLUGIN_PARAM_BOOL_ANALYZE_ALL, ! fresh.getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL), false);

        EXPECT_EQ (fresh.getResults().hasData (false, LOUDNESS_TYPE_MOMENTARY), ! c.dropped);
        fresh.LoudnessOptimizationState::setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE);
    }
}

TEST_F (LoudnessParameterReactions, ResultsChangedDropsTheResultsAndTellsTheListeners)
{
    LoudnessTimeline timeline;
    timeline.resizeBlocks (1);
    timeline.blockAt (0, LOUDNESS_TYPE_MOMENTARY, 0).values[0] = -20.0f;
    // Results must be present first, otherwise their absence after the call would prove nothing.
    ASSERT_TRUE (engine.getResults().collectFromTimeline (timeline, false, LOUDNESS_TYPE_MOMENTARY, 0.0f, 100.0f));

    EngineLog log;
    {
        ScopedEngineRecorder recorder (engine, log);
        // Called directly, without a parameter edit. The log must then hold a single state entry
        // and nothing else.
        engine.resultsChanged();
    }

    EXPECT_FALSE (engine.getResults().hasData (false, LOUDNESS_TYPE_MOMENTARY));
    EXPECT_EQ (log, EngineLog { "state" });
}

//==================================================================================================
// Source percentiles

// Seeded noise whose level steps every half second through six levels 34 dB apart at most, so
// that the percentiles of its block levels lie far apart.
juce::AudioBuffer<float> steppedNoise (double rate, int seconds)
{
    static constexpr float gains[] = { 0.3f, 0.02f, 0.1f, 0.5f, 0.01f, 0.2f };
    const int samples = static_cast<int> (rate) * seconds;
    juce::AudioBuffer<float> buffer (2, samples);
    // The fixed seed gives the same samples on each run, so the level margins checked later do not
    // vary.
    juce::Random random (99);
    // At 48 kHz a step lasts 24000 samples. The six levels take three seconds, so the six seconds
    // requested below run through them twice.
    const auto step = static_cast<int> (rate * 0.5);

    // The integer division finds the step and the remainder repeats the six gains: sample 60000
    // lies in step 2 and gets 0.1. Both channels use the same gain but draw their own noise,
    // scaled from 0..1 to -1..1.
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, gains[(i / step) % 6] * (random.nextFloat() * 2.0f - 1.0f));

    return buffer;
}

// The percentile parameters cut the source range out of the measured levels, so they have an
// effect only after an analysis. The test first shows that nothing moves, then analyses and moves
// each end separately.
TEST_F (LoudnessParameterReactions, SourcePercentilesMoveTheSourceRangesOnceAnalysed)
{
    // Held by reference, so each later read shows the ranges as the latest edit left them.
    const auto& ranges = engine.getSourceRanges();
    setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, 0.0f);
    setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, 100.0f);

    // Before any analysis the ranges stay the full meter range.
    setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, 50.0f);
    EXPECT_EQ (ranges.getMin (LOUDNESS_TYPE_RMS, 0), LoudnessRangeCache::defaultMin);
    EXPECT_EQ (ranges.getMax (LOUDNESS_TYPE_RMS, 0), LoudnessRangeCache::defaultMax);

    // Set silently, because the reaction to this switch can drop analysis results.
    preset (kindBool, PLUGIN_PARAM_BOOL_ANALYZE_ALL, 1.0f);
    auto buffer = steppedNoise (48000.0, 6);
    ASSERT_TRUE (engine.fastAnalyze (buffer));
    engine.LoudnessOptimizationState::setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);

    // The maximum was left at 50 above, so returning it to 100 is a change and makes the engine
    // work out the ranges from the new analysis.
    setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, 100.0f);
    const auto fullMin = ranges.getMin (LOUDNESS_TYPE_RMS, 0);
    const auto fullMax = ranges.getMax (LOUDNESS_TYPE_RMS, 0);
    ASSERT_LT (fullMin, fullMax);
    // A minimum above the default shows that the range now comes from the measured levels.
    ASSERT_GT (fullMin, LoudnessRangeCache::defaultMin);

    // The whole count reaches the loudest block, not the top of the scale: a source distribution
    // maps that range onto the target range.
    auto loudest = -std::numeric_limits<float>::infinity();
    const auto& timeline = engine.getTimeline();

    // Finds the loudest source level directly in the timeline, independently of the ranges under
    // test. Starting from minus infinity lets the first block replace it whatever its level.
    for (int block = 0; block < timeline.getBlockCount(); ++block)
        loudest = std::max (loudest, timeline.entryAt (block, LOUDNESS_TYPE_RMS, 0).values[LoudnessTimelineEntry::source]);

    // The upper end may lie slightly above the loudest block, by 0.02 at most, but not below it,
    // or that block would fall outside the range that is mapped.
    EXPECT_GE (fullMax, loudest);
    EXPECT_LE (fullMax, loudest + 0.02f);

    // Lowering the maximum must leave the other end exactly where it was. The margin of 3 is well
    // within reach because the noise levels are so far apart.
    setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE, 50.0f);
    EXPECT_EQ (ranges.getMin (LOUDNESS_TYPE_RMS, 0), fullMin);
    EXPECT_LT (ranges.getMax (LOUDNESS_TYPE_RMS, 0), fullMax - 3.0f);

    setFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE, 40.0f);
    EXPECT_GT (ranges.getMin (LOUDNESS_TYPE_RMS, 0), fullMin + 3.0f);

    // A linked type has one range, kept in every row.
    EXPECT_EQ (ranges.getMin (LOUDNESS_TYPE_RMS_LINKED, 0), ranges.getMin (LOUDNESS_TYPE_RMS_LINKED, 1));
    EXPECT_GT (ranges.getMin (LOUDNESS_TYPE_RMS_LINKED, 0), LoudnessRangeCache::defaultMin);
}

//==================================================================================================
// What host automation reaches on the audio thread

TEST_F (LoudnessParameterReactions, AutomatedMeterContextAndLegacyChangesAllocateNothing)
{
    // Includes edits that change a second parameter as well: the lookahead ratio also sets its
    // percentage and the apply gain switch the true gain mode. The count therefore covers those
    // follow-up changes too.
    const Change changes[] = {
        { kindFloat, PLUGIN_PARAM_FLOAT_RMS_WINDOW_MS, 250.0f },
        { kindFloat, PLUGIN_PARAM_FLOAT_KNEE, 4.0f },
        { kindFloat, PLUGIN_PARAM_FLOAT_ATTACK_LOOKAHEAD_RATIO, 0.3f },
        { kindFloat, PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, -2.0f },
        { kindFloat, PLUGIN_PARAM_FLOAT_DRY_WET, 40.0f },
        { kindInt, PLUGIN_PARAM_INT_ADAPTIVE_TYPE, 1.0f },
        { kindInt, PLUGIN_PARAM_INT_EQ_BAND2_TYPE, 3.0f },
        { kindBool, PLUGIN_PARAM_BOOL_ADAPTIVE_EDGES, 1.0f },
        { kindBool, PLUGIN_PARAM_BOOL_EQ_BAND3_ENABLED, 1.0f },
        { kindBool, PLUGIN_PARAM_BOOL_APPLY_GAIN, 0.0f },
    };

    for (const auto& c : changes)
    {
        SCOPED_TRACE (describe (c));
        preset (c.kind, c.index, c.kind == kindBool ? 1.0f - c.value : c.value - 1.0f);

        // Has to come after the trace and the preset: describe builds strings, which may allocate,
        // and such allocations would be counted. Between here and the check there is just the
        // change itself.
        const ScopedAllocationCounter allocations;
        apply (engine, c, false);
        EXPECT_EQ (allocations.count(), 0u);
    }
}
} // namespace

// The engine's spectral state is prepared with the format, for the source channels, and follows
// the FFT size, the window type and the Kaiser beta as they change.
TEST_F (LoudnessParameterReactions, TheSpectralStateFollowsTheFormatAndItsParameters)
{
    // The reference is taken once and used through all changes below, so the engine has to update
    // this object in place and not replace it.
    const auto& spectral = engine.getSpectralState();
    EXPECT_EQ (2, spectral.getNumChannels());

    // The parameter is an index of powers of two starting at 128: index 0 gives 128 and index 9
    // gives 128 * 512 = 65536. Going from the largest to the smallest makes both calls real
    // changes.
    engine.setIntChecked (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 9, false);
    EXPECT_EQ (65536, spectral.getFFT().getSize());
    engine.setIntChecked (PLUGIN_PARAM_INT_FFT_WINDOW_SIZE, 0, false);
    EXPECT_EQ (128, spectral.getFFT().getSize());
    // An assertion and not an expectation, because the next line dereferences the second channel.
    ASSERT_EQ (2, spectral.getNumChannels());
    // Each channel reserves room for as many frames as the history has blocks, and this must still
    // hold after the FFT size has changed.
    EXPECT_EQ (static_cast<std::size_t> (engine.getHistory().getHistoryBlocks()), spectral.getChannel (1)->frames.capacity());

    // Chooses a window type other than the current one, so the edit is a change whatever the
    // default is. The beta below is chosen the same way.
    const int otherWindow = engine.getInt (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE) == 0 ? 1 : 0;
    engine.setIntChecked (PLUGIN_PARAM_INT_FFT_WINDOW_TYPE, otherWindow, false);
    EXPECT_EQ (otherWindow, spectral.getFFT().getWindowType());
    const float beta = engine.getFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA) == 3.0f ? 4.0f : 3.0f;
    setFloat (PLUGIN_PARAM_FLOAT_KAISER_BETA, beta);
    EXPECT_EQ (beta, spectral.getFFT().getKaiserBeta());

    // Prepares the engine again for one channel in place of two; the spectral state must drop its
    // second channel along with the format.
    engine.prepareToPlay (1, 1, false, 48000.0);
    EXPECT_EQ (1, spectral.getNumChannels());
}
