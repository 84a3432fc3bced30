/*
 * Checks the sliding maximum and minimum queues against a slow model that keeps every value and
 * searches the window anew for each reading. One typed test body serves both queues, with an order
 * type supplying the comparison and the reading of an empty window. Queue and model receive the
 * same values, window changes and resets in step, and are compared after each push. Plain tests
 * then trace short sequences by hand and compare a queue whose storage was touched with one left
 * alone.
 */
#include "util/SlidingMaximum.h"
#include "util/SlidingMinimum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();

// The direct computation the queue must agree with: every value pushed since the last reset,
// and the oldest index a window may still reach. A window change keeps only what the shorter of
// the two windows held, so a lengthened window brings nothing back.
template <typename Order>
struct Reference
{
    std::vector<float> values;
    // Indices count from 1, so index k is values[k - 1]. This bound only rises until a reset
    // replaces the whole model.
    std::uint64_t firstKept = 1;

    // With 40 values and a length of 2, firstKept becomes 39. A length of 0 gives 41, one past the
    // last value, so nothing is left in reach.
    void keepNewest (std::uint64_t length)
    {
        const auto count = static_cast<std::uint64_t> (values.size());
        // The comparison also keeps the unsigned subtraction from wrapping round.
        if (count > length)
            firstKept = std::max (firstKept, count - length + 1);
    }

    float extremum (std::uint64_t window) const
    {
        const auto count = static_cast<std::uint64_t> (values.size());
        // After 70 values and a change of window from 2 to 7, the window alone would begin at 64,
        // but firstKept is 69, so only two values count. A window of 0 starts past the end, the
        // loop does not run, and the result is none.
        auto first = std::max<std::uint64_t> (firstKept, count >= window ? count - window + 1 : 1);
        auto best = Order::none();

        for (auto index = first; index <= count; ++index)
            if (Order::supersedes (values[index - 1], best))
                best = values[index - 1];

        return best;
    }

    // Ignores both the window and firstKept: values that left the window still count here.
    float allTime() const
    {
        auto best = Order::none();
        for (auto v : values)
            if (Order::supersedes (v, best))
                best = v;
        return best;
    }
};

// A phase of pushes under one window.
struct Phase
{
    std::uint64_t window;
    int pushes;
    bool resetFirst;
};

// The order matters: each phase without a reset inherits the values and the shortened reach left
// by those before it.
const Phase phases[] = {
    { 16384, 40, false }, // far more room than values: partial windows only
    { 2, 30, false },
    { 7, 50, false },
    { 3, 20, false },
    { 441, 900, false },
    { 220, 300, false },
    { 441, 10, false }, // lengthened: nothing dropped comes back
    { 1, 15, false },
    { 0, 5, false },    // no window at all: nothing is kept
    { 9, 40, true },
    { 9, 40, true },    // a reset queue behaves like a new one
};

template <typename Queue>
class SlidingExtremumTest : public ::testing::Test
{
};

// A typed test takes a single type parameter, so queue and order travel together in this pair.
template <typename Queue, typename OrderType>
struct Case
{
    using Type = Queue;
    using Order = OrderType;
};

using Queues = ::testing::Types<Case<SlidingMaximum, SlidingMaximumOrder>, Case<SlidingMinimum, SlidingMinimumOrder>>;
TYPED_TEST_SUITE (SlidingExtremumTest, Queues);
} // namespace

TYPED_TEST (SlidingExtremumTest, AgreesWithDirectComputationAcrossWindowChanges)
{
    using Queue = typename TypeParam::Type;
    using Order = typename TypeParam::Order;
    // Each channel gets its own random values in turn, so a mix-up between channels would show as
    // a wrong reading.
    constexpr int channels = 3;

    Queue queue (channels, phases[0].window);
    std::vector<Reference<Order>> reference (channels);
    // The fixed seed repeats the same sequence on every run, so a failing push can be found again.
    std::mt19937 random (5915980);
    // Few distinct levels, so that equal values meet in the queue.
    std::uniform_int_distribution<int> level (-20, 20);

    for (const auto& phase : phases)
    {
        const auto where = "window " + std::to_string (phase.window);

        if (phase.resetFirst)
        {
            queue.reset();
            reference.assign (channels, {});
        }

        // Must be read before the new length is set, since the model needs both lengths to know
        // what survived.
        const auto previous = queue.getWindowLength();
        queue.setWindowLength (phase.window);
        ASSERT_EQ (queue.getWindowLength(), phase.window);

        for (int c = 0; c < channels; ++c)
        {
            auto& direct = reference[static_cast<std::size_t> (c)];

            // From 441 to 220 the newest 220 stay; back to 441, again only 220 stay. An unchanged
            // length must drop nothing.
            if (phase.window != previous)
                direct.keepNewest (std::min (phase.window, previous));

            EXPECT_EQ (queue.getExtremum (c), direct.extremum (phase.window)) << where << " after the change, channel " << c;
        }

        for (int i = 0; i < phase.pushes; ++i)
        {
            for (int c = 0; c < channels; ++c)
            {
                auto& direct = reference[static_cast<std::size_t> (c)];
                // Halves between -10 and 10 are exact in a float, so readings can be compared with
                // plain equality.
                const auto value = static_cast<float> (level (random)) * 0.5f;
                const auto kept = queue.push (c, value);
                direct.values.push_back (value);
                const auto& entries = queue.getEntries (c);

                ASSERT_EQ (queue.getExtremum (c), direct.extremum (phase.window)) << where << ", push " << i << ", channel " << c;
                ASSERT_EQ (kept, entries.size());
                ASSERT_LE (entries.size(), phase.window);
                // With a window of 0 the latest value reads as none, while the all-time extremum
                // and the push count below still take in the value.
                ASSERT_EQ (queue.getLatest (c), phase.window > 0 ? value : Order::none());
                ASSERT_EQ (queue.getAllTimeExtremum (c), direct.allTime());
                ASSERT_EQ (queue.getPushCount (c), direct.values.size());

                // Each entry must strictly beat the next, as in 5, 3, 1 for a maximum. Of two
                // equal values the older leaves the window first and can never matter again, so 4,
                // 4 is refused.
                for (std::size_t k = 1; k < entries.size(); ++k)
                    ASSERT_TRUE (Order::supersedes (entries[k - 1].value, entries[k].value)
                                 && entries[k - 1].value != entries[k].value) << where << ": the queue is not strictly ordered";
            }
        }
    }
}

TYPED_TEST (SlidingExtremumTest, EmptyChannelsReadNone)
{
    using Queue = typename TypeParam::Type;
    using Order = typename TypeParam::Order;

    Queue queue (2, 4);
    queue.push (0, 1.0f);
    queue.push (1, 2.0f);
    queue.reset();

    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (queue.getExtremum (c), Order::none());
        EXPECT_EQ (queue.getLatest (c), Order::none());
        EXPECT_EQ (queue.getAllTimeExtremum (c), Order::none());
        EXPECT_EQ (queue.getPushCount (c), 0u);
        // A reset empties the channels but keeps the room for the window of 4.
        EXPECT_EQ (queue.getEntries (c).capacity(), 4u);
    }
}

TEST (SlidingExtremum, NamedReadingsAndTheirNone)
{
    SlidingMaximum maximum (1, 3);
    SlidingMinimum minimum (1, 3);
    EXPECT_EQ (maximum.getMaximum (0), -inf);
    EXPECT_EQ (minimum.getMinimum (0), inf);

    for (float v : { 5.0f, 3.0f, 4.0f, 1.0f })
    {
        maximum.push (0, v);
        minimum.push (0, v);
    }

    EXPECT_EQ (maximum.getMaximum (0), 4.0f); // 5 has left the window of 3
    EXPECT_EQ (maximum.getAllTimeMaximum (0), 5.0f);
    EXPECT_EQ (minimum.getMinimum (0), 1.0f);
    EXPECT_EQ (minimum.getAllTimeMinimum (0), 1.0f);
}

// A window of its own, as the look-ahead guard uses it: shorter than the capacity, no
// reallocation, and the stored window is left alone.
TEST (SlidingExtremum, PushWithItsOwnWindow)
{
    SlidingMaximum maximum (1, 8);
    const float values[] = { 9.0f, 1.0f, 2.0f, 3.0f };
    const float expected[] = { 9.0f, 9.0f, 2.0f, 3.0f };

    // With a window of 2 the pairs are 9 and 1, then 1 and 2, then 2 and 3: the 9 is gone at the
    // third push, although the stored window of 8 would still hold it.
    for (int i = 0; i < 4; ++i)
    {
        maximum.push (0, values[i], 2);
        EXPECT_EQ (maximum.getMaximum (0), expected[i]) << "push " << i;
    }

    EXPECT_EQ (maximum.getWindowLength(), 8u);
    EXPECT_EQ (maximum.getEntries (0).capacity(), 8u);
}

// Touching the rings' room ahead of play changes nothing a reading or a later push sees.
TEST (SlidingExtremum, TouchingTheRingsKeepsTheirPairsAndTheirRoom)
{
    SlidingMaximum touched (2, 8), plain (2, 8);
    const float values[] = { 3.0f, 1.0f, 2.0f, 5.0f, 4.0f, 0.5f };
    for (int c = 0; c < 2; ++c)
        for (const auto v : values)
        {
            touched.push (c, v + static_cast<float> (c));
            plain.push (c, v + static_cast<float> (c));
        }

    touched.touchStorage();

    // Twenty more pushes are over twice the capacity of 8, so every place that was touched is used
    // again. Step 0 compares before any new push.
    for (int step = 0; step < 20; ++step)
        for (int c = 0; c < 2; ++c)
        {
            const auto& a = touched.getEntries (c);
            const auto& b = plain.getEntries (c);
            ASSERT_EQ (a.size(), b.size()) << "step " << step;
            ASSERT_EQ (a.capacity(), b.capacity());
            for (std::size_t i = 0; i < a.size(); ++i)
                ASSERT_TRUE (a[i].value == b[i].value && a[i].index == b[i].index) << "step " << step << ", pair " << i;
            ASSERT_EQ (touched.getMaximum (c), plain.getMaximum (c));
            // Runs through 0, 2, 4, 1, 3 and repeats, so both rising and falling values meet the
            // queue.
            const auto next = static_cast<float> ((step * 7) % 5);
            touched.push (c, next);
            plain.push (c, next);
        }
}
