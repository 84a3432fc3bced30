// A frame's copy of a history ring, taken after whatever the history did to the ring since the
// last take: the columns built from the copy must be those the ring itself gives, and a copy
// taken a share at a time holds the ring's newest values meanwhile and ends as the ring is.

#include "gui/visualization/LoudnessHistoryRowCopy.h"

#include "engine/LoudnessHistoryRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

namespace
{
constexpr int length = 600;

// count values rising from from in steps of 0.5 dB, every period values anew (1: all alike).
void pushRun (LoudnessHistoryRecord& record, int channel, int count, float from, int period = 37)
{
    for (int i = 0; i < count; ++i)
        record.push (channel, from + static_cast<float> (i % period) * 0.5f);
}

// A take with room for the whole ring, as when the ring is short.
void takeWhole (LoudnessHistoryRowCopy& copy, const LoudnessHistoryRecord::ChannelRing& ring)
{
    const auto unbounded = std::numeric_limits<std::size_t>::max();
    copy.follow (ring, unbounded);
    copy.fillIn (ring, unbounded);
}

void expectSameRow (const LoudnessHistoryRowCopy& copy, const LoudnessHistoryRecord::ChannelRing& ring, const std::string& step)
{
    const auto copied = copy.row (length);
    const LoudnessHistoryColumns::Row original { &ring.values, ring.pushCount, length };
    ASSERT_EQ (copied.pushed, original.pushed) << step;
    ASSERT_EQ (copied.values->size(), original.values->size()) << step;
    for (int k = 0; k < length; ++k)
    {
        const auto a = copied.at (k), b = original.at (k);
        ASSERT_EQ (std::memcmp (&a, &b, sizeof (float)), 0) << step << ": value " << k << " is " << a << ", not " << b;
    }
    EXPECT_EQ (copy.getMaximum(), ring.maximum) << step;

    // The columns the frame builds from it.
    const auto g = LoudnessHistoryColumns::Geometry::of (0.0f, 300.0f, 3.0f, length);
    LoudnessHistoryColumns fromCopy, fromRing;
    fromCopy.rebuild (copied, g, 0);
    fromRing.rebuild (original, g, 0);
    for (int i = 0; i < fromRing.getColumnCount(); ++i)
    {
        const auto a = fromCopy.columnValue (i), b = fromRing.columnValue (i);
        ASSERT_TRUE (a == b || (std::isnan (a) && std::isnan (b))) << step << ": column " << i;
    }
}
} // namespace

TEST (LoudnessHistoryRowCopy, EveryTakeHoldsWhatTheRingHolds)
{
    LoudnessHistoryRecord record, other;
    record.resize (2, length);
    other.resize (1, length);

    struct Step
    {
        const char* what;
        std::function<void()> change;
        int channel = 0;
    };

    // One copy follows the steps in order, as one view's frames do.
    LoudnessHistoryRowCopy copy;
    const Step steps[] = {
        { "nothing pushed yet", [] {} },
        { "a few values", [&] { pushRun (record, 0, 5, -30.0f); } },
        { "reset and refilled past the last count", [&] { record.reset(); pushRun (record, 0, 8, -50.0f); } },
        { "counted without being stored before it is full", [&]
          {
              record.countDisplaced (0, 2, -5.0f, -60.0f);
              pushRun (record, 0, 22, -31.0f);
          } },
        { "nothing new", [] {} },
        { "the ring filled", [&] { pushRun (record, 0, length - 5, -40.0f); } },
        { "wrapped by a frame's worth", [&] { pushRun (record, 0, 3, -10.0f); } },
        { "more than the ring keeps", [&] { pushRun (record, 0, length + 17, -20.0f); } },
        { "a value that is not a number", [&] { record.push (0, std::numeric_limits<float>::quiet_NaN()); } },
        { "reset and refilled", [&] { record.reset(); pushRun (record, 0, length, -50.0f); } },
        { "reset and refilled a little", [&] { record.reset(); pushRun (record, 0, 4, -12.0f); } },
        { "values counted without being stored", [&]
          {
              record.countDisplaced (0, 40, -5.0f, -60.0f);
              pushRun (record, 0, 20, -33.0f);
          } },
        { "a steady level counted without being stored before it is full", [&]
          {
              record.reset();
              pushRun (record, 0, 30, -18.0f, 1);
              takeWhole (copy, *record.getRing (0));
              record.countDisplaced (0, 2, -18.0f, -18.0f);
              pushRun (record, 0, 20, -18.0f, 1);
          } },
        { "shortened in place", [&] { record.setChannelLength (0, length / 2); pushRun (record, 0, 2, -3.0f); } },
        { "lengthened in place", [&] { record.setChannelLength (0, length); pushRun (record, 0, 2, -4.0f); } },
        { "another channel's ring", [&] { pushRun (record, 1, 250, -25.0f); }, 1 },
        { "back to the first channel", [&] { pushRun (record, 0, 1, -26.0f); }, 0 },
        { "another record's ring", [&] { pushRun (other, 0, 90, -70.0f); }, -1 },
    };

    for (const auto& step : steps)
    {
        step.change();
        const auto& ring = step.channel < 0 ? *other.getRing (0) : *record.getRing (step.channel);
        takeWhole (copy, ring);
        ASSERT_NO_FATAL_FAILURE (expectSameRow (copy, ring, step.what));
    }
}

namespace
{
// The copy is the ring's newest part: the values it has are the ring's last ones, bit for bit, and
// the older places of the row read as no value.
void expectNewestPart (const LoudnessHistoryRowCopy& copy, const LoudnessHistoryRecord::ChannelRing& ring,
                       const std::string& step)
{
    const auto c = static_cast<int> (ring.values.capacity());
    const auto copied = copy.row (c);
    const LoudnessHistoryColumns::Row original { &ring.values, ring.pushCount, c };
    ASSERT_EQ (copied.pushed, original.pushed) << step;
    const auto n = static_cast<int> (copied.values->size());
    ASSERT_LE (n, static_cast<int> (ring.values.size())) << step;
    for (int k = 0; k < c; ++k)
    {
        const auto a = copied.at (k), b = k >= c - n ? original.at (k) : -std::numeric_limits<float>::infinity();
        ASSERT_EQ (std::memcmp (&a, &b, sizeof (float)), 0) << step << ": value " << k << " is " << a << ", not " << b;
    }
}
} // namespace

// Takes of a small share each while the ring does what a history does between two frames: each
// take copies no more than its share, leaves the copy the ring's newest part, and, unless the ring
// takes more new values than a share, the copy ends as the ring is and then only follows it.
TEST (LoudnessHistoryRowCopy, ASharePerTakeFillsInNewestFirstAndEndsAsTheRingIsWhileItMoves)
{
    constexpr std::size_t share = 64;

    struct Case
    {
        const char* what;
        int before;                                           // values pushed before the first take
        std::function<void (LoudnessHistoryRecord&, int)> between; // what the ring takes before take n
        bool completes = true;
    };

    const Case cases[] = {
        { "a full ring standing still", 1000, [] (LoudnessHistoryRecord&, int) {} },
        { "a full ring moving on by less than a share", 1000, [] (LoudnessHistoryRecord& r, int) { pushRun (r, 0, 9, -41.0f, 23); } },
        { "a ring filling while it is copied", 200, [] (LoudnessHistoryRecord& r, int) { pushRun (r, 0, 30, -44.0f, 29); } },
        { "a ring moving on by more than a share", 1000,
          [] (LoudnessHistoryRecord& r, int) { pushRun (r, 0, static_cast<int> (share) + 1, -42.0f, 31); }, false },
        { "a ring that starts again midway", 1000, [] (LoudnessHistoryRecord& r, int n)
          {
              if (n == 3)
                  r.reset();
              pushRun (r, 0, n == 3 ? 50 : 3, -35.0f, 13);
          } },
        { "a ring shortened midway", 1000, [] (LoudnessHistoryRecord& r, int n)
          {
              if (n == 3)
                  r.setChannelLength (0, length / 2);
              pushRun (r, 0, 2, -36.0f, 17);
          } },
        { "a ring lengthened midway", 1000, [] (LoudnessHistoryRecord& r, int n)
          {
              if (n == 3)
                  r.setChannelLength (0, length + 100);
              pushRun (r, 0, 2, -37.0f, 19);
          } },
        { "values counted without being stored midway", 1000, [] (LoudnessHistoryRecord& r, int n)
          {
              if (n == 2)
                  r.countDisplaced (0, 40, -5.0f, -60.0f);
              pushRun (r, 0, n == 2 ? 20 : 4, -38.0f, 11);
          } },
    };

    for (const auto& test : cases)
    {
        LoudnessHistoryRecord record;
        record.resize (1, length);
        pushRun (record, 0, test.before, -50.0f);
        LoudnessHistoryRowCopy copy;
        const auto& ring = *record.getRing (0);
        bool complete = false;

        for (int n = 0; n < 40 && ! complete; ++n)
        {
            const auto step = std::string (test.what) + ", take " + std::to_string (n);
            if (n > 0)
                test.between (record, n);

            const auto followed = copy.follow (ring, share);
            const auto copied = followed + copy.fillIn (ring, share - followed);
            EXPECT_LE (copied, share) << step;
            ASSERT_NO_FATAL_FAILURE (expectNewestPart (copy, ring, step));
            EXPECT_EQ (copy.getMaximum(), ring.maximum) << step;
            complete = copy.isComplete();
        }

        EXPECT_EQ (complete, test.completes) << test.what;
        if (! complete)
            continue;

        // From then on only the ring's new values are copied, and the columns take only those.
        test.between (record, 40);
        const auto followed = copy.follow (ring, share);
        EXPECT_EQ (copy.fillIn (ring, share - followed), 0u) << test.what;
        EXPECT_TRUE (copy.isComplete()) << test.what;
        EXPECT_FALSE (copy.wasRebuilt()) << test.what;
        ASSERT_NO_FATAL_FAILURE (expectNewestPart (copy, ring, std::string (test.what) + ", once complete"));
    }
}
