// The change marks: which changes want a header refresh or the Discard click, the drain's order
// and single hand-over, marks made during a drain kept for the next one, and marking that never
// allocates.

#include "gui/editor/LoudnessGuiChangeMarks.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
using Handed = std::vector<std::pair<char, int>>;

Handed drainAll (LoudnessGuiChangeMarks& marks)
{
    Handed handed;
    marks.drain ([&] (int i) { handed.push_back ({ 'f', i }); }, [&] (int i) { handed.push_back ({ 'i', i }); },
                 [&] (int i) { handed.push_back ({ 'b', i }); });
    return handed;
}
} // namespace

TEST (LoudnessGuiChangeMarks, EachChangeMarksItsParameterAndAsksForWhatItNeeds)
{
    struct Case
    {
        char kind;
        int index;
        bool affectsLatency;
        bool marked, header, discard;
    };
    const Case cases[] {
        { 'f', PLUGIN_PARAM_FLOAT_LIMITER_THRESHOLD, false, true, true, false },
        // The two meter floats, written while audio plays, are marked without asking for anything.
        { 'f', PLUGIN_PARAM_FLOAT_GAIN_REDUCTION, false, true, false, false },
        { 'f', PLUGIN_PARAM_FLOAT_GAIN_CHANGE_WRITE, false, true, false, false },
        // A latency float reverts the pending edits first.
        { 'f', PLUGIN_PARAM_FLOAT_BLOCK_SIZE, true, true, true, true },
        { 'f', PLUGIN_PARAM_FLOAT_COUNT - 1, false, true, true, false },
        { 'i', 0, false, true, true, false },
        { 'i', PLUGIN_PARAM_INT_COUNT - 1, false, true, true, false },
        { 'b', PLUGIN_PARAM_BOOL_DELAY_COMPENSATION, false, true, true, false },
        { 'b', PLUGIN_PARAM_BOOL_COUNT - 1, false, true, true, false },
        // Outside the tables nothing is marked and nothing is asked for.
        { 'f', -1, false, false, false, false },
        { 'f', PLUGIN_PARAM_FLOAT_COUNT, false, false, false, false },
        { 'i', PLUGIN_PARAM_INT_COUNT, false, false, false, false },
        { 'b', PLUGIN_PARAM_BOOL_COUNT, false, false, false, false },
    };
    for (const auto& c : cases)
    {
        LoudnessGuiChangeMarks marks;
        const auto what = std::string (1, c.kind) + " " + std::to_string (c.index);

        if (c.kind == 'f')
            marks.markFloat (c.index, c.affectsLatency);
        else if (c.kind == 'i')
            marks.markInt (c.index);
        else
            marks.markBool (c.index);

        const bool marked = c.kind == 'f' ? marks.isFloatMarked (c.index)
                                          : c.kind == 'i' ? marks.isIntMarked (c.index) : marks.isBoolMarked (c.index);
        EXPECT_EQ (marked, c.marked) << what;
        EXPECT_EQ (marks.takeHeaderWanted(), c.header) << what;
        EXPECT_FALSE (marks.takeHeaderWanted()) << what << ": taking clears the flag";
        EXPECT_EQ (marks.takeDiscardWanted(), c.discard) << what;
        EXPECT_FALSE (marks.takeDiscardWanted()) << what << ": taking clears the request";
        const Handed expected = c.marked ? Handed { { c.kind, c.index } } : Handed {};
        EXPECT_EQ (drainAll (marks), expected) << what;
    }
}

TEST (LoudnessGuiChangeMarks, ADrainHandsEachMarkOnceInOrderAndKeepsMarksMadeMeanwhile)
{
    LoudnessGuiChangeMarks marks;
    for (const int i : { 200, 3, 64, 3, 63, 128, 3 })
        marks.markFloat (i, false);
    for (const int i : { 70, 1, 64, 1 })
        marks.markInt (i);
    for (const int i : { 86, 0, 0 })
        marks.markBool (i);

    EXPECT_EQ (drainAll (marks), (Handed { { 'f', 3 }, { 'f', 63 }, { 'f', 64 }, { 'f', 128 }, { 'f', 200 },
                                           { 'i', 1 }, { 'i', 64 }, { 'i', 70 }, { 'b', 0 }, { 'b', 86 } }));
    EXPECT_TRUE (drainAll (marks).empty());

    // A parameter that changes again while its control is synced is handed by the next drain.
    marks.markBool (5);
    marks.drain ({}, {}, [&] (int k) { marks.markBool (k); });
    EXPECT_EQ (drainAll (marks), (Handed { { 'b', 5 } }));
}

TEST (LoudnessGuiChangeMarks, MarkingAllocatesNothing)
{
    LoudnessGuiChangeMarks marks;
    const ScopedAllocationCounter allocations;
    for (int n = 0; n < 1000; ++n)
    {
        marks.markFloat (n % PLUGIN_PARAM_FLOAT_COUNT, n % 7 == 0);
        marks.markInt (n % PLUGIN_PARAM_INT_COUNT);
        marks.markBool (n % PLUGIN_PARAM_BOOL_COUNT);
        marks.wantHeader();
    }
    EXPECT_EQ (allocations.count(), 0u);
}
