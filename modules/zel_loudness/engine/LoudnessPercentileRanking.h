#pragma once

// Ranks the analysed blocks of an optimisation job. A task, one measurement type and channel,
// gives every block the rank of its measured level (value 0, "Source") among the levels of all
// blocks that pass the type's range filter, as a fraction from 0 (lowest) to 1 (highest), stored
// as value 1 ("Normal"); value 3 ("Output") is cleared to minus infinity, values 0 and 2 stay.
// The block processing evaluates the target distribution at that fraction, so quiet source
// blocks land at the quiet end of the target and loud ones at its loud end.
//
// The range filter keeps the finite levels inside the (low, high) range of the type and channel
// in the given range rows; a range that reaches from -70 or lower to 0 or higher keeps every
// finite level. A finite level outside the range still gets a rank: 0 below it, above 1 above it.
// A block without a finite level gets minus infinity and counts for nobody.
//
// Everything works on the job's private copies: the timeline and the range rows are taken
// together at the start of the job, so neither needs an engine lock. Tasks write disjoint
// entries, so they run in parallel on a pool of at most one worker per hardware thread; the
// result is the same for any number of workers. cancelled stops every task before its next
// block (that block and the rest keep their values); progress counts the ranked blocks.

#include "dsp/MeasurementType.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class LoudnessRangeCache;
class LoudnessTimeline;

class LoudnessPercentileRanking
{
public:
    struct Task
    {
        MeasurementType type;
        int channel; // 0 for a linked type
    };

    // The tasks of a job over a timeline of channelCount channels: with allTypes every type in
    // measurementTypeOrder, otherwise the given type alone (none for a type outside 0 to 11),
    // each per-channel type once per channel and each linked type once.
    static std::vector<Task> makeTasks (int channelCount, bool allTypes, int type);

    // At most one worker per hardware thread the calling thread may run on, at least one.
    static int maxWorkers() noexcept;

    LoudnessPercentileRanking (LoudnessTimeline& timeline, const LoudnessRangeCache& ranges,
                               std::atomic<bool>& cancelled, std::atomic<int>& progress);

    // The working lists of a task, kept from task to task by whoever ranks several: fresh
    // lists for every task of a long recording cost more in first-touch page faults than the
    // ranking itself.
    struct Scratch
    {
        std::vector<std::uint64_t> keys;
        std::vector<std::uint64_t> sortedKeys;
        std::vector<std::size_t> digitCounts;
        std::vector<float> ranks;
    };

    // Ranks every block of one task. A task whose type or channel the timeline does not hold
    // ranks nothing. std::bad_alloc when its working list cannot be had, before anything is
    // written.
    void rank (const Task& task) const;
    void rank (const Task& task, Scratch& scratch) const;

    // The tasks one after the other on the calling thread; a failing task ends the run.
    void rankSerially (const std::vector<Task>& tasks) const;

    // The tasks on up to workers threads (clamped to 1 to maxWorkers). While they run, the
    // calling thread reports the ranked fraction of all blocks of all tasks to progressCallback
    // about every 10 ms and sets cancelled when it returns false; an empty callback is not
    // called. A task whose working list cannot be had leaves its entries as they were and the
    // others go on. When no worker thread can be started the tasks run on the calling thread.
    // Returns the number of worker threads that ran, 0 without tasks or threads.
    int rankInParallel (const std::vector<Task>& tasks, int workers,
                         const std::function<bool (float)>& progressCallback);

private:
    bool holds (const Task& task) const noexcept;

    LoudnessTimeline& timeline;
    const LoudnessRangeCache& ranges;
    std::atomic<bool>& cancelled;
    std::atomic<int>& progress;
};
