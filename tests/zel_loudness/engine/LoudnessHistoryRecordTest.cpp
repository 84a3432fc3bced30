/*
 * Feeds values into a LoudnessHistoryRecord and checks that its parts stay in step: a ring of
 * recent values per channel, a running sum, and a sliding maximum and minimum. One push() updates
 * them together, while resets and length changes must treat them consistently. Minus infinity
 * stands for "no value" and also fills a lengthened ring, so the tests separate what counts as
 * stored from what counts as finite. The last test recomputes the windows from the ring itself
 * after each push, through a series of length changes.
 */
#include "engine/LoudnessHistoryRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

// Copies the ring from oldest to newest. The channel must exist, because getRing() gives a null
// pointer for an index past the last channel and the result is dereferenced here.
std::vector<float> valuesOf (const LoudnessHistoryRecord& record, int channel)
{
    const auto& ring = record.getRing (channel)->values;
    return { ring.begin(), ring.end() };
}

// One push into channel 0 of a record sized to 3 values, and every reading right after it.
struct PushCase
{
    float value;
    std::vector<float> ring;
    float maximum, minimum; // of the finite values since the reset
    double windowSum;
    // Extremes of the last three values only, minus infinity included, so they can fall or rise
    // again when a value leaves; the two extremes above cannot until a reset.
    float slidingMaximum, slidingMinimum;
};
} // namespace

TEST (LoudnessHistoryRecord, PushFeedsRingExtremesSumAndSlidingWindows)
{
    LoudnessHistoryRecord record;
    record.resize (2, 3);

    // The rows build on each other and their order matters. In the last one 0.5 pushes the 5 out:
    // the sum becomes 3 + 1 + 0.5 = 4.5 and the sliding maximum falls to 3, while the maximum
    // since the reset stays 5.
    const PushCase cases[] = {
        { 2.0f, { 2.0f }, 2.0f, 2.0f, 2.0, 2.0f, 2.0f },
        { -1.0f, { 2.0f, -1.0f }, 2.0f, -1.0f, 1.0, 2.0f, -1.0f },
        // "No value": kept in the ring and the windows, never an extreme, never summed.
        { -inf, { 2.0f, -1.0f, -inf }, 2.0f, -1.0f, 1.0, 2.0f, -inf },
        { 5.0f, { -1.0f, -inf, 5.0f }, 5.0f, -1.0f, 4.0, 5.0f, -inf },
        { 3.0f, { -inf, 5.0f, 3.0f }, 5.0f, -1.0f, 8.0, 5.0f, -inf },
        { 1.0f, { 5.0f, 3.0f, 1.0f }, 5.0f, -1.0f, 9.0, 5.0f, 1.0f },
        { 0.5f, { 3.0f, 1.0f, 0.5f }, 5.0f, -1.0f, 4.5, 3.0f, 0.5f },
    };

    std::int64_t pushes = 0;

    for (const auto& c : cases)
    {
        const auto where = "after pushing " + std::to_string (c.value);
        record.push (0, c.value);
        ++pushes;

        const auto& ring = *record.getRing (0);
        EXPECT_EQ (valuesOf (record, 0), c.ring) << where;
        EXPECT_EQ (ring.pushCount, pushes) << where;
        EXPECT_EQ (ring.maximum, c.maximum) << where;
        EXPECT_EQ (ring.minimum, c.minimum) << where;
        EXPECT_DOUBLE_EQ (record.getRunningSum().getSum (0), c.windowSum) << where;
        EXPECT_EQ (record.getSlidingMaximum().getMaximum (0), c.slidingMaximum) << where;
        EXPECT_EQ (record.getSlidingMinimum().getMinimum (0), c.slidingMinimum) << where;
    }

    // Pushing into channel 0 must leave channel 1 alone, and index 2 is one past the last of the
    // two channels.
    EXPECT_EQ (record.getRing (1)->pushCount, 0);
    EXPECT_EQ (record.getRing (2), nullptr);
}

TEST (LoudnessHistoryRecord, ResetEmptiesEverythingButTheCapacities)
{
    LoudnessHistoryRecord record;
    record.resize (2, 4);

    for (int c = 0; c < 2; ++c)
        for (float v : { -20.0f, -10.0f, -30.0f })
            record.push (c, v);

    record.reset();

    for (int c = 0; c < 2; ++c)
    {
        const auto& ring = *record.getRing (c);
        EXPECT_TRUE (ring.values.empty());
        EXPECT_EQ (ring.values.capacity(), 4u);
        EXPECT_EQ (ring.pushCount, 0);
        // An empty range has the maximum minus infinity and the minimum plus infinity, so the
        // first finite value pushed afterwards replaces both.
        EXPECT_EQ (ring.maximum, -inf);
        EXPECT_EQ (ring.minimum, inf);
        EXPECT_EQ (record.getSlidingMaximum().getMaximum (c), -inf);
        EXPECT_EQ (record.getSlidingMinimum().getMinimum (c), inf);
        EXPECT_EQ (record.getSlidingMaximum().getPushCount (c), 0u);
        EXPECT_EQ (record.getRunningSum().getSum (c), 0.0);
        EXPECT_EQ (record.getRunningSum().getStoredCount (c), 0u);
    }

    // The reset forgets values and counts but not the shape, so pushing can go on without another
    // resize().
    EXPECT_EQ (record.getWindowLength(), 4);
}

TEST (LoudnessHistoryRecord, ExtremesResetPerChannelOrAll)
{
    LoudnessHistoryRecord record;
    record.resize (3, 4);

    for (int c = 0; c < 3; ++c)
        record.push (c, static_cast<float> (c));

    // Channels 0 and 2 still show their own values, 0 and 2, which proves that the reset reached
    // only the middle one.
    record.resetChannelExtremes (1);
    EXPECT_EQ (record.getRing (0)->maximum, 0.0f);
    EXPECT_EQ (record.getRing (1)->maximum, -inf);
    EXPECT_EQ (record.getRing (1)->minimum, inf);
    EXPECT_EQ (record.getRing (1)->pushCount, 1); // only the extremes restart
    EXPECT_EQ (record.getRing (2)->minimum, 2.0f);

    record.resetAllExtremes();

    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ (record.getRing (c)->maximum, -inf);
        EXPECT_EQ (record.getRing (c)->minimum, inf);
        EXPECT_EQ (record.getRing (c)->values.size(), 1u);
    }
}

TEST (LoudnessHistoryRecord, ChannelLengthDropsOldestOrFillsAheadOfThem)
{
    struct Case
    {
        int length;
        std::vector<float> ring;
    };

    // Starting from 1 to 5 in a ring of five: length 3 drops 1 and 2 from the old end, and length
    // 7 puts two fills before the 1, so the newest value stays last. Length 0 leaves an empty ring
    // with no capacity.
    const Case cases[] = {
        { 3, { 3.0f, 4.0f, 5.0f } },
        { 5, { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f } },
        { 7, { -inf, -inf, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f } },
        { 0, {} },
    };

    for (const auto& c : cases)
    {
        LoudnessHistoryRecord record;
        record.resize (2, 5);

        for (float v : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
            record.push (0, v);

        record.setChannelLength (0, c.length);

        const auto where = "length " + std::to_string (c.length);
        EXPECT_EQ (valuesOf (record, 0), c.ring) << where;
        EXPECT_EQ (record.getRing (0)->values.capacity(), static_cast<std::size_t> (c.length)) << where;
        // Counts pushes, not stored values, so neither dropping old values nor adding fills
        // changes it.
        EXPECT_EQ (record.getRing (0)->pushCount, 5) << where;
        EXPECT_EQ (record.getRing (1)->values.capacity(), 5u) << where << ": only the given channel's ring changes";
        // The window length belongs to the whole record, though only one channel's ring was
        // changed. Rings and windows agree again for all channels only once each channel has been
        // given the same length.
        EXPECT_EQ (record.getWindowLength(), c.length) << where;
        EXPECT_EQ (record.getRunningSum().getWindowLength(), static_cast<std::uint64_t> (c.length)) << where;
        EXPECT_EQ (record.getSlidingMaximum().getWindowLength(), static_cast<std::uint64_t> (c.length)) << where;
        EXPECT_EQ (record.getSlidingMinimum().getWindowLength(), static_cast<std::uint64_t> (c.length)) << where;
    }
}

TEST (LoudnessHistoryRecord, ResizeToTheSameShapeOnlyResets)
{
    LoudnessHistoryRecord record;
    record.resize (2, 4);

    for (float v : { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f })
        record.push (0, v);

    // Five values went into four places, so the ring has already wrapped. The address is kept to
    // tell reused storage from a new allocation.
    const auto* storage = record.getRing (0)->values.linearize();

    record.resize (2, 4);
    EXPECT_TRUE (record.getRing (0)->values.empty());
    EXPECT_EQ (record.getRing (0)->pushCount, 0);
    // Something must be stored before the addresses are compared, since an empty ring has no first
    // value to point at.
    record.push (0, 6.0f);
    EXPECT_EQ (record.getRing (0)->values.linearize(), storage) << "the same shape keeps its storage";

    record.setChannelLength (1, 6); // one ring of another capacity: a new shape
    record.resize (2, 4);
    EXPECT_EQ (record.getRing (1)->values.capacity(), 4u);
    EXPECT_EQ (record.getWindowLength(), 4);
    EXPECT_EQ (record.getSlidingMaximum().getWindowLength(), 4u);

    record.resize (3, 2);
    EXPECT_EQ (record.getNumChannels(), 3);
    EXPECT_EQ (record.getRunningSum().getNumChannels(), 3);
    EXPECT_EQ (record.getSlidingMinimum().getNumChannels(), 3);
    EXPECT_EQ (record.getRing (2)->values.capacity(), 2u);
    EXPECT_EQ (record.getRing (0)->pushCount, 0);
}

// The ring, its running sum and its sliding extremes describe the same window, however often
// the length changes: the maximum and the sum of the finite ring values, and their minimum (every
// pushed value is finite, so minus infinity is only the fill of a lengthened ring).
TEST (LoudnessHistoryRecord, WindowsAgreeWithTheRingAcrossLengthChanges)
{
    constexpr int channels = 3;
    // The phases cover a ring that is not yet full, one that wraps, shrinking and growing. Going
    // from 3 to 12 adds nine fills, and after only six pushes three of them are still in the ring.
    const struct
    {
        int length;
        int pushes;
    } phases[] = { { 8, 5 }, { 8, 20 }, { 3, 10 }, { 12, 6 }, { 12, 30 }, { 1, 4 }, { 5, 9 }, { 2, 1 }, { 9, 40 } };

    LoudnessHistoryRecord record;
    record.resize (channels, phases[0].length);
    // A fixed seed makes a failure repeatable. Whole levels from -60 to 0 repeat often, which
    // exercises ties in the sliding extremes, and their sums carry no rounding error.
    std::mt19937 random (77);
    std::uniform_int_distribution<int> level (-60, 0);

    for (const auto& phase : phases)
    {
        for (int c = 0; c < channels; ++c)
            record.setChannelLength (c, phase.length);

        for (int i = 0; i < phase.pushes; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                record.push (c, static_cast<float> (level (random)));
                const auto values = valuesOf (record, c);

                auto maximum = -inf;
                auto minimum = inf;
                double sum = 0.0;

                for (auto v : values)
                {
                    // Skips the fills of a lengthened ring. Counting them would make the expected
                    // minimum and sum minus infinity, though the windows never received such a
                    // value.
                    if (! std::isfinite (v))
                        continue;

                    maximum = std::max (maximum, v);
                    minimum = std::min (minimum, v);
                    sum += v;
                }

                const auto where = "length " + std::to_string (phase.length) + ", push " + std::to_string (i)
                                   + ", channel " + std::to_string (c);
                ASSERT_EQ (record.getSlidingMaximum().getMaximum (c), maximum) << where;
                ASSERT_EQ (record.getSlidingMinimum().getMinimum (c), minimum) << where;
                ASSERT_DOUBLE_EQ (record.getRunningSum().getSum (c), sum) << where;
            }
        }
    }
}
