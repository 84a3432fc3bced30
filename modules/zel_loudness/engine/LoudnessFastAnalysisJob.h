#pragma once

// What the calling thread of LoudnessFastAnalysis::run and its workers share: the job, the type
// groups its items are cut into, and the worker's loop (LoudnessFastAnalysisChunks.cpp).

#include "dsp/MeasurementType.h"
#include "engine/Loudness.h"
#include "engine/LoudnessFastAnalysis.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace LoudnessFastAnalysisJob
{
using WorkItem = LoudnessFastAnalysis::WorkItem;

constexpr int bit (int type) noexcept
{
    return 1 << type;
}

constexpr int integratedTypes = bit (LOUDNESS_TYPE_INTEGRATED) | bit (LOUDNESS_TYPE_INTEGRATED_LINKED);

constexpr int windowTypes = bit (LOUDNESS_TYPE_MOMENTARY) | bit (LOUDNESS_TYPE_SHORT_TERM) | bit (LOUDNESS_TYPE_MOMENTARY_LINKED)
                            | bit (LOUDNESS_TYPE_SHORT_TERM_LINKED);
constexpr int peakTypes = bit (LOUDNESS_TYPE_TRUE_PEAK) | bit (LOUDNESS_TYPE_PEAK) | bit (LOUDNESS_TYPE_TRUE_PEAK_LINKED)
                          | bit (LOUDNESS_TYPE_PEAK_LINKED);
constexpr int rmsTypes = bit (LOUDNESS_TYPE_RMS) | bit (LOUDNESS_TYPE_RMS_LINKED);

inline std::int64_t wholeBlocks (std::int64_t samples, std::int64_t blockSize) noexcept
{
    return samples > 0 ? blockSize * ((samples - 1) / blockSize + 1) : 0;
}

// The finite-sample scan goes through the recording in pieces of this many samples of every channel.
constexpr std::int64_t pieceSamples = std::int64_t { 1 } << 18;

// The whole-recording item's measuring thread has about an eighth of all the work once its
// filters run ahead, so from eight workers on it is what ends last. Its two threads and the
// workers' one thread more then took turns on a machine of as many cores, and at an hour on
// eight the item ended 0.17 s after the chunks, having run half the time; with a worker giving
// way, eight workers went from 4.3 to 5.1 times one worker at 20 minutes. With fewer workers
// the item ends well before the chunks, which then lost more by a worker waiting (four
// workers: 3.8 to 3.2 times) than the item gained.
constexpr int lendingWorkers = 8;

// Everything the workers share; lives on the calling thread's stack for the whole call.
struct Job
{
    Job (Loudness& e, const juce::AudioBuffer<float>& b) : engine (e), buffer (b) {}

    Loudness& engine;
    const juce::AudioBuffer<float>& buffer;
    int blockSize = 32;
    int channels = 0;
    int workers = 1; // as asked for, whatever the items
    Loudness::MeterSetup meterSetup;
    std::int64_t warmUp = 0;
    std::int64_t peakWarmUp = 0; // the warm-up's last samples, whose peaks are measured
    bool adaptiveStartup = false;
    bool histogramHold = false;

    // The Source histories keep only the recording's last blocks, so only those are pushed, after
    // the workers have ended and in block order, as playing the recording through would leave
    // them; the others are merely counted. tailStored has a bit per stored type for every block
    // from tailStart on that a run stored while accumulating (under the histogram mutex).
    std::int64_t tailStart = 0;
    std::vector<std::uint16_t> tailStored;
    static_assert (LOUDNESS_TYPE_COUNT <= 16);

    // The timeline's storage as reserved for the run, and the bytes of one block in it.
    void* timelineStorage = nullptr;
    std::size_t timelineBytes = 0;
    std::size_t blockBytes = 0;

    // Whether each piece of the recording (pieceSamples of every channel) is finite, found by
    // the workers together before they take their items: the whole-recording items need the
    // answer for everything before they start, which one of them alone took a twentieth of its
    // time to find. 0 while unknown; nextPiece is the first piece no worker has taken.
    std::unique_ptr<std::atomic<std::uint8_t>[]> pieces;
    std::size_t pieceCount = 0;
    std::atomic<std::size_t> nextPiece { 0 };

    std::mutex queueMutex;
    std::deque<WorkItem> queue;

    std::atomic<bool> cancelled { false };
    std::atomic<std::int64_t> done { 0 };

    // From lendingWorkers on, a weighting thread takes the place of a worker, which waits
    // between its items while the thread runs, so that the job runs as many threads as it was
    // given workers. lent counts the weighting threads that took a place, idle the workers
    // waiting for them; idle never exceeds lent for long.
    std::mutex lendMutex;
    std::condition_variable lendChanged;
    int lent = 0;
    int idle = 0;

    // The calling thread waits on this between its progress reports, so that it goes on as soon
    // as the last worker ends rather than at its next report.
    std::mutex endMutex;
    std::condition_variable workerEnded;
    int endedWorkers = 0;
    // Workers past their first item's allocations, waiting to give way, or ended; under endMutex,
    // told through workerEnded.
    int settledWorkers = 0;

    std::mutex failureMutex;
    std::exception_ptr failure;
};

inline bool analysing (const Loudness& engine)
{
    return engine.getOptimizationState() == LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING;
}

// One worker: takes items from the queue until it is empty or the job is cancelled, and counts
// itself ended. An exception is kept in the job, which is then cancelled.
void work (Job& job);
} // namespace LoudnessFastAnalysisJob
