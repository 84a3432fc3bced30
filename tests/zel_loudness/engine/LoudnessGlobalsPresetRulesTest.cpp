/*
 * Checks which parameter indexes a preset load leaves as they are, for the four on/off
 * combinations of the two process-wide switches. The expected classes are literal index sets, and
 * the predicates of LoudnessGlobals are compared with them, one index at a time. The first test
 * covers the unforced rules over whole index ranges. The second passes true for a preset that
 * forces its ranges, where the ranges switch no longer matters but the visuals switch still does.
 */
#include "engine/LoudnessGlobals.h"

#include "params/PluginParameterCatalogue.h"
#include "params/PluginParameterIndex.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// First argument of presetKeepsParameter. Index 13, for example, is visual both as an int and as a
// float, but index 2 only as an int, so an index means nothing without its kind.
constexpr int kindInt = 0;
constexpr int kindFloat = 1;
constexpr int kindBool = 2;

// The classes by index, written out independently of the code under test.
const std::set<int> visualInts { 2, 3, 13 };
const std::set<int> rangeInts { 17, 27 };

std::set<int> visualFloats()
{
    std::set<int> s;
    for (int i = 12; i <= 16; ++i)
        s.insert (i);
    for (int i = 50; i <= 71; ++i)
        s.insert (i);
    for (int i = 90; i <= 96; ++i)
        s.insert (i);
    return s;
}

// Shares no index with visualFloats(), just as rangeInts shares none with visualInts, so a
// parameter is governed by at most one switch.
std::set<int> rangeFloats()
{
    std::set<int> s { 98, 99, 148, 149, 150, 199, 200 };
    for (int i = 29; i <= 36; ++i)
        s.insert (i);
    for (int i = 107; i <= 110; ++i)
        s.insert (i);
    return s;
}

// The two switches are process-wide: each test sets them and the fixture puts them back.
class LoudnessGlobalsPresetRules : public testing::Test
{
protected:
    void SetUp() override
    {
        visualsBefore = LoudnessGlobals::getLoadPresetVisuals();
        rangesBefore = LoudnessGlobals::getLoadPresetRanges();
    }

    void TearDown() override
    {
        LoudnessGlobals::setLoadPresetVisuals (visualsBefore);
        LoudnessGlobals::setLoadPresetRanges (rangesBefore);
    }

    static void setSwitches (bool visuals, bool ranges)
    {
        LoudnessGlobals::setLoadPresetVisuals (visuals);
        LoudnessGlobals::setLoadPresetRanges (ranges);
    }

    bool visualsBefore = true;
    bool rangesBefore = true;
};

struct SwitchCase
{
    bool visuals;
    bool ranges;
};

constexpr SwitchCase allSwitches[] = { { true, true }, { false, true }, { true, false }, { false, false } };
} // namespace

TEST_F (LoudnessGlobalsPresetRules, TheKeepPredicateKeepsExactlyTheClassesWhoseLoadingIsOff)
{
    const auto visual = visualFloats();
    const auto range = rangeFloats();

    for (const auto& c : allSwitches)
    {
        setSwitches (c.visuals, c.ranges);
        // The auto makes a copy here. A reference would dangle, since the temporary Message ends
        // with this statement.
        const auto where = ::testing::Message() << "visuals " << c.visuals << " ranges " << c.ranges;

        // Runs from one below the first index to one past the last, so both out-of-range
        // neighbours are checked too. With visuals off and ranges on, int 13 is kept and int 17 is
        // loaded.
        for (int i = -1; i <= PLUGIN_PARAM_INT_COUNT; ++i)
        {
            const bool kept = (! c.visuals && visualInts.count (i) > 0) || (! c.ranges && rangeInts.count (i) > 0);
            EXPECT_EQ (kept, LoudnessGlobals::presetKeepsParameter (kindInt, i)) << where << " int " << i;
            // Without forcing, the skip function must agree with the keep predicate.
            EXPECT_EQ (kept, LoudnessGlobals::presetSkipsIntParameter (i, false)) << where << " int " << i;
        }

        for (int i = -1; i <= PLUGIN_PARAM_FLOAT_COUNT; ++i)
        {
            const bool kept = (! c.visuals && visual.count (i) > 0) || (! c.ranges && range.count (i) > 0);
            EXPECT_EQ (kept, LoudnessGlobals::presetKeepsParameter (kindFloat, i)) << where << " float " << i;
            EXPECT_EQ (kept, LoudnessGlobals::presetSkipsFloatParameter (i, false)) << where << " float " << i;
        }

        for (int i = -1; i <= PLUGIN_PARAM_BOOL_COUNT; ++i)
            EXPECT_FALSE (LoudnessGlobals::presetKeepsParameter (kindBool, i)) << where << " bool " << i;

        // A kind outside 0 to 2 keeps nothing, whatever the index and the switches.
        EXPECT_FALSE (LoudnessGlobals::presetKeepsParameter (3, PLUGIN_PARAM_FLOAT_SOURCE_MIN_LUFS)) << where;
        EXPECT_FALSE (LoudnessGlobals::presetKeepsParameter (-1, PLUGIN_PARAM_INT_DYNAMICS_TYPE)) << where;
    }
}

TEST_F (LoudnessGlobalsPresetRules, APresetThatForcesItsRangesStillRespectsTheVisualSetting)
{
    for (const auto& c : allSwitches)
    {
        setSwitches (c.visuals, c.ranges);
        const auto where = ::testing::Message() << "visuals " << c.visuals << " ranges " << c.ranges;

        // Range parameters always load with a forcing preset ...
        for (int i : rangeFloats())
            EXPECT_FALSE (LoudnessGlobals::presetSkipsFloatParameter (i, true)) << where << " float " << i;
        for (int i : rangeInts)
            EXPECT_FALSE (LoudnessGlobals::presetSkipsIntParameter (i, true)) << where << " int " << i;

        // ... visual ones only when visuals load, sourceR included.
        EXPECT_EQ (! c.visuals, LoudnessGlobals::presetSkipsFloatParameter (PLUGIN_PARAM_FLOAT_SOURCE_R, true)) << where;
        EXPECT_EQ (! c.visuals, LoudnessGlobals::presetSkipsIntParameter (PLUGIN_PARAM_INT_DELTA_FIELD_TYPE, true)) << where;

        // Everything else always loads.
        EXPECT_FALSE (LoudnessGlobals::presetSkipsFloatParameter (PLUGIN_PARAM_FLOAT_ATTACK_MS, true)) << where;
        // Not forced here, so these two must load even with both switches off.
        EXPECT_FALSE (LoudnessGlobals::presetSkipsFloatParameter (PLUGIN_PARAM_FLOAT_THRESHOLD_DBFS, false)) << where;
        EXPECT_FALSE (LoudnessGlobals::presetSkipsIntParameter (PLUGIN_PARAM_INT_RASTER_TYPE, false)) << where;
    }
}
