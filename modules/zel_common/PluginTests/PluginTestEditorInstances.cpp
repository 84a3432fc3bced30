#include "PluginTests/PluginTestEditorInstances.h"

#include "PluginTests/PluginTest.h"
#include "PluginTests/PluginTests.h"

#include <algorithm>
#include <atomic>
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
    std::atomic<bool> stop { false };
    // 64-bit: on a loaded machine the walkers finish billions of visits before the test's own
    // thread is through its editors, and a 32-bit count wrapped to a negative "reached".
    std::atomic<std::int64_t> reached { 0 };
    std::atomic<std::int64_t> reachedAfterRemoval { 0 };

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
            while (! stop.load())
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);

                    for (auto* editor : registry)
                    {
                        reached.fetch_add (1);

                        if (editor->load())
                            reachedAfterRemoval.fetch_add (1);
                    }
                }

                // Walkers that take the mutex straight back kept the test's own thread from it
                // for minutes on a busy machine.
                std::this_thread::yield();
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

        std::this_thread::yield();

        {
            const std::lock_guard<std::mutex> lock (mutex);
            registry.erase (editor);
        }

        editor->store (true);
    }

    stop.store (true);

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
