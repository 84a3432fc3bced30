#include "engine/LoudnessPercentileRanking.h"

#include "engine/LoudnessRangeCache.h"
#include "engine/LoudnessTimeline.h"
#include "util/PluginThreadCount.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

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

// A finite level and its block as one sortable key: the level's bits turned so that unsigned
// order is numeric order, above the block index.
std::uint64_t levelKey (float level, int block) noexcept
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &level, sizeof (bits));
    bits = (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
    return (static_cast<std::uint64_t> (bits) << 32) | static_cast<std::uint32_t> (block);
}

float levelOfKey (std::uint64_t key) noexcept
{
    auto bits = static_cast<std::uint32_t> (key >> 32);
    bits = (bits & 0x80000000u) != 0 ? (bits & 0x7fffffffu) : ~bits;
    float level = 0.0f;
    std::memcpy (&level, &bits, sizeof (level));
    return level;
}

std::size_t blockOfKey (std::uint64_t key) noexcept
{
    return static_cast<std::size_t> (static_cast<std::uint32_t> (key));
}

// The keys are unique (each holds its block), so every correct sort gives the one order; a radix
// sort over 11-bit digits reads the list a handful of times where a comparison sort of an hour's
// blocks walks it about twenty times. A digit that all keys share (the high bits of the block
// index) costs no pass. The sorted keys end in keys; sorted and counts are its working space.
void sortUniqueKeys (std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& sorted,
                     std::vector<std::size_t>& counts)
{
    constexpr int digitBits = 11;
    constexpr int digits = (64 + digitBits - 1) / digitBits;
    constexpr std::size_t radix = std::size_t { 1 } << digitBits;
    constexpr std::uint64_t digitMask = radix - 1;
    const auto n = keys.size();

    if (n < 2)
        return;

    counts.assign (radix * digits, 0);
    sorted.resize (n);

    for (const auto key : keys)
        for (int d = 0; d < digits; ++d)
            ++counts[static_cast<std::size_t> (d) * radix + ((key >> (d * digitBits)) & digitMask)];

    for (int d = 0; d < digits; ++d)
    {
        auto* const count = counts.data() + static_cast<std::size_t> (d) * radix;
        const auto shift = d * digitBits;

        if (count[(keys.front() >> shift) & digitMask] == n)
            continue;

        std::size_t offset = 0;
        for (std::size_t digit = 0; digit < radix; ++digit)
            offset += std::exchange (count[digit], offset);

        for (const auto key : keys)
            sorted[count[(key >> shift) & digitMask]++] = key;

        keys.swap (sorted);
    }
}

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
        LoudnessPercentileRanking::Scratch scratch;

        for (auto i = next.fetch_add (1); i < tasks.size(); i = next.fetch_add (1))
        {
            // A task that fails keeps its entries as they were; the other tasks go on.
            try
            {
                ranking.rank (tasks[i], scratch);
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
    return std::clamp (PluginThreadCount::available(), 1, 1024);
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
    Scratch scratch;
    rank (task, scratch);
}

void LoudnessPercentileRanking::rank (const Task& task, Scratch& scratch) const
{
    if (! holds (task))
        return;

    const auto blocks = timeline.getBlockCount();
    const auto low = ranges.getMin (task.type, task.channel);
    const auto high = ranges.getMax (task.type, task.channel);
    const auto keepsEveryFiniteLevel = low <= LoudnessRangeCache::defaultMin && high >= LoudnessRangeCache::defaultMax;
    const auto isKept = [=] (float v) { return keepsEveryFiniteLevel || (low <= v && v <= high); };

    if (blocks <= 0)
        return;

    auto* const column = timeline.columnOf (task.type, task.channel, blocks);
    const auto stride = static_cast<std::size_t> (timeline.getStride());
    const auto entryOf = [column, stride] (int block) -> LoudnessTimelineEntry&
    { return column[static_cast<std::size_t> (block) * stride]; };

    // One sort of (level, block) keys gives every rank: walking the levels upwards, a level's rank
    // is the count of kept levels below it, so no block searches a sorted list of its own (which
    // missed the cache at almost every step on a long recording).
    auto& keys = scratch.keys;
    keys.clear();
    keys.reserve (static_cast<std::size_t> (blocks));

    std::size_t kept = 0;

    for (int block = 0; block < blocks; ++block)
    {
        const auto v = entryOf (block).values[LoudnessTimelineEntry::source];

        if (std::isfinite (v))
        {
            keys.push_back (levelKey (v, block));
            kept += isKept (v) ? 1u : 0u;
        }
    }

    sortUniqueKeys (keys, scratch.sortedKeys, scratch.digitCounts);

    // The ranks land in block order first: the timeline's entries of one type lie far apart.
    auto& ranks = scratch.ranks;
    ranks.assign (static_cast<std::size_t> (blocks), minusInfinity);
    std::size_t keptBelow = 0;

    for (std::size_t i = 0; i < keys.size();)
    {
        const auto v = levelOfKey (keys[i]);
        const auto rankOfLevel = kept <= 1 ? 0.0f : static_cast<float> (keptBelow) / static_cast<float> (kept - 1);
        auto j = i;

        // Equal levels (0 and -0 among them) share the rank of the first.
        for (; j < keys.size() && levelOfKey (keys[j]) == v; ++j)
            ranks[blockOfKey (keys[j])] = rankOfLevel;

        keptBelow += isKept (v) ? j - i : 0;
        i = j;
    }

    // Written in block order, so that a cancelled task leaves a leading run of ranked blocks.
    ProgressTally tally (progress);

    for (int block = 0; block < blocks; ++block)
    {
        if (cancelled.load (std::memory_order_relaxed))
            return;

        auto& values = entryOf (block).values;
        values[LoudnessTimelineEntry::output] = minusInfinity;
        values[LoudnessTimelineEntry::normal] = ranks[static_cast<std::size_t> (block)];
        tally.countBlock();
    }
}

void LoudnessPercentileRanking::rankSerially (const std::vector<Task>& tasks) const
{
    Scratch scratch;

    for (const auto& task : tasks)
        rank (task, scratch);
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
