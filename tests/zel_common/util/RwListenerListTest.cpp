#include "util/RwListenerList.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace
{
struct Listener
{
    int id = 0;
    std::function<void (Listener&)> onCall;
};

class RwListenerListTest : public testing::Test
{
protected:
    // The ids of the listeners one notification reaches, in call order.
    std::vector<int> notify()
    {
        std::vector<int> called;
        list.call ([&] (Listener& l)
                   {
                       called.push_back (l.id);
                       if (l.onCall)
                           l.onCall (l);
                   });
        return called;
    }

    RwListenerList<Listener> list;
    Listener a { 1, {} }, b { 2, {} }, c { 3, {} };
};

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
        for (const auto& change : { std::function<void()> ([&] { list.add (&c); }),
                                    std::function<void()> ([&] { list.remove (&b); }) })
        {
            try
            {
                change();
            }
            catch (const std::system_error& e)
            {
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
        if (std::exchange (inner, true))
            return;
        nested = notify();
        other.add (&c);
    };

    EXPECT_EQ (notify(), (std::vector<int> { 1, 2 }));
    EXPECT_EQ (nested, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (other.size(), 1u);
}

TEST_F (RwListenerListTest, AnotherThreadMayChangeTheListWhileANotificationRuns)
{
    // The other thread waits for the notification to end instead of failing.
    std::thread adder;
    list.add (&a);
    a.onCall = [&] (Listener&) { adder = std::thread ([&] { list.add (&b); }); };

    EXPECT_EQ (notify(), (std::vector<int> { 1 }));
    adder.join();
    a.onCall = nullptr;
    EXPECT_EQ (notify(), (std::vector<int> { 1, 2 }));
}

TEST_F (RwListenerListTest, ListenerThatThrowsLeavesTheListChangeable)
{
    list.add (&a);
    a.onCall = [] (Listener&) { throw std::runtime_error ("listener failed"); };

    EXPECT_THROW (notify(), std::runtime_error);
    EXPECT_NO_THROW (list.add (&b));
    EXPECT_EQ (list.size(), 2u);
}
