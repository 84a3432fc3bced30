// The writer an export's history writes go through: every queued block is measured once and then
// written once, in queue order, the write seeing what the measurement stored, also when the queue
// wraps round many times within a call and across calls; and a measurement or write that throws
// ends its call on the calling thread, as it would have there, while the writer takes the next
// call's writes as before. Both on a machine where the measurement has a thread of its own and on
// one processor, where one thread makes both parts.
#include "OneProcessorScope.h"

#include "engine/LoudnessBlockHistoryWriter.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace
{
// Queues count writes whose segments run on from first, as marks every seventh one.
void queue (LoudnessBlockHistoryWriter& writer, int first, int count)
{
    for (int i = first; i < first + count; ++i)
    {
        auto& block = writer.next();
        block.discontinuity = i % 7 == 0;
        block.segment = i;
        writer.publish();
    }
}
} // namespace

TEST (LoudnessBlockHistoryWriter, MakesEveryWriteOnceInQueueOrderAcrossCalls)
{
    for (const bool oneProcessor : { false, true })
    {
        SCOPED_TRACE (oneProcessor ? "on one processor" : "on every processor");
        const OneProcessorScope confined (oneProcessor);
        LoudnessBlockHistoryWriter writer;
        std::vector<int> segments;
        std::vector<int> measuredSegments;
        std::vector<bool> marks;
        int unmeasuredWrites = 0;

        // More writes per call than the queue holds, so that the calling thread waits for room.
        for (int call = 0; call < 3; ++call)
        {
            writer.start (
                [&] (const LoudnessBlockHistoryWriter::Block& block)
                {
                    segments.push_back (block.segment);
                    marks.push_back (block.discontinuity);
                    unmeasuredWrites += block.mode == block.segment + 1 ? 0 : 1;
                },
                [&] (LoudnessBlockHistoryWriter::Block& block)
                {
                    measuredSegments.push_back (block.segment);
                    block.mode = block.segment + 1;
                });
            queue (writer, call * 2000, 2000);
            writer.finish();

            ASSERT_EQ (segments.size(), static_cast<std::size_t> ((call + 1) * 2000));
        }

        EXPECT_EQ (measuredSegments, segments);
        EXPECT_EQ (unmeasuredWrites, 0) << "every write sees its block's measurement";

        for (int i = 0; i < 6000; ++i)
        {
            ASSERT_EQ (segments[static_cast<std::size_t> (i)], i);
            ASSERT_EQ (marks[static_cast<std::size_t> (i)], i % 7 == 0) << i;
        }
    }
}

TEST (LoudnessBlockHistoryWriter, AThrowingMeasurementOrWriteEndsItsCallAndTheNextCallWritesAgain)
{
    for (const auto [inMeasurement, oneProcessor] : { std::pair { false, false }, std::pair { true, false }, std::pair { true, true } })
    {
        SCOPED_TRACE (inMeasurement ? "the measurement throws" : "the write throws");
        SCOPED_TRACE (oneProcessor ? "on one processor" : "on every processor");
        const OneProcessorScope confined (oneProcessor);
        LoudnessBlockHistoryWriter writer;
        std::vector<int> segments;

        const auto failAtFive = [] (const LoudnessBlockHistoryWriter::Block& block)
        {
            if (block.segment == 5)
                throw std::runtime_error ("full");
        };

        writer.start (
            [&] (const LoudnessBlockHistoryWriter::Block& block)
            {
                if (! inMeasurement)
                    failAtFive (block);

                segments.push_back (block.segment);
            },
            [&] (LoudnessBlockHistoryWriter::Block& block)
            {
                if (inMeasurement)
                    failAtFive (block);
            });
        queue (writer, 0, 10);
        EXPECT_THROW (writer.finish(), std::runtime_error);

        // The writes from the failed block on are skipped: its call is over.
        EXPECT_EQ (segments, (std::vector<int> { 0, 1, 2, 3, 4 }));

        segments.clear();
        writer.start ([&] (const LoudnessBlockHistoryWriter::Block& block) { segments.push_back (block.segment); });
        queue (writer, 10, 3);
        EXPECT_NO_THROW (writer.finish());
        EXPECT_EQ (segments, (std::vector<int> { 10, 11, 12 }));
    }
}
