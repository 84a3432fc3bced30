#pragma once

// Hang guards that hold on a loaded machine. A fixed time is either too short for two loaded
// cores or so long that a hang costs the whole run, so these guards count the awaited work's
// progress (frames drawn, blocks rendered, values written) and fail only once it has stood still
// for a long while. Work that has no count to show gets the same long while as a whole.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace ProgressWait
{
using Progress = std::function<std::int64_t()>;

// Far above what any single step of the tests' work takes on two loaded cores, and well inside
// ctest's limit of each test.
inline constexpr std::chrono::seconds stallLimit { 120 };

// No count: the stall limit bounds the whole wait.
inline std::int64_t noProgress() { return 0; }

// Runs step until done() holds, and answers whether it held. It gives up once progress() has
// not moved for stall, or, with a budget, once progress() has moved on by more than budget
// without done() holding: then done() never comes however fast the work goes.
inline bool until (const std::function<bool()>& done, const Progress& progress, const std::function<void()>& step,
                   std::int64_t budget = -1, std::chrono::milliseconds stall = stallLimit)
{
    using Clock = std::chrono::steady_clock;
    const auto first = progress();
    auto last = first;
    auto movedAt = Clock::now();
    while (! done())
    {
        step();
        const auto now = progress();
        if (now != last)
        {
            last = now;
            movedAt = Clock::now();
        }
        if ((budget >= 0 && now - first > budget) || Clock::now() - movedAt > stall)
            return done();
    }
    return true;
}

// The same, polling every millisecond from a thread that has nothing else to do meanwhile.
inline bool polling (const std::function<bool()>& done, const Progress& progress = noProgress,
                     std::chrono::milliseconds stall = stallLimit)
{
    return until (done, progress, [] { std::this_thread::sleep_for (std::chrono::milliseconds (1)); }, -1, stall);
}

// Ends the process when the guarded work stops making progress before the guard is destroyed:
// a hang (a lock taken twice, two threads waiting for each other) cannot be undone from the
// thread that waits in it.
class StallWatchdog
{
public:
    explicit StallWatchdog (const char* work, Progress progressToWatch = noProgress,
                            std::chrono::milliseconds stall = stallLimit)
        : progress (std::move (progressToWatch)),
          thread ([this, work, stall]
                  {
                      using Clock = std::chrono::steady_clock;
                      auto last = progress();
                      auto movedAt = Clock::now();
                      std::unique_lock<std::mutex> lock (mutex);
                      while (! condition.wait_for (lock, std::chrono::milliseconds (200), [this] { return finished; }))
                      {
                          const auto now = progress();
                          if (now != last)
                          {
                              last = now;
                              movedAt = Clock::now();
                          }
                          else if (Clock::now() - movedAt > stall)
                          {
                              std::fprintf (stderr, "StallWatchdog: %s made no progress for %lld s\n", work,
                                            static_cast<long long> (std::chrono::duration_cast<std::chrono::seconds> (stall).count()));
                              std::abort();
                          }
                      }
                  })
    {
    }

    ~StallWatchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        condition.notify_all();
        thread.join();
    }

    StallWatchdog (const StallWatchdog&) = delete;
    StallWatchdog& operator= (const StallWatchdog&) = delete;

private:
    const Progress progress;
    std::mutex mutex;
    std::condition_variable condition;
    bool finished = false;
    std::thread thread;
};
} // namespace ProgressWait
