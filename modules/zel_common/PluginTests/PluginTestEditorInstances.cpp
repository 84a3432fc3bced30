#include "PluginTests/PluginTestEditorInstances.h"

#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTests.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

void PluginTestEditorInstances::check (int transientCount, int walkerCount)
{
    using Flag = std::atomic<bool>;

    const auto destroyed = std::make_unique<Flag[]> (static_cast<std::size_t> (std::max (0, transientCount)));
    Flag persistent { false };
    std::mutex mutex;
    std::set<Flag*> registry;
    // 64-bit: walkers that ran freely once made billions of visits on a loaded machine, and a
    // 32-bit count wrapped to a negative "reached".
    std::atomic<std::int64_t> reached { 0 };
    std::atomic<std::int64_t> reachedAfterRemoval { 0 };

    // Each editor's addition and removal is a step of the test's own thread. Walkers walk a few
    // times for each step and then wait for the next, and an added editor is removed once a walk
    // has begun after its addition: counted, so that walks meet every editor on a machine of any
    // load. Walkers that took the mutex back as soon as they had let go, with the test's thread
    // yielding for them to walk, kept that thread from the mutex or the processor for minutes on
    // a busy machine.
    constexpr int walksPerStep = 4;
    std::mutex stepMutex;
    std::condition_variable stepped;
    std::int64_t steps = 0;
    std::int64_t walksBegun = 0;
    bool stop = false;

    const auto step = [&]
    {
        {
            const std::lock_guard<std::mutex> lock (stepMutex);
            ++steps;
        }
        stepped.notify_all();
    };

    for (int i = 0; i < transientCount; ++i)
        destroyed[static_cast<std::size_t> (i)].store (false);

    {
        const std::lock_guard<std::mutex> lock (mutex);
        registry.insert (&persistent);
    }

    std::vector<std::thread> walkers;

    for (int w = 0; w < walkerCount; ++w)
    {
        walkers.emplace_back ([&]
        {
            for (std::int64_t stepSeen = -1;;)
            {
                {
                    std::unique_lock<std::mutex> lock (stepMutex);
                    stepped.wait (lock, [&] { return stop || steps != stepSeen; });
                    if (stop)
                        return;
                    stepSeen = steps;
                }

                for (int walk = 0; walk < walksPerStep; ++walk)
                {
                    const std::lock_guard<std::mutex> lock (mutex);

                    if (walk == 0)
                    {
                        {
                            const std::lock_guard<std::mutex> stepLock (stepMutex);
                            ++walksBegun;
                        }
                        stepped.notify_all();
                    }

                    for (auto* editor : registry)
                    {
                        reached.fetch_add (1);

                        if (editor->load())
                            reachedAfterRemoval.fetch_add (1);
                    }
                }
            }
        });
    }

    for (int i = 0; i < transientCount; ++i)
    {
        auto* editor = &destroyed[static_cast<std::size_t> (i)];

        {
            const std::lock_guard<std::mutex> lock (mutex);
            registry.insert (editor);
        }

        {
            std::unique_lock<std::mutex> lock (stepMutex);
            const auto walksBefore = walksBegun;
            ++steps;
            stepped.notify_all();
            stepped.wait (lock, [&] { return walkerCount <= 0 || walksBegun != walksBefore; });
        }

        {
            const std::lock_guard<std::mutex> lock (mutex);
            registry.erase (editor);
        }

        editor->store (true);
        step();
    }

    {
        const std::lock_guard<std::mutex> lock (stepMutex);
        stop = true;
    }
    stepped.notify_all();

    for (auto& walker : walkers)
        walker.join();

    const auto message = "editor walks across threads: reached=" + std::to_string (reached.load())
                         + ", reached after removal=" + std::to_string (reachedAfterRemoval.load());
    PluginTest::expect (reached.load() > 0 && reachedAfterRemoval.load() == 0, message, __FILE__, __LINE__,
                        "runEditorInstancesTest");
}

//==================================================================================================
void PluginTest::queueEditorTests (PluginTests* tests)
{
    tests->queueTest ("ZEL Common", "Common editor instances across threads", [] { PluginTest().runEditorInstancesTest(); }, true);
}

void PluginTest::runEditorInstancesTest()
{
    PluginTestEditorInstances::check (PluginTestEditorInstances::transientEditors, PluginTestEditorInstances::walkerThreads);
}
