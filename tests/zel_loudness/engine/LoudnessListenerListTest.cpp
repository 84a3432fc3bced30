#include "NotifyingTestEngine.h"

#include "engine/LoudnessListenerList.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

namespace
{
class LoudnessListenerListTest : public testing::Test
{
protected:
    EventLog log;
    NotifyingTestEngine engine { log }, other { log };
    RecordingLoudnessListener a { "A", log }, b { "B", log };
};

bool isDeadlockError (const std::system_error& e)
{
    return e.code() == std::errc::resource_deadlock_would_occur;
}
} // namespace

TEST_F (LoudnessListenerListTest, EventsReachEveryListenerInRegistrationOrder)
{
    engine.listeners.add (&b);
    engine.listeners.add (&a);

    engine.listeners.call ([] (LoudnessListener& l) { l.aboutToReset (true, false, true); });
    engine.beginAnalysis();
    engine.listeners.notifyStateChanged();
    engine.listeners.notifyAnalysisChanged();
    engine.setPlaybackState (2);
    engine.listeners.call ([] (LoudnessListener& l) { l.resetDone (true, false, true); });

    EXPECT_EQ (log, (EventLog { "B aboutToReset 101", "A aboutToReset 101", "B opt 0>2", "A opt 0>2",
                                "B state", "A state", "B analysis", "A analysis", "B play 0>2", "A play 0>2",
                                "B resetDone 101", "A resetDone 101" }));
}

TEST_F (LoudnessListenerListTest, ListenerAddedTwiceHearsTwiceAndOneRemovalTakesBoth)
{
    engine.listeners.add (&a);
    engine.listeners.add (&b);
    engine.listeners.add (&a);
    EXPECT_EQ (engine.listeners.size(), 3u);

    engine.setOptimizationState (3);
    EXPECT_EQ (log, (EventLog { "A opt 0>3", "B opt 0>3", "A opt 0>3" }));

    log.clear();
    engine.listeners.remove (&a);
    EXPECT_EQ (engine.listeners.size(), 1u);
    engine.setPlaybackState (3);
    EXPECT_EQ (log, (EventLog { "B play 0>3" }));
}

TEST_F (LoudnessListenerListTest, SettersTellOnlyChangesMeasuredAgainstTheSource)
{
    struct Case
    {
        const char* name;
        int own, source, value;
        bool fromSource;
        EventLog events; // the optimisation state's; the playback state's read the same with "play"
    };

    // clang-format off
    const Case cases[] = {
        { "same value",                       2, 0, 2, false, {} },
        { "new value",                        2, 0, 3, false, { "A opt 2>3" } },
        { "copy of the source's value",       0, 5, 5, true,  {} },
        { "copy of the value it already has", 5, 5, 5, true,  {} },
        { "source's old value reported",      0, 5, 3, true,  { "A opt 5>3" } },
        { "source equal to the new value",    3, 0, 0, true,  {} },
    };
    // clang-format on

    engine.listeners.add (&a);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const NotifyingTestEngine* source = c.fromSource ? &other : nullptr;

        engine.presetOptimizationState (c.own);
        other.presetOptimizationState (c.source);
        log.clear();
        engine.setOptimizationState (c.value, source);
        EXPECT_EQ (engine.getOptimizationState(), c.value);
        EXPECT_EQ (log, c.events);

        EventLog playEvents;
        for (const auto& event : c.events)
            playEvents.push_back ("A play " + event.substr (6));

        engine.presetPlaybackState (c.own);
        other.presetPlaybackState (c.source);
        log.clear();
        engine.setPlaybackState (c.value, source);
        EXPECT_EQ (engine.getPlaybackState(), c.value);
        EXPECT_EQ (log, playEvents);
    }
}

TEST_F (LoudnessListenerListTest, ListenerMayRaiseAFurtherEventFromInsideOne)
{
    // As the editor's standard tab does: a new optimisation state makes it tell every listener
    // of the engine that the state changed.
    engine.listeners.add (&a);
    engine.listeners.add (&b);
    a.onEvent = [this] (const std::string& event)
    {
        if (event.rfind ("opt", 0) == 0)
            engine.listeners.notifyStateChanged();
    };

    engine.endAnalysis();

    EXPECT_EQ (log, (EventLog { "A opt 0>3", "A state", "B state", "B opt 0>3" }));
}

TEST_F (LoudnessListenerListTest, ListenerRemovingItselfInsideACallbackFailsInsteadOfHanging)
{
    engine.listeners.add (&a);
    engine.listeners.add (&b);

    int deadlockErrors = 0;
    a.onEvent = [&] (const std::string&)
    {
        try
        {
            engine.listeners.remove (&a);
        }
        catch (const std::system_error& e)
        {
            deadlockErrors += isDeadlockError (e) ? 1 : 0;
        }
    };

    engine.beginAnalysis();

    EXPECT_EQ (deadlockErrors, 1);
    EXPECT_EQ (log, (EventLog { "A opt 0>2", "B opt 0>2" }));
    EXPECT_EQ (engine.listeners.size(), 2u);

    // Outside the notification the same removal works.
    engine.listeners.remove (&a);
    EXPECT_EQ (engine.listeners.size(), 1u);
}

TEST_F (LoudnessListenerListTest, ListenerExceptionReachesTheCallerAndReleasesTheList)
{
    engine.listeners.add (&a);
    engine.listeners.add (&b);
    a.onEvent = [] (const std::string&) { throw std::runtime_error ("listener failed"); };

    EXPECT_THROW (engine.beginAnalysis(), std::runtime_error);

    // The value was written before anyone was told; the walk stopped at the failing listener.
    EXPECT_EQ (engine.getOptimizationState(), 2);
    EXPECT_EQ (log, (EventLog { "A opt 0>2" }));
    EXPECT_NO_THROW (engine.listeners.remove (&a));
    EXPECT_EQ (engine.listeners.size(), 1u);
}

// A finishing worker moves the state on only from the state it started in: a change another
// thread made meanwhile stays, and nobody hears of a step that did not happen.
TEST_F (LoudnessListenerListTest, ConditionalAdvanceKeepsAChangeMadeMeanwhile)
{
    struct Case
    {
        int current, from, to;
        bool advanced;
        int after;
        EventLog events;
    };

    const Case cases[] = {
        { 4, 4, 5, true, 5, { "A opt 4>5" } },
        { 2, 4, 5, false, 2, {} },
        { 0, 4, 5, false, 0, {} },
        { 3, 3, 3, true, 3, {} },
    };

    engine.listeners.add (&a);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.current);
        engine.presetOptimizationState (c.current);
        log.clear();
        EXPECT_EQ (engine.listeners.advanceOptimizationState (engine, c.from, c.to), c.advanced);
        EXPECT_EQ (engine.getOptimizationState(), c.after);
        EXPECT_EQ (log, c.events);
    }
}
