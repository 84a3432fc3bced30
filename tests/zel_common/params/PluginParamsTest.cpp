/*
 * Checks PluginParams as an indexed store of floats, ints and bools that tells its listeners about
 * changes. A written value is clamped to the parameter's override, compared with the old value,
 * stored, and then announced to the listeners in list order; the tests follow this path through
 * the recorded changes. The fixture tests start from a store full of zeros and clear the recording
 * after preparing values, so that only the step under test is counted. Tests of the listener list
 * build their own store and remove their listeners before these go out of scope. Later tests cover
 * reference stores, copying, replay by kind and the getters derived from parameters.
 */
#include "params/PluginParams.h"

#include "AllocationCounter.h"
#include "ProgressWait.h"
#include "RecordingParamsListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <functional>
#include <future>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace
{
// Negated, this is what a new store reports for both tempos before one is set.
constexpr float infinity = std::numeric_limits<float>::infinity();
// Compares unequal even to itself, so results are checked with std::isnan; EXPECT_EQ would fail on
// a correct NaN.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

using Kind = RecordedChange::Kind;

// Recorded values of the three kinds are compared as doubles, so a bool reads as 0.0 or 1.0. The
// comparison is exact, which works because the tests expect numbers that a float holds without
// rounding.
void expectChange (const RecordedChange& change, Kind kind, int index, double oldValue, double newValue, bool internal)
{
    EXPECT_EQ (change.kind, kind);
    EXPECT_EQ (change.index, index);
    EXPECT_EQ (change.oldValue, oldValue);
    EXPECT_EQ (change.newValue, newValue);
    EXPECT_EQ (change.internal, internal);
}

// Adds no setup of its own, so a test's first change of a parameter normally reports 0 as the old
// value.
class PluginParamsTest : public ::testing::Test, protected ListenedStore
{
};
} // namespace

//==============================================================================
TEST_F (PluginParamsTest, NewStoreHoldsZeroValuesUnknownTemposAndTheLatencyFlags)
{
    EXPECT_EQ (store.getSampleRate(), 1.0f);
    EXPECT_EQ (store.getTempo(), -infinity);
    EXPECT_EQ (store.getLatencyTempo(), -infinity);
    EXPECT_EQ (store.processedSamples.load(), 0u);

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
    {
        EXPECT_EQ (store.getFloat (i), 0.0f) << i;
        // Floats 0 to 3 carry both latency flags.
        EXPECT_EQ (store.floatAffectsLatency (i), i <= 3) << i;
        EXPECT_EQ (store.floatLatencyDeferred (i), i <= 3) << i;
    }

    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
    {
        EXPECT_EQ (store.getInt (i), 0) << i;
        // Int 41 affects latency without being deferred, the one parameter where the two flags
        // differ. Code that treats them as the same would get this one wrong.
        EXPECT_EQ (store.intAffectsLatency (i), i == 0 || i == 41) << i;
        EXPECT_EQ (store.intLatencyDeferred (i), i == 0) << i;
    }

    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
    {
        EXPECT_FALSE (store.getBool (i)) << i;
        EXPECT_EQ (store.boolAffectsLatency (i), i == 2) << i;
        EXPECT_EQ (store.boolLatencyDeferred (i), i == 2) << i;
    }

    float fMin = 0, fMax = 0, fStep = 0;
    int iMin = 0, iMax = 0;
    bool bMin = false, bMax = false;
    // The range getters return false until an override is set for that index.
    EXPECT_FALSE (store.getFloatRange (0, fMin, fMax, fStep));
    EXPECT_FALSE (store.getIntRange (0, iMin, iMax));
    EXPECT_FALSE (store.getBoolRange (0, bMin, bMax));
}

TEST_F (PluginParamsTest, IndicesOutOfRangeReadZeroAndWriteNothing)
{
    // With 1 or true everywhere, an out-of-range read that hit a real slot would not return 0, and
    // a stray write of 5 or false would show in the final loops.
    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        store.setFloat (i, false, 1.0f);
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        store.setInt (i, 1, false);
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        store.setBool (i, true, false);
    listener.changes.clear();

    // The first index past each end is tried along with an extreme one.
    for (const int index : { -1, PLUGIN_PARAM_FLOAT_COUNT, INT_MIN })
    {
        EXPECT_EQ (store.getFloat (index), 0.0f);
        EXPECT_FALSE (store.floatAffectsLatency (index));
        EXPECT_FALSE (store.floatLatencyDeferred (index));
    }

    for (const int index : { -1, PLUGIN_PARAM_INT_COUNT, INT_MAX })
    {
        EXPECT_EQ (store.getInt (index), 0);
        EXPECT_FALSE (store.intAffectsLatency (index));
        EXPECT_FALSE (store.intLatencyDeferred (index));
    }

    for (const int index : { -1, PLUGIN_PARAM_BOOL_COUNT })
    {
        EXPECT_FALSE (store.getBool (index));
        EXPECT_FALSE (store.boolAffectsLatency (index));
        EXPECT_FALSE (store.boolLatencyDeferred (index));
    }

    // An index outside the range must be rejected before the reference is consulted as well, so
    // the calls are made both with and without one.
    PluginParams reference;
    store.setFloatCompared (-1, false, nullptr, 5.0f);
    store.setFloatCompared (PLUGIN_PARAM_FLOAT_COUNT, false, &reference, 5.0f);
    store.setIntChecked (PLUGIN_PARAM_INT_COUNT, 5, false);
    store.setIntChecked (-1, 5, false, &reference);
    store.setBoolChecked (PLUGIN_PARAM_BOOL_COUNT, false, false);
    store.setBoolChecked (-1, false, false);
    store.setByKind (0, PLUGIN_PARAM_FLOAT_COUNT, 5.0f);
    store.setByKind (1, PLUGIN_PARAM_INT_COUNT, 5.0f);
    store.setByKind (2, PLUGIN_PARAM_BOOL_COUNT, 0.0f);
    // Here the index is valid but the kind is not. Kinds other than 0, 1 and 2 are ignored, and a
    // 5 stored by mistake would show up at index 0 below.
    store.setByKind (3, 0, 5.0f);
    store.setByKind (-1, 0, 5.0f);

    store.setFloatRange (PLUGIN_PARAM_FLOAT_COUNT, 2.0f, 3.0f, 0.0f);
    store.setIntRange (-1, 2, 3);
    store.setBoolRange (PLUGIN_PARAM_BOOL_COUNT, false, false);

    EXPECT_TRUE (listener.changes.empty());

    float fMin = 0, fMax = 0, fStep = 0;
    int iMin = 0, iMax = 0;
    bool bMin = false, bMax = false;
    EXPECT_FALSE (store.getFloatRange (PLUGIN_PARAM_FLOAT_COUNT, fMin, fMax, fStep));
    EXPECT_FALSE (store.getIntRange (-1, iMin, iMax));
    EXPECT_FALSE (store.getBoolRange (PLUGIN_PARAM_BOOL_COUNT, bMin, bMax));
    // Without a usable index there is no override to apply, so the value comes back as given.
    EXPECT_EQ (store.clampFloat (-1, 99.0f), 99.0f);
    EXPECT_EQ (store.clampInt (PLUGIN_PARAM_INT_COUNT, 99), 99);
    EXPECT_TRUE (store.fixedBoolValue (-1, true));

    for (int i = 0; i < PLUGIN_PARAM_FLOAT_COUNT; ++i)
        EXPECT_EQ (store.getFloat (i), 1.0f) << i;
    for (int i = 0; i < PLUGIN_PARAM_INT_COUNT; ++i)
        EXPECT_EQ (store.getInt (i), 1) << i;
    for (int i = 0; i < PLUGIN_PARAM_BOOL_COUNT; ++i)
        EXPECT_TRUE (store.getBool (i)) << i;
}

//==============================================================================
TEST_F (PluginParamsTest, ListenersGetTheirOwnArgumentOrderAndTheInternalFlag)
{
    // The float setters take the internal flag before the value, the int and bool setters after
    // it. Since bool and float convert into each other silently, swapped arguments would still
    // compile and store the wrong value.
    store.setFloatCompared (7, true, nullptr, 2.5f);
    store.setFloat (8, false, -1.5f);
    store.setIntChecked (9, 4, true);
    store.setInt (10, -3, false);
    store.setBoolChecked (11, true, true);
    // A second write to the same switch, so the old value reported is the 1 from the write before.
    store.setBool (11, false, false);

    ASSERT_EQ (listener.changes.size(), 6u);
    expectChange (listener.changes[0], Kind::floatChange, 7, 0.0, 2.5, true);
    expectChange (listener.changes[1], Kind::floatChange, 8, 0.0, -1.5, false);
    expectChange (listener.changes[2], Kind::intChange, 9, 0.0, 4.0, true);
    expectChange (listener.changes[3], Kind::intChange, 10, 0.0, -3.0, false);
    expectChange (listener.changes[4], Kind::boolChange, 11, 0.0, 1.0, true);
    expectChange (listener.changes[5], Kind::boolChange, 11, 1.0, 0.0, false);
}

TEST_F (PluginParamsTest, OnlyChangesNotifyAndNanAlwaysCountsAsAChange)
{
    store.setFloat (3, false, 2.0f);
    store.setInt (3, 2, false);
    store.setBool (3, true, false);
    listener.changes.clear();

    // Equal values are dropped even when the internal flag differs from that of the earlier write.
    store.setFloat (3, false, 2.0f);
    store.setFloatCompared (3, true, nullptr, 2.0f);
    store.setInt (3, 2, true);
    store.setBool (3, true, true);
    EXPECT_TRUE (listener.changes.empty());

    // NaN is not equal to NaN, so the second identical write is announced too, this time with NaN
    // as the old value.
    store.setFloat (4, false, notANumber);
    store.setFloat (4, false, notANumber);
    ASSERT_EQ (listener.changes.size(), 2u);
    EXPECT_EQ (listener.changes[0].oldValue, 0.0);
    EXPECT_TRUE (std::isnan (listener.changes[0].newValue));
    EXPECT_TRUE (std::isnan (listener.changes[1].oldValue));
    EXPECT_TRUE (std::isnan (listener.changes[1].newValue));
    EXPECT_TRUE (std::isnan (store.getFloat (4)));
}

TEST_F (PluginParamsTest, EveryListenerIsCalledInListOrderUntilRemoved)
{
    RecordingParamsListener second;
    store.addListener (second);
    // The list does not filter duplicates: a listener added twice is called twice for one change.
    store.addListener (second);

    store.setFloat (1, false, 1.0f);
    EXPECT_EQ (listener.changes.size(), 1u);
    EXPECT_EQ (second.changes.size(), 2u);

    // One call removes both entries, which is why the count stays at 2 after the next write.
    store.removeListener (second);
    store.setFloat (1, false, 2.0f);
    EXPECT_EQ (listener.changes.size(), 2u);
    EXPECT_EQ (second.changes.size(), 2u);

    // Sends a notice of its own kind that is not tied to a change of value.
    store.notifyParametersReset();
    ASSERT_EQ (listener.changes.size(), 3u);
    EXPECT_EQ (listener.changes.back().kind, Kind::resetNotice);
}

namespace
{
// Derives parameter 6 from parameter 5, as an engine listener does.
class DerivingListener : public PluginParamsListener
{
public:
    explicit DerivingListener (PluginParams& s) : store (s) {}

    void floatParameterChanged (int index, bool, float, float newValue) override
    {
        // This listener also hears its own write to 6. The check on 5 ends the recursion there.
        if (index == 5)
            store.setFloat (6, true, newValue * 2.0f);
    }

    PluginParams& store;
};

// Throws on every int change and leaves the other notifications to the base class.
class ThrowingListener : public PluginParamsListener
{
public:
    void intParameterChanged (int, int, int, bool) override { throw std::runtime_error ("listener failed"); }
};
} // namespace

TEST (PluginParamsListeners, NestedWritesArriveBeforeTheOuterLoopContinues)
{
    PluginParams store;
    DerivingListener deriving (store);
    RecordingParamsListener recording;
    // The order matters. For the write to 5 this listener runs first, and its nested write to 6 is
    // delivered to the whole list before the outer loop moves on. The recorder therefore hears 6
    // (0 to 6) and then 5 (0 to 3).
    store.addListener (deriving);
    store.addListener (recording);

    store.setFloat (5, false, 3.0f);

    ASSERT_EQ (recording.changes.size(), 2u);
    expectChange (recording.changes[0], Kind::floatChange, 6, 0.0, 6.0, true);
    expectChange (recording.changes[1], Kind::floatChange, 5, 0.0, 3.0, false);

    store.removeListener (recording);
    store.removeListener (deriving);
}

TEST (PluginParamsListeners, AThrowingListenerLeavesTheValueStoredAndTheLockFree)
{
    PluginParams store;
    ThrowingListener throwing;
    store.addListener (throwing);

    // The value is stored before the listeners run, so the exception reaches the caller with 5
    // already in place. A caller that catches it must not assume the write was undone.
    EXPECT_THROW (store.setInt (2, 5, false), std::runtime_error);
    EXPECT_EQ (store.getInt (2), 5);

    // Removing waits for the notifications that may still call the listener; it would never
    // return if the throw had left the one that failed unfinished.
    RecordingParamsListener recording;
    store.addListener (recording);
    store.removeListener (throwing);

    // Reports 5 as the old value, and no longer throws because the failing listener is gone.
    store.setInt (2, 6, false);
    ASSERT_EQ (recording.changes.size(), 1u);
    expectChange (recording.changes[0], Kind::intChange, 2, 5.0, 6.0, false);
    store.removeListener (recording);
}

namespace
{
// Calls work (index) for every float change.
class CallbackListener : public PluginParamsListener
{
public:
    explicit CallbackListener (std::function<void (int)> w) : work (std::move (w)) {}

    void floatParameterChanged (int index, bool, float, float) override { work (index); }

    std::function<void (int)> work;
};

// Adds up float, int and bool changes, but not reset notices. It only increments a number, so it
// allocates nothing itself and can be used where allocations are counted.
class CountingListener : public PluginParamsListener
{
public:
    void floatParameterChanged (int, bool, float, float) override { ++calls; }
    void intParameterChanged (int, int, int, bool) override { ++calls; }
    void boolParameterChanged (int, bool, bool, bool) override { ++calls; }

    int calls = 0;
};
} // namespace

TEST (PluginParamsListeners, AListenerRunsWithNoLockOfTheStoreHeld)
{
    // While a listener runs, another thread adds a listener and writes: a listener may wait for
    // such a thread (or for a lock that thread holds while it writes) without the store ordering
    // anything against it. (Removing waits for the notifications already running.)
    PluginParams store;
    RecordingParamsListener recording;
    bool otherThreadFinished = false;

    CallbackListener waiting ([&] (int index)
                              {
                                  // The other thread's write to 6 calls this listener as well.
                                  // Without this check each such call would start a further
                                  // thread.
                                  if (index != 5)
                                      return;

                                  // The future is destroyed at the end of the callback and waits
                                  // for its thread, so the thread cannot outlive the local objects
                                  // it refers to.
                                  auto other = std::async (std::launch::async, [&]
                                                           {
                                                               store.addListener (recording);
                                                               store.setFloat (6, false, 1.0f);
                                                           });
                                  // The flag is true only if the other thread finished within the
                                  // limit while this callback was still running, which requires
                                  // both its addListener and its setFloat to get through.
                                  otherThreadFinished = other.wait_for (ProgressWait::stallLimit)
                                                        == std::future_status::ready;
                              });
    store.addListener (waiting);

    store.setFloat (5, false, 1.0f);

    EXPECT_TRUE (otherThreadFinished);
    // The recorder joined during the notification for 5 and hears only the later write to 6. A
    // notification that is already running does not pick up new listeners.
    ASSERT_EQ (recording.changes.size(), 1u);
    expectChange (recording.changes[0], Kind::floatChange, 6, 0.0, 1.0, false);
    store.removeListener (recording);
    store.removeListener (waiting);
}

TEST (PluginParamsListeners, ChangingTheListenersFromInsideACallbackFailsAndChangesNothing)
{
    PluginParams store;
    CountingListener other;
    store.addListener (other);
    std::vector<std::errc> failures;

    CallbackListener changing ([&] (int)
                               {
                                   // Each lambda has its own type, so both are wrapped in
                                   // std::function to fit into one list.
                                   for (const auto& change : { std::function<void()> ([&] { store.addListener (other); }),
                                                               std::function<void()> ([&] { store.removeListener (other); }) })
                                   {
                                       // Catching inside the loop lets the second attempt run and
                                       // keeps the exception from leaving through setFloat.
                                       try
                                       {
                                           change();
                                       }
                                       catch (const std::system_error& e)
                                       {
                                           failures.push_back (static_cast<std::errc> (e.code().value()));
                                       }
                                   }
                               });
    store.addListener (changing);

    store.setFloat (1, false, 1.0f);
    EXPECT_EQ (failures, (std::vector<std::errc> { std::errc::resource_deadlock_would_occur,
                                                   std::errc::resource_deadlock_would_occur }));
    // One call shows that the entry was neither doubled nor lost for the current notification.
    EXPECT_EQ (other.calls, 1);

    // Removed from outside a callback, where it is allowed, so that the next write makes no
    // further attempts.
    store.removeListener (changing);
    store.setFloat (1, false, 2.0f);
    // The second write adds exactly one call, giving 2. Had the failed add taken effect it would
    // be 3, and had the failed remove taken effect it would still be 1.
    EXPECT_EQ (other.calls, 2);
    store.removeListener (other);
}

TEST (PluginParamsListeners, NotifyingAllocatesNothing)
{
    PluginParams store;
    CountingListener first, second;
    store.addListener (first);
    store.addListener (second);

    std::size_t allocations = 0;
    {
        // Created after the listeners were added, so that memory used for registering them is not
        // counted.
        const ScopedAllocationCounter counter;
        store.setFloat (3, true, 1.0f);
        store.setInt (4, 2, true);
        store.setBool (5, true, true);
        store.notifyParametersReset();
        // Read while the counter is alive and checked after its scope, which keeps the test's own
        // checks out of the count.
        allocations = counter.count();
    }

    EXPECT_EQ (allocations, 0u);
    // Four notifications were sent but the counter stands at 3, because CountingListener does not
    // count the reset notice.
    EXPECT_EQ (first.calls, 3);
    EXPECT_EQ (second.calls, 3);
    store.removeListener (second);
    store.removeListener (first);
}

//==============================================================================
TEST_F (PluginParamsTest, FloatOverridesClampFiniteValuesOnly)
{
    const int index = 30;
    // The step is stored but not applied to writes: 3.25 is no multiple of 0.1 and still comes
    // back unchanged below.
    store.setFloatRange (index, -10.0f, 10.0f, 0.1f);

    struct Case
    {
        float written, stored;
    };

    // Finite values outside the range move to the nearer bound, so 20 becomes 10. Both infinities
    // pass through although they lie outside it.
    const Case cases[] = {
        { 20.0f, 10.0f }, { -20.0f, -10.0f }, { 3.25f, 3.25f }, { 10.0f, 10.0f },
        { infinity, infinity },     { -infinity, -infinity },     { 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        listener.changes.clear();
        store.setFloat (index, false, c.written);
        EXPECT_EQ (store.getFloat (index), c.stored) << c.written;
        EXPECT_EQ (store.clampFloat (index, c.written), c.stored) << c.written;

        // Listeners always see the clamped value.
        if (! listener.changes.empty())
        {
            EXPECT_EQ (listener.changes.back().newValue, (double) c.stored);
        }
    }

    // NaN is not clamped either, so code that reads an overridden float must still expect NaN and
    // infinities.
    store.setFloat (index, false, notANumber);
    EXPECT_TRUE (std::isnan (store.getFloat (index)));

    // A degenerate range fixes every finite value to its minimum.
    store.setFloatRange (index, 5.0f, 5.0f, 0.0f);
    for (const float written : { -100.0f, 4.0f, 5.0f, 6.0f, 1.0e30f })
    {
        store.setFloat (index, false, written);
        EXPECT_EQ (store.getFloat (index), 5.0f) << written;
    }

    // Reversed bounds are stored in order, so this range is 5..6 and not a fixed 6.
    store.setFloatRange (index, 6.0f, 5.0f, 0.0f);
    // 7 is cut to 6 and 5.5 is kept; with a range fixed at either bound one of these two checks
    // would fail.
    store.setFloat (index, false, 7.0f);
    EXPECT_EQ (store.getFloat (index), 6.0f);
    store.setFloat (index, false, 5.5f);
    EXPECT_EQ (store.getFloat (index), 5.5f);

    // A parameter without override stays unclamped.
    EXPECT_EQ (store.clampFloat (index + 1, 1.0e30f), 1.0e30f);
}

TEST_F (PluginParamsTest, RangeSettersStoreOrderedBoundsAndNonNegativeSteps)
{
    float min = 0, max = 0, step = 0;
    // Bounds given as 3 and 1 are stored as 1 and 3, and the negative step becomes 0.
    store.setFloatRange (12, 3.0f, 1.0f, -1.0f);
    ASSERT_TRUE (store.getFloatRange (12, min, max, step));
    EXPECT_EQ (min, 1.0f);
    EXPECT_EQ (max, 3.0f);
    EXPECT_EQ (step, 0.0f);

    store.setFloatRange (12, -2.0f, 4.0f, 0.5f);
    ASSERT_TRUE (store.getFloatRange (12, min, max, step));
    EXPECT_EQ (step, 0.5f);

    // The marker value shows that a failing getter leaves the caller's minimum untouched, so the
    // return value has to be checked before the outputs are used.
    min = max = step = 42.0f;
    EXPECT_FALSE (store.getFloatRange (13, min, max, step));
    EXPECT_EQ (min, 42.0f);

    int iMin = 0, iMax = 0;
    store.setIntRange (12, 9, 2);
    ASSERT_TRUE (store.getIntRange (12, iMin, iMax));
    EXPECT_EQ (iMin, 2);
    EXPECT_EQ (iMax, 9);

    bool bMin = true, bMax = false;
    // False counts as the lower bound, so true and false are swapped just like numbers.
    store.setBoolRange (12, true, false);
    ASSERT_TRUE (store.getBoolRange (12, bMin, bMax));
    EXPECT_FALSE (bMin);
    EXPECT_TRUE (bMax);
}

TEST_F (PluginParamsTest, IntOverridesClampAndADegenerateRangeFixesTheMinimum)
{
    store.setIntRange (20, 2, 8);

    struct Case
    {
        int written, stored;
    };

    // Covers a value just below, just above and inside 2 to 8, then both ends of the int type.
    for (const Case c : { Case { 1, 2 }, Case { 9, 8 }, Case { 5, 5 }, Case { INT_MIN, 2 }, Case { INT_MAX, 8 } })
    {
        store.setInt (20, c.written, false);
        EXPECT_EQ (store.getInt (20), c.stored) << c.written;
        EXPECT_EQ (store.clampInt (20, c.written), c.stored) << c.written;
    }

    store.setIntRange (21, 4, 4);
    for (const int written : { 0, 4, 100 })
    {
        store.setInt (21, written, false);
        EXPECT_EQ (store.getInt (21), 4) << written;
    }

    // Index 22 has no override, so the value is not limited.
    EXPECT_EQ (store.clampInt (22, 1000), 1000);
}

TEST_F (PluginParamsTest, BoolOverridesFixOnlyWhenBothBoundsAgree)
{
    store.setBoolRange (40, true, true);
    EXPECT_TRUE (store.fixedBoolValue (40, false));

    // The override turns false into true before the comparison, so the listener hears a change
    // from 0 to 1 although the caller wrote false.
    store.setBool (40, false, false);
    EXPECT_TRUE (store.getBool (40));
    ASSERT_EQ (listener.changes.size(), 1u);
    expectChange (listener.changes[0], Kind::boolChange, 40, 0.0, 1.0, false);

    listener.changes.clear();
    // Again false becomes true, which now equals the stored value, so nothing is announced.
    store.setBoolChecked (40, false, false);
    EXPECT_TRUE (store.getBool (40));
    EXPECT_TRUE (listener.changes.empty());

    // false..true, also when given reversed, changes nothing.
    store.setBoolRange (41, true, false);
    // A range from false to true leaves both values possible and acts as if no override were set.
    EXPECT_FALSE (store.fixedBoolValue (41, false));
    EXPECT_TRUE (store.fixedBoolValue (41, true));
    store.setBool (41, true, false);
    EXPECT_TRUE (store.getBool (41));
    store.setBool (41, false, false);
    EXPECT_FALSE (store.getBool (41));

    store.setBoolRange (42, false, false);
    EXPECT_FALSE (store.fixedBoolValue (42, true));
    store.setBool (42, true, false);
    EXPECT_FALSE (store.getBool (42));

    EXPECT_TRUE (store.fixedBoolValue (43, true));
}

//==============================================================================
TEST_F (PluginParamsTest, AReferenceStoreSuppliesTheOldValueButIsNeverWritten)
{
    PluginParams reference;
    reference.setInt (14, 5, false);
    reference.setFloat (14, false, 1.0f);
    reference.setBool (14, true, false);
    // Store and reference differ on purpose (7 against 5), so the results show which of the two a
    // write is compared with.
    store.setInt (14, 7, false);
    store.setFloat (14, false, 3.0f);
    listener.changes.clear();

    // 5 equals the reference, so the write is dropped and the store keeps its own 7. A caller that
    // passes a reference cannot count on the value being stored.
    store.setIntChecked (14, 5, false, &reference);
    EXPECT_EQ (store.getInt (14), 7);
    EXPECT_TRUE (listener.changes.empty());

    // 6 differs from the reference and is stored. The old value announced is the reference's 5,
    // not the 7 that the store held.
    store.setIntChecked (14, 6, true, &reference);
    store.setFloatCompared (14, false, &reference, 1.0f);
    store.setFloatCompared (14, false, &reference, 2.0f);
    store.setBoolChecked (14, true, false, &reference);
    // The store already holds false, yet this is announced as 1 to 0, because the comparison is
    // with the reference's true.
    store.setBool (14, false, true, &reference);

    EXPECT_EQ (store.getInt (14), 6);
    EXPECT_EQ (store.getFloat (14), 2.0f);
    EXPECT_FALSE (store.getBool (14));

    ASSERT_EQ (listener.changes.size(), 3u);
    expectChange (listener.changes[0], Kind::intChange, 14, 5.0, 6.0, true);
    expectChange (listener.changes[1], Kind::floatChange, 14, 1.0, 2.0, false);
    expectChange (listener.changes[2], Kind::boolChange, 14, 1.0, 0.0, true);

    EXPECT_EQ (reference.getInt (14), 5);
    EXPECT_EQ (reference.getFloat (14), 1.0f);
    EXPECT_TRUE (reference.getBool (14));
}

TEST_F (PluginParamsTest, ReapplyWithoutReferenceReportsOnlyClampedValuesLatencyFirst)
{
    // Values set before the overrides narrow them; listed from high to low index so that index
    // order alone would give the wrong sequence.
    store.setBool (1, false, false);
    store.setInt (3, 10, false);
    store.setFloat (4, false, 50.0f);
    store.setBool (2, false, false);
    store.setInt (41, 9, false);
    store.setInt (0, 3, false);
    store.setFloat (3, false, 20.0f);
    store.setFloat (5, false, 1.0f); // inside its new range
    listener.changes.clear();

    // Setting a range neither notifies nor adjusts the value already held. Out-of-range values
    // stay until the next write or reapply.
    store.setFloatRange (3, 1.0f, 8.0f, 0.0f);
    store.setFloatRange (4, 0.0f, 10.0f, 0.0f);
    store.setFloatRange (5, 0.0f, 10.0f, 0.0f);
    store.setIntRange (0, 0, 2);
    store.setIntRange (3, 0, 1);
    store.setIntRange (41, 0, 1);
    store.setBoolRange (1, true, true);
    store.setBoolRange (2, true, true);
    EXPECT_TRUE (listener.changes.empty());

    // Without a reference each stored value is compared with its clamped form. The latency
    // parameters come first (float 3, ints 0 and 41, bool 2), then the rest (float 4, int 3, bool
    // 1), with floats before ints before bools in both groups. Float 5 holds 1, which is inside 0
    // to 10, so it is not reported.
    store.reapplyLatencyGroups (nullptr, true);

    ASSERT_EQ (listener.changes.size(), 7u);
    expectChange (listener.changes[0], Kind::floatChange, 3, 20.0, 8.0, true);
    expectChange (listener.changes[1], Kind::intChange, 0, 3.0, 2.0, true);
    expectChange (listener.changes[2], Kind::intChange, 41, 9.0, 1.0, true);
    expectChange (listener.changes[3], Kind::boolChange, 2, 0.0, 1.0, true);
    expectChange (listener.changes[4], Kind::floatChange, 4, 50.0, 10.0, true);
    expectChange (listener.changes[5], Kind::intChange, 3, 10.0, 1.0, true);
    expectChange (listener.changes[6], Kind::boolChange, 1, 0.0, 1.0, true);

    EXPECT_EQ (store.getFloat (3), 8.0f);
    EXPECT_EQ (store.getInt (41), 1);
    EXPECT_TRUE (store.getBool (1));

    listener.changes.clear();
    // The first pass stored the clamped values, so a second one finds nothing left to correct.
    store.reapplyLatencyGroups (nullptr, false);
    EXPECT_TRUE (listener.changes.empty());
}

TEST_F (PluginParamsTest, ReapplyWithReferenceAnnouncesEveryDifferenceFromIt)
{
    PluginParams reference;
    reference.setFloat (60, false, 1.0f);
    reference.setInt (41, 2, false);

    store.setFloat (60, false, 4.0f);
    store.setFloat (2, false, 3.0f);
    store.setInt (41, 2, false); // equal to the reference: not announced
    store.setBool (70, true, false);
    listener.changes.clear();

    // With a reference, its values are reported as the old ones. Float 2 leads because it affects
    // latency, and float 60 is announced as 1 to 4 even though the store already held 4 and keeps
    // it.
    store.reapplyLatencyGroups (&reference, false);

    ASSERT_EQ (listener.changes.size(), 3u);
    expectChange (listener.changes[0], Kind::floatChange, 2, 0.0, 3.0, false);
    expectChange (listener.changes[1], Kind::floatChange, 60, 1.0, 4.0, false);
    expectChange (listener.changes[2], Kind::boolChange, 70, 0.0, 1.0, false);

    EXPECT_EQ (store.getFloat (60), 4.0f);
    EXPECT_EQ (reference.getFloat (60), 1.0f);
    EXPECT_FALSE (reference.getBool (70));
}

TEST_F (PluginParamsTest, CopyTakesEveryValueWithinTheOwnRangesLatencyFirstAndOnlyChangesAnnounced)
{
    PluginParams source;
    source.setFloat (60, false, 4.0f);
    source.setFloat (2, false, 3.0f);
    source.setFloat (5, false, 50.0f);
    source.setInt (41, 2, false);
    source.setInt (7, 5, false);
    source.setBool (70, true, false);

    // The range belongs to the receiving store, so the source's 50 arrives as 10.
    store.setFloatRange (5, 0.0f, 10.0f, 0.0f);
    store.setInt (7, 5, false); // already equal: not announced
    store.setBool (3, true, false); // the source's false reaches it
    listener.changes.clear();

    // Latency parameters go first (float 2, int 41), then the rest by kind and ascending index:
    // floats 5 and 60, bools 3 and 70.
    store.copyFrom (&source, true);

    ASSERT_EQ (listener.changes.size(), 6u);
    expectChange (listener.changes[0], Kind::floatChange, 2, 0.0, 3.0, true);
    expectChange (listener.changes[1], Kind::intChange, 41, 0.0, 2.0, true);
    expectChange (listener.changes[2], Kind::floatChange, 5, 0.0, 10.0, true);
    expectChange (listener.changes[3], Kind::floatChange, 60, 0.0, 4.0, true);
    expectChange (listener.changes[4], Kind::boolChange, 3, 1.0, 0.0, true);
    expectChange (listener.changes[5], Kind::boolChange, 70, 0.0, 1.0, true);
    EXPECT_EQ (source.getFloat (5), 50.0f) << "the source stays as it was";

    listener.changes.clear();
    // The source still holds 50 in float 5, but it is clamped to 10 before the comparison, so the
    // repeated copy is silent. A null source and the store itself are accepted and change nothing.
    store.copyFrom (&source, false);
    store.copyFrom (nullptr, false);
    store.copyFrom (&store, false);
    EXPECT_TRUE (listener.changes.empty());
    EXPECT_EQ (store.getFloat (60), 4.0f);
}

//==============================================================================
TEST_F (PluginParamsTest, ReplayByKindRoundsHalvesAwayFromZero)
{
    struct Case
    {
        float value;
        int storedInt;
        bool storedBool;
    };

    // Halves round away from zero: 2.5 gives 3 and -0.5 gives -1. NaN becomes 0, and values beyond
    // the int range stop at INT_MAX or INT_MIN. The bool is true exactly where the rounded number
    // is not 0, so 0.4 is false but -0.5 is true.
    const Case cases[] = {
        { 2.5f, 3, true },        { -2.5f, -3, true },       { 2.4f, 2, true },  { 0.4f, 0, false },
        { -0.5f, -1, true },      { notANumber, 0, false },          { 1.0e20f, INT_MAX, true },
        { -1.0e20f, INT_MIN, true }, { infinity, INT_MAX, true },
    };

    for (const auto& c : cases)
    {
        // No case expects 77, and the bool starts as the inverse of its result, so both replays
        // are real changes and exactly two notices arrive.
        store.setInt (6, 77, false);
        store.setBool (6, ! c.storedBool, false);
        listener.changes.clear();

        // Kind 1 is the int and kind 2 the bool at the same index; kind 0, used after the loop, is
        // the float and is not rounded.
        store.setByKind (1, 6, c.value);
        store.setByKind (2, 6, c.value);
        EXPECT_EQ (store.getInt (6), c.storedInt) << c.value;
        EXPECT_EQ (store.getBool (6), c.storedBool) << c.value;

        ASSERT_EQ (listener.changes.size(), 2u);
        // setByKind has no internal argument, and its writes are announced as not internal.
        EXPECT_FALSE (listener.changes[0].internal);
        EXPECT_FALSE (listener.changes[1].internal);
    }

    store.setByKind (0, 6, 2.75f);
    EXPECT_EQ (store.getFloat (6), 2.75f);
    EXPECT_FALSE (listener.changes.back().internal);
}

TEST_F (PluginParamsTest, SampleRateNeverFallsBelowOneAndTemposAreKeptApart)
{
    // Zero, NaN, negative rates and fractions below 1 all end up as 1, so a reader of the rate
    // gets neither zero nor NaN from these inputs.
    for (const float rate : { 0.0f, notANumber, -48000.0f, 0.5f })
    {
        store.setSampleRate (rate);
        EXPECT_EQ (store.getSampleRate(), 1.0f) << rate;
    }

    store.setSampleRate (48000.0f);
    EXPECT_EQ (store.getSampleRate(), 48000.0f);

    store.setTempos (120.0f);
    EXPECT_EQ (store.getTempo(), 120.0f);
    EXPECT_EQ (store.getLatencyTempo(), 120.0f);

    // setTempos sets both values, while setTempo moves only the first and leaves the latency tempo
    // at 120.
    store.setTempo (90.0f);
    EXPECT_EQ (store.getTempo(), 90.0f);
    EXPECT_EQ (store.getLatencyTempo(), 120.0f);
}

TEST_F (PluginParamsTest, DarkModeAndLookaheadReadTheirParameters)
{
    // Dark mode is kept in an ordinary bool parameter, so the setter notifies like any other
    // write, with internal false.
    store.setDarkMode (true);
    EXPECT_TRUE (store.isDarkMode());
    EXPECT_TRUE (store.getBool (PLUGIN_PARAM_BOOL_PREFER_DARK));
    ASSERT_EQ (listener.changes.size(), 1u);
    expectChange (listener.changes[0], Kind::boolChange, PLUGIN_PARAM_BOOL_PREFER_DARK, 0.0, 1.0, false);

    // Both lookahead parameters get different values to show which one the getter reads: it
    // returns 12, from the V2 parameter.
    store.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS, false, 3.0f);
    store.setFloat (PLUGIN_PARAM_FLOAT_LOOKAHEAD_MS_V2, false, 12.0f);
    EXPECT_EQ (store.getLookaheadMs(), 12.0f);
}

TEST (PluginParamsAxes, TheFlagSelectsTheMainAxisOnlyInOrientationZero)
{
    PluginParams store;
    // Both switches are on, so in the table below only orientation and flag decide what is shown.
    store.setBool (PLUGIN_PARAM_BOOL_SHOW_AXIS, true, false);
    store.setBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES, true, false);

    struct Case
    {
        int orientation;
        bool flag, main, labels, lines;
    };

    // The main axis shows its labels only, the other axis its lines only.
    const Case cases[] = {
        { 0, false, true, true, false }, { 0, true, false, false, true }, { 1, false, false, false, true },
        { 1, true, true, true, false },  { 2, true, true, true, false },  { -1, false, false, false, true },
    };

    for (const auto& c : cases)
    {
        store.setInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION, c.orientation, false);
        EXPECT_EQ (isMainAxis (store, c.flag), c.main) << c.orientation << c.flag;
        EXPECT_EQ (PluginParams::showAxisFor (store, c.flag), c.labels) << c.orientation << c.flag;
        EXPECT_EQ (PluginParams::showAxisLinesFor (store, c.flag), c.lines) << c.orientation << c.flag;
        // True for either axis here, since the main axis shows labels and the other one lines, and
        // one of the two is enough.
        EXPECT_TRUE (PluginParams::showAxisForOrientation (store, c.flag)) << c.orientation << c.flag;
    }

    // With the line switch off only the labels remain. In orientation 0 they belong to flag false,
    // so flag true has nothing left to show.
    store.setBool (PLUGIN_PARAM_BOOL_SHOW_ALT_AXIS_LINES, false, false);
    store.setInt (PLUGIN_PARAM_INT_RASTER_ORIENTATION, 0, false);
    EXPECT_TRUE (PluginParams::showAxisForOrientation (store, false));
    EXPECT_FALSE (PluginParams::showAxisForOrientation (store, true));
}
