#include "gui/visualization/LoudnessLaneRanges.h"

#include "dsp/MeasurementType.h"
#include "engine/LoudnessHistograms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

// A level set of one channel with the Source entries given.
LoudnessHistograms levelSet (std::initializer_list<std::pair<float, int>> entries)
{
    LoudnessHistograms set;
    set.configure (1, LoudnessHistogramFlags::all(), -70.0f, 20.0f, 0.01f);

    for (const auto& [level, count] : entries)
        for (int i = 0; i < count; ++i)
            set.addValue (0, LOUDNESS_TYPE_MOMENTARY, 0, level);

    return set;
}

struct Fixture
{
    double now = 1000.0;
    LoudnessLaneRanges ranges { [this] { return now; } };
    LoudnessLaneRanges::Inputs in;

    Fixture()
    {
        in.channelCount = 1;
        in.sourceMode = 2;
    }
};
} // namespace

TEST (LoudnessLaneRanges, WithoutAutoTheParametersShowClampedIntoTheMeter)
{
    Fixture f;
    f.in.rangeAuto = false;
    f.in.loudnessMin = -80.0f;
    f.in.loudnessMax = 10.0f;
    f.ranges.update (f.in);

    EXPECT_EQ ((LoudnessLevelRange { -70.0f, 0.0f }), f.ranges.laneLevelRange (false, 1));
    EXPECT_EQ ((LoudnessLevelRange { -70.0f, 0.0f }), f.ranges.laneDisplay (0));
    EXPECT_EQ (f.ranges.laneDisplay (0), f.ranges.laneTarget (0));
    // A lane that includes nothing holds a single level: it maps nothing.
    EXPECT_FALSE (f.ranges.laneDisplay (2).maps());
}

TEST (LoudnessLaneRanges, WantedRangesFollowPercentilesMarginsAndTheNinetyDbSpan)
{
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<float, int>> entries;
        float wantMin, wantMax;
    };

    // The 10th and 95th percentiles, then 10 % (or up to 3 dB) of margin, then at most 90 dB.
    const Case cases[] = {
        { "20 dB spread", { { -40.0f, 10 }, { -30.0f, 80 }, { -20.0f, 10 } }, -40.0f - 2.0f, -20.0f + 2.0f },
        { "narrow data is widened to 3 dB", { { -30.0f, 50 }, { -29.0f, 50 } }, -30.0f - 1.0f, -29.0f + 1.0f },
        { "wider than the meter", { { -69.0f, 10 }, { 19.0f, 90 } }, -69.0f - 8.8f, 19.0f + 8.8f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Fixture f;
        const auto set = levelSet (c.entries);
        f.in.levels = &set;
        f.ranges.update (f.in);
        // The stream wants the data's range; its lane, built from the clamped stream display,
        // wants and (in the first frame at once) shows that clamped into the meter.
        const auto target = f.ranges.streamTarget (0);
        EXPECT_NEAR (c.wantMin, target.min, 0.02f);
        EXPECT_NEAR (c.wantMax, target.max, 0.02f);
        EXPECT_NEAR (std::clamp (c.wantMin, -70.0f, 0.0f), f.ranges.laneTarget (0).min, 0.02f);
        EXPECT_NEAR (std::clamp (c.wantMin, -70.0f, 0.0f), f.ranges.laneDisplay (0).min, 0.02f);
        EXPECT_NEAR (std::clamp (c.wantMax, -70.0f, 0.0f), f.ranges.laneDisplay (0).max, 0.02f);
    }
}

TEST (LoudnessLaneRanges, FarBelowTheMeterEveryDisplayIsClampedToTheFloor)
{
    // The stream wants its threshold's range; its display, and with it every lane built from
    // it, is held at the floor, so the lane's -210 ... -120 rule never comes into play.
    Fixture f;
    f.in.overlay = true;
    f.in.dynamicsType = 1;
    f.in.threshold = -150.0f;
    f.in.knee = 0.0f;
    f.ranges.update (f.in);

    EXPECT_FLOAT_EQ (-151.5f, f.ranges.streamTarget (0).min);
    EXPECT_FLOAT_EQ (-148.5f, f.ranges.streamTarget (0).max);
    EXPECT_EQ ((LoudnessLevelRange { -70.0f, -70.0f }), f.ranges.streamDisplay (0));
    EXPECT_EQ ((LoudnessLevelRange { -70.0f, -70.0f }), f.ranges.laneTarget (0));
    EXPECT_FALSE (f.ranges.laneLevelRange (false, 0).maps()) << "a range of no span maps nothing";
}

TEST (LoudnessLaneRanges, DisplayMovesFastOutwardsAndSlowInwardsOnTheClock)
{
    Fixture f;
    auto set = levelSet ({ { -40.0f, 10 }, { -30.0f, 80 }, { -20.0f, 10 } });
    f.in.levels = &set;
    f.ranges.update (f.in);
    const auto first = f.ranges.laneDisplay (0);

    // Louder data: the top must rise (fast, 30 ms), the bottom rise too (slow, 300 ms).
    set = levelSet ({ { -30.0f, 10 }, { -20.0f, 80 }, { -10.0f, 10 } });
    f.now += 30.0;
    f.ranges.update (f.in);
    const auto target = f.ranges.laneTarget (0);
    const auto shown = f.ranges.laneDisplay (0);
    const auto fast = std::exp (-1.0f);
    const auto slow = std::exp (-0.1f);
    EXPECT_NEAR (first.max * fast + (1.0f - fast) * target.max, shown.max, 1.0e-3f);
    EXPECT_NEAR (first.min * slow + (1.0f - slow) * target.min, shown.min, 1.0e-3f);

    // A drag holds the display while the target follows.
    f.in.frozen = true;
    f.now += 300.0;
    f.ranges.update (f.in);
    EXPECT_EQ (shown, f.ranges.laneDisplay (0));
}

TEST (LoudnessLaneRanges, HysteresisKeepsTheTargetWithinOneTickStep)
{
    Fixture f;
    auto set = levelSet ({ { -40.0f, 10 }, { -30.0f, 80 }, { -20.0f, 10 } });
    f.in.levels = &set;
    f.ranges.setTickStep ([] (float, float) { return 6.0f; });
    f.ranges.update (f.in);
    const auto before = f.ranges.streamTarget (0);
    EXPECT_NEAR (-42.0f, before.min, 0.02f);

    // 1 dB further down at the bottom, inside the step and the 10 % band: kept.
    set = levelSet ({ { -41.0f, 10 }, { -30.0f, 80 }, { -20.0f, 10 } });
    f.now += 16.0;
    f.ranges.update (f.in);
    EXPECT_EQ (before.min, f.ranges.streamTarget (0).min);

    // Without axis records (step minus infinity) the target follows at once.
    f.ranges.setTickStep ([] (float, float) { return -inf; });
    f.now += 16.0;
    f.ranges.update (f.in);
    EXPECT_NEAR (-41.0f - 2.1f, f.ranges.streamTarget (0).min, 0.02f);
}

TEST (LoudnessLaneRanges, SharedLaneWithoutPerPanelRangesAndMargins)
{
    Fixture f;
    f.in.rangeAuto = false;
    f.in.loudnessMin = -30.0f;
    f.in.loudnessMax = -10.0f;
    f.ranges.update (f.in);

    for (const int lane : { 0, 1, 2, 3 })
        EXPECT_EQ (f.ranges.laneLevelRange (false, 1), f.ranges.laneLevelRange (false, lane));

    const auto margin = f.ranges.laneLevelRange (true, 0);
    EXPECT_FLOAT_EQ (-32.0f, margin.min);
    EXPECT_FLOAT_EQ (-8.0f, margin.max);

    f.in.rangePerPanel = true;
    f.ranges.update (f.in);
    EXPECT_FALSE (f.ranges.laneLevelRange (false, 2).maps()) << "lane 2 shows nothing of its own";
}

TEST (LoudnessLaneRanges, SharedLaneLeavesOutAnOutputOnlyTheOverlayShows)
{
    LoudnessLaneRanges::Inputs in;
    in.sourceMode = 2;
    in.overlay = true;
    auto lanes = LoudnessLaneRanges::includedStreams (in);
    EXPECT_TRUE (lanes[3][3]);
    EXPECT_TRUE (lanes[1][2]);
    EXPECT_FALSE (lanes[1][3]);

    in.outputMode = 4;
    lanes = LoudnessLaneRanges::includedStreams (in);
    EXPECT_TRUE (lanes[1][3]);
    EXPECT_TRUE (lanes[3][2]);
}

TEST (LoudnessLaneRanges, AClearedSetTakesTheNextWantedRangesAsTheyAre)
{
    Fixture f;
    auto set = levelSet ({ { -40.0f, 10 }, { -30.0f, 80 }, { -20.0f, 10 } });
    f.in.levels = &set;
    f.ranges.update (f.in);
    const auto quiet = f.ranges.laneDisplay (0);

    f.ranges.clear();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (f.ranges.laneDisplay (i), LoudnessLevelRange {}) << i;
        EXPECT_EQ (f.ranges.streamDisplay (i), LoudnessLevelRange {}) << i;
    }
    EXPECT_TRUE (std::isnan (f.ranges.getLastRangeUpdateMs()));

    // Without the clear the display would move only part of the way in 30 ms.
    set = levelSet ({ { -30.0f, 10 }, { -20.0f, 80 }, { -10.0f, 10 } });
    f.now += 30.0;
    f.ranges.update (f.in);
    EXPECT_EQ (f.ranges.laneDisplay (0), f.ranges.laneTarget (0));
    EXPECT_FALSE (f.ranges.laneDisplay (0) == quiet);
}
