#include "engine/LoudnessPercentileRanking.h"

#include "engine/LoudnessRangeCache.h"
#include "engine/LoudnessTimeline.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace
{
using Task = LoudnessPercentileRanking::Task;

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
constexpr auto pollInterval = std::chrono::milliseconds (10);

// Every worker adding to the shared progress counter for each block kept the counter's cache
// line moving between cores for every block ranked; a task adds its count in steps of this many
// blocks instead, and the rest as it ends, however it ends.
constexpr int progressStep = 1024;

class ProgressTally
{
public:
    explicit ProgressTally (std::atomic<int>& sharedProgress) noexcept : progress (sharedProgress) {}
    ~ProgressTally() { publish(); }

    ProgressTally (const ProgressTally&) = delete;
    ProgressTally& operator= (const ProgressTally&) = delete;

    void countBlock() noexcept
    {
        if (++pending == progressStep)
            publish();
    }

private:
    void publish() noexcept
    {
        if (pending > 0)
            progress.fetch_add (pending);

        pending = 0;
    }

    std::atomic<int>& progress;
    int pending = 0;
};

bool isType (int type) noexcept
{
    return type >= 0 && type < LOUDNESS_TYPE_COUNT;
}

// The workers of one parallel run. They take the tasks in order from a shared counter until none
// is left; which worker ranks which task changes nothing in the result. The destructor joins
// them, so no way out of the run leaves a thread working on the job's data.
class RankingPool
{
public:
    RankingPool (const LoudnessPercentileRanking& rankingToUse, const std::vector<Task>& tasksToRank)
        : ranking (rankingToUse), tasks (tasksToRank)
    {
    }

    ~RankingPool()
    {
        for (auto& thread : threads)
            thread.join();
    }

    RankingPool (const RankingPool&) = delete;
    RankingPool& operator= (const RankingPool&) = delete;

    // Starts up to count workers; with none started the calling thread does the work itself.
    void start (int count)
    {
        threads.reserve (static_cast<std::size_t> (count));

        for (int i = 0; i < count; ++i)
        {
            addWorker();

            try
            {
                threads.emplace_back ([this] { work(); });
            }
            catch (const std::system_error&)
            {
                removeWorker();
                break;
            }
        }

        if (threads.empty())
        {
            addWorker();
            work();
        }
    }

    // Until every worker is done, reports the ranked fraction about every pollInterval and sets
    // cancelled when the callback asks for it (or fails, which ends the run as soon as the
    // workers see it).
    void waitReporting (const std::function<bool (float)>& callback, std::atomic<bool>& cancelled,
                        const std::atomic<int>& progress, double totalBlocks)
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (running > 0)
        {
            if (callback)
            {
                lock.unlock();

                try
                {
                    const auto fraction = totalBlocks > 0.0 ? progress.load() / totalBlocks : 0.0;
                    if (! callback (static_cast<float> (fraction)))
                        cancelled.store (true);
                }
                catch (...)
                {
                    cancelled.store (true);
                    throw;
                }

                lock.lock();
            }

            finished.wait_for (lock, pollInterval, [this] { return running == 0; });
        }
    }

    int getWorkerCount() const noexcept { return static_cast<int> (threads.size()); }

private:
    void work()
    {
        for (auto i = next.fetch_add (1); i < tasks.size(); i = next.fetch_add (1))
        {
            // A task that fails keeps its entries as they were; the other tasks go on.
            try
            {
                ranking.rank (tasks[i]);
            }
            catch (const std::exception&)
            {
            }
        }

        removeWorker();
    }

    void addWorker()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        ++running;
    }

    void removeWorker()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            --running;
        }

        finished.notify_all();
    }

    const LoudnessPercentileRanking& ranking;
    const std::vector<Task>& tasks;
    std::atomic<std::size_t> next { 0 };

    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;

    std::vector<std::thread> threads;
};
} // namespace

//==================================================================================================
std::vector<Task> LoudnessPercentileRanking::makeTasks (int channelCount, bool allTypes, int type)
{
    std::vector<Task> tasks;

    const auto addType = [&tasks, channelCount] (MeasurementType t)
    {
        const auto channels = LoudnessTimeline::isPerChannel (t) ? channelCount : 1;

        for (int channel = 0; channel < channels; ++channel)
            tasks.push_back ({ t, channel });
    };

    if (allTypes)
    {
        for (auto t : measurementTypeOrder)
            addType (t);
    }
    else if (isType (type))
    {
        addType (static_cast<MeasurementType> (type));
    }

    return tasks;
}

int LoudnessPercentileRanking::maxWorkers() noexcept
{
    return static_cast<int> (std::clamp (std::thread::hardware_concurrency(), 1u, 1024u));
}

LoudnessPercentileRanking::LoudnessPercentileRanking (LoudnessTimeline& timelineToRank,
                                                      const LoudnessRangeCache& rangesToUse,
                                                      std::atomic<bool>& cancelledFlag,
                                                      std::atomic<int>& progressCounter)
    : timeline (timelineToRank), ranges (rangesToUse), cancelled (cancelledFlag), progress (progressCounter)
{
}

bool LoudnessPercentileRanking::holds (const Task& task) const noexcept
{
    return isType (task.type) && task.channel >= 0 && task.channel < timeline.getChannelCount (task.type);
}

void LoudnessPercentileRanking::rank (const Task& task) const
{
    if (! holds (task))
        return;

    const auto blocks = timeline.getBlockCount();
    const auto levelOf = [this, &task] (int block)
    { return timeline.entryAt (block, task.type, task.channel).values[LoudnessTimelineEntry::source]; };

    const auto low = ranges.getMin (task.type, task.channel);
    const auto high = ranges.getMax (task.type, task.channel);
    const auto keepsEveryFiniteLevel = low <= LoudnessRangeCache::defaultMin && high >= LoudnessRangeCache::defaultMax;

    // Only the kept levels matter for a rank, not which block they came from, so the reference
    // list holds the levels themselves.
    std::vector<float> reference;
    reference.reserve (static_cast<std::size_t> (blocks));

    for (int block = 0; block < blocks; ++block)
    {
        const auto v = levelOf (block);

        if (std::isfinite (v) && (keepsEveryFiniteLevel || (low <= v && v <= high)))
            reference.push_back (v);
    }

    std::sort (reference.begin(), reference.end());
    const auto kept = reference.size();
    ProgressTally tally (progress);

    for (int block = 0; block < blocks; ++block)
    {
        if (cancelled.load (std::memory_order_relaxed))
            return;

        auto& values = timeline.entryAt (block, task.type, task.channel).values;
        const auto v = values[LoudnessTimelineEntry::source];

        values[LoudnessTimelineEntry::output] = minusInfinity;

        if (! std::isfinite (v))
        {
            values[LoudnessTimelineEntry::normal] = minusInfinity;
        }
        else if (kept <= 1)
        {
            values[LoudnessTimelineEntry::normal] = 0.0f;
        }
        else
        {
            const auto below = std::lower_bound (reference.begin(), reference.end(), v) - reference.begin();
            values[LoudnessTimelineEntry::normal] = static_cast<float> (below) / static_cast<float> (kept - 1);
        }

        tally.countBlock();
    }
}

void LoudnessPercentileRanking::rankSerially (const std::vector<Task>& tasks) const
{
    for (const auto& task : tasks)
        rank (task);
}

int LoudnessPercentileRanking::rankInParallel (const std::vector<Task>& tasks, int workers,
                                               const std::function<bool (float)>& progressCallback)
{
    if (tasks.empty())
        return 0;

    const auto limit = static_cast<int> (std::min (static_cast<std::size_t> (maxWorkers()), tasks.size()));
    const auto totalBlocks = static_cast<double> (tasks.size()) * timeline.getBlockCount();

    RankingPool pool (*this, tasks);
    pool.start (std::clamp (workers, 1, limit));
    pool.waitReporting (progressCallback, cancelled, progress, totalBlocks);
    return pool.getWorkerCount();
}
