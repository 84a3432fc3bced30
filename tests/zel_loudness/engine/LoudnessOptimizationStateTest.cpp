/*
 * Checks the optimisation state, a value from 0 (idle) to 5 (optimised): the steps a transition
 * takes, what a listener is told and in which order, and how waiting joins a running job. A table
 * drives one parameterised test through the transitions; separate tests cover waiting, state 4
 * without a job, and the two queries on the value. Engine and listener write to one log, so
 * comparing it whole also fixes the order between their entries.
 */
#include "NotifyingTestEngine.h"

#include "engine/LoudnessOptimizationState.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace
{
using Transition = void (LoudnessOptimizationState::*)();

struct TransitionCase
{
    const char* name;
    Transition transition;
    int from;
    bool jobRunning; // from 4 only: a job is running and must be joined
    int to;
    // The log must match exactly, so a missing, extra or misplaced entry fails, and an empty list
    // means that nobody is told. A reset from 4 goes back step by step: the end of the job gives
    // 4>5, dropping the optimisation 5>3, then the analysis is discarded while the state is 3, and
    // 3>0 comes last.
    EventLog events;
};

// clang-format off
const TransitionCase transitionCases[] = {
    { "LoadStartsFromIdle",            &LoudnessOptimizationState::beginLoading,         0, false, 1, { "L opt 0>1" } },
    { "LoadStartsFromOptimised",       &LoudnessOptimizationState::beginLoading,         5, false, 1, { "L opt 5>1" } },
    { "FailedLoadGoesIdle",            &LoudnessOptimizationState::setIdle,              1, false, 0, { "L opt 1>0" } },
    { "AnalysisStartsFromIdle",        &LoudnessOptimizationState::beginAnalysis,        0, false, 2, { "L opt 0>2" } },
    { "AnalysisStartsAfterLoading",    &LoudnessOptimizationState::beginAnalysis,        1, false, 2, { "L opt 1>2" } },
    { "AnalysisStartsAgain",           &LoudnessOptimizationState::beginAnalysis,        3, false, 2, { "L opt 3>2" } },
    { "AnalysisCompletes",             &LoudnessOptimizationState::endAnalysis,          2, false, 3, { "L opt 2>3" } },
    { "TheStateItAlreadyHas",          &LoudnessOptimizationState::endAnalysis,          3, false, 3, {} },
    { "OptimisationStarts",            &LoudnessOptimizationState::startOptimizing,      3, false, 4, { "L opt 3>4" } },
    { "OptimisationRunSucceeds",       &LoudnessOptimizationState::finishOptimizing,     4, false, 5, { "L opt 4>5" } },
    { "UndoOfAnOptimisation",          &LoudnessOptimizationState::discardOptimization,  5, false, 3, { "L opt 5>3" } },
    { "UndoWithNothingOptimised",      &LoudnessOptimizationState::discardOptimization,  3, false, 3, {} },
    { "UndoJoinsARunningJobFirst",     &LoudnessOptimizationState::discardOptimization,  4, true,  3, { "L opt 4>5", "L opt 5>3" } },
    { "MeterResetKeepsAnIdleEngine",   &LoudnessOptimizationState::resetMeters,          0, false, 0, {} },
    { "MeterResetKeepsALoadingEngine", &LoudnessOptimizationState::resetMeters,          1, false, 1, {} },
    { "MeterResetWhileAnalysing",      &LoudnessOptimizationState::resetMeters,          2, false, 0,
      { "L opt 2>3", "engine discardAnalysis", "L opt 3>0" } },
    { "MeterResetWhenAnalysed",        &LoudnessOptimizationState::resetMeters,          3, false, 0,
      { "engine discardAnalysis", "L opt 3>0" } },
    { "MeterResetWhileOptimising",     &LoudnessOptimizationState::resetMeters,          4, true,  0,
      { "L opt 4>5", "L opt 5>3", "engine discardAnalysis", "L opt 3>0" } },
    { "MeterResetWhenOptimised",       &LoudnessOptimizationState::resetMeters,          5, false, 0,
      { "L opt 5>3", "engine discardAnalysis", "L opt 3>0" } },
};
// clang-format on

class LoudnessOptimizationStateTransitions : public testing::TestWithParam<TransitionCase>
{
protected:
    LoudnessOptimizationStateTransitions() { engine.listeners.add (&listener); }
    // Members are destroyed in reverse order, the listener before the engine, so it has to leave
    // the engine's list while both still exist.
    ~LoudnessOptimizationStateTransitions() override { engine.listeners.remove (&listener); }

    // Declared first because the engine and the listener are built with it; it is therefore
    // destroyed after both.
    EventLog log;
    NotifyingTestEngine engine { log };
    RecordingLoudnessListener listener { "L", log };
};
} // namespace

TEST_P (LoudnessOptimizationStateTransitions, ListenersSeeEachStepThroughTheVirtualSetter)
{
    const auto& c = GetParam();
    if (c.jobRunning)
    {
        // The job is started from the analysed state and moves it to 4. Clearing the log removes
        // that 3>4 entry, so the expected events begin with the end of the job. A deferred job
        // runs in the thread that waits for it, which here is the transition under test.
        engine.presetOptimizationState (3);
        engine.startGatedJob (std::launch::deferred);
        log.clear();
    }
    else
    {
        // The log is not cleared on this path, so presetting the state must not add an entry, or
        // the exact comparison below would fail.
        engine.presetOptimizationState (c.from);
    }
    ASSERT_EQ (engine.getOptimizationState(), c.from);

    (engine.*c.transition)();

    EXPECT_EQ (engine.getOptimizationState(), c.to);
    EXPECT_EQ (log, c.events);
}

// The case name becomes part of the test name, so GoogleTest needs it to be unique in the table
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P (Table, LoudnessOptimizationStateTransitions, testing::ValuesIn (transitionCases),
                          [] (const testing::TestParamInfo<TransitionCase>& param) { return std::string (param.param.name); });

TEST (LoudnessOptimizationState, WaitingJoinsTheJobOnEitherThreadThenSetsAnalysed)
{
    // Deferred runs the job on this thread inside the wait, async on another one. Both must give
    // the same three entries, with the listener seeing 5 before the wait sets the state back to 3.
    for (const auto policy : { std::launch::deferred, std::launch::async })
    {
        EventLog log;
        NotifyingTestEngine engine { log };
        RecordingLoudnessListener listener { "L", log };
        engine.presetOptimizationState (3);
        engine.listeners.add (&listener);

        engine.startGatedJob (policy);
        EXPECT_EQ (engine.waitForOptimization(), 3);

        EXPECT_EQ (log, (EventLog { "L opt 3>4", "L opt 4>5", "L opt 5>3" }));
        EXPECT_TRUE (engine.isAnalyzed());
        EXPECT_FALSE (engine.isOptimized());
        engine.listeners.remove (&listener);
    }
}

TEST (LoudnessOptimizationState, WaitingOutsideOptimisingReturnsTheStateAndChangesNothing)
{
    for (int state = 0; state <= 5; ++state)
    {
        // State 4 would wait for a job, and none is started here; the next test covers that case.
        if (state == 4)
            continue;

        EventLog log;
        NotifyingTestEngine engine { log };
        RecordingLoudnessListener listener { "L", log };
        engine.presetOptimizationState (state);
        engine.listeners.add (&listener);

        EXPECT_EQ (engine.waitForOptimization(), state);
        EXPECT_EQ (engine.getOptimizationState(), state);
        EXPECT_TRUE (log.empty()) << "state " << state;
        engine.listeners.remove (&listener);
    }
}

TEST (LoudnessOptimizationState, OptimisingWithoutAJobRaisesTheFutureErrorAndKeepsTheState)
{
    // The plain base has no job at all; the engine's transitions that wait must not pretend
    // the job ended.
    LoudnessOptimizationState state;
    state.setOptimizationState (4);

    for (const Transition transition : { &LoudnessOptimizationState::discardOptimization,
                                         &LoudnessOptimizationState::resetMeters })
    {
        try
        {
            (state.*transition)();
            ADD_FAILURE() << "no error";
        }
        catch (const std::future_error& e)
        {
            EXPECT_EQ (e.code(), std::future_errc::no_state);
        }
        // The failed call must leave 4 in place, and the next transition and the wait after the
        // loop both start from it.
        EXPECT_EQ (state.getOptimizationState(), 4);
    }
    EXPECT_THROW (state.waitForOptimization(), std::future_error);
}

TEST (LoudnessOptimizationState, AnalysedAndOptimisedFollowTheValue)
{
    LoudnessOptimizationState state;
    EXPECT_EQ (state.getOptimizationState(), LoudnessOptimizationState::OPTIMIZATION_STATE_IDLE);

    // Both arrays are indexed by the state value. Analysed holds from 3 upwards, so also during
    // and after an optimisation, and optimised at 5 alone.
    const bool analysed[] = { false, false, false, true, true, true };
    const bool optimised[] = { false, false, false, false, false, true };
    for (int value = 0; value <= 5; ++value)
    {
        state.setOptimizationState (value);
        EXPECT_EQ (state.isAnalyzed(), analysed[value]) << value;
        EXPECT_EQ (state.isOptimized(), optimised[value]) << value;
    }
}
