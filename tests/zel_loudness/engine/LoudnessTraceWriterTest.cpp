/*
 * Checks the trace writer by comparing the exact text it leaves in a scratch file. The fixture
 * fills a small timeline with decibel levels, and writeTimeline turns each block into one line of
 * linear gains. The remaining tests cover the cases that must write nothing or report failure, and
 * the line-by-line calls, which need reopen first and close before the file is read back.
 */
#include "ScopedTempFolder.h"
#include "engine/LoudnessTraceWriter.h"

#include "engine/LoudnessTimeline.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>

namespace
{
// Negated, this is the level of silence: 10^(-inf/20) is 0, so it prints as 0.000000.
constexpr float inf = std::numeric_limits<float>::infinity();

class LoudnessTraceWriterTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (directory.isDirectory());
        ASSERT_TRUE (timeline.initialize (2, 3));

        // Channel 0 of the short-term type; the other channel and type must not show.
        const float levels[3][4] = { { 0.0f, -1.0f, -20.0f, -inf }, { -40.0f, -1.0f, -inf, -6.0f }, { -inf, -1.0f, 0.0f, 0.0f } };
        for (int b = 0; b < 3; ++b)
        {
            // Values 0, 2 and 3 reach the trace. Value 1 is -1 dB in every block, so printing it
            // by mistake would show up as 0.891251.
            for (int v = 0; v < 4; ++v)
                timeline.entryAt (b, LOUDNESS_TYPE_SHORT_TERM, 0).values[static_cast<size_t> (v)] = levels[b][v];
            // A mix-up of channel or type would print -3 dB as 0.707946, a number found in no
            // expected line.
            timeline.entryAt (b, LOUDNESS_TYPE_SHORT_TERM, 1).values[0] = -3.0f;
            timeline.entryAt (b, LOUDNESS_TYPE_SHORT_TERM_LINKED, 0).values[0] = -3.0f;
        }
    }

    // Members initialise in declaration order, so the folder must come before the paths built from
    // it.
    const ScopedTempFolder scratch { "zel-trace" };
    const juce::File directory = scratch.get();
    juce::File traceFile = directory.getChildFile ("trace.csv");
    LoudnessTimeline timeline;
    std::shared_mutex timelineMutex;
};
} // namespace

TEST_F (LoudnessTraceWriterTest, WritesOneLinePerBlockAfterAnOptimisation)
{
    // Old content must be replaced, not appended to.
    ASSERT_TRUE (traceFile.replaceWithText ("stale lines"));
    LoudnessTraceWriter writer (true, traceFile);

    ASSERT_TRUE (writer.writeTimeline (timeline, timelineMutex, LOUDNESS_TYPE_SHORT_TERM, 5));
    EXPECT_FALSE (writer.isOpen());
    EXPECT_EQ (writer.getLineCount(), 3);
    // Block 1 holds -40, -1, -inf and -6 dB, giving 0.010000, 0.000000 and 0.501187; the last two
    // columns stay zero here.
    EXPECT_EQ (traceFile.loadFileAsString(), "0,1.000000,0.100000,0.000000,0.000000,0.000000\n"
                                             "1,0.010000,0.000000,0.501187,0.000000,0.000000\n"
                                             "2,0.000000,1.000000,1.000000,0.000000,0.000000\n");

    // The mutex is free again, and an empty timeline leaves an empty trace.
    EXPECT_TRUE (timelineMutex.try_lock());
    // The next writeTimeline gets this same mutex, so it can't stay locked here.
    timelineMutex.unlock();
    ASSERT_TRUE (writer.writeTimeline (LoudnessTimeline(), timelineMutex, LOUDNESS_TYPE_SHORT_TERM, 6));
    EXPECT_EQ (traceFile.getSize(), 0);
}

TEST_F (LoudnessTraceWriterTest, WritesNothingWithoutATraceOrAnOptimisation)
{
    ASSERT_TRUE (traceFile.replaceWithText ("kept"));

    LoudnessTraceWriter unwanted (false, traceFile);
    EXPECT_FALSE (unwanted.writeTimeline (timeline, timelineMutex, LOUDNESS_TYPE_SHORT_TERM, 5));
    EXPECT_FALSE (unwanted.reopen());

    LoudnessTraceWriter early (true, traceFile);
    // With 4 as the last argument nothing is written, while 5 and 6 do write; the file must not
    // even be truncated.
    EXPECT_FALSE (early.writeTimeline (timeline, timelineMutex, LOUDNESS_TYPE_SHORT_TERM, 4));
    EXPECT_EQ (traceFile.loadFileAsString(), "kept");

    // The parent folder is never created, so the file can't be opened.
    LoudnessTraceWriter unopenable (true, directory.getChildFile ("missing").getChildFile ("trace.csv"));
    EXPECT_FALSE (unopenable.writeTimeline (timeline, timelineMutex, LOUDNESS_TYPE_SHORT_TERM, 5));
    EXPECT_FALSE (unopenable.isOpen());
}

TEST_F (LoudnessTraceWriterTest, ATraceThatCannotBeWrittenIsNoSuccess)
{
    const juce::File full ("/dev/full");
    if (! full.exists())
        GTEST_SKIP() << "no /dev/full";

    // Opening succeeds; the lines are lost when the buffer is written out.
    LoudnessTraceWriter writer (true, full);
    EXPECT_FALSE (writer.writeTimeline (timeline, timelineMutex, LOUDNESS_TYPE_SHORT_TERM, 5));
    EXPECT_FALSE (writer.isOpen());
}

TEST_F (LoudnessTraceWriterTest, TraceLinesInBothForms)
{
    LoudnessTraceWriter writer (true, traceFile);
    writer.writeTraceLine (9, true, 0.0f, -20.0f, -inf, 0.0f, 0.0f, -40.0f); // closed: dropped
    ASSERT_TRUE (writer.reopen());

    writer.writeTraceLine (1, true, 0.0f, -20.0f, -inf, 0.0f, 0.0f, -40.0f);
    // False drops the final column, so the -40 dB value (0.010000) is missing from this line.
    writer.writeTraceLine (2, false, 0.0f, -20.0f, -inf, 0.0f, 0.0f, -40.0f);
    EXPECT_EQ (writer.getLineCount(), 2);
    ASSERT_TRUE (writer.close());

    EXPECT_EQ (traceFile.loadFileAsString(), "1,1.000000,0.100000,0.000000,1.000000,1.000000,0.010000\n"
                                             "2,1.000000,0.100000,0.000000,1.000000,1.000000\n");

    // Reopening restarts the count, which was 2.
    ASSERT_TRUE (writer.reopen());
    EXPECT_EQ (writer.getLineCount(), 0);
}
