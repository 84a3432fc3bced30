/*
 * These tests run the ranking on small hand-made or seeded timelines and check the value slots it
 * writes. The helpers fill slots 1 to 3 with a marker value, so a touched entry can be told from
 * an untouched one. A serial run on a copy of the timeline is the reference against which parallel
 * and cancelled runs are compared entry by entry. The cancel flag and progress counter belong to
 * each test and are passed in by reference, so their final state is checked along with the
 * timeline.
 */
#include "ThreadCount.h"

#include "engine/LoudnessPercentileRanking.h"

#include "engine/LoudnessRangeCache.h"
#include "engine/LoudnessTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Task = LoudnessPercentileRanking::Task;

constexpr float inf = std::numeric_limits<float>::infinity();
// A NaN is unequal to itself, so a level given as NaN has to be left out of equality checks.
constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();
// What values 1 to 3 hold before ranking, so that every write shows.
constexpr float unranked = 9.0f;

// Every entry of every type and channel starts at level -20 with the marker in the other slots. A
// test then overwrites only the levels it cares about.
LoudnessTimeline unrankedTimeline (int channels, int blocks)
{
    LoudnessTimeline timeline;
    // A fatal ASSERT needs a function returning void, so this helper can only use the EXPECT form,
    // which records a failure and carries on.
    EXPECT_TRUE (timeline.initialize (channels, blocks));
    for (int i = 0; i < timeline.getMeasurementCount(); ++i)
    {
        auto& values = timeline.entryAtFlatIndex (i).values;
        values = { -20.0f, unranked, unranked, unranked };
    }
    return timeline;
}

// One channel whose momentary levels are the given ones.
LoudnessTimeline momentaryLevels (const std::vector<float>& levels)
{
    // One block is made per level, so index i in the list is also the block number. Types other
    // than momentary keep the default -20.
    auto timeline = unrankedTimeline (1, static_cast<int> (levels.size()));
    for (int i = 0; i < static_cast<int> (levels.size()); ++i)
        timeline.entryAt (i, LOUDNESS_TYPE_MOMENTARY, 0).values[0] = levels[static_cast<std::size_t> (i)];
    return timeline;
}

// Levels of every type and channel drawn at random, a few of them silent.
LoudnessTimeline randomTimeline (int channels, int blocks, unsigned seed)
{
    auto timeline = unrankedTimeline (channels, blocks);
    // A fixed seed makes repeated runs draw the same levels, which lets the serial and parallel
    // results be compared exactly.
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> level (-60.0f, 0.0f);
    for (int i = 0; i < timeline.getMeasurementCount(); ++i)
    {
        // Coarse steps, so that many levels are equal.
        const auto v = std::round (level (random) * 4.0f) / 4.0f;
        // About one entry in sixteen becomes silent. The level v is drawn before this test either
        // way, so a silent entry uses up its random level too.
        timeline.entryAtFlatIndex (i).values[0] = (random() % 16 == 0) ? -inf : v;
    }
    return timeline;
}

// One low and high pair is set for a single type. The row count decides which channels have a
// range: a channel whose index has no row is ranked among all its finite levels.
LoudnessRangeCache rangesOf (int rows, MeasurementType type, float low, float high)
{
    LoudnessRangeCache ranges;
    ranges.resize (rows);
    ranges.setMin (type, low);
    ranges.setMax (type, high);
    return ranges;
}

// Slot 3 serves as the sign of a visit because ranking sets it to -inf even for a silent level.
// Slot 1 is less direct, since it holds the computed rank.
int rankedEntries (const LoudnessTimeline& timeline)
{
    int count = 0;
    for (const auto& entry : timeline.getEntries())
        count += entry.values[3] != unranked ? 1 : 0;
    return count;
}

// Ranks tasks, a copy of the given timeline, serially; the reference for the other runs.
LoudnessTimeline rankedSerially (LoudnessTimeline timeline, const LoudnessRangeCache& ranges,
                                 const std::vector<Task>& tasks)
{
    std::atomic<bool> cancelled { false };
    std::atomic<int> progress { 0 };
    LoudnessPercentileRanking (timeline, ranges, cancelled, progress).rankSerially (tasks);
    // Progress advances by one per block of each task, so 18 tasks over 5 blocks would give 90.
    // This holds only for tasks that exist in the timeline; tasks outside it add nothing.
    EXPECT_EQ (progress.load(), static_cast<int> (tasks.size()) * timeline.getBlockCount());
    return timeline;
}
} // namespace

//==============================================================================
TEST (LoudnessPercentileRanking, RanksLevelsAmongTheLevelsInsideTheRange)
{
    // The expected values follow one rule: the number of kept levels strictly below a level,
    // divided by the number of kept levels minus one. Kept levels are the finite ones inside the
    // range.
    struct Case
    {
        const char* name;
        std::vector<float> levels;
        int rows; // 0: no range rows
        float low, high;
        std::vector<float> expected;
    };

    // In the ties case five levels are kept, and -5 has two below it, giving 2 / 4 = 0.5. In the
    // case outside the range only -20 and -15 are kept, so the divisor is 1; -5 has both below it
    // and gets 2, while -40 has none and gets 0. A rank can therefore exceed 1. With one kept
    // level or none the divisor would not be positive, and the rank is 0.
    const Case cases[] = {
        { "one block", { -23.0f }, 0, 0.0f, 0.0f, { 0.0f } },
        { "all equal", { -10.0f, -10.0f, -10.0f }, 0, 0.0f, 0.0f, { 0.0f, 0.0f, 0.0f } },
        { "lowest, middle, highest", { 1.0f, 3.0f, 2.0f }, 1, -70.0f, 0.0f, { 0.0f, 1.0f, 0.5f } },
        { "ties share the lower rank", { -5.0f, -9.0f, -5.0f, -1.0f, -9.0f }, 0, 0.0f, 0.0f,
          { 0.5f, 0.0f, 0.5f, 1.0f, 0.0f } },
        { "outside the range", { -40.0f, -20.0f, -15.0f, -5.0f }, 1, -30.0f, -10.0f, { 0.0f, 0.0f, 1.0f, 2.0f } },
        { "range ends included", { -30.0f, -10.0f, -20.0f }, 1, -30.0f, -10.0f, { 0.0f, 1.0f, 0.5f } },
        { "nothing inside the range", { -5.0f, -40.0f }, 1, -30.0f, -10.0f, { 0.0f, 0.0f } },
        { "one level inside the range", { -5.0f, -20.0f, -40.0f }, 1, -30.0f, -10.0f, { 0.0f, 0.0f, 0.0f } },
        { "a full range keeps levels beyond it", { 10.0f, -75.0f, -20.0f }, 1, -80.0f, 5.0f, { 1.0f, 0.0f, 0.5f } },
        { "a narrower range does not", { 10.0f, -75.0f, -20.0f, -10.0f }, 1, -69.0f, 0.0f,
          { 2.0f, 0.0f, 0.0f, 1.0f } },
        { "silence counts for nobody", { -inf, -20.0f, quietNaN, -10.0f, inf }, 0, 0.0f, 0.0f,
          { -inf, 0.0f, -inf, 1.0f, -inf } },
        { "an infinite range end keeps no infinite level", { inf, -20.0f, -10.0f }, 1, -60.0f, inf,
          { -inf, 0.0f, 1.0f } },
        { "only silence", { -inf, -inf }, 0, 0.0f, 0.0f, { -inf, -inf } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto timeline = momentaryLevels (c.levels);
        // With zero rows the low and high values have no effect. If 0 to 0 were applied as a range
        // in the ties case, it would keep nothing and each rank would be 0 instead of the expected
        // 0.5.
        const auto ranges = rangesOf (c.rows, LOUDNESS_TYPE_MOMENTARY, c.low, c.high);
        std::atomic<bool> cancelled { false };
        std::atomic<int> progress { 0 };

        LoudnessPercentileRanking (timeline, ranges, cancelled, progress).rank ({ LOUDNESS_TYPE_MOMENTARY, 0 });

        EXPECT_EQ (progress.load(), static_cast<int> (c.levels.size()));
        for (int i = 0; i < static_cast<int> (c.levels.size()); ++i)
        {
            SCOPED_TRACE (testing::Message() << "block " << i);
            const auto& values = timeline.entryAt (i, LOUDNESS_TYPE_MOMENTARY, 0).values;
            // Silent, NaN and infinite levels expect -inf here; equal infinities pass this
            // comparison.
            EXPECT_FLOAT_EQ (values[1], c.expected[static_cast<std::size_t> (i)]);
            EXPECT_EQ (values[3], -inf);
            // Slot 2 must still hold the marker, which shows that ranking writes slots 1 and 3 and
            // leaves this one alone.
            EXPECT_EQ (values[2], unranked);
            // Only levels that are numbers, infinities included, are required to survive unchanged
            // in slot 0.
            if (! std::isnan (c.levels[static_cast<std::size_t> (i)]))
            {
                EXPECT_EQ (values[0], c.levels[static_cast<std::size_t> (i)]);
            }
        }
    }
}

TEST (LoudnessPercentileRanking, EachChannelUsesItsOwnRowAndLinkedTypesRowZero)
{
    // Channel 1 has levels -40, -20, -15, -5; row 0 restricts to -30..-10, and there is no row 1.
    auto timeline = unrankedTimeline (2, 4);
    const float levels[] = { -40.0f, -20.0f, -15.0f, -5.0f };
    for (int i = 0; i < 4; ++i)
        for (auto type : { LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_SHORT_TERM_LINKED })
            for (int channel = 0; channel < timeline.getChannelCount (type); ++channel)
                timeline.entryAt (i, type, channel).values[0] = levels[i];

    // A single row gives channel 0 a range and leaves channel 1 without one. The linked type has
    // only channel 0, so it reads this same row.
    LoudnessRangeCache ranges = rangesOf (1, LOUDNESS_TYPE_SHORT_TERM, -30.0f, -10.0f);
    ranges.setMin (LOUDNESS_TYPE_SHORT_TERM_LINKED, -30.0f);
    ranges.setMax (LOUDNESS_TYPE_SHORT_TERM_LINKED, -10.0f);

    const auto ranked = rankedSerially (timeline, ranges,
                                        { { LOUDNESS_TYPE_SHORT_TERM, 0 }, { LOUDNESS_TYPE_SHORT_TERM, 1 },
                                          { LOUDNESS_TYPE_SHORT_TERM_LINKED, 0 } });

    // Filtered, only -20 and -15 are kept, so -5 scores 2 / 1 = 2. Unfiltered, all four are kept
    // and the divisor is 3, so -15 with two levels below it scores 2 / 3.
    const float filtered[] = { 0.0f, 0.0f, 1.0f, 2.0f };
    const float unfiltered[] = { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (testing::Message() << "block " << i);
        EXPECT_FLOAT_EQ (ranked.entryAt (i, LOUDNESS_TYPE_SHORT_TERM, 0).values[1], filtered[i]);
        EXPECT_FLOAT_EQ (ranked.entryAt (i, LOUDNESS_TYPE_SHORT_TERM, 1).values[1], unfiltered[i]);
        EXPECT_FLOAT_EQ (ranked.entryAt (i, LOUDNESS_TYPE_SHORT_TERM_LINKED, 0).values[1], filtered[i]);
    }

    // Nothing but the three tasks' entries changed.
    EXPECT_EQ (rankedEntries (ranked), 12);
}

TEST (LoudnessPercentileRanking, TasksCoverTheTypesAndChannelsOfAJob)
{
    // Two channels times six per-channel types gives 12 tasks, and six linked types add one each,
    // making 18. The linked tasks therefore start at index 12.
    const auto all = LoudnessPercentileRanking::makeTasks (2, true, LOUDNESS_TYPE_MOMENTARY);
    ASSERT_EQ (all.size(), 18u);
    const MeasurementType firstTypes[] = { LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_SHORT_TERM,
                                           LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_INTEGRATED };
    // The channel varies fastest: both channels of one type come before the next type, so the
    // channel is the index modulo 2.
    for (std::size_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ (all[i].type, firstTypes[i]);
        EXPECT_EQ (all[i].channel, static_cast<int> (i % 2));
    }
    EXPECT_EQ (all[12].type, LOUDNESS_TYPE_MOMENTARY_LINKED);
    EXPECT_EQ (all[14].type, LOUDNESS_TYPE_INTEGRATED_LINKED);
    EXPECT_EQ (all[17].type, LOUDNESS_TYPE_PEAK_LINKED);
    for (std::size_t i = 12; i < 18; ++i)
        EXPECT_EQ (all[i].channel, 0);

    struct Case
    {
        // The type is a plain int so that values outside the enumeration, such as -1, can be
        // passed in.
        int channels;
        bool allTypes;
        int type;
        std::size_t expected;
    };

    // With 64 channels the count is 64 * 6 + 6 = 390, and with none only the six linked tasks
    // remain. When a single type is asked for, a per-channel type gives one task per channel, a
    // linked type gives one whatever the channel count, and the automatic or out-of-range types
    // give none.
    const Case cases[] = {
        { 64, true, 0, 390 }, { 0, true, 0, 6 },   { 3, false, LOUDNESS_TYPE_RMS, 3 },
        { 3, false, LOUDNESS_TYPE_RMS_LINKED, 1 }, { 3, false, LOUDNESS_TYPE_AUTO, 0 },
        { 3, false, -1, 0 },                       { 3, false, LOUDNESS_TYPE_COUNT, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.channels << " channels, all " << c.allTypes << ", type " << c.type);
        EXPECT_EQ (LoudnessPercentileRanking::makeTasks (c.channels, c.allTypes, c.type).size(), c.expected);
    }
}

TEST (LoudnessPercentileRanking, TasksOutsideTheTimelineRankNothing)
{
    auto timeline = randomTimeline (2, 5, 3);
    const auto before = timeline;
    const LoudnessRangeCache ranges;
    std::atomic<bool> cancelled { false };
    std::atomic<int> progress { 0 };

    // Channel 2 would land on the next kind's entries of channel 0.
    LoudnessPercentileRanking (timeline, ranges, cancelled, progress)
        .rankSerially ({ { LOUDNESS_TYPE_MOMENTARY, 2 }, { LOUDNESS_TYPE_MOMENTARY, -1 }, { LOUDNESS_TYPE_RMS_LINKED, 1 },
                         { LOUDNESS_TYPE_AUTO, 0 }, { static_cast<MeasurementType> (-1), 0 } });

    // The whole timeline is compared, so a write that landed in some other type's or channel's
    // entry would show up as well.
    EXPECT_TRUE (timeline == before);
    EXPECT_EQ (progress.load(), 0);
}

//==============================================================================
TEST (LoudnessPercentileRanking, ParallelRankingMatchesSerialForAnyWorkerCount)
{
    constexpr int channels = 5;
    constexpr int blocks = 300;
    const auto timeline = randomTimeline (channels, blocks, 7);
    const auto tasks = LoudnessPercentileRanking::makeTasks (channels, true, 0);

    // Ranges on the first three rows only; the others keep every finite level.
    LoudnessRangeCache ranges = rangesOf (3, LOUDNESS_TYPE_MOMENTARY, -40.0f, -15.0f);
    ranges.setMin (LOUDNESS_TYPE_TRUE_PEAK_LINKED, -30.0f);
    ranges.setMax (LOUDNESS_TYPE_TRUE_PEAK_LINKED, -5.0f);

    const auto reference = rankedSerially (timeline, ranges, tasks);
    // The full task list reaches every entry of the timeline. Without this, the comparisons below
    // could pass while some entries were never ranked.
    EXPECT_EQ (rankedEntries (reference), timeline.getMeasurementCount());

    // Zero and negative counts come out as one worker, and a huge count is cut to the smaller of
    // the hardware limit and the 36 tasks.
    const int workerCounts[] = { 1, 2, 3, LoudnessPercentileRanking::maxWorkers(), 0, -4, 100000 };

    for (auto workers : workerCounts)
    {
        SCOPED_TRACE (testing::Message() << workers << " workers");
        auto ranked = timeline;
        std::atomic<bool> cancelled { false };
        std::atomic<int> progress { 0 };
        std::vector<float> fractions;

        // The callback appends to a plain vector without a lock, so this test relies on callback
        // calls not overlapping.
        const auto used = LoudnessPercentileRanking (ranked, ranges, cancelled, progress)
                              .rankInParallel (tasks, workers, [&fractions] (float f) { fractions.push_back (f); return true; });

        EXPECT_EQ (used, std::clamp (workers, 1, std::min (LoudnessPercentileRanking::maxWorkers(), static_cast<int> (tasks.size()))));
        EXPECT_TRUE (ranked == reference);
        EXPECT_EQ (progress.load(), static_cast<int> (tasks.size()) * blocks);
        EXPECT_FALSE (cancelled.load());
        for (std::size_t i = 0; i < fractions.size(); ++i)
        {
            // Reported fractions may repeat but must not go backwards, and they stay between 0 and
            // 1. The list may also be empty, in which case nothing is checked here.
            EXPECT_GE (fractions[i], i == 0 ? 0.0f : fractions[i - 1]);
            EXPECT_LE (fractions[i], 1.0f);
        }
    }
}

TEST (LoudnessPercentileRanking, SixtyFourChannelsRunOnNoMoreWorkersThanHardwareThreads)
{
    // 390 tasks: one thread per task, and one more per task for its blocks, would be 780 threads.
    constexpr int channels = 64;
    const auto timeline = randomTimeline (channels, 2000, 13);
    const auto tasks = LoudnessPercentileRanking::makeTasks (channels, true, 0);
    const LoudnessRangeCache ranges;
    const auto reference = rankedSerially (timeline, ranges, tasks);
    // Some runtimes (the thread sanitizer's) start a helper thread of their own with the first
    // thread a program creates; that one must not count as a worker.
    std::thread ([] {}).join();

    for (auto workers : { 2, 100000 })
    {
        SCOPED_TRACE (testing::Message() << workers << " workers asked for");
        const auto allowed = std::min (workers, LoudnessPercentileRanking::maxWorkers());
        auto ranked = timeline;
        std::atomic<bool> cancelled { false };
        std::atomic<int> progress { 0 };
        // This baseline already includes the calling thread, so up to the allowed number of extra
        // threads may appear on top of it.
        const auto before = threadCount();
        int most = before;

        const auto used = LoudnessPercentileRanking (ranked, ranges, cancelled, progress)
                              .rankInParallel (tasks, workers, [&most] (float) { most = std::max (most, threadCount()); return true; });

        // The count of threads is seen only while the workers still run.
        EXPECT_EQ (used, allowed);
        EXPECT_LE (most, before + allowed);
        EXPECT_TRUE (ranked == reference);
    }
}

TEST (LoudnessPercentileRanking, CancelledBeforeTheFirstBlockLeavesTheTimelineUntouched)
{
    const auto timeline = randomTimeline (3, 40, 11);
    const auto tasks = LoudnessPercentileRanking::makeTasks (3, true, 0);
    const LoudnessRangeCache ranges;

    for (int run = 0; run < 3; ++run)
    {
        SCOPED_TRACE (run == 0 ? "one task" : run == 1 ? "serial" : "parallel");
        auto ranked = timeline;
        // The flag is set before ranking starts, so each of the three entry points has to look at
        // it before writing its first block.
        std::atomic<bool> cancelled { true };
        std::atomic<int> progress { 0 };
        int calls = 0;
        LoudnessPercentileRanking ranking (ranked, ranges, cancelled, progress);

        if (run == 0)
            ranking.rank (tasks.front());
        else if (run == 1)
            ranking.rankSerially (tasks);
        else
            ranking.rankInParallel (tasks, 4, [&calls] (float) { ++calls; return true; });

        EXPECT_TRUE (ranked == timeline);
        EXPECT_EQ (progress.load(), 0);
        // Ranking must leave the caller's flag set and not clear it on the way out.
        EXPECT_TRUE (cancelled.load());
    }
}

TEST (LoudnessPercentileRanking, ACallbackThatCancelsStopsEveryTaskAtABlockBoundary)
{
    constexpr int channels = 16;
    constexpr int blocks = 4000;
    const auto timeline = randomTimeline (channels, blocks, 5);
    const auto tasks = LoudnessPercentileRanking::makeTasks (channels, true, 0);
    const LoudnessRangeCache ranges;
    const auto reference = rankedSerially (timeline, ranges, tasks);

    auto ranked = timeline;
    std::atomic<bool> cancelled { false };
    std::atomic<int> progress { 0 };
    int calls = 0;

    // Returning false from the callback is the request to stop, and ranking answers it by setting
    // the shared cancel flag.
    LoudnessPercentileRanking (ranked, ranges, cancelled, progress)
        .rankInParallel (tasks, 2, [&calls] (float) { ++calls; return false; });

    // However far the workers got before they saw the flag: every entry is either untouched or
    // ranked as in the serial run, each task ranked a leading run of blocks, and progress counts
    // exactly the ranked blocks.
    EXPECT_EQ (cancelled.load(), calls > 0);
    EXPECT_EQ (progress.load(), rankedEntries (ranked));

    for (const auto& task : tasks)
    {
        // This turns false at the first unwritten block of a task. A written block after that
        // would mean the task had skipped one, and the assertion below fails.
        bool ranking = true;
        for (int i = 0; i < blocks; ++i)
        {
            const auto& entry = ranked.entryAt (i, task.type, task.channel);
            const auto written = entry.values[3] != unranked;
            if (written)
            {
                ASSERT_TRUE (ranking) << "type " << task.type << " channel " << task.channel << " block " << i;
                // All four slots are compared, so an entry that was only partly written when the
                // stop came would fail here.
                ASSERT_EQ (entry.values, reference.entryAt (i, task.type, task.channel).values);
            }
            else
            {
                ASSERT_EQ (entry.values, timeline.entryAt (i, task.type, task.channel).values);
                ranking = false;
            }
        }
    }
}

TEST (LoudnessPercentileRanking, AnEmptyTimelineRanksNothingAndReportsNoNaN)
{
    LoudnessTimeline timeline;
    // A timeline with channels but no blocks is valid, and the task list still holds 18 tasks with
    // nothing to do in them.
    ASSERT_TRUE (timeline.initialize (2, 0));
    const auto tasks = LoudnessPercentileRanking::makeTasks (2, true, 0);
    const LoudnessRangeCache ranges;
    std::atomic<bool> cancelled { false };
    std::atomic<int> progress { 0 };
    std::vector<float> fractions;

    LoudnessPercentileRanking (timeline, ranges, cancelled, progress)
        .rankInParallel (tasks, 4, [&fractions] (float f) { fractions.push_back (f); return true; });

    EXPECT_EQ (progress.load(), 0);
    for (auto f : fractions)
        EXPECT_EQ (f, 0.0f);
}
