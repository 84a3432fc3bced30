// A frame's copy of a history ring, taken after whatever the history did to the ring since the
// last take: the columns built from the copy must be those the ring itself gives.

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
              copy.take (*record.getRing (0));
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
        copy.take (ring);
        ASSERT_NO_FATAL_FAILURE (expectSameRow (copy, ring, step.what));
    }
}
