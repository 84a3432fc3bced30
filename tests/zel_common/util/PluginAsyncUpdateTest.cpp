// The coalesced update on the message thread: one delivery however many triggers, none after a
// cancel or the owner's end, and a cancel that waits for a delivery running on another thread.
#include "MessageDispatch.h"

#include "util/PluginAsyncUpdate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

TEST (PluginAsyncUpdate, TriggersFromAnyThreadMakeOneDeliveryOnTheMessageThread)
{
    // Atomic because a delivery on a wrong thread is one of the things being looked for, and it
    // would write these from there.
    std::atomic<int> deliveries { 0 };
    std::atomic<int> offMessageThread { 0 };
    PluginAsyncUpdate update ([&]
                              {
                                  ++deliveries;
                                  if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                                      ++offMessageThread;
                              });

    std::vector<std::thread> triggering;
    for (int t = 0; t < 4; ++t)
        triggering.emplace_back ([&update]
                                 {
                                     for (int i = 0; i < 100; ++i)
                                         update.trigger();
                                 });
    // Joining first puts all 400 triggers before this thread's first dispatch, so they have to
    // collapse into a single delivery.
    for (auto& thread : triggering)
        thread.join();

    ASSERT_TRUE (dispatchUntil ([&] { return deliveries.load() > 0; }));
    // The wait above ends at the first delivery. This further dispatch gives a surplus message its
    // chance to run, which would raise the count to 2.
    dispatch();
    EXPECT_EQ (deliveries.load(), 1);

    // Delivered, it posts again.
    update.trigger();
    ASSERT_TRUE (dispatchUntil ([&] { return deliveries.load() > 1; }));
    dispatch();
    EXPECT_EQ (deliveries.load(), 2);
    EXPECT_EQ (offMessageThread.load(), 0);
}

TEST (PluginAsyncUpdate, HandleNowDeliversOnlyAPendingUpdate)
{
    int deliveries = 0;
    PluginAsyncUpdate update ([&] { ++deliveries; });

    update.handleNowIfNeeded();
    EXPECT_EQ (deliveries, 0);

    update.trigger();
    // The first call takes the pending update and delivers it, so the second finds nothing and the
    // count stays at 1.
    update.handleNowIfNeeded();
    update.handleNowIfNeeded();
    EXPECT_EQ (deliveries, 1);

    // The queued message finds the update taken.
    dispatch();
    EXPECT_EQ (deliveries, 1);
}

// The steps get the owning pointer by reference, so a case can destroy the update as well as
// cancel it.
struct CancelCase
{
    const char* what;
    std::function<void (std::unique_ptr<PluginAsyncUpdate>&)> steps;
};

// GoogleTest finds this by argument-dependent lookup and prints the case by its description
// instead of as raw bytes.
void PrintTo (const CancelCase& c, std::ostream* os)
{
    *os << c.what;
}

class PluginAsyncUpdateCancel : public testing::TestWithParam<CancelCase>
{
};

TEST_P (PluginAsyncUpdateCancel, DeliversNothingAfterwards)
{
    int deliveries = 0;
    // Declared before it is assigned because the callback captures this pointer by reference and
    // calls through it during a delivery.
    std::unique_ptr<PluginAsyncUpdate> update;
    update = std::make_unique<PluginAsyncUpdate> ([&]
                                                  {
                                                      ++deliveries;
                                                      // From within its delivery: returns at once.
                                                      update->cancel();
                                                      // A cancel is final, so this trigger must not post.
                                                      // If it did, the test's later handleNowIfNeeded or
                                                      // dispatch would deliver a second time.
                                                      update->trigger();
                                                  });

    GetParam().steps (update);
    // Taken after the steps because the self-cancelling case has already delivered once: there it
    // is 1, in the others 0, and it must not move from then on.
    const int before = deliveries;

    // Null only in the destroyed case, where the dispatch below meets just the message left in the
    // queue.
    if (update != nullptr)
    {
        update->trigger();
        update->handleNowIfNeeded();
    }
    dispatch();

    EXPECT_EQ (deliveries, before) << GetParam().what;
    EXPECT_LE (deliveries, 1) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, PluginAsyncUpdateCancel,
    testing::Values (
        CancelCase { "queued, then cancelled",
                     [] (auto& update)
                     {
                         update->trigger();
                         update->cancel();
                     } },
        CancelCase { "cancelled, then triggered", [] (auto& update) { update->cancel(); } },
        // The queued message outlives its owner.
        CancelCase { "queued, then destroyed",
                     [] (auto& update)
                     {
                         update->trigger();
                         update.reset();
                     } },
        CancelCase { "cancelled by its own delivery",
                     [] (auto& update)
                     {
                         update->trigger();
                         update->handleNowIfNeeded();
                     } }));

// The callback holds its delivery open while a second thread cancels. A waiting cancel leaves the
// callback to run through its 300 sleeps of 1 ms and set left before cancel returns. A cancel that
// returned early would end the loop sooner and be seen from inside.
TEST (PluginAsyncUpdate, ACancelWaitsForADeliveryRunningOnAnotherThread)
{
    std::atomic<bool> parked { false };
    std::atomic<bool> cancelling { false };
    std::atomic<bool> cancelReturned { false };
    std::atomic<bool> left { false };
    std::atomic<bool> cancelSeenInside { false };

    PluginAsyncUpdate update ([&]
                              {
                                  parked = true;
                                  // Holds the delivery open until the cancelling thread is about
                                  // to call cancel, so that the two overlap.
                                  while (! cancelling)
                                      std::this_thread::yield();
                                  // A cancel that waits never returns meanwhile; one that does not
                                  // returns well within this.
                                  for (int i = 0; i < 300 && ! cancelReturned; ++i)
                                      std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                  cancelSeenInside = cancelReturned.load();
                                  left = true;
                              });

    update.trigger();
    std::thread delivering ([&] { update.handleNowIfNeeded(); });
    // Without this wait the cancel could come before the delivery began, and there would be
    // nothing for it to wait for.
    while (! parked)
        std::this_thread::yield();

    // A plain bool is enough: only the host thread writes it, and it is read after that thread is
    // joined.
    bool leftWhenCancelReturned = false;
    std::thread host ([&]
                      {
                          cancelling = true;
                          update.cancel();
                          // Read before cancelReturned is set. The other way round, the callback
                          // could be let go and set left in between, which would hide an early
                          // return.
                          leftWhenCancelReturned = left.load();
                          cancelReturned = true;
                      });
    host.join();
    delivering.join();

    EXPECT_TRUE (leftWhenCancelReturned);
    EXPECT_FALSE (cancelSeenInside.load());

    // The queued message finds the callback gone.
    const bool wasLeft = left.exchange (false);
    // With left cleared, only another run of the callback could set it again. Such a run would not
    // hang, since cancelling and cancelReturned are both true by now.
    dispatch();
    EXPECT_TRUE (wasLeft);
    EXPECT_FALSE (left.load());
}
