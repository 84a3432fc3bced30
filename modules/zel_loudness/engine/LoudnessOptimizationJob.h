#pragma once

// One optimisation run of an engine: the second pass over an analysed stream. The job ranks
// every block's measured level (value 0, "Source") among all levels of the same type and
// channel (LoudnessPercentileRanking), stores the rank fraction as value 1 ("Normal"), clears
// value 3 ("Output"), brings the analysis histograms up to date and moves the engine from
// optimising (4) to optimised (5). The block processing then maps each rank through the target
// distribution to the block's target level.
//
// The job runs on a thread of its own and owns everything it uses, so the starter may return at
// once. It ranks a private copy of the timeline and of the source range rows, so the audio
// thread and the editor keep reading the engine's data meanwhile; the parallel ranking runs on a
// pool of at most one worker per hardware thread. The copy takes the timeline mutex and the
// write-back the timeline and histogram mutexes, in that order, both in slices no longer than
// the engine's analysis lock slice, so that block processing never waits long for them.
//
// Only a job that ranked every block of every task, was not cancelled and still finds the
// engine optimising writes its result and reports success. A cancelled job, one whose state was
// changed by someone else meanwhile, and one that failed (an exception in the job, a ranking
// task or the progress callback) write nothing, leave the state where it is (a state left at
// optimising becomes analysed at the next join) and make a waiting start return false. Listeners
// hear of optimised after both mutexes are released, so they may read the engine's data.

#include "engine/LoudnessPercentileRanking.h"
#include "engine/LoudnessRangeCache.h"
#include "engine/LoudnessTimeline.h"

#include <atomic>
#include <functional>
#include <future>
#include <vector>

class Loudness;

class LoudnessOptimizationJob
{
public:
    // Takes the ranked fraction of the whole job, 0 to 1; false cancels.
    using ProgressCallback = std::function<bool (float)>;

    // Whether a reference distribution can be optimised towards: the engine is analysed (state
    // above 2) and its reference results are ready with data for every type when analyzeAll is
    // set, otherwise for the current loudness type (which must be 0 to 11).
    static bool canOptimize (Loudness& engine);

    // Starts an optimisation of engine and stores its job in handle (the engine's job handle,
    // replaced under the timeline mutex). False at once, changing nothing, when the distribution
    // is a reference distribution that canOptimize refuses. Otherwise joins a running job, moves
    // the state to analysed and then optimising, and starts the job. Without wait the result is
    // true once the job is started; with wait it is whether the job wrote its result. Parallel
    // ranks on the worker pool and reports progress to callback on the job's thread (a first
    // time with 0 before any block is ranked); a serial run never calls it. When no thread can
    // be had for the job, the state goes back to analysed and the result is false.
    static bool start (Loudness& engine, std::shared_future<void>& handle, bool wait, bool parallel,
                       ProgressCallback callback);

private:
    LoudnessOptimizationJob (Loudness& engine, bool parallel, ProgressCallback callback);

    void run() noexcept;
    bool rankAndWriteBack();
    bool copyTimeline();
    bool writeBack (const std::vector<LoudnessPercentileRanking::Task>& tasks, int blocks);

    Loudness& engine;
    const bool parallel;
    const ProgressCallback callback;

    std::atomic<bool> cancelled { false };
    std::atomic<int> progress { 0 };
    std::atomic<bool> succeeded { false };

    LoudnessTimeline timeline;
    LoudnessRangeCache ranges;
};
