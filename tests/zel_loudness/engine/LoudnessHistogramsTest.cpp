/*
 * Exercises a set of level histograms addressed by channel, measurement type and value index.
 * Levels go in through addValue or addValues, land in the tree of their slot, and are read back as
 * totals, gated means, percentile ranges and range sums, some of which are compared with
 * bin-by-bin walks written here. Further tests cover which requests are refused, which slots share
 * storage, and what resets and recording switches touch. The last two follow a stored copy:
 * storeCopy takes it and marks the histograms clean, and the restore calls bring it back into the
 * same or another set of matching shape.
 */
#include "engine/LoudnessHistograms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
constexpr auto M = LOUDNESS_TYPE_MOMENTARY;
constexpr auto S = LOUDNESS_TYPE_SHORT_TERM;
constexpr auto ML = LOUDNESS_TYPE_MOMENTARY_LINKED;

// The engine's level set: 0.01 wide bins from -70 to +20.
struct LoudnessHistogramsLevelSet : public ::testing::Test
{
    // Each test starts from two channels with every histogram enabled; a test that needs other
    // flags or another channel count configures the set again.
    void SetUp() override { set.configure (2, LoudnessHistogramFlags::all(), -70.0f, 20.0f, 0.01f); }

    void addMany (MeasurementType type, int value, float level, int times, int channel = 0)
    {
        for (int i = 0; i < times; ++i)
            set.addValue (channel, type, value, level);
    }

    LoudnessHistograms set;
};

// Leaves out the dirty flag and the cached value, so a restored histogram can equal its source
// although the two differ in state.
bool sameContents (const LoudnessHistogramTree& a, const LoudnessHistogramTree& b)
{
    return a.getCounts() == b.getCounts() && a.getCountTree() == b.getCountTree()
        && a.getWeightTree() == b.getWeightTree() && a.getTotal() == b.getTotal()
        && a.getWeightedTotal() == b.getWeightedTotal();
}

// The mean over the bins' lower edges, then over the entries at or above 10 below it, bin by bin.
float bruteGatedMean (const LoudnessHistograms& set, const LoudnessHistogramTree& tree)
{
    double n = 0.0, s = 0.0;
    for (int b = 0; b < tree.getBinCount(); ++b)
    {
        n += tree.countAt (b);
        s += static_cast<double> (b) * tree.countAt (b);
    }

    const auto mean = (n * set.getMinLevel() + s * set.getBinWidth()) / n;
    // The gate is narrowed to float before the lower level is taken off, because the rounding
    // decides which bin it falls in and a gate one bin away can change the mean.
    const auto gate = static_cast<int> ((static_cast<float> (mean - 10.0) - set.getMinLevel()) * set.getBinsPerDb());

    // With every entry at -70 the gate is at -80, about bin -1000, so nothing can be left out and
    // the plain mean stands.
    if (gate <= 0)
        return static_cast<float> (mean);

    double gn = 0.0, gs = 0.0;
    for (int b = gate; b < tree.getBinCount(); ++b)
    {
        gn += tree.countAt (b);
        gs += static_cast<double> (b) * tree.countAt (b);
    }

    return gn == 0.0 ? minusInfinity : static_cast<float> ((gs * set.getBinWidth() + set.getMinLevel() * gn) / gn);
}

// The range walk over the bins as floats, bin by bin.
void bruteExpandRange (const LoudnessHistograms& set, const LoudnessHistogramTree& tree, float lowFraction,
                       float highFraction, float& lo, float& hi)
{
    const auto n = static_cast<float> (tree.getTotal());
    // Both bounds start at the last bin, which is what a low fraction above 1 leaves them at: no
    // running count reaches 1.5 times the total.
    int low = set.getLastBin(), high = set.getLastBin();
    float sum = 0.0f;
    int b = set.getFirstBin();

    for (; b < tree.getBinCount(); ++b)
    {
        sum += static_cast<float> (tree.countAt (b));
        // Without the test for zero, a low fraction of 0 would stop at the first bin even if that
        // bin is empty.
        if (sum != 0.0f && sum >= lowFraction * n)
        {
            low = b;
            break;
        }
    }

    bool highReached = false;

    // The search goes on one bin above the low bound with the same running sum, so high lies above
    // low even when the fractions are reversed. For 0.5 and 0.2 it is the very next bin. If no low
    // bound was found, b is already at the end and the loop does not run.
    for (++b; b < tree.getBinCount(); ++b)
    {
        sum += static_cast<float> (tree.countAt (b));
        if (sum != 0.0f && sum > highFraction * n)
        {
            high = b;
            highReached = true;
            break;
        }
    }

    // A high bound that no count exceeds lies just above the loudest entry, never below the low.
    if (! highReached)
    {
        int loudest = tree.getBinCount() - 1;
        while (loudest > 0 && tree.countAt (loudest) == 0)
            --loudest;
        high = std::min (std::max (loudest + 1, low + 1), set.getLastBin());
    }

    // The range can only grow: a bound already wider than this histogram's is kept.
    lo = std::min (lo, set.levelOf (low));
    hi = std::max (hi, set.levelOf (high));
}
} // namespace

TEST (LoudnessHistograms, GeometryOfTheEngineSetsAndOfUnusableWidths)
{
    struct Case
    {
        float low, high, width;
        int binCount, lastBin, searchStep;
    };

    // The bin count is the span divided by the width, plus 2: 90 / 0.01 gives 9002 and 3 / 1 gives
    // 5. The search step is the largest power of two within it, 8192 or 4. A zero, negative or NaN
    // width and reversed limits give no bins, a last bin of -1 and a step of 1.
    const Case cases[] {
        { -70.0f, 20.0f, 0.01f, 9002, 9001, 8192 },
        { -70.0f, 70.0f, 0.01f, 14002, 14001, 8192 },
        { 0.0f, 3.0f, 1.0f, 5, 4, 4 },
        { -70.0f, 20.0f, 0.0f, 0, -1, 1 },
        { -70.0f, 20.0f, -0.01f, 0, -1, 1 },
        { -70.0f, 20.0f, std::nanf (""), 0, -1, 1 },
        { 20.0f, -70.0f, 0.01f, 0, -1, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.low << " to " << c.high << " by " << c.width);
        LoudnessHistograms set;
        set.configure (1, LoudnessHistogramFlags::all(), c.low, c.high, c.width);

        EXPECT_EQ (LoudnessHistograms::binCountFor (c.low, c.high, c.width), c.binCount);
        EXPECT_EQ (set.getBinCount(), c.binCount);
        EXPECT_EQ (set.getLastBin(), c.lastBin);
        EXPECT_EQ (set.getSearchStep(), c.searchStep);
        // The scratch space has one element more than there are bins, so it is not empty even in a
        // set without bins.
        EXPECT_EQ (set.getScratch().size(), static_cast<size_t> (c.binCount) + 1);
        EXPECT_EQ (set.slot (0, M, 0).getBinCount(), c.binCount);

        // Nothing is counted where there are no bins, whatever the level.
        for (const float level : { -70.0f, 0.0f, 19.0f })
            set.addValue (0, M, 0, level);
        if (c.binCount == 0)
        {
            EXPECT_EQ (set.totalCount (0, M, 0), 0);
        }
    }
}

TEST_F (LoudnessHistogramsLevelSet, BinEdges)
{
    struct Case
    {
        float level;
        int bin; // -1: ignored
    };

    // A level belongs to the bin whose lower edge it has reached: -69.995 is half a bin above -70
    // and stays in bin 0, while -69.99 opens bin 1. The top bin that takes levels is 9000, from 20
    // up to but not including 20.01, so 20.009 counts and 20.01 is ignored.
    const Case cases[] {
        { -70.0f, 0 },
        { -69.995f, 0 },
        { -69.99f, 1 },
        { 0.0f, 7000 },
        { 20.0f, 9000 },
        { 20.009f, 9000 },
        { 20.01f, -1 },
        { -70.001f, -1 },
        { std::numeric_limits<float>::quiet_NaN(), -1 },
        { std::numeric_limits<float>::infinity(), -1 },
        { minusInfinity, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        // Clears the previous case's entry, so each total is 0 or 1.
        set.resetAll();
        set.addValue (1, M, 0, c.level);

        EXPECT_EQ (set.totalCount (1, M, 0), c.bin < 0 ? 0 : 1);
        EXPECT_EQ (set.accepts (c.level), c.bin >= 0);
        if (c.bin >= 0)
        {
            EXPECT_EQ (set.binCountAt (1, M, 0, c.bin), 1);
            EXPECT_EQ (set.binOf (false, c.level), c.bin);
        }
    }

    // With true as the first argument a level outside the set is moved to the nearest end, bin 0
    // or 9001; with false a NaN gives -1.
    EXPECT_EQ (set.binOf (true, -500.0f), 0);
    EXPECT_EQ (set.binOf (true, 500.0f), 9001);
    EXPECT_EQ (set.binOf (false, std::numeric_limits<float>::quiet_NaN()), -1);
    EXPECT_FLOAT_EQ (set.levelOf (7000), 0.0f);
    EXPECT_FLOAT_EQ (set.getUpperLevel(), 20.01f);

    LoudnessHistograms gain;
    gain.configure (1, LoudnessHistogramFlags::all(), -70.0f, 70.0f, 0.01f);
    // The wider set has the same rule at its top: 70 falls in bin 14000 and 70.01 is refused,
    // which leaves a total of 1.
    gain.addValue (0, M, 2, 70.0f);
    gain.addValue (0, M, 2, 70.01f);
    EXPECT_EQ (gain.totalCount (0, M, 2), 1);
    EXPECT_EQ (gain.binCountAt (0, M, 2, 14000), 1);
}

TEST_F (LoudnessHistogramsLevelSet, AddThenRemoveRestoresEverythingAndRemovingFromAnEmptyBinDoesNothing)
{
    addMany (S, 1, -23.0f, 3);
    // This is a copy of the tree, not a reference, so it keeps the state with three entries while
    // the slot changes.
    const auto before = set.slot (0, S, 1);

    // One value opens a new bin and the other joins an occupied one; undoing both has to bring
    // back the counts, the trees and the totals alike.
    set.addValue (0, S, 1, -14.5f);
    set.addValue (0, S, 1, -23.0f);
    set.removeValue (0, S, 1, -14.5f);
    set.removeValue (0, S, 1, -23.0f);
    EXPECT_TRUE (sameContents (set.slot (0, S, 1), before));

    // Bin -40 is empty and 25 lies above the set, so neither call may change anything.
    set.removeValue (0, S, 1, -40.0f);
    set.removeValue (0, S, 1, 25.0f);
    EXPECT_TRUE (sameContents (set.slot (0, S, 1), before));

    // Three entries are left and five removals follow: the last two find the bin empty, and
    // neither the bin nor the total goes below zero.
    for (int i = 0; i < 5; ++i)
        set.removeValue (0, S, 1, -23.0f);
    EXPECT_EQ (set.totalCount (0, S, 1), 0);
    EXPECT_EQ (set.binCountAt (0, S, 1, set.binOf (false, -23.0f)), 0);
}

TEST_F (LoudnessHistogramsLevelSet, AddingARunOfValuesCountsAsAddingEachOne)
{
    // Interleaved with a second slot's values, which the stride skips; repeated bins, levels
    // outside the set, NaN and infinities among them.
    std::mt19937 random (77);
    std::uniform_real_distribution<float> level (-80.0f, 30.0f);
    std::vector<float> interleaved;

    for (int i = 0; i < 3000; ++i)
    {
        // The first matching divisor wins, so index 77 is a repeated -23 and not a NaN. The
        // remaining levels run from -80 to 30 and therefore fall outside the set at both ends now
        // and then.
        const auto v = i % 7 == 0 ? -23.0f : i % 11 == 0 ? std::numeric_limits<float>::quiet_NaN() : i % 13 == 0 ? minusInfinity : level (random);
        interleaved.push_back (v);
        // The second slot's 99 lies above the set and would not be counted. A wrong stride still
        // shows, because a stride of 1 would reach only the first 1500 of the 3000 values.
        interleaved.push_back (99.0f);
    }

    LoudnessHistograms single;
    single.configure (2, LoudnessHistogramFlags::all(), -70.0f, 20.0f, 0.01f);

    for (std::size_t i = 0; i < interleaved.size(); i += 2)
        single.addValue (1, M, 0, interleaved[i]);

    // The count is in values and the stride in floats: 6000 floats hold 3000 values, 2 apart.
    set.addValues (1, M, 0, interleaved.data(), static_cast<int> (interleaved.size() / 2), 2);
    EXPECT_TRUE (sameContents (set.slot (1, M, 0), single.slot (1, M, 0)));

    // And again on top, as the next run does: the counts between calls start from zero.
    for (std::size_t i = 0; i < interleaved.size(); i += 2)
        single.addValue (1, M, 0, interleaved[i]);

    set.addValues (1, M, 0, interleaved.data(), static_cast<int> (interleaved.size() / 2), 2);
    EXPECT_TRUE (sameContents (set.slot (1, M, 0), single.slot (1, M, 0)));
    EXPECT_EQ (0, set.totalCount (0, M, 0));

    // Refused where addValue is: a channel the set lacks, a value index not recording.
    set.addValues (2, M, 0, interleaved.data(), 10, 2);
    set.setRecording (false, 2);
    set.addValues (0, M, 2, interleaved.data(), 10, 2);
    EXPECT_EQ (0, set.totalCount (0, M, 2));
}

TEST_F (LoudnessHistogramsLevelSet, RejectedRequestsAndLinkedTypesInChannelZero)
{
    // A linked type keeps every channel's values in channel 0.
    set.addValue (1, ML, 0, -20.0f);
    set.addValue (0, ML, 0, -20.0f);
    // Channel 7 does not exist in this set, yet the value counts, because a linked type goes to
    // channel 0 whatever channel is given.
    set.addValue (7, ML, 0, -20.0f);
    EXPECT_EQ (set.totalCount (0, ML, 0), 3);
    EXPECT_EQ (set.totalCount (1, ML, 0), 3);
    // Comparing addresses shows that both channels reach one histogram and not two equal ones.
    EXPECT_EQ (&set.slot (1, ML, 0), &set.slot (0, ML, 0));

    struct Case
    {
        const char* name;
        int channel;
        int type;
        int value;
    };

    // Each row has one argument out of range and the others valid, so a failure points to the
    // check for that argument. Valid channels are 0 and 1, types 0 to 11 and value indices 0 to 3.
    const Case rejected[] {
        { "channel above the count", 2, M, 0 },
        { "negative channel", -1, M, 0 },
        { "type 12", 0, 12, 0 },
        { "type 13", 0, 13, 0 },
        { "negative type", 0, -1, 0 },
        { "value index 4", 0, M, 4 },
        { "negative value index", 0, M, -1 },
    };

    for (const auto& c : rejected)
    {
        SCOPED_TRACE (c.name);
        const auto type = static_cast<MeasurementType> (c.type);
        set.addValue (c.channel, type, c.value, -20.0f);
        set.setBinCount (c.channel, type, c.value, 5000, 3);
        // Reads with the same bad arguments answer as an empty histogram does: zero counts, a mean
        // of minus infinity and a range of 0.
        EXPECT_EQ (set.totalCount (c.channel, type, c.value), 0);
        EXPECT_EQ (set.binCountAt (c.channel, type, c.value, 5000), 0);
        EXPECT_FALSE (set.slot (c.channel, type, c.value).isAllocated());
        EXPECT_EQ (set.gatedMean (c.channel, type, c.value), minusInfinity);
        EXPECT_EQ (set.percentileRange (c.channel, type, c.value), 0.0f);
        EXPECT_EQ (set.rangeSum (c.channel, type, c.value, 0, 9000), 0.0f);
    }

    // The four value histograms of a pair lie one after the other; a channel outside the set
    // gets the shared empty ones rather than memory past the set.
    EXPECT_EQ (set.roleSlots (1, S) + 2, &set.slot (1, S, 2));
    EXPECT_FALSE (set.roleSlots (2, S)[0].isAllocated());
    EXPECT_FALSE (set.roleSlots (-1, S)[3].isAllocated());
    EXPECT_FALSE (set.roleSlots (0, LOUDNESS_TYPE_AUTO)[0].isAllocated());

    // The refused writes must not have landed in a neighbouring slot either.
    EXPECT_EQ (set.totalCount (0, M, 0), 0);
    EXPECT_EQ (set.totalCount (1, M, 0), 0);
}

TEST_F (LoudnessHistogramsLevelSet, DisabledTypesAndValuesHaveNoStorage)
{
    // Replaces the fixture's configuration: of the 96 slots of two channels, 12 types and four
    // values, only value 1 of one type gets storage, once per channel.
    set.configure (2, LoudnessHistogramFlags::single (LOUDNESS_TYPE_RMS, 1), -70.0f, 20.0f, 0.01f);

    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < LOUDNESS_TYPE_COUNT; ++t)
            for (int v = 0; v < 4; ++v)
            {
                const auto enabled = t == LOUDNESS_TYPE_RMS && v == 1;
                EXPECT_EQ (set.isRoleEnabled (t, v), enabled);
                EXPECT_EQ (set.slot (c, static_cast<MeasurementType> (t), v).isAllocated(), enabled) << t << " " << v;
            }

    set.addValue (0, LOUDNESS_TYPE_RMS, 1, -10.0f);
    // These two differ from the enabled histogram in the value index and in the type, and both are
    // dropped.
    set.addValue (0, LOUDNESS_TYPE_RMS, 0, -10.0f);
    set.addValue (0, M, 1, -10.0f);
    EXPECT_EQ (set.totalCount (0, LOUDNESS_TYPE_RMS, 1), 1);
    EXPECT_EQ (set.totalCount (0, LOUDNESS_TYPE_RMS, 0), 0);

    // The Source value is disabled, so the pair as a whole reads as empty.
    EXPECT_FALSE (set.roleSlots (0, LOUDNESS_TYPE_RMS)[1].isAllocated());

    // The automatic type stands for every type here: each of the 12 entries gets the flag for
    // value 0. A type number that names none, such as 14, sets no flag at all.
    const auto all = LoudnessHistogramFlags::single (LOUDNESS_TYPE_AUTO, 0);
    for (int t = 0; t < LOUDNESS_TYPE_COUNT; ++t)
        EXPECT_EQ (all.types[static_cast<size_t> (t)], 1);
    EXPECT_EQ (LoudnessHistogramFlags::single (14, 0).types, (std::array<std::uint8_t, 12> {}));

    // Reconfiguring with fewer channels and every flag gives zeroed storage everywhere.
    set.configure (1, LoudnessHistogramFlags::all(), -70.0f, 20.0f, 0.01f);
    EXPECT_EQ (set.getChannelCount(), 1);
    EXPECT_TRUE (set.slot (0, M, 0).isAllocated());
    // This histogram held one entry under the old configuration, so a zero shows that configuring
    // does not carry counts over.
    EXPECT_EQ (set.totalCount (0, LOUDNESS_TYPE_RMS, 1), 0);
    // A negative channel count is taken as 0.
    set.configure (-3, LoudnessHistogramFlags::all(), -70.0f, 20.0f, 0.01f);
    EXPECT_EQ (set.getChannelCount(), 0);
}

TEST_F (LoudnessHistogramsLevelSet, RecordingBytes)
{
    struct Case
    {
        int role;
        std::array<bool, 4> counted;
    };

    // Selections 0, 2 and 3 switch off the value of the same index, 1 switches off all four, and 4
    // matches none. Value 1 can therefore be stopped only together with the others.
    const Case cases[] {
        { 0, { false, true, true, true } },
        { 1, { false, false, false, false } },
        { 2, { true, true, false, true } },
        { 3, { true, true, true, false } },
        { 4, { true, true, true, true } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.role);
        set.resetAll();
        set.setRecording (false, c.role);

        for (int v = 0; v < 4; ++v)
        {
            set.addValue (0, M, v, -20.0f);
            EXPECT_EQ (set.totalCount (0, M, v), c.counted[static_cast<size_t> (v)] ? 1 : 0) << v;
            EXPECT_EQ (set.isRecording (v), c.counted[static_cast<size_t> (v)]);
        }

        // A value that is not recording is not removed either.
        set.setRecording (true, 1);
        set.addValue (0, M, 3, -20.0f);
        set.setRecording (false, 3);
        set.removeValue (0, M, 3, -20.0f);
        // The loop left one entry if value 3 was counted and none otherwise. One more was added
        // while it recorded, and the removal after it stopped has no effect: 2 or 1.
        EXPECT_EQ (set.totalCount (0, M, 3), c.counted[3] ? 2 : 1);
    }
}

TEST_F (LoudnessHistogramsLevelSet, QueriesMatchBruteForceOnRandomData)
{
    std::mt19937 random (7);
    std::normal_distribution<float> level (-23.0f, 8.0f);

    // The levels centre on -23 with a deviation of 8, so both ends of the set are more than five
    // deviations away and hardly any value is ignored.
    for (int i = 0; i < 20000; ++i)
        set.addValue (1, S, 2, level (random));

    const auto& tree = set.slot (1, S, 2);
    // Stops the test here if the slot is nearly empty, since the brute-force mean needs entries to
    // divide by.
    ASSERT_GT (tree.getTotal(), 19000);

    EXPECT_FLOAT_EQ (set.gatedMean (1, S, 2), bruteGatedMean (set, tree));

    struct Fractions
    {
        float low, high;
    };

    // Beyond two ordinary ranges, the pairs cover the special cases: zero fractions, a high one
    // below the low, a high bound of 1 that no count can exceed, and fractions above 1 that no
    // count reaches.
    for (const auto& f : { Fractions { 0.1f, 0.95f }, Fractions { 0.1f, 0.99f }, Fractions { 0.0f, 0.0f },
                           Fractions { 0.5f, 0.2f }, Fractions { 1.0f, 1.0f }, Fractions { 1.5f, 2.0f } })
    {
        SCOPED_TRACE (testing::Message() << f.low << " " << f.high);
        // The bounds start reversed so that ordinary results replace both. With a low fraction of
        // 1.5 the low bin is 9001, at 20.01, and lo correctly stays at 10.
        float lo = 10.0f, hi = -80.0f, bruteLo = 10.0f, bruteHi = -80.0f;
        set.expandRange (1, S, 2, f.low, f.high, lo, hi);
        bruteExpandRange (set, tree, f.low, f.high, bruteLo, bruteHi);
        // Exact equality is meant: both sides turn a bin index into a level by the same levelOf,
        // so a difference is a different bin.
        EXPECT_EQ (lo, bruteLo);
        EXPECT_EQ (hi, bruteHi);
    }

    // The percentile bins by rank, bin by bin.
    const auto n = tree.getTotal();
    auto binOfRank = [&tree] (std::int64_t k)
    {
        std::int64_t sum = 0;
        for (int b = 0; b < tree.getBinCount(); ++b)
            if ((sum += tree.countAt (b)) >= k)
                return b;
        return tree.getBinCount() - 1;
    };
    // Ranks count from 1 and are rounded to the nearest of the n - 1 steps between entries. For 20
    // entries the 10 percent rank is int (1.9 + 0.5) + 1 = 3 and the 95 percent rank int (18.05 +
    // 0.5) + 1 = 19.
    const auto k10 = static_cast<std::int64_t> (0.1 * static_cast<double> (n - 1) + 0.5) + 1;
    const auto k95 = static_cast<std::int64_t> (0.95 * static_cast<double> (n - 1) + 0.5) + 1;
    EXPECT_FLOAT_EQ (set.percentileRange (1, S, 2), set.levelOf (binOfRank (k95)) - set.levelOf (binOfRank (k10)));

    std::int64_t inRange = 0;
    // The upper bin is exclusive, as it is in rangeSum.
    for (int b = 3000; b < 4500; ++b)
        inRange += tree.countAt (b);
    EXPECT_EQ (set.rangeSum (1, S, 2, 3000, 4500), static_cast<float> (inRange));
    // Bounds outside the set are limited to it. The upper one becomes the last bin, 9001, and
    // being exclusive leaves that bin out of the sum.
    EXPECT_EQ (set.rangeSum (1, S, 2, -100, 20000), static_cast<float> (n - tree.countAt (9001)));
    // An empty range and a reversed one both sum to 0.
    EXPECT_EQ (set.rangeSum (1, S, 2, 4500, 4500), 0.0f);
    EXPECT_EQ (set.rangeSum (1, S, 2, 4500, 3000), 0.0f);
}

TEST_F (LoudnessHistogramsLevelSet, GatedMeanAndPercentileRangeCases)
{
    // Nothing counted, and a set that was never configured.
    EXPECT_EQ (set.gatedMean (0, M, 0), minusInfinity);
    EXPECT_EQ (set.percentileRange (0, M, 0), 0.0f);
    LoudnessHistograms unconfigured;
    EXPECT_EQ (unconfigured.gatedMean (0, M, 0), minusInfinity);

    // One entry: the lower edge of its bin, and no range.
    set.addValue (0, M, 0, -18.345f);
    // -18.345 lies 51.655 above the bottom, which is bin 5165, and the lower edge of that bin is
    // -18.35.
    EXPECT_NEAR (set.gatedMean (0, M, 0), set.levelOf (set.binOf (false, -18.345f)), 1.0e-4f);
    EXPECT_EQ (set.percentileRange (0, M, 0), 0.0f);

    // -30 and -10 in equal numbers: the gate lies at -30 and keeps everything.
    addMany (S, 0, -30.0f, 10);
    addMany (S, 0, -10.0f, 10);
    EXPECT_NEAR (set.gatedMean (0, S, 0), -20.0f, 1.0e-4f);
    // Of 20 entries the range takes the 3rd and the 19th, which are a -30 and a -10.
    EXPECT_NEAR (set.percentileRange (0, S, 0), 20.0f, 1.0e-3f);

    // Entries at -60 pull the mean down to -35, and the gate at -45 leaves them out.
    addMany (S, 0, -60.0f, 20);
    EXPECT_NEAR (set.gatedMean (0, S, 0), -20.0f, 1.0e-4f);

    // Everything at the bottom bin: the gate falls below bin 0 and the plain mean is the answer.
    addMany (M, 1, -70.0f, 4);
    EXPECT_FLOAT_EQ (set.gatedMean (0, M, 1), -70.0f);
}

TEST_F (LoudnessHistogramsLevelSet, SetBinCountKeepsTheTreesInStep)
{
    // The calls set a bin's count and do not add to it: bin 100 ends at 2, not 7. A negative count
    // leaves bin 300 at 0, and bins 9002 and -1 lie just outside the set. That makes 2 + 3 = 5
    // entries with an index sum of 800.
    set.setBinCount (0, M, 2, 100, 5);
    set.setBinCount (0, M, 2, 200, 3);
    set.setBinCount (0, M, 2, 100, 2);
    set.setBinCount (0, M, 2, 300, -4);
    set.setBinCount (0, M, 2, 9002, 7);
    set.setBinCount (0, M, 2, -1, 7);

    // A reference, so it follows the later call, while the copy taken below does not.
    const auto& tree = set.slot (0, M, 2);
    EXPECT_EQ (tree.getTotal(), 5);
    EXPECT_EQ (tree.getWeightedTotal(), 2 * 100 + 3 * 200);
    EXPECT_EQ (tree.prefixCount (150), 2);
    EXPECT_EQ (set.binCountAt (0, M, 2, 300), 0);

    const auto before = tree;
    set.setBinCount (0, M, 2, 200, 3);
    EXPECT_TRUE (sameContents (tree, before));
}

TEST_F (LoudnessHistogramsLevelSet, ResetSelections)
{
    struct Case
    {
        int selection;
        std::array<bool, 4> reset;
    };

    // The selections work as they do for recording: 0, 2 and 3 reset the value of that index, 1
    // resets all four, and any other number resets nothing.
    const Case cases[] {
        { 0, { true, false, false, false } },
        { 1, { true, true, true, true } },
        { 2, { false, false, true, false } },
        { 3, { false, false, false, true } },
        { 4, { false, false, false, false } },
        { -1, { false, false, false, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.selection);
        set.resetAll();
        // Both channels are filled because resetType takes no channel and has to reach each of
        // them; the short-term entries show that the other type is left alone.
        for (int ch = 0; ch < 2; ++ch)
            for (int v = 0; v < 4; ++v)
            {
                set.addValue (ch, M, v, -20.0f);
                set.addValue (ch, S, v, -20.0f);
            }

        set.resetType (M, c.selection);

        for (int ch = 0; ch < 2; ++ch)
            for (int v = 0; v < 4; ++v)
            {
                EXPECT_EQ (set.totalCount (ch, M, v), c.reset[static_cast<size_t> (v)] ? 0 : 1) << ch << " " << v;
                EXPECT_EQ (set.totalCount (ch, S, v), 1);
            }

        // The automatic type applies the selection to every type, so the short-term entries that
        // survived the first reset go now.
        set.resetType (LOUDNESS_TYPE_AUTO, c.selection);
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ (set.totalCount (1, S, v), c.reset[static_cast<size_t> (v)] ? 0 : 1) << v;
    }

    // A value that is not recording keeps its counts through a reset; resetAll makes it record.
    set.resetAll();
    set.addValue (0, M, 3, -20.0f);
    set.setRecording (false, 3);
    set.resetType (LOUDNESS_TYPE_AUTO, 1);
    EXPECT_EQ (set.totalCount (0, M, 3), 1);
    set.resetAll();
    EXPECT_EQ (set.totalCount (0, M, 3), 0);
    EXPECT_TRUE (set.isRecording (3));
}

TEST_F (LoudnessHistogramsLevelSet, ResetRangeLimitsToOneChannelUnlessLinkedOrAll)
{
    struct Case
    {
        int channel;
        MeasurementType type;
        std::array<int, 2> momentaryLeft; // per channel, after the reset
        int linkedLeft;
    };

    // Channel -1 means every channel, and 5 is outside the set and resets nothing. The linked type
    // is cleared through any channel, here 1, but a reset of the plain momentary type leaves it.
    // The automatic type with channel 0 clears that channel of each type, which includes the
    // linked histogram, and leaves channel 1.
    const Case cases[] {
        { 1, M, { 1, 0 }, 1 },
        { -1, M, { 0, 0 }, 1 },
        { 1, ML, { 1, 1 }, 0 },
        { 5, M, { 1, 1 }, 1 },
        { 0, LOUDNESS_TYPE_AUTO, { 0, 1 }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channel << " " << c.type);
        set.resetAll();
        set.addValue (0, M, 0, -20.0f);
        set.addValue (1, M, 0, -20.0f);
        set.addValue (0, ML, 0, -20.0f);

        set.resetRange (c.channel, c.type, 0);
        EXPECT_EQ (set.totalCount (0, M, 0), c.momentaryLeft[0]);
        EXPECT_EQ (set.totalCount (1, M, 0), c.momentaryLeft[1]);
        EXPECT_EQ (set.totalCount (0, ML, 0), c.linkedLeft);
    }
}

TEST_F (LoudnessHistogramsLevelSet, StoreAndRestoreFromAnotherSet)
{
    addMany (M, 0, -20.0f, 3, 1);
    addMany (S, 3, -5.0f, 2, 0);
    set.setRecording (false, 2);
    // Taking the copy also stores the recording state and marks the histograms clean.
    set.storeCopy();
    EXPECT_EQ (set.getStoredChannels(), 2);
    EXPECT_EQ (set.getStoredBins(), 9002);
    EXPECT_FALSE (set.slot (1, M, 0).isDirty());

    LoudnessHistograms target;
    // Has to come before the target is configured, since it checks the refusal of a set without
    // channels or bins.
    EXPECT_FALSE (target.restoreFrom (set)) << "an unconfigured set has no matching shape";

    target.configure (2, LoudnessHistogramFlags::all(), -70.0f, 20.0f, 0.01f);
    target.addValue (0, M, 0, -33.0f);
    ASSERT_TRUE (target.restoreFrom (set));
    EXPECT_TRUE (sameContents (target.slot (1, M, 0), set.slot (1, M, 0)));
    EXPECT_TRUE (sameContents (target.slot (0, S, 3), set.slot (0, S, 3)));
    EXPECT_EQ (target.totalCount (0, M, 0), 0) << "no stored counterpart: reset";
    EXPECT_FALSE (target.slot (1, M, 0).isDirty());
    EXPECT_FALSE (target.isRecording (2)) << "the recording bytes come with the copy";

    // The copy is independent of later changes to either set.
    set.addValue (1, M, 0, -20.0f);
    target.addValue (1, M, 0, -20.0f);
    // Both live histograms hold four entries by now, so the three that come back can only be from
    // the stored copy.
    target.restoreFrom (set);
    EXPECT_EQ (target.totalCount (1, M, 0), 3);

    struct Shape
    {
        const char* name;
        int channels;
        float high;
        bool restoreFromAllowed;
        bool restoreAllowed;
    };

    // The bin counts must agree for both calls. restoreFrom also wants the same number of
    // channels, while restore accepts a set with more channels than were stored.
    const Shape shapes[] {
        { "other bin count", 2, 70.0f, false, false },
        { "fewer channels", 1, 20.0f, false, false },
        { "more channels", 3, 20.0f, false, true },
    };

    for (const auto& s : shapes)
    {
        SCOPED_TRACE (s.name);
        LoudnessHistograms other;
        other.configure (s.channels, LoudnessHistogramFlags::all(), -70.0f, s.high, 0.01f);
        other.addValue (0, M, 1, -12.0f);

        // The stricter call comes first because the checks after it need the set's own entry
        // untouched; restore may then overwrite it.
        EXPECT_EQ (other.restoreFrom (set), s.restoreFromAllowed);
        EXPECT_EQ (other.totalCount (0, M, 1), 1) << "a refused restore changes nothing";
        EXPECT_TRUE (other.isRecording (2));

        EXPECT_EQ (other.restore (set), s.restoreAllowed);
        // An accepted restore clears this entry, as the copy holds nothing for it; a refused one
        // leaves it.
        EXPECT_EQ (other.totalCount (0, M, 1), s.restoreAllowed ? 0 : 1);
        if (s.restoreAllowed)
        {
            EXPECT_EQ (other.totalCount (1, M, 0), 3);
        }
    }
}

TEST_F (LoudnessHistogramsLevelSet, RestoreFromItselfOnlyTouchesDirtyHistograms)
{
    LoudnessHistograms never;
    // A set without a stored copy cannot restore from itself.
    EXPECT_FALSE (never.restoreFrom (never));

    addMany (M, 0, -20.0f, 2);
    addMany (S, 0, -25.0f, 2);
    // From here on only the histograms changed by the next two calls are dirty.
    set.storeCopy();

    addMany (M, 0, -10.0f, 1);                 // dirty, stored counterpart: back to the copy
    addMany (LOUDNESS_TYPE_RMS, 1, -30.0f, 4); // dirty, no counterpart: reset
    ASSERT_TRUE (set.restoreFrom (set));
    EXPECT_EQ (set.totalCount (0, M, 0), 2);
    EXPECT_EQ (set.binCountAt (0, M, 0, set.binOf (false, -10.0f)), 0);
    EXPECT_EQ (set.totalCount (0, LOUDNESS_TYPE_RMS, 1), 0);
    // The short-term histogram was not touched after the copy and still has its two entries.
    EXPECT_EQ (set.totalCount (0, S, 0), 2);
    EXPECT_FALSE (set.slot (0, LOUDNESS_TYPE_RMS, 1).isDirty());

    // A clean histogram unlike the set's own stored copy is left alone: a set like the first
    // takes its histograms (clean) from another set, then restores from itself.
    LoudnessHistograms other;
    other.configure (2, LoudnessHistogramFlags::all(), -70.0f, 20.0f, 0.01f);
    other.addValue (0, S, 0, -40.0f);
    other.storeCopy();

    LoudnessHistograms copy;
    copy.configure (2, LoudnessHistogramFlags::all(), -70.0f, 20.0f, 0.01f);
    for (int i = 0; i < 2; ++i)
    {
        copy.addValue (0, M, 0, -20.0f);
        copy.addValue (0, S, 0, -25.0f);
    }
    copy.storeCopy();
    // Now the short-term histogram holds the other set's single entry at -40 and is clean, while
    // this set's own stored copy still has two at -25. The momentary histogram has been reset,
    // since the other set stored nothing for it.
    ASSERT_TRUE (copy.restoreFrom (other));
    // Makes the momentary histogram the only dirty one, so it alone is replaced by the restore
    // that follows.
    copy.addValue (0, M, 0, -10.0f);
    ASSERT_TRUE (copy.restoreFrom (copy));
    EXPECT_EQ (copy.totalCount (0, S, 0), 1);
    EXPECT_EQ (copy.binCountAt (0, S, 0, copy.binOf (false, -40.0f)), 1);
    EXPECT_EQ (copy.totalCount (0, M, 0), 2) << "the dirty one comes back from its own copy";
}
