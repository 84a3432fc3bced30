/*
 * Checks which parameters survive a preset load or a reset under each PresetKeepRule. A rule is
 * turned into an interceptor that takes a parameter kind and index and returns true when the
 * current value is to be kept. Its answer also depends on two process-wide switches, whether
 * presets load visuals and ranges, so every test that asks it sets them first. The last test
 * passes an interceptor to a real PluginParams reset.
 */
#include "engine/LoudnessGlobals.h"
#include "settings/LoudnessPresetKeepRules.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kindInt = 0;
constexpr int kindFloat = 1;
constexpr int kindBool = 2;

// Each test sets the switches it needs and puts the defaults back afterwards.
class PresetKeepRules : public ::testing::Test
{
protected:
    // The switches are shared by the whole process, so values left behind would change the outcome
    // of later tests.
    void TearDown() override { setSwitches (true, true); }

    static void setSwitches (bool visuals, bool ranges)
    {
        LoudnessGlobals::setLoadPresetVisuals (visuals);
        LoudnessGlobals::setLoadPresetRanges (ranges);
    }

    // The index counts within its kind: int 17 and float 17 are different parameters with
    // different answers.
    static bool keeps (PresetKeepRule rule, int kind, int index) { return presetKeepInterceptor (rule) (kind, index); }
};
} // namespace

TEST_F (PresetKeepRules, RuleFollowsForcedRangesAndAraBinding)
{
    // The first argument stands for forced ranges, the second for the ARA binding.
    EXPECT_EQ (choosePresetKeepRule (false, false), PresetKeepRule::ranges);
    EXPECT_EQ (choosePresetKeepRule (true, false), PresetKeepRule::forcedRanges);
    EXPECT_EQ (choosePresetKeepRule (true, true), PresetKeepRule::forcedRangesAra);
    EXPECT_EQ (choosePresetKeepRule (false, true), PresetKeepRule::rangesAra);
}

TEST_F (PresetKeepRules, SourceRangeIsKeptByForcingRulesEvenWhenRangesLoad)
{
    setSwitches (true, true);
    EXPECT_FALSE (keeps (PresetKeepRule::ranges, kindFloat, 29));
    // Ranges are set to load, so only the forcing rule can be what keeps this value.
    EXPECT_TRUE (keeps (PresetKeepRule::forcedRanges, kindFloat, 29));

    setSwitches (true, false);
    EXPECT_TRUE (keeps (PresetKeepRule::ranges, kindFloat, 29));
}

TEST_F (PresetKeepRules, VisualParametersAreKeptOnlyWhileVisualsDoNotLoad)
{
    setSwitches (false, true);
    for (auto rule : { PresetKeepRule::ranges, PresetKeepRule::forcedRanges, PresetKeepRule::forcedRangesAra, PresetKeepRule::rangesAra })
    {
        for (int index : { 12, 16, 51, 71, 90, 96 })
            EXPECT_TRUE (keeps (rule, kindFloat, index)) << index;
        for (int index : { 2, 3, 13 })
            EXPECT_TRUE (keeps (rule, kindInt, index)) << index;
        EXPECT_FALSE (keeps (rule, kindFloat, 50)); // sourceR loads with the preset
        EXPECT_FALSE (keeps (rule, kindFloat, 17));
    }

    setSwitches (true, true);
    EXPECT_FALSE (keeps (PresetKeepRule::ranges, kindFloat, 51));
    EXPECT_FALSE (keeps (PresetKeepRule::ranges, kindInt, 13));
}

TEST_F (PresetKeepRules, IntRulesTable)
{
    struct Case
    {
        PresetKeepRule rule;
        bool loadRanges;
        int index;
        bool kept;
    };
    // Visuals load throughout, so they explain none of the kept values. Ints 17 and 27 follow the
    // ranges switch unless the rule forces them. Int 12 is kept by both ARA rules even while
    // ranges load, but not by the other two.
    const Case cases[] = {
        { PresetKeepRule::ranges, true, 17, false },          { PresetKeepRule::ranges, false, 17, true },
        { PresetKeepRule::ranges, false, 12, false },         { PresetKeepRule::forcedRanges, true, 27, true },
        { PresetKeepRule::forcedRanges, true, 12, false },    { PresetKeepRule::forcedRangesAra, true, 12, true },
        { PresetKeepRule::forcedRangesAra, true, 17, true },  { PresetKeepRule::rangesAra, true, 12, true },
        { PresetKeepRule::rangesAra, true, 27, false },       { PresetKeepRule::rangesAra, false, 27, true },
        { PresetKeepRule::rangesAra, false, 10, false },
    };

    for (const auto& c : cases)
    {
        setSwitches (true, c.loadRanges);
        EXPECT_EQ (keeps (c.rule, kindInt, c.index), c.kept)
            << "rule " << static_cast<int> (c.rule) << " ranges " << c.loadRanges << " int " << c.index;
    }
}

TEST_F (PresetKeepRules, BoolsAndUnknownKindsAreNeverKept)
{
    // With both switches off the rules keep the most they can. Floats 29 and 12 would be kept in
    // this setting, so the unknown kinds 3 and -1 are refused for their kind and not for their
    // index.
    setSwitches (false, false);
    for (auto rule : { PresetKeepRule::ranges, PresetKeepRule::forcedRangesAra })
    {
        EXPECT_FALSE (keeps (rule, kindBool, 4));
        EXPECT_FALSE (keeps (rule, 3, 29));
        EXPECT_FALSE (keeps (rule, -1, 12));
    }
}

TEST_F (PresetKeepRules, FullResetThroughTheRuleKeepsTheKeptValues)
{
    setSwitches (true, false);
    PluginParams store;
    // This first reset has no interceptor and gives every parameter a known start before two are
    // changed.
    store.resetToDefaults (true, true, false);
    store.setFloat (29, false, -42.0f); // sourceMinLUFS, a range float
    store.setFloat (17, false, 99.0f);  // attack, always reset

    // The same reset with the rule: float 29 is kept because ranges do not load, while float 17
    // returns from 99 to its default of 2048.
    store.resetToDefaults (true, true, false, presetKeepInterceptor (PresetKeepRule::ranges));

    EXPECT_FLOAT_EQ (store.getFloat (29), -42.0f);
    EXPECT_FLOAT_EQ (store.getFloat (17), 2048.0f);
}
