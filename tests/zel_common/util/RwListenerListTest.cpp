/*
 * Drives a listener list through single-threaded and multi-threaded use, with the fixture's own
 * listeners registered by address. A helper runs one notification and returns the ids it reached
 * in call order, so a lost, repeated or misplaced listener shows in a single vector comparison.
 * Each listener carries an optional hook, through which the tests change the list, notify again,
 * block or throw from inside a running call. The threaded tests order their steps with futures and
 * promises, so that a change falls within a notification known to be running.
 */
#include "util/RwListenerList.h"

#include "ProgressWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace
{
struct Listener
{
    int id = 0;
    // May stay empty: notify() tests it first, because calling an empty std::function throws.
    std::function<void (Listener&)> onCall;
};

class RwListenerListTest : public testing::Test
{
protected:
    // The ids of the listeners one notification reaches, in call order.
    std::vector<int> notify()
    {
        // Local to each call, so nested notifications and those of several threads record their
        // ids apart.
        std::vector<int> called;
        list.call ([&] (Listener& l)
                   {
                       // Recorded before the hook runs, so in a nested notification the outer id
                       // is already noted.
                       called.push_back (l.id);
                       if (l.onCall)
                           l.onCall (l);
                   });
        return called;
    }

    RwListenerList<Listener> list;
    Listener a { 1, {} }, b { 2, {} }, c { 3, {} };
};

// Comparing with the portable errc condition, not a raw number, matches an equivalent code of the
// system category too.
bool isDeadlockError (const std::system_error& e)
{
    return e.code() == std::errc::resource_deadlock_would_occur;
}
} // namespace

TEST_F (RwListenerListTest, RemovingAnUnknownListenerChangesNothing)
{
    list.add (&a);
    list.add (&b);

    EXPECT_NO_THROW (list.remove (&c));
    EXPECT_EQ (list.size(), 2u);
    EXPECT_EQ (notify(), (std::vector<int> { 1, 2 }));
}

TEST_F (RwListenerListTest, ListenerAddedTwiceIsCalledTwiceAndRemovedAtOnce)
{
    list.add (&a);
    list.add (&b);
    list.add (&a);
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (notify(), (std::vector<int> { 1, 2, 1 }));

    list.remove (&a);
    EXPECT_EQ (list.size(), 1u);
    EXPECT_EQ (notify(), (std::vector<int> { 2 }));
}

TEST_F (RwListenerListTest, RemainingListenersKeepTheirOrder)
{
    Listener d { 4, {} };
    // The list becomes 1, 2, 3, 4, 2; removing b must take out both the inner and the last entry.
    for (auto* l : { &a, &b, &c, &d, &b })
        list.add (l);

    list.remove (&b);
    EXPECT_EQ (notify(), (std::vector<int> { 1, 3, 4 }));

    list.remove (&a);
    list.add (&a);
    EXPECT_EQ (notify(), (std::vector<int> { 3, 4, 1 }));
}

TEST_F (RwListenerListTest, ChangingTheListFromItsOwnNotificationFailsInsteadOfHanging)
{
    list.add (&a);
    list.add (&b);

    int failures = 0;
    a.onCall = [&] (Listener&)
    {
        // Two lambdas have two types, and a braced list needs one, hence the std::function
        // wrappers.
        for (const auto& change : { std::function<void()> ([&] { list.add (&c); }),
                                    std::function<void()> ([&] { list.remove (&b); }) })
        {
            try
            {
                change();
            }
            catch (const std::system_error& e)
            {
                // A system_error with another code is swallowed but not counted, so the total of 2
                // below would be missed.
                failures += isDeadlockError (e) ? 1 : 0;
            }
        }
    };

    EXPECT_EQ (notify(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (failures, 2);
    EXPECT_EQ (list.size(), 2u);

    // Outside the notification the same changes work.
    a.onCall = nullptr;
    list.remove (&b);
    list.add (&c);
    EXPECT_EQ (notify(), (std::vector<int> { 1, 3 }));
}

TEST_F (RwListenerListTest, ListenerMayNotifyAgainAndChangeOtherLists)
{
    RwListenerList<Listener> other;
    std::vector<int> nested;

    list.add (&a);
    list.add (&b);
    bool inner = false;
    a.onCall = [&] (Listener&)
    {
        // The first call sets the flag and goes on; the nested notification reaches a again and
        // returns here, which ends the recursion.
        if (std::exchange (inner, true))
            return;
        nested = notify();
        other.add (&c);
    };

    EXPECT_EQ (notify(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (nested, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (other.size(), 1u);
}

TEST_F (RwListenerListTest, AnotherThreadMayAddWhileANotificationRunsAndIsHeardFromTheNextOne)
{
    // The notification holds no lock, so the listener may wait for the other thread's change;
    // it keeps the entries it started with.
    list.add (&a);
    bool addedMeanwhile = false;
    a.onCall = [&] (Listener&)
    {
        // The future of std::async waits for its thread when destroyed, so b is in the list before
        // this callback returns. The result { 1 } below therefore shows that the running
        // notification kept its old entries.
        auto adding = std::async (std::launch::async, [&] { list.add (&b); });
        addedMeanwhile = adding.wait_for (ProgressWait::stallLimit) == std::future_status::ready;
    };

    EXPECT_EQ (notify(), (std::vector<int> { 1 }));
    EXPECT_TRUE (addedMeanwhile);
    a.onCall = nullptr;
    EXPECT_EQ (notify(), (std::vector<int> { 1, 2 }));
}

TEST_F (RwListenerListTest, RemoveReturnsOnlyAfterTheRunningCallOfThatListenerAndNoneFollows)
{
    list.add (&a);
    list.add (&b);
    std::promise<void> entered, proceed;
    auto proceedSignal = proceed.get_future().share();
    // Only the first call of b may block: a second set_value on the same promise would throw.
    std::atomic<bool> blockOnce { true };
    bool removed = false;

    b.onCall = [&] (Listener&)
    {
        if (! blockOnce.exchange (false))
            return;
        entered.set_value();
        proceedSignal.wait();
    };

    auto notifying = std::async (std::launch::async, [&] { return notify(); });
    // Without this wait the removal could come before b's call, and there would be nothing for it
    // to wait for.
    entered.get_future().wait();

    auto removing = std::async (std::launch::async, [&]
                                {
                                    list.remove (&b);
                                    removed = true;
                                });
    EXPECT_EQ (removing.wait_for (std::chrono::milliseconds (100)), std::future_status::timeout);
    proceed.set_value();
    removing.wait();

    // A plain bool is enough, since waiting on the future orders the other thread's write before
    // this read.
    EXPECT_TRUE (removed);
    EXPECT_EQ (notifying.get(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (notify(), (std::vector<int> { 1 }));
}

TEST_F (RwListenerListTest, ManyThreadsNotifyWhileTheListChanges)
{
    // Every notification sees a whole list: a stays, b comes and goes.
    list.add (&a);
    std::atomic<bool> stop { false };
    std::atomic<int> incomplete { 0 };
    std::vector<std::thread> notifiers;

    for (int t = 0; t < 3; ++t)
        notifiers.emplace_back ([&]
                                {
                                    while (! stop)
                                    {
                                        const auto ids = notify();
                                        // The only whole lists are { 1 } and { 1, 2 }, as b is
                                        // removed before it is added again.
                                        if (ids.empty() || ids.front() != 1 || ids.size() > 2)
                                            ++incomplete;
                                    }
                                });

    for (int i = 0; i < 2000; ++i)
    {
        list.add (&b);
        list.remove (&b);
    }

    stop = true;
    for (auto& t : notifiers)
        t.join();

    EXPECT_EQ (incomplete, 0);
    EXPECT_EQ (list.size(), 1u);
}

TEST_F (RwListenerListTest, ListenerThatThrowsLeavesTheListChangeable)
{
    list.add (&a);
    a.onCall = [] (Listener&) { throw std::runtime_error ("listener failed"); };

    EXPECT_THROW (notify(), std::runtime_error);
    // A thread that is still notifying gets a deadlock error when it adds, so success here shows
    // that the exception ended the notification's hold.
    EXPECT_NO_THROW (list.add (&b));
    EXPECT_EQ (list.size(), 2u);
}
