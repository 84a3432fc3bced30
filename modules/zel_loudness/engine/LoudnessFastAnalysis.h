#pragma once

// Measures a whole recording held in memory as fast as the machine allows, and leaves the engine
// as if the recording had been played through it once: value 0 ("Source") of the analysis
// timeline holds every block's level, the analysis histograms count the levels and the Source
// histories hold the recording's last blocks in order, with push counts and extremes over all
// of them. Only the blocks a history keeps are pushed, once the workers have ended; until then
// a history is unchanged, and without the histogram hold so is its histogram.
//
// The recording is cut into chunks of whole blocks, which worker threads take from one queue and
// measure with meter sets of their own. Each chunk starts its meters a warm-up ahead of its first
// stored block, so that the windows are full when storing starts; which worker measures a chunk
// does not change what it stores. The integrated types need everything before a block, so the
// pair is measured in one chunk over the whole recording; from four workers on its weighting
// filters run ahead on a thread of their own (LoudnessWeightingAhead, the same bits), so that it
// does not end long after the chunks, and from eight workers on a worker waits meanwhile, from
// the item's start on, so that the threads measuring are no more than the workers. All other
// types share one meter set per chunk, or three in the chunks that would otherwise end in a
// last round with workers idle (all chunks of a short recording on many cores). Each set
// measures its types exactly as a set per type would: the linked weighted values are formed
// from the channels' filtered states, so each channel is filtered once per set. That takes every
// sample an item feeds to be finite: the workers first find that for the whole recording
// together, piece by piece, before each takes its first item.
//
// Sample counts are 64-bit throughout: all types of a long recording sum to more samples than a
// 32-bit counter holds. The call blocks until every worker has ended; it reports progress every
// 10 ms on the calling thread and ends early when the callback cancels, or once the engine left
// the analysing state and every chunk has stopped.
//
// Threads: run's calling thread sets the job up (the engine's settings read, the meters' under
// the default stream's mutex, the timeline's storage reserved, the items queued) before it starts
// the workers, which only read those; it reports progress and waits, holding no lock, until
// every worker has ended. A worker takes its items under the queue's mutex and measures on meter
// sets of its own; the samples' finite pieces are atomics the workers fill together, and the
// cancellation and the samples done are atomics too. A worker stores into the engine only per
// run of blocks, under the engine's stream, timeline and histogram mutexes in that order (one
// that finds them taken measures on and stores a longer run later), the mutexes the engine
// guards its timeline, histograms and histories with. The blocks stored in the histories' tail
// are marked under the histogram mutex and pushed after the workers have ended, by the calling
// thread and up to three helpers type by type, under the same three mutexes. The workers' giving
// way to a weighting thread, their ends and a worker's exception have mutexes of their own in
// the job. Nothing here runs on the audio thread: run allocates, starts threads and waits; a
// host block during the analysis meets the workers on the engine's mutexes.

#include "dsp/MeasurementType.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <deque>
#include <functional>

class Loudness;

class LoudnessFastAnalysis
{
public:
    // One chunk: the types one meter set measures over samples start to end (exclusive, whole
    // blocks), as masks with bit t for MeasurementType t. Stored types go into the timeline,
    // the histograms and the Source histories; extra types into the timeline only.
    struct WorkItem
    {
        int storedTypes = 0;
        int extraTypes = 0;
        std::int64_t start = 0;
        std::int64_t end = 0;
    };

    // What the work is cut from. A current type outside 0 to 11 (LOUDNESS_TYPE_AUTO) asks for
    // every type, as analyzeAll does.
    struct PlanSettings
    {
        std::int64_t samples = 0;
        int blockSize = 32;
        double sampleRate = 0.0;
        int currentType = LOUDNESS_TYPE_MOMENTARY_LINKED;
        bool analyzeAll = true;
        int workers = 1; // the threads that will take the items
    };

    struct Plan
    {
        std::deque<WorkItem> items;
        std::int64_t total = 0; // the lengths of all items, in samples
    };

    // The recording rounded up to whole blocks, cut into 30-second chunks (the integrated types
    // into one), for every type or for the current type with the peak and true-peak types of its
    // channel linkage as extras. The whole-recording chunks come first, so that the longest
    // items do not start last. A rate too low for a 30-second chunk of one block gives one chunk.
    // With every type, the chunks that would be left for a last round of their own (all of
    // them when there are fewer chunks than workers to take them) have their types spread over
    // three sets (the window, the RMS and the peak types, each with its linked twin), queued
    // after the others in that order, the peak set in chunks of a quarter the length: a peak's
    // block value does not depend on where its chunk starts.
    static Plan plan (const PlanSettings& settings);

    // Whether the settings measure every type.
    static bool measuresAllTypes (const PlanSettings& settings) noexcept;

    // One worker per hardware thread the calling thread may run on (at least one).
    static int defaultWorkerCount() noexcept;

    // workerCount 0: defaultWorkerCount().
    explicit LoudnessFastAnalysis (Loudness& engineToUse, int workerCount = 0);

    // Moves the engine to analysing and measures buffer. progress, when set, receives the share
    // done (0 to 1) on the calling thread every 10 ms and once more at the end, and returns false
    // to cancel. True when every block was measured and stored; false when the callback
    // cancelled or the engine left the analysing state first. The state is not moved on at the
    // end: that is the caller's decision. An empty buffer measures nothing, calls nothing and
    // returns true. An exception of a worker (memory) ends the others and is rethrown here.
    bool run (const juce::AudioBuffer<float>& buffer, const std::function<bool (float)>& progress);

private:
    Loudness& engine;
    int workers;
};
