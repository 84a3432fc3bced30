// LoudnessFastAnalysis: the items a recording is cut into, the run on the calling thread (setting
// the job up, the workers, progress) and the tail's pushes into the Source histories.

#include "engine/LoudnessFastAnalysis.h"

#include "engine/LoudnessFastAnalysisJob.h"
#include "params/PluginParameterIndex.h"
#include "util/PluginPrefault.h"
#include "util/PluginThreadCount.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

using namespace LoudnessFastAnalysisJob;

namespace
{
// What one meter set measures per chunk besides the integrated pair (which one chunk over the
// whole recording measures, the longest item, queued first): every other type in one set. The
// linked weighted values come from the channels' filtered states (each channel filtered once,
// and oversampled once), and the RMS pair shares the chunks' pass.
constexpr int chunkTypes = windowTypes | peakTypes | rmsTypes;

// The same types over three sets, for the chunks that would otherwise leave workers idle while
// a few of them take all the time (a short recording, or the last of a long one). Each type
// pairs with its linked twin, so that the linked values still come from the channels' states.
// The sets repeat some of the filtering, more work in all (about a quarter more on one
// machine), but each chunk's types end much sooner.
constexpr int spreadTypeGroups[] = { windowTypes, rmsTypes, peakTypes };

// A peak type's block value depends on that block and the true-peak delay lines alone, so its
// chunks may be of any length without changing it; the split peak set, no longer the costliest,
// takes chunks of a quarter the length, which end sooner and fill the workers' last gaps.
constexpr std::int64_t splitPeakPieces = 4;

constexpr float analyzeAllWarmUpSeconds = 3.0f;
constexpr float warmUpMarginSeconds = 0.1f;
constexpr double chunkSeconds = 30.0;
constexpr float peakWarmUpSeconds = 0.1f;
constexpr auto progressInterval = std::chrono::milliseconds (10);
constexpr auto settleLimit = std::chrono::milliseconds (50);

// One type's tail: its stored values into its Source history, block by block in order. Without
// the hold each value is counted as it enters its ring and the values the ring drops are
// uncounted, so that a histogram holds what its ring holds. A type touches only its own record
// and its own histograms, so types may be pushed side by side.
void pushTailOfType (const Job& job, MeasurementType type, LoudnessHistoryRecord& record, std::int64_t blocks)
{
    auto& engine = job.engine;
    const auto& timeline = engine.getTimeline();
    auto& histograms = engine.getHistory().getAnalysisSet();
    const auto historyLimit = std::max (1, engine.getHistory().getHistoryBlocks());
    const auto channels = std::min ({ LoudnessTimeline::isPerChannel (type) ? job.channels : 1, timeline.getChannelCount (type),
                                      record.getNumChannels() });

    for (int ch = 0; ch < channels; ++ch)
    {
        for (std::int64_t i = 0; i < blocks; ++i)
        {
            if ((job.tailStored[static_cast<std::size_t> (i)] & bit (type)) == 0)
                continue;

            const auto v = timeline.entryAt (static_cast<int> (job.tailStart + i), type, ch).values[0];

            if (! job.histogramHold)
            {
                histograms.addValue (ch, type, LoudnessTimelineEntry::source, v);
                LoudnessHistory::evictOldest (record, histograms, ch, type, LoudnessTimelineEntry::source, historyLimit);
            }

            record.push (ch, v);
        }
    }
}

// Threads besides the calling one that push the tail, at most: the types' pushes are a few
// milliseconds in all, which a few threads share; more would cost more to start than they save.
constexpr int tailHelpers = 3;

// The tail's stored values into the Source histories, the types shared between the calling
// thread and up to tailHelpers more (no more than the workers asked for), which it waits for.
// Nothing when a meter reset moved the engine out of the analysing state meanwhile: the
// histories are then the reset's.
void pushTail (Job& job)
{
    if (job.tailStored.empty())
        return;

    auto& engine = job.engine;
    const std::lock_guard<std::shared_mutex> streamLock (engine.getDefaultStream().mutex);
    const std::lock_guard<std::shared_mutex> timelineLock (engine.getTimelineMutex());
    const std::lock_guard<LoudnessHistogramMutex> histogramLock (engine.getHistogramMutex());

    if (! analysing (engine))
        return;

    auto& history = engine.getHistory();
    const auto blocks = std::min<std::int64_t> (static_cast<std::int64_t> (job.tailStored.size()), engine.getTimeline().getBlockCount() - job.tailStart);
    std::vector<std::pair<MeasurementType, LoudnessHistoryRecord*>> types;

    for (const auto type : measurementTypeOrder)
        if (auto* record = history.getRecord (LoudnessTimelineEntry::source, type))
            types.emplace_back (type, record);

    std::atomic<std::size_t> next { 0 };
    const auto pushTypes = [&job, &types, &next, blocks]
    {
        for (auto i = next.fetch_add (1); i < types.size(); i = next.fetch_add (1))
            pushTailOfType (job, types[i].first, *types[i].second, blocks);
    };

    std::vector<std::thread> helpers;
    const auto helperCount = std::min ({ tailHelpers, job.workers - 1, static_cast<int> (types.size()) - 1 });

    // A helper that cannot be started leaves its share to the others.
    try
    {
        for (int i = 0; i < helperCount; ++i)
            helpers.emplace_back (pushTypes);
    }
    catch (const std::system_error&)
    {
    }

    pushTypes();

    for (auto& helper : helpers)
        helper.join();
}

// The worker threads of one call. Leaving the scope without join (an exception on the calling
// thread) cancels the job and still joins every started worker.
class WorkerThreads
{
public:
    explicit WorkerThreads (Job& jobToRun) : job (jobToRun) {}

    ~WorkerThreads()
    {
        if (! threads.empty())
        {
            job.cancelled.store (true);
            join();
        }
    }

    WorkerThreads (const WorkerThreads&) = delete;
    WorkerThreads& operator= (const WorkerThreads&) = delete;

    void start (int count)
    {
        threads.reserve (static_cast<std::size_t> (count));

        for (int i = 0; i < count; ++i)
            threads.emplace_back ([this] { work (job); });
    }

    int size() const noexcept { return static_cast<int> (threads.size()); }

    void join()
    {
        for (auto& thread : threads)
            if (thread.joinable())
                thread.join();

        threads.clear();
    }

private:
    Job& job;
    std::vector<std::thread> threads;
};

float share (std::int64_t done, std::int64_t total) noexcept
{
    return total > 0 ? static_cast<float> (static_cast<double> (done) / static_cast<double> (total)) : 1.0f;
}
} // namespace

//==================================================================================================
bool LoudnessFastAnalysis::measuresAllTypes (const PlanSettings& settings) noexcept
{
    return settings.analyzeAll || settings.currentType < 0 || settings.currentType >= LOUDNESS_TYPE_COUNT;
}

LoudnessFastAnalysis::Plan LoudnessFastAnalysis::plan (const PlanSettings& settings)
{
    Plan result;
    const std::int64_t blockSize = std::max (1, settings.blockSize);
    const auto length = wholeBlocks (settings.samples, blockSize);

    // Below a whole sample per 30 seconds (or for a rate that is no number) nothing can be cut.
    const auto chunkFrames = settings.sampleRate * chunkSeconds;
    const auto chunk = chunkFrames >= 1.0 && chunkFrames < 1.0e15 ? wholeBlocks (static_cast<std::int64_t> (std::floor (chunkFrames)), blockSize)
                                                                  : length;

    // The group's chunks of samples from to to.
    const auto queue = [&] (int stored, int extra, std::int64_t pieces, std::int64_t from, std::int64_t to)
    {
        const auto step = (stored & integratedTypes) != 0 ? length : wholeBlocks ((chunk + pieces - 1) / pieces, blockSize);

        for (auto start = from; start < to; start += step)
        {
            const auto end = std::min (start + step, to);
            result.items.push_back ({ stored, extra, start, end });
            result.total += end - start;
        }
    };

    if (measuresAllTypes (settings))
    {
        // Whether a chunk's types are measured by one set or several gives the same values, so
        // the work may be cut for the workers at hand without changing the result. The chunks
        // that would be left for a last round of their own, with workers idle beside them, are
        // spread over the three sets: all of them when there are fewer chunks than workers to
        // take them (besides the whole-recording item's worker and, from lendingWorkers on, the
        // one its weighting thread takes the place of), otherwise the last few.
        const auto workers = std::max (1, settings.workers);
        const auto chunkWorkers = std::max (1, workers - 1 - (workers >= lendingWorkers ? 1 : 0));
        const auto chunks = length > 0 ? (length - 1) / chunk + 1 : 0;
        const auto spread = chunks < chunkWorkers ? chunks : chunks % chunkWorkers;
        const auto firstSpread = std::min (length, (chunks - spread) * chunk);

        queue (integratedTypes, 0, 1, 0, length);
        queue (chunkTypes, 0, 1, 0, firstSpread);

        for (const auto group : spreadTypeGroups)
            queue (group, 0, group == peakTypes ? splitPeakPieces : 1, firstSpread, length);
    }
    else
    {
        const auto linked = isLinkedMeasurementType (settings.currentType);
        const auto peaks = bit (linked ? LOUDNESS_TYPE_PEAK_LINKED : LOUDNESS_TYPE_PEAK)
                           | bit (linked ? LOUDNESS_TYPE_TRUE_PEAK_LINKED : LOUDNESS_TYPE_TRUE_PEAK);
        const auto current = bit (settings.currentType);
        queue (current, peaks & ~current, 1, 0, length);
    }

    return result;
}

//==================================================================================================
int LoudnessFastAnalysis::defaultWorkerCount() noexcept
{
    return PluginThreadCount::available();
}

LoudnessFastAnalysis::LoudnessFastAnalysis (Loudness& engineToUse, int workerCount)
    : engine (engineToUse),
      workers (workerCount > 0 ? workerCount : defaultWorkerCount())
{
}

bool LoudnessFastAnalysis::run (const juce::AudioBuffer<float>& buffer, const std::function<bool (float)>& progress)
{
    engine.beginAnalysis();

    PlanSettings settings;
    settings.samples = buffer.getNumSamples();
    settings.blockSize = engine.getBlockSizeSamples();
    settings.sampleRate = engine.getSampleRate();
    settings.currentType = engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    settings.analyzeAll = engine.getAnalyzeAll();
    settings.workers = workers;

    Job job (engine, buffer);
    auto planned = plan (settings);
    job.queue = std::move (planned.items);
    job.blockSize = settings.blockSize;
    job.channels = engine.getSrcChannelCount();
    job.adaptiveStartup = engine.getAdaptiveStartup();
    job.histogramHold = engine.getHistogramHold();

    const auto warmUpSeconds = measuresAllTypes (settings)
                                   ? analyzeAllWarmUpSeconds
                                   : engine.getMeterWindowMs (settings.currentType, false) / 1000.0f + warmUpMarginSeconds;
    job.warmUp = engine.analysisChunkSamples (warmUpSeconds);
    job.peakWarmUp = engine.analysisChunkSamples (peakWarmUpSeconds);

    // The whole run fits the timeline's storage, so that growing it never reallocates.
    std::int64_t latency = 0;

    {
        const std::lock_guard<std::shared_mutex> lock (engine.getDefaultStream().mutex);
        // Every chunk's meters are set up from this one reading, whatever changes meanwhile.
        job.meterSetup = engine.meterSetup();
        job.meterSetup.blockSize = job.blockSize;
        const auto& streamSettings = engine.getDefaultStream().blockState.settings;
        latency = std::max<std::int64_t> (0, static_cast<std::int64_t> (streamSettings.outputDelay) + streamSettings.latencyExtra);
    }

    // The workers grow the timeline into that storage under its lock; the pages come in on a
    // thread of their own, so that no worker waits for another's page faults. That thread starts
    // once the workers have, and once each has made its first item's allocations (or within
    // settleLimit): while it populates, creating a thread (mapping its stack) or a worker's
    // first allocations (a new heap arena, its growth) wait for the address space. The last of
    // eight workers started 7 to 18 ms late, and the whole-recording item's weighting thread,
    // which decides when the run ends, 80 to 115 ms late at ten minutes and 192 kHz.
    std::optional<PluginPrefault> prefault;

    {
        const auto blocks = (latency + wholeBlocks (settings.samples, settings.blockSize)) / settings.blockSize + 1;
        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
        auto& timeline = engine.getTimeline();
        timeline.reserveBlocks (static_cast<int> (std::min<std::int64_t> (blocks, std::numeric_limits<int>::max())));
        job.timelineStorage = timeline.getStorage();
        job.timelineBytes = timeline.getStorageBytes();
        job.blockBytes = static_cast<std::size_t> (timeline.getStride()) * sizeof (LoudnessTimelineEntry);
    }

    // The histories empty with the histograms: a value a ring still held from before would be
    // uncounted from the fresh histogram when it leaves, taking a new value of its bin with it.
    if (! job.histogramHold)
    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        auto& history = engine.getHistory();
        history.getAnalysisSet().resetType (LOUDNESS_TYPE_AUTO, 1);

        for (int valueIndex = 0; valueIndex < LoudnessHistory::valueCount; ++valueIndex)
            for (const auto type : measurementTypeOrder)
                if (auto* record = history.getRecord (valueIndex, type))
                    record->reset();
    }

    if (job.queue.empty())
        return true;

    {
        const std::lock_guard<LoudnessHistogramMutex> lock (engine.getHistogramMutex());
        const auto blocks = wholeBlocks (settings.samples, settings.blockSize) / settings.blockSize;
        job.tailStart = std::max<std::int64_t> (0, blocks - std::max (1, engine.getHistory().getHistoryBlocks()));
        job.tailStored.assign (static_cast<std::size_t> (blocks - job.tailStart), 0);
    }

    job.pieceCount = static_cast<std::size_t> ((settings.samples + pieceSamples - 1) / pieceSamples);
    job.pieces = std::make_unique<std::atomic<std::uint8_t>[]> (job.pieceCount);

    for (std::size_t piece = 0; piece < job.pieceCount; ++piece)
        job.pieces[piece].store (0);

    WorkerThreads threads (job);
    job.workers = workers;
    threads.start (static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (workers), job.queue.size())));
    const auto prefaultBy = std::chrono::steady_clock::now() + settleLimit;

    // Chunks that stopped because the engine left the analysing state never add their rest to
    // done: the loop ends when the workers have, not when done reaches the total.
    for (;;)
    {
        if (progress && ! progress (share (job.done.load(), planned.total)))
        {
            job.cancelled.store (true);
            break;
        }

        std::unique_lock<std::mutex> lock (job.endMutex);
        const auto size = threads.size();

        if (! prefault.has_value())
        {
            job.workerEnded.wait_for (lock, progressInterval, [&job, size] { return job.settledWorkers >= size; });

            if (job.endedWorkers == size)
                break;

            if (job.settledWorkers >= size || std::chrono::steady_clock::now() >= prefaultBy)
            {
                lock.unlock();
                prefault.emplace (job.timelineStorage, job.timelineBytes);
            }

            continue;
        }

        if (job.workerEnded.wait_for (lock, progressInterval, [&job, size] { return job.endedWorkers == size; }))
            break;
    }

    threads.join();
    prefault.reset();

    if (job.failure != nullptr)
        std::rethrow_exception (job.failure);

    pushTail (job);

    if (job.cancelled.load())
        return false;

    const auto done = job.done.load();

    if (progress)
        progress (share (done, planned.total));

    return done == planned.total;
}
