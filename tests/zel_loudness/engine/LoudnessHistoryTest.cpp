/*
 * Drives LoudnessHistory through pushes, evictions, resets, store and restore, and compares the
 * rings with the histograms after it. A value takes two paths, into a record's ring and into a bin
 * of a histogram set, and much of the checking is that both still agree once old values have been
 * dropped. Records are sized with resizeRecords and sets configured before values go in, while the
 * companion set appears through rebuildTracked. The event tests feed one random stream to two
 * histories, one applying it in groups and one event by event, and expect the same end state.
 */
#include "engine/LoudnessHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Serves two purposes: -inf is pushed as the "no value" level, and -inf and inf are what the
// maximum and minimum read while nothing has set them.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr int channels = 2;

// With the default flags the set counts all types and value indexes. Passing a single type and
// index narrows it, which the eviction test uses to get a set that ignores the value being
// dropped.
void configureAnalysisSet (LoudnessHistograms& set, const LoudnessHistogramFlags& flags = LoudnessHistogramFlags::all())
{
    set.configure (channels, flags, LoudnessHistograms::levelMinimum, LoudnessHistograms::levelMaximum,
                   LoudnessHistograms::levelBinWidth);
}

// What a block push does to one (channel, type, value) of the history: count the value, make
// room in the ring, then push it.
void pushCounted (LoudnessHistoryRecord& record, LoudnessHistograms& set, int channel, MeasurementType type,
                  int valueIndex, int limit, float value)
{
    set.addValue (channel, type, valueIndex, value);
    // The limit includes the value about to be pushed, so eviction leaves at most limit - 1
    // values. With a limit of 16 a full ring goes down to 15 here and back to 16 with the push;
    // evicting after the push would leave it one short.
    LoudnessHistory::evictOldest (record, set, channel, type, valueIndex, limit);
    record.push (channel, value);
}

// The histogram must count exactly the ring's values that fall into its range.
void expectInStep (const LoudnessHistograms& set, const LoudnessHistoryRecord& record, int channel,
                   MeasurementType type, int valueIndex, const std::string& where)
{
    std::map<int, int> expected;
    std::int64_t total = 0;

    for (auto v : record.getRing (channel)->values)
    {
        // Levels outside the range and the -inf of "no value" take a place in the ring but have no
        // bin, so they must not enter the expected counts.
        if (set.accepts (v))
        {
            ++expected[set.binOf (true, v)];
            ++total;
        }
    }

    // The total is compared as well as the bins, because the loop below visits just the bins the
    // ring has values for. A count left behind in some other bin would show up here alone.
    ASSERT_EQ (set.totalCount (channel, type, valueIndex), total) << where;

    for (const auto& [bin, count] : expected)
        ASSERT_EQ (set.binCountAt (channel, type, valueIndex, bin), count) << where << ", bin " << bin;
}

std::int64_t totalOf (const LoudnessHistograms& set, int channel, MeasurementType type, int valueIndex)
{
    return set.totalCount (channel, type, valueIndex);
}
} // namespace

//==================================================================================================
TEST (LoudnessHistory, EvictionKeepsTheHistogramInStepWithTheRing)
{
    LoudnessHistory history;
    history.resizeRecords (channels, 16);
    auto& set = history.getAnalysisSet();
    configureAnalysisSet (set);

    // Levels on both sides of the range and "no value" among them; a few bins repeat.
    std::mt19937 random (4242);
    // Scaled by 0.1 below, the draws run from -80.0 to 30.0. The set takes -70.0 and 20.0 but not
    // -70.5 or 20.5, so both kinds of rejected level turn up. The fixed seed lets a failing push
    // be repeated.
    std::uniform_int_distribution<int> level (-800, 300);
    // The limit shrinks and grows between rounds. The record is not cleared in between, so the
    // first push at limit 5 meets a ring of 16 and has to drop 12 values at once, leaving 4 before
    // its own value goes in. Limit 1 empties the ring on each push.
    const int limits[] = { 16, 5, 16, 1, 9 };
    const struct
    {
        MeasurementType type;
        int channel;
        // The targets differ in type, channel and value index, so a mix-up of these arguments
        // between the ring and the histogram would make the counts disagree.
        int valueIndex;
    } targets[] = { { LOUDNESS_TYPE_SHORT_TERM, 1, 0 }, { LOUDNESS_TYPE_TRUE_PEAK, 0, 3 }, { LOUDNESS_TYPE_RMS_LINKED, 0, 2 } };

    for (const auto& target : targets)
    {
        auto& record = *history.getRecord (target.valueIndex, target.type);

        for (auto limit : limits)
        {
            // Forty pushes are more than the largest limit of 16, so the ring runs full and evicts
            // in all rounds.
            for (int i = 0; i < 40; ++i)
            {
                const auto drawn = level (random);
                // Multiples of 97 become "no value": -97 gives -inf, while -96 gives -9.6. Zero is
                // such a multiple too, so 0.0 itself is never pushed.
                const auto value = drawn % 97 == 0 ? -inf : static_cast<float> (drawn) * 0.1f;
                pushCounted (record, set, target.channel, target.type, target.valueIndex, limit, value);

                const auto where = "type " + std::to_string (target.type) + ", limit " + std::to_string (limit) + ", push "
                                   + std::to_string (i);
                ASSERT_LE (record.getRing (target.channel)->values.size(), static_cast<std::size_t> (limit)) << where;
                // Checked after each push and not just at the end, so that a failure names the
                // first push where ring and histogram part.
                expectInStep (set, record, target.channel, target.type, target.valueIndex, where);
            }
        }
    }
}

TEST (LoudnessHistory, EvictingThreeFromFiveLowersTheirBins)
{
    LoudnessHistory history;
    history.resizeRecords (channels, 8);
    auto& set = history.getAnalysisSet();
    configureAnalysisSet (set);
    auto& record = *history.getRecord (0, LOUDNESS_TYPE_MOMENTARY);

    // The limit of 8 is above the number of values, so none of these five is evicted yet. The -30
    // bin then holds 2, the other three levels 1 each.
    for (float v : { -30.0f, -20.0f, -30.0f, -10.0f, -5.0f })
        pushCounted (record, set, 1, LOUDNESS_TYPE_MOMENTARY, 0, 8, v);

    // A limit of 3 keeps the newest two, -10 and -5. The first three leave, which takes the -30
    // bin from 2 to 0 and the -20 bin from 1 to 0, and the total from 5 to 2.
    EXPECT_EQ (LoudnessHistory::evictOldest (record, set, 1, LOUDNESS_TYPE_MOMENTARY, 0, 3), 2);
    EXPECT_EQ (set.binCountAt (1, LOUDNESS_TYPE_MOMENTARY, 0, set.binOf (true, -30.0f)), 0);
    EXPECT_EQ (set.binCountAt (1, LOUDNESS_TYPE_MOMENTARY, 0, set.binOf (true, -20.0f)), 0);
    EXPECT_EQ (set.binCountAt (1, LOUDNESS_TYPE_MOMENTARY, 0, set.binOf (true, -10.0f)), 1);
    EXPECT_EQ (totalOf (set, 1, LOUDNESS_TYPE_MOMENTARY, 0), 2);

    // This push goes to the ring alone, without a count. It shows that eviction had left exactly
    // one place free below the limit of 3.
    record.push (1, -1.0f);
    EXPECT_EQ (record.getRing (1)->values.size(), 3u);

    // A channel the record does not have has nothing to evict.
    EXPECT_EQ (LoudnessHistory::evictOldest (record, set, channels, LOUDNESS_TYPE_MOMENTARY, 0, 3), 0);
}

// Where the set does not count the value, eviction only drops it from the ring: the counts the
// histogram of (Peak, Target) already holds stay as they are.
TEST (LoudnessHistory, EvictionOnlyDropsWhereTheSetDoesNotCount)
{
    const struct Case
    {
        const char* name;
        // Runs after three levels have been counted, so it can switch off recording or reconfigure
        // a set that already holds something.
        std::function<void (LoudnessHistograms&)> prepare;
        int valueIndex;
        // The level pushed into the ring without being counted. Evicting it must not take a count
        // away from a value that was counted.
        float evicted;
    } cases[] = {
        { "index not recording", [] (LoudnessHistograms& set) { set.setRecording (false, 2); }, 2, -20.0f },
        { "type disabled",
          [] (LoudnessHistograms& set) { configureAnalysisSet (set, LoudnessHistogramFlags::single (LOUDNESS_TYPE_RMS, 2)); },
          2, -20.0f },
        { "index disabled",
          [] (LoudnessHistograms& set) { configureAnalysisSet (set, LoudnessHistogramFlags::single (LOUDNESS_TYPE_PEAK, 0)); },
          2, -20.0f },
        { "index beyond 3", [] (LoudnessHistograms&) {}, 4, -20.0f },
        { "level above the range", [] (LoudnessHistograms&) {}, 2, 20.5f }, // must not reach the top bin
        { "level below the range", [] (LoudnessHistograms&) {}, 2, -70.5f },
        { "empty bin", [] (LoudnessHistograms&) {}, 2, -21.0f },
    };

    for (const auto& c : cases)
    {
        LoudnessHistoryRecord record;
        // Record and set stand alone here, with no history around them: evictOldest works on just
        // the two it is handed.
        record.resize (channels, 4);
        LoudnessHistograms set;
        configureAnalysisSet (set, LoudnessHistogramFlags::single (LOUDNESS_TYPE_PEAK, 2));
        // One level lies well inside the range and two at its ends. If 20.5 or -70.5 were clamped
        // into the range on eviction, an end bin would lose its count and the comparison below
        // would notice.
        set.addValue (0, LOUDNESS_TYPE_PEAK, 2, -20.0f);
        set.addValue (0, LOUDNESS_TYPE_PEAK, 2, 20.0f);
        set.addValue (0, LOUDNESS_TYPE_PEAK, 2, -70.0f);
        c.prepare (set);

        const float held[] = { -20.0f, 20.0f, -70.0f };
        // The counts are read after prepare has run, since reconfiguring may already have changed
        // them. The test is about what eviction does, so it compares with this state and not with
        // fixed numbers.
        std::vector<std::int32_t> before;
        for (auto v : held)
            before.push_back (set.binCountAt (0, LOUDNESS_TYPE_PEAK, 2, set.binOf (true, v)));
        const auto total = totalOf (set, 0, LOUDNESS_TYPE_PEAK, 2);

        // A limit of 1 leaves no old value in the ring, so the one pushed here is certain to be
        // dropped by the eviction that follows.
        record.push (0, c.evicted);
        EXPECT_EQ (LoudnessHistory::evictOldest (record, set, 0, LOUDNESS_TYPE_PEAK, c.valueIndex, 1), 0) << c.name;
        EXPECT_EQ (totalOf (set, 0, LOUDNESS_TYPE_PEAK, 2), total) << c.name;

        // The bins are compared as well as the total, which would miss a count that moved from one
        // bin to another.
        for (std::size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ (set.binCountAt (0, LOUDNESS_TYPE_PEAK, 2, set.binOf (true, held[i])), before[i]) << c.name << ", level " << held[i];
    }
}

//==================================================================================================
TEST (LoudnessHistory, RecordRingSelectsPlainOrAlternateRecords)
{
    LoudnessHistory history;
    history.resizeRecords (channels, 4);
    constexpr auto type = LOUDNESS_TYPE_SHORT_TERM_LINKED;

    const struct Case
    {
        int channel;
        MeasurementType type;
        int valueIndex;
        bool alternate;
        // The expected record is given by address, so a case states which record must be chosen
        // and not merely which values it holds. Alternate records exist for value indexes 2 and 3
        // here; 0 and 1 have none.
        const LoudnessHistoryRecord* record; // null: no ring
    } cases[] = {
        { 1, type, 0, false, history.getRecord (0, type) },
        { 1, type, 3, false, history.getRecord (3, type) },
        { 1, type, 0, true, nullptr },
        { 1, type, 1, true, nullptr },
        { 1, type, 2, true, history.getAlternateRecord (2) },
        { 1, type, 3, true, history.getAlternateRecord (3) },
        { 1, type, 4, false, nullptr },
        { 1, LOUDNESS_TYPE_COUNT, 0, false, nullptr },
        { 1, LOUDNESS_TYPE_AUTO, 2, true, history.getAlternateRecord (2) }, // the type plays no part
        { channels, type, 0, false, nullptr },
        { -1, type, 2, true, nullptr },
    };

    // Every record gets its own push count and extremes.
    float level = -50.0f;
    // Record v gets v + 1 values, and the level keeps rising by 1 across records: record 0 holds
    // -49, record 1 holds -48 and -47, record 3 ends at -40. No two of these records share a push
    // count or an extreme, so picking the wrong one cannot pass.
    for (int v = 0; v < 4; ++v)
        for (int i = 0; i <= v; ++i)
            history.getRecord (v, type)->push (1, level += 1.0f);
    history.getAlternateRecord (2)->push (1, -7.0f);
    history.getAlternateRecord (3)->push (1, -3.0f);
    history.getAlternateRecord (3)->push (1, -4.0f);

    for (const auto& c : cases)
    {
        const auto where = "channel " + std::to_string (c.channel) + ", type " + std::to_string (c.type) + ", value "
                           + std::to_string (c.valueIndex) + (c.alternate ? ", alternate" : "");
        const auto* ring = history.recordRing (c.channel, c.type, c.valueIndex, c.alternate);

        if (c.record == nullptr)
        {
            // Without a ring the readers still answer: a count of 0 and the extremes of an empty
            // range, -inf for the maximum and inf for the minimum. Callers can therefore merge the
            // result with other extremes without a check.
            EXPECT_EQ (ring, nullptr) << where;
            EXPECT_EQ (history.recordPushCount (c.channel, c.type, c.valueIndex, c.alternate), 0) << where;
            EXPECT_EQ (history.recordMaximum (c.channel, c.type, c.valueIndex, c.alternate), -inf) << where;
            EXPECT_EQ (history.recordMinimum (c.channel, c.type, c.valueIndex, c.alternate), inf) << where;
            continue;
        }

        const auto& expected = *c.record->getRing (c.channel);
        // Compares addresses: the history must hand out the record's own ring, not an equal copy.
        EXPECT_EQ (ring, &expected) << where;
        EXPECT_EQ (history.recordPushCount (c.channel, c.type, c.valueIndex, c.alternate), expected.pushCount) << where;
        EXPECT_EQ (history.recordMaximum (c.channel, c.type, c.valueIndex, c.alternate), expected.maximum) << where;
        EXPECT_EQ (history.recordMinimum (c.channel, c.type, c.valueIndex, c.alternate), expected.minimum) << where;
    }
}

TEST (LoudnessHistory, ResetExtremesReachesEveryRecord)
{
    LoudnessHistory history;
    history.resizeRecords (channels, 4);

    // One value goes into each type, value index and channel, so an extreme that the reset skips
    // would still read -10.
    for (auto type : measurementTypeOrder)
        for (int v = 0; v < 4; ++v)
            for (int c = 0; c < channels; ++c)
                history.getRecord (v, type)->push (c, -10.0f);

    // Alternate records are not kept per type, so they are filled outside the loop over types.
    for (int v = 2; v < 4; ++v)
        for (int c = 0; c < channels; ++c)
            history.getAlternateRecord (v)->push (c, -10.0f);

    history.resetExtremes();

    for (auto type : measurementTypeOrder)
    {
        for (int v = 0; v < 4; ++v)
        {
            for (int c = 0; c < channels; ++c)
            {
                for (bool alternate : { false, true })
                {
                    // There is no alternate record for value indexes 0 and 1. Reading one would
                    // give a push count of 0, not the 1 expected below.
                    if (alternate && v < 2)
                        continue;

                    EXPECT_EQ (history.recordMaximum (c, type, v, alternate), -inf) << type << "/" << v << "/" << c;
                    EXPECT_EQ (history.recordMinimum (c, type, v, alternate), inf) << type << "/" << v << "/" << c;
                    // Resetting the extremes must not clear the ring: the single push from above
                    // is still counted.
                    EXPECT_EQ (history.recordPushCount (c, type, v, alternate), 1) << "the values stay";
                }
            }
        }
    }
}

//==================================================================================================
// resetRange on the analysis set, and with alsoHistory on the records of value index selection.
TEST (LoudnessHistory, ResetRangeSelectsHistogramsAndRecords)
{
    const struct Case
    {
        MeasurementType type;
        int selection;
        // Decides whether the ring records are reset along with the histograms. With false,
        // selection 3 clears the histogram of index 3 and leaves its record alone.
        bool alsoHistory;
        std::vector<int> histogramsReset; // value indexes of the reset types
        // Histograms and records follow different rules. Selection 1 clears the histograms of all
        // four value indexes, yet just the record of index 1. Selection 4 matches no index and
        // clears nothing.
        int recordReset;                  // value index, or -1 for none
    } cases[] = {
        { LOUDNESS_TYPE_RMS, 0, true, { 0 }, 0 },
        { LOUDNESS_TYPE_RMS, 1, true, { 0, 1, 2, 3 }, 1 },
        { LOUDNESS_TYPE_RMS, 2, true, { 2 }, 2 },
        { LOUDNESS_TYPE_RMS, 3, false, { 3 }, -1 },
        { LOUDNESS_TYPE_RMS, 4, true, {}, -1 },
        { LOUDNESS_TYPE_AUTO, 3, true, { 3 }, 3 },
    };

    for (const auto& c : cases)
    {
        LoudnessHistory history;
        history.resizeRecords (channels, 4);
        auto& set = history.getAnalysisSet();
        configureAnalysisSet (set);

        for (auto type : measurementTypeOrder)
        {
            for (int v = 0; v < 4; ++v)
            {
                // The histogram gets its value on channel 0 alone, while the records below are
                // pushed on both channels.
                set.addValue (0, type, v, -23.0f);

                for (int ch = 0; ch < channels; ++ch)
                    history.getRecord (v, type)->push (ch, -23.0f);
            }
        }

        // With -1 as the channel the reset covers all channels, which is why both are expected to
        // change below.
        history.resetRange (-1, c.type, c.selection, c.alsoHistory);

        for (auto type : measurementTypeOrder)
        {
            // LOUDNESS_TYPE_AUTO stands for all types here; any other type limits the reset to
            // itself, and the remaining types must keep their values.
            const auto selectedType = c.type == LOUDNESS_TYPE_AUTO || c.type == type;

            for (int v = 0; v < 4; ++v)
            {
                const auto histogramReset
                    = selectedType && std::find (c.histogramsReset.begin(), c.histogramsReset.end(), v) != c.histogramsReset.end();
                const auto recordReset = selectedType && v == c.recordReset;
                const auto where = "case type " + std::to_string (c.type) + " selection " + std::to_string (c.selection)
                                   + ": type " + std::to_string (type) + ", value " + std::to_string (v);

                // Each histogram started with one value, so 0 means it was reset and 1 that it was
                // left alone. The record's push count below reads the same way.
                EXPECT_EQ (totalOf (set, 0, type, v), histogramReset ? 0 : 1) << where;

                for (int ch = 0; ch < channels; ++ch)
                    EXPECT_EQ (history.recordPushCount (ch, type, v, false), recordReset ? 0 : 1) << where << ", channel " << ch;
            }
        }
    }
}

TEST (LoudnessHistory, RestoreBringsBackTheStoredCopyWhileTheShapeHolds)
{
    LoudnessHistory history;
    auto& analysis = history.getAnalysisSet();
    auto& alternate = history.getAlternateSet();
    configureAnalysisSet (analysis);
    alternate.configure (channels, LoudnessHistogramFlags::all(), LoudnessHistograms::levelMinimum,
                         LoudnessHistograms::alternateMaximum, LoudnessHistograms::levelBinWidth);

    analysis.addValue (1, LOUDNESS_TYPE_MOMENTARY, 0, -18.0f);
    // 45 lies above the analysis range, which already ends below 20.5. It is counted because this
    // set was configured with its own, higher maximum.
    alternate.addValue (1, LOUDNESS_TYPE_MOMENTARY, 3, 45.0f);
    history.storeHistograms();

    // Moves both sets away from the stored copy in opposite directions, the analysis total up to 2
    // and the alternate total down to 0. Restoring must bring both back to 1.
    analysis.addValue (1, LOUDNESS_TYPE_MOMENTARY, 0, -18.0f);
    alternate.resetAll();
    history.restoreHistograms();
    EXPECT_EQ (totalOf (analysis, 1, LOUDNESS_TYPE_MOMENTARY, 0), 1);
    EXPECT_EQ (totalOf (alternate, 1, LOUDNESS_TYPE_MOMENTARY, 3), 1);

    // Another channel count: the copy no longer fits the analysis set, which keeps its counts.
    analysis.configure (channels + 1, LoudnessHistogramFlags::all(), LoudnessHistograms::levelMinimum,
                        LoudnessHistograms::levelMaximum, LoudnessHistograms::levelBinWidth);
    analysis.addValue (1, LOUDNESS_TYPE_MOMENTARY, 0, -30.0f);
    alternate.addValue (1, LOUDNESS_TYPE_MOMENTARY, 3, 50.0f);
    history.restoreHistograms();
    EXPECT_EQ (totalOf (analysis, 1, LOUDNESS_TYPE_MOMENTARY, 0), 1);
    // The total cannot tell the cases apart, since the stored copy holds one value as well. The
    // -30 bin shows that the count made after the reconfiguration is the one that stayed.
    EXPECT_EQ (analysis.binCountAt (1, LOUDNESS_TYPE_MOMENTARY, 0, analysis.binOf (true, -30.0f)), 1);
    EXPECT_EQ (totalOf (alternate, 1, LOUDNESS_TYPE_MOMENTARY, 3), 1) << "the alternate set still fits its copy";
    // Likewise the bin shows which value is left: the stored 45 is back and the later 50 is gone.
    EXPECT_EQ (alternate.binCountAt (1, LOUDNESS_TYPE_MOMENTARY, 3, alternate.binOf (true, 45.0f)), 1);
}

//==================================================================================================
TEST (LoudnessHistory, CompanionSetFollowsTheViewAndTheLoudnessType)
{
    LoudnessHistory history;
    history.resizeRecords (channels, 4);
    LoudnessHistory::TrackingSettings settings;
    settings.channelCount = channels;
    settings.loudnessType = LOUDNESS_TYPE_SHORT_TERM;

    // The companion sidechain is not switched on yet, so a loudness type alone creates no set and
    // the getter returns null.
    history.rebuildTracked (settings, false);
    EXPECT_FALSE (history.isTypeTracked (LOUDNESS_TYPE_SHORT_TERM));
    EXPECT_EQ (history.getTrackedSet(), nullptr);

    settings.companionSidechain = true;
    history.rebuildTracked (settings, false);
    const auto* set = history.getTrackedSet();
    ASSERT_NE (set, nullptr);
    // The companion set counts one type at value index 0 and nothing else, however many types the
    // analysis set covers.
    EXPECT_EQ (set->getFlags(), LoudnessHistory::currentTypeFlags (LOUDNESS_TYPE_SHORT_TERM));
    EXPECT_EQ (set->getFlags(), LoudnessHistogramFlags::single (LOUDNESS_TYPE_SHORT_TERM, 0));
    EXPECT_EQ (set->getChannelCount(), channels);

    for (auto type : measurementTypeOrder)
    {
        const auto expected = type == LOUDNESS_TYPE_SHORT_TERM;
        EXPECT_EQ (history.isTypeTracked (type), expected) << type;
        EXPECT_EQ (history.trackedRing (1, type) != nullptr, expected) << type;
    }

    // A fresh companion ring holds historyBlocks values of "no value".
    EXPECT_EQ (history.trackedRing (1, LOUDNESS_TYPE_SHORT_TERM)->values.size(), 4u);
    // The channel count used as an index is one past the last channel and gives no ring.
    EXPECT_EQ (history.trackedRing (channels, LOUDNESS_TYPE_SHORT_TERM), nullptr);

    // Marks the set: the push count of 1 tells below whether a rebuild kept the record or made a
    // new one.
    history.getTrackedRecord (LOUDNESS_TYPE_SHORT_TERM)->push (1, -12.0f);
    EXPECT_EQ (history.trackedPushCount (1, LOUDNESS_TYPE_SHORT_TERM), 1);

    history.rebuildTracked (settings, false);
    EXPECT_EQ (history.getTrackedSet(), set) << "the same type keeps its set";
    EXPECT_EQ (history.trackedPushCount (1, LOUDNESS_TYPE_SHORT_TERM), 1);

    history.rebuildTracked (settings, true);
    EXPECT_EQ (history.trackedPushCount (1, LOUDNESS_TYPE_SHORT_TERM), 0) << "forced: created anew";

    // A changed type replaces the set even without force. The old type is then untracked, so its
    // push count reads 0 where a kept record would not.
    settings.loudnessType = LOUDNESS_TYPE_TRUE_PEAK;
    history.rebuildTracked (settings, false);
    EXPECT_TRUE (history.isTypeTracked (LOUDNESS_TYPE_TRUE_PEAK));
    EXPECT_FALSE (history.isTypeTracked (LOUDNESS_TYPE_SHORT_TERM));
    EXPECT_EQ (history.trackedPushCount (1, LOUDNESS_TYPE_SHORT_TERM), 0);

    // Switching the sidechain off removes the companion set altogether, so pointers taken from
    // getTrackedSet before must not be used after such a rebuild.
    settings.companionSidechain = false;
    history.rebuildTracked (settings, false);
    EXPECT_FALSE (history.isTypeTracked (LOUDNESS_TYPE_TRUE_PEAK));
    EXPECT_EQ (history.getTrackedSet(), nullptr);
    EXPECT_EQ (history.trackedRing (0, LOUDNESS_TYPE_TRUE_PEAK), nullptr);
}

// Keeping the companion set trims its rings to historyBlocks values (one short of it before the
// fill, like every eviction), uncounting what they drop unless the histogram is held.
TEST (LoudnessHistory, KeptCompanionSetIsTrimmedInStep)
{
    const struct Case
    {
        bool histogramHold;
        // Six values meet a length of 4. Without the hold, eviction makes room for one more value
        // and leaves -8, -7 and -6; the fill puts -inf in front, and the count falls from 6 to 3.
        // With the hold the newest four stay and the count remains 6.
        std::vector<float> ring;
        std::int64_t counted;
    } cases[] = {
        { false, { -inf, -8.0f, -7.0f, -6.0f }, 3 },
        { true, { -9.0f, -8.0f, -7.0f, -6.0f }, 6 },
    };

    for (const auto& c : cases)
    {
        LoudnessHistory history;
        history.resizeRecords (channels, 6);
        // Initialised by position: sidechain, loudness type, histogram hold, channel count.
        // Reordering the struct's members would change what these values mean.
        LoudnessHistory::TrackingSettings settings { true, LOUDNESS_TYPE_MOMENTARY, c.histogramHold, channels };
        history.rebuildTracked (settings, false);

        // Six values through the companion set while the history is 6 blocks long ...
        auto& record = *history.getTrackedRecord (LOUDNESS_TYPE_MOMENTARY);
        auto& set = *history.getTrackedSet();
        for (float v : { -11.0f, -10.0f, -9.0f, -8.0f, -7.0f, -6.0f })
            pushCounted (record, set, 0, LOUDNESS_TYPE_MOMENTARY, 0, 6, v);

        // ... then the history shrinks to 4 blocks.
        history.resizeRecords (channels, 4);
        // The rebuild is not forced, so the set is kept and trimmed to the new length. A forced
        // one would start empty and leave nothing to compare.
        history.rebuildTracked (settings, false);

        // Ring and set are read through the history again, not through the references taken before
        // the rebuild.
        const auto& ring = history.trackedRing (0, LOUDNESS_TYPE_MOMENTARY)->values;
        const auto where = std::string ("histogramHold ") + (c.histogramHold ? "on" : "off");
        EXPECT_EQ (std::vector<float> (ring.begin(), ring.end()), c.ring) << where;
        EXPECT_EQ (totalOf (*history.getTrackedSet(), 0, LOUDNESS_TYPE_MOMENTARY, 0), c.counted) << where;
    }
}

namespace
{
// A full event ring is applied grouped by record, part of the groups on a helper thread where the
// history has one; the records, the companion set and the histograms must end exactly as when
// every event is applied in queue order, whatever mix of values, types, channels and stray
// indexes the ring holds.
void expectGroupedEventsEndAsAppliedInOrder (LoudnessHelperThread* helper)
{
    // Short compared with the number of events, so the rings evict many times over and the order
    // of counting and dropping matters.
    constexpr int length = 37;
    LoudnessHistory grouped;
    grouped.setFlushHelper (helper);
    LoudnessHistory inOrder;
    LoudnessHistory::TrackingSettings settings;
    settings.channelCount = channels;
    settings.loudnessType = LOUDNESS_TYPE_SHORT_TERM;
    settings.companionSidechain = true;

    for (auto* history : { &grouped, &inOrder })
    {
        history->resizeRecords (channels, length);
        history->rebuildTracked (settings, false);
        configureAnalysisSet (history->getAnalysisSet());
    }

    std::mt19937 random (7);
    std::uniform_real_distribution<float> level (-90.0f, 5.0f);
    // More than twice what the event ring can hold, so it runs full repeatedly while events are
    // still arriving.
    const auto events = static_cast<int> (LoudnessHistoryEventRing<LoudnessHistoryEvent>::capacity) * 2 + 999;

    for (int n = 0; n < events; ++n)
    {
        // Of 16 picks one gives "no value", one gives NaN and the other 14 a level. The event is
        // built once and then given to both histories, so they see identical input even though the
        // number of draws varies.
        const auto pick = random() % 16;
        // The modulus is one above the valid count, so stray indexes occur: channel 2 of 2, a type
        // equal to LOUDNESS_TYPE_COUNT, and kind 4 below. Both histories must treat them alike.
        const LoudnessHistoryEvent event { static_cast<std::int32_t> (random() % (channels + 1)),
                                           static_cast<std::int32_t> (random() % (LOUDNESS_TYPE_COUNT + 1)),
                                           pick == 0 ? -inf : (pick == 1 ? std::nanf ("") : level (random)),
                                           static_cast<std::int32_t> (random() % 5), level (random) };

        grouped.pushEvent (event.channel, static_cast<MeasurementType> (event.type), event.value, event.kind,
                           event.secondValue, static_cast<double> (n), true);
        inOrder.applyEvent (event);
    }

    // Applies the events still waiting in the ring. Without it the grouped history could lag
    // behind the one that applied each event at once.
    grouped.flushAll (static_cast<double> (events));

    const auto sameValues = [] (const LoudnessHistoryRecord& a, const LoudnessHistoryRecord& b, int channel)
    {
        // NaN never equals itself, so two NaNs at the same place are accepted explicitly. The push
        // count is compared too, because the ring shows just the latest values and not how many
        // went through.
        const auto& x = a.getRing (channel)->values;
        const auto& y = b.getRing (channel)->values;
        return std::equal (x.begin(), x.end(), y.begin(), y.end(), [] (float p, float q)
                           { return p == q || (std::isnan (p) && std::isnan (q)); })
               && a.getRing (channel)->pushCount == b.getRing (channel)->pushCount;
    };

    const auto& setA = grouped.getAnalysisSet();
    const auto& setB = inOrder.getAnalysisSet();

    for (int kind = 0; kind < 4; ++kind)
    {
        for (const auto type : measurementTypeOrder)
        {
            for (int channel = 0; channel < channels; ++channel)
            {
                const auto where = "kind " + std::to_string (kind) + " type " + std::to_string (type) + " channel "
                                   + std::to_string (channel);
                const auto* a = grouped.getRecord (kind, type);
                const auto* b = inOrder.getRecord (kind, type);
                ASSERT_NE (a, nullptr) << where;

                // The comparison below dereferences the ring unchecked, so a channel without one
                // is skipped.
                if (a->getRing (channel) == nullptr)
                    continue;

                ASSERT_TRUE (sameValues (*a, *b, channel)) << where;
                ASSERT_EQ (setA.totalCount (channel, type, kind), setB.totalCount (channel, type, kind)) << where;

                for (int bin = 0; bin < setA.getBinCount(); ++bin)
                    ASSERT_EQ (setA.binCountAt (channel, type, kind, bin), setB.binCountAt (channel, type, kind, bin))
                        << where << " bin " << bin;
            }
        }
    }

    for (int channel = 0; channel < channels; ++channel)
    {
        // The companion record is filled by the same events but lies outside the records compared
        // above, so it needs a comparison of its own.
        ASSERT_TRUE (sameValues (*grouped.getTrackedRecord (LOUDNESS_TYPE_SHORT_TERM),
                                 *inOrder.getTrackedRecord (LOUDNESS_TYPE_SHORT_TERM), channel));
        EXPECT_EQ (grouped.getTrackedSet()->totalCount (channel, LOUDNESS_TYPE_SHORT_TERM, 0),
                   inOrder.getTrackedSet()->totalCount (channel, LOUDNESS_TYPE_SHORT_TERM, 0));
    }

    // Something reached every kind of record, so the comparison compared something.
    EXPECT_GT (setA.totalCount (0, LOUDNESS_TYPE_MOMENTARY, 3), 0);
    EXPECT_GT (grouped.getRecord (1, LOUDNESS_TYPE_PEAK)->getRing (1)->pushCount, 0);
}
} // namespace

TEST (LoudnessHistory, AFullEventRingEndsAsTheEventsAppliedInOrder)
{
    {
        // The braces end this trace with the first run, so failures of the second are not labelled
        // with it.
        SCOPED_TRACE ("on the flushing thread");
        expectGroupedEventsEndAsAppliedInOrder (nullptr);
    }

    // A helper on any machine: it needs one processor.
    LoudnessHelperThread helper (1);
    ASSERT_TRUE (helper.isApart());
    SCOPED_TRACE ("half on a helper");
    // The history that receives this pointer is local to the call, so it is gone before the helper
    // is destroyed.
    expectGroupedEventsEndAsAppliedInOrder (&helper);
}

// The tracked range is the range model's Source range of the tracked type, per panel: for an
// untracked type the outputs stay as they are, and a range the model was never given reads 0 to 0.
TEST (LoudnessHistory, TrackedRangeReadsTheModelOnlyForTheTrackedType)
{
    LoudnessHistory history;
    history.resizeRecords (channels, 4);
    auto& model = history.getRangeModel();
    // Slots 0 and 2 of the same panel and type get different ranges. The tracked range must come
    // from slot 0, so reading the wrong slot would give -30 to -5.
    model.setRange (1, LOUDNESS_TYPE_SHORT_TERM, 0, -40.0f, -10.0f);
    model.setRange (1, LOUDNESS_TYPE_SHORT_TERM, 2, -30.0f, -5.0f);

    const auto rangeOf = [&] (int panel, MeasurementType type)
    {
        // 7 and 8 occur in none of the ranges set above. Getting them back proves the outputs were
        // not written, which a start value of 0 could not tell from an empty range.
        std::pair<float, float> range { 7.0f, 8.0f };
        history.trackedRange (panel, type, range.first, range.second);
        return range;
    };

    // The model already holds a range for this type, but tracking starts with rebuildTracked, so
    // the outputs stay untouched.
    EXPECT_EQ (rangeOf (1, LOUDNESS_TYPE_SHORT_TERM), std::make_pair (7.0f, 8.0f)) << "nothing tracked yet";

    LoudnessHistory::TrackingSettings settings;
    settings.channelCount = channels;
    settings.loudnessType = LOUDNESS_TYPE_SHORT_TERM;
    settings.companionSidechain = true;
    history.rebuildTracked (settings, false);

    EXPECT_EQ (rangeOf (1, LOUDNESS_TYPE_SHORT_TERM), std::make_pair (-40.0f, -10.0f));
    EXPECT_EQ (rangeOf (0, LOUDNESS_TYPE_SHORT_TERM), std::make_pair (0.0f, 0.0f)) << "a panel never given a range";
    EXPECT_EQ (rangeOf (5, LOUDNESS_TYPE_SHORT_TERM), std::make_pair (0.0f, 0.0f)) << "a panel beyond the model";
    EXPECT_EQ (rangeOf (1, LOUDNESS_TYPE_MOMENTARY), std::make_pair (7.0f, 8.0f)) << "an untracked type";

    // Starts at 1 so that the 0 to 0 read from a slot outside the model is seen to be written and
    // not left over.
    float low = 1.0f, high = 1.0f;
    model.getRange (1, LOUDNESS_TYPE_SHORT_TERM, 2, low, high);
    EXPECT_EQ (std::make_pair (low, high), std::make_pair (-30.0f, -5.0f));
    model.getRange (1, LOUDNESS_TYPE_SHORT_TERM, 4, low, high);
    EXPECT_EQ (std::make_pair (low, high), std::make_pair (0.0f, 0.0f)) << "a slot outside the model";
}
