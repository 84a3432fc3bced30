#include "engine/LoudnessOptimizationJob.h"

#include "engine/Loudness.h"
#include "engine/LoudnessPercentileRanking.h"
#include "params/PluginParameterIndex.h"
#include "util/PluginPrefault.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace
{
constexpr int referenceDistribution = 2;

// Work between two looks at the clock: a quarter megabyte of the copy, 64 blocks of every task
// of the write-back; either takes a small part of the lock slice.
constexpr std::size_t copyStep = 16384;
constexpr int writeBackStep = 64;

using Clock = std::chrono::steady_clock;

// The processor time this thread has used: what a slice costs, apart from preemption.
std::chrono::nanoseconds threadTime() noexcept
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds (now.tv_sec) + std::chrono::nanoseconds (now.tv_nsec);
}

// Counts a slice and reports its processor time to the engine just before the slice's locks are
// let go (it is built after them), so that a block that waited for them sees the slice counted.
class SliceCost
{
public:
    explicit SliceCost (Loudness& engineToTell) noexcept : engine (engineToTell), start (threadTime()) {}
    ~SliceCost() { engine.noteAnalysisLockHold (threadTime() - start); }

    SliceCost (const SliceCost&) = delete;
    SliceCost& operator= (const SliceCost&) = delete;

private:
    Loudness& engine;
    const std::chrono::nanoseconds start;
};
} // namespace

bool LoudnessOptimizationJob::canOptimize (Loudness& engine)
{
    return engine.getOptimizationState() > LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING
           && engine.getReference().hasData (engine.getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL),
                                             engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));
}

bool LoudnessOptimizationJob::start (Loudness& engine, std::shared_future<void>& handle, bool wait, bool parallel,
                                     ProgressCallback callback)
{
    if (engine.getInt (PLUGIN_PARAM_INT_DISTRIBUTION_TYPE) == referenceDistribution && ! canOptimize (engine))
        return false;

    // Built before the state moves, so that running out of memory here changes nothing.
    const std::shared_ptr<LoudnessOptimizationJob> job (
        new LoudnessOptimizationJob (engine, parallel, std::move (callback)));

    // A running job is never interrupted: it ends first.
    engine.waitForOptimization();
    engine.endAnalysis();
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING);

    std::shared_future<void> started;
    // Released after the mutex: the last handle of a job blocks until the job has ended.
    std::shared_future<void> previous;

    try
    {
        // The job's first step takes this mutex too, so it cannot begin before its handle is
        // stored.
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        started = std::async (std::launch::async, [job] { job->run(); }).share();
        previous = std::exchange (handle, started);
    }
    catch (const std::system_error&)
    {
        // Without a job nothing would ever leave the optimising state.
        engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);
        return false;
    }

    if (! wait)
        return true;

    started.wait();
    return job->succeeded.load();
}

LoudnessOptimizationJob::LoudnessOptimizationJob (Loudness& engineToOptimize, bool rankInParallel,
                                                  ProgressCallback progressCallback)
    : engine (engineToOptimize), parallel (rankInParallel), callback (std::move (progressCallback))
{
}

void LoudnessOptimizationJob::run() noexcept
{
    try
    {
        // A state changed after the write-back (a new analysis, a reset) stays as it was set.
        if (rankAndWriteBack()
            && engine.advanceOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING,
                                                LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED))
            succeeded.store (true);
    }
    catch (...)
    {
        // Nobody waits for an answer but the starter, which learns of it through succeeded.
    }
}

bool LoudnessOptimizationJob::rankAndWriteBack()
{
    if (! copyTimeline())
        return false;

    const juce::ScopedNoDenormals noDenormals;

    const int blocks = timeline.getBlockCount();
    const auto tasks = LoudnessPercentileRanking::makeTasks (timeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY),
                                                             engine.getBool (PLUGIN_PARAM_BOOL_ANALYZE_ALL),
                                                             engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2));

    LoudnessPercentileRanking ranking (timeline, ranges, cancelled, progress);

    if (! parallel)
    {
        ranking.rankSerially (tasks);
    }
    else
    {
        // A first report before the pool starts, so that even a job too short to be polled can
        // be cancelled.
        if (callback && ! callback (0.0f))
            cancelled.store (true);

        if (! cancelled.load())
            ranking.rankInParallel (tasks, LoudnessPercentileRanking::maxWorkers(), callback);
    }

    // Every task counts one per ranked block; a task that failed or was cancelled falls short.
    const auto complete = static_cast<std::int64_t> (progress.load())
                          == static_cast<std::int64_t> (tasks.size()) * blocks;

    return complete && writeBack (tasks, blocks);
}

// The copy is taken in slices of the timeline mutex, as the write-back is: an hour's table is a
// gigabyte, and the audio thread waits for that mutex. Nothing but a new analysis or a reset
// changes the table's shape while the engine optimises; either ends the job here.
bool LoudnessOptimizationJob::copyTimeline()
{
    {
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        timeline.startCopyOf (engine.getTimeline());
        // A preparation resizes the rows under their own mutex alone.
        const std::lock_guard<std::mutex> rowsLock (engine.getRangeRowsMutex());
        ranges = engine.getSourceRanges();
    }

    // Faulted in out here: first writes to fresh pages would otherwise be paid under the mutex.
    // Half of it on a second thread, since the other cores are idle meanwhile, and a fresh
    // gigabyte on a virtual machine takes seconds on one thread.
    // The halves meet on a page boundary: a page left between them would be faulted under the
    // mutex.
    {
        const auto halves = PluginPrefault::split (timeline.getStorage(), timeline.getStorageBytes(), 2);
        PluginPrefault secondHalf (halves.size() > 1 ? halves[1].first : nullptr, halves.size() > 1 ? halves[1].second : 0);
        const std::atomic<bool> never { false };

        if (! halves.empty())
            PluginPrefault::populate (halves[0].first, halves[0].second, never);

        secondHalf.wait();
    }

    for (auto missing = std::numeric_limits<std::size_t>::max(); missing > 0;)
    {
        engine.letWaitingBlocksThrough();
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        const SliceCost cost (engine);
        const auto& source = engine.getTimeline();

        if (! timeline.hasShapeOf (source))
            return false;

        const auto end = Clock::now() + engine.getAnalysisLockSlice();

        do
            missing = timeline.continueCopyOf (source, copyStep);
        while (missing > 0 && Clock::now() < end);
    }

    return true;
}

// Written back in slices of both mutexes, each ending once the engine's lock slice has passed.
// Every slice first looks again whether the result is still wanted; the values and histograms
// end as one uninterrupted write-back would leave them. A run of blocks is written for every
// task before the next run, so that each block's entries are walked once while they are at hand
// (column by column, an hour's gigabyte table was walked once per task); each task writes its
// own column and histogram, in block order either way.
bool LoudnessOptimizationJob::writeBack (const std::vector<LoudnessPercentileRanking::Task>& tasks, int blocks)
{
    int block = 0;

    for (;;)
    {
        engine.letWaitingBlocksThrough();
        const std::lock_guard<std::shared_mutex> timelineLock (engine.getTimelineMutex());

        if (cancelled.load() || engine.getOptimizationState() != LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZING)
            return false;

        if (block >= blocks || tasks.empty())
            return true;

        const std::lock_guard<LoudnessHistogramMutex> histogramLock (engine.getHistogramMutex());
        const SliceCost cost (engine);
        auto& histograms = engine.getHistory().getAnalysisSet();
        auto& target = engine.getTimeline();
        const auto end = Clock::now() + engine.getAnalysisLockSlice();

        do
        {
            const auto last = std::min (blocks, block + writeBackStep);

            for (const auto& task : tasks)
                target.storeColumn (histograms, timeline, task.type, task.channel, last, block);

            block = last;
        } while (block < blocks && Clock::now() < end);
    }
}
