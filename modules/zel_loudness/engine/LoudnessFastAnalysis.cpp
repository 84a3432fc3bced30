#include "engine/LoudnessFastAnalysis.h"

#include "dsp/FiniteSamples.h"
#include "dsp/LoudnessMeterSet.h"
#include "engine/Loudness.h"
#include "engine/LoudnessRecordedMeasurement.h"
#include "engine/LoudnessWeightingAhead.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"
#include "util/PluginPrefault.h"
#include "util/PluginThreadCount.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace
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

// Whether a chunk measures peak types only: it needs no warm-up beyond the peaks' own.
bool peaksOnly (const WorkItem& item) noexcept
{
    return ((item.storedTypes | item.extraTypes) & ~peakTypes) == 0;
}

constexpr float analyzeAllWarmUpSeconds = 3.0f;
constexpr float warmUpMarginSeconds = 0.1f;
constexpr double chunkSeconds = 30.0;
constexpr float peakWarmUpSeconds = 0.1f;
constexpr std::int64_t truePeakHistory = 64; // samples, more than the oversampling's delay lines hold
constexpr auto progressInterval = std::chrono::milliseconds (10);
constexpr auto settleLimit = std::chrono::milliseconds (50);

template <typename Visit>
void forEachType (int mask, Visit&& visit)
{
    for (const auto type : measurementTypeOrder)
        if ((mask & bit (type)) != 0)
            visit (type);
}

int firstType (int mask) noexcept
{
    for (const auto type : measurementTypeOrder)
        if ((mask & bit (type)) != 0)
            return type;

    return LOUDNESS_TYPE_MOMENTARY;
}

std::int64_t wholeBlocks (std::int64_t samples, std::int64_t blockSize) noexcept
{
    return samples > 0 ? blockSize * ((samples - 1) / blockSize + 1) : 0;
}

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

bool analysing (const Loudness& engine)
{
    return engine.getOptimizationState() == LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZING;
}

// Playback during the analysis writes the same blocks: a value then replaces the one counted
// before instead of adding to the histogram and the history.
bool replacesValues (const Loudness& engine)
{
    return analysing (engine) && engine.isPlaying();
}

// The buffer's channel for its channel, its only channel for channel 1 of a mono buffer, -1 for
// silence.
int sourceChannel (const Job& job, int ch) noexcept
{
    const auto bufferChannels = job.buffer.getNumChannels();
    return ch < bufferChannels ? ch : (bufferChannels == 1 && ch == 1 ? 0 : -1);
}

// One block at pos of every channel of the set, null for silence. The recording's last, partial
// block is measured with zeros after its samples. sources and padded are the caller's, kept from
// block to block.
const float* const* blockSamples (const Job& job, std::int64_t pos, std::vector<const float*>& sources, std::vector<float>& padded)
{
    const auto& buffer = job.buffer;
    const auto available = static_cast<std::int64_t> (buffer.getNumSamples()) - pos;
    const auto blockSize = static_cast<std::size_t> (job.blockSize);
    sources.resize (static_cast<std::size_t> (job.channels));
    std::fill (sources.begin(), sources.end(), nullptr);

    for (int ch = 0; ch < job.channels; ++ch)
    {
        const auto source = sourceChannel (job, ch);

        if (source < 0 || available <= 0)
            continue;

        const auto* samples = buffer.getReadPointer (source, static_cast<int> (pos));

        if (available < job.blockSize)
        {
            padded.resize (static_cast<std::size_t> (job.channels) * blockSize);
            auto* const block = padded.data() + static_cast<std::size_t> (ch) * blockSize;
            std::fill (block, block + blockSize, 0.0f);
            std::copy (samples, samples + available, block);
            samples = block;
        }

        sources[static_cast<std::size_t> (ch)] = samples;
    }

    return sources.data();
}

// The values of a run of consecutive blocks, measured by one worker and stored together, so that
// the engine's locks are taken once per run rather than once per block. A run is short enough
// that progress and a cancellation are seen within a fraction of a second. A worker that finds
// the locks taken does not wait for them but measures on and stores the longer run later (up to
// a few runs): with many workers, a worker waiting for another's store (or for a preempted
// holder on a busy machine) was a large share of each one's time, and of the whole-recording
// item's, which every other worker's chunks wait for at the end.
class PendingBlocks
{
public:
    struct Slot
    {
        MeasurementType type;
        int channel;
        bool stored; // into the histograms and histories too, not only the timeline
        const float* source; // where the set keeps the block's value; null for none
        bool unlinked; // minus infinity on a channel the set does not use
    };

    // set is prepared for the item and stays so while the run adds its blocks.
    PendingBlocks (const WorkItem& item, const LoudnessMeterSet& set, int channels) : storedTypes (item.storedTypes)
    {
        const auto addSlots = [this, &set, channels] (MeasurementType type, bool stored)
        {
            for (int ch = 0; ch < (LoudnessTimeline::isPerChannel (type) ? channels : 1); ++ch)
                slots.push_back ({ type, ch, stored, set.getMeasurementSource (ch, type), isUnlinkedMeasurementType (type) });
        };

        forEachType (item.extraTypes, [&addSlots] (MeasurementType type) { addSlots (type, false); });
        forEachType (item.storedTypes, [&addSlots] (MeasurementType type) { addSlots (type, true); });
        values.reserve (slots.size() * static_cast<std::size_t> (deferredLimit));
        targets.reserve (slots.size());
        used.resize (static_cast<std::size_t> (std::max (1, channels)));
    }

    // Appends the set's readings of one block, as recordedMeasurement reads them; true when a
    // run's worth of blocks has been added since the last store was due. The values are read where the set keeps them, and whether each channel is used
    // once per block, not once per value.
    bool add (const LoudnessMeterSet& set, int block)
    {
        if (count == 0)
            firstBlock = block;

        for (std::size_t ch = 0; ch < used.size(); ++ch)
            used[ch] = set.channelIsUsed (static_cast<int> (ch));

        for (const auto& slot : slots)
            values.push_back (recordedMeasurement (slot.source, slot.unlinked && used[static_cast<std::size_t> (slot.channel)] == 0));

        return ++count % capacity == 0;
    }

    // Under the stream, timeline and histogram mutexes; a run that the caller cancelled, or that
    // was measured while another thread moved the engine out of the analysing state (a meter
    // reset, which may just have emptied the timeline), is dropped instead. With mayKeep, a run
    // shorter than the limit is kept for later when any of the mutexes is taken; without it (the
    // chunk's end) the call waits for them.
    void store (Job& job, bool mayKeep)
    {
        if (count == 0)
            return;

        auto& engine = job.engine;

        {
            std::unique_lock<std::mutex> streamLock (engine.getDefaultStream().mutex, std::defer_lock);
            std::unique_lock<std::mutex> timelineLock (engine.getTimelineMutex(), std::defer_lock);
            std::unique_lock<LoudnessHistogramMutex> histogramLock (engine.getHistogramMutex(), std::defer_lock);

            // try_lock takes them in the same order and never waits, so it cannot deadlock.
            if (mayKeep && count < deferredLimit && std::try_lock (streamLock, timelineLock, histogramLock) != -1)
                return;

            if (! streamLock.owns_lock())
            {
                streamLock.lock();
                timelineLock.lock();
                histogramLock.lock();
            }

            if (! job.cancelled.load() && analysing (engine))
            {
                storeValues (job);
                job.done.fetch_add (static_cast<std::int64_t> (count) * job.blockSize);
            }
        }

        values.clear();
        count = 0;
    }

private:
    static constexpr int capacity = 1024;
    static constexpr int deferredLimit = 8 * capacity;

    // Where one slot's values go: its place within a block of the timeline, and the Source
    // history whose counts and tail take them.
    struct Target
    {
        std::size_t offset;
        bool written;                  // the table has the slot's channel
        LoudnessHistoryRecord* record; // of a stored slot whose channel the record has, while accumulating
    };

    void storeValues (Job& job)
    {
        auto& engine = job.engine;
        auto& timeline = engine.getTimeline();
        auto& history = engine.getHistory();
        const auto replace = replacesValues (engine);

        // The table grows once for the whole run, when the run writes into it at all (a table of
        // fewer channels takes none of their values); its blocks then lie one stride apart.
        const auto written = std::find_if (slots.cbegin(), slots.cend(),
                                           [&timeline] (const Slot& slot) { return slot.channel < timeline.getChannelCount (slot.type); });

        if (written == slots.cend())
            return;

        timeline.blockAt (firstBlock + count - 1, written->type, written->channel);
        const auto stride = static_cast<std::size_t> (timeline.getStride());
        auto* const first = &timeline.entryAtFlatIndex (static_cast<std::int64_t> (firstBlock) * timeline.getStride());
        targets.clear();

        for (const auto& slot : slots)
        {
            auto* record = slot.stored && ! replace ? history.getRecord (LoudnessTimelineEntry::source, slot.type) : nullptr;
            targets.push_back ({ static_cast<std::size_t> (timeline.indexOf (0, slot.type, slot.channel)),
                                 slot.channel < timeline.getChannelCount (slot.type), record != nullptr && slot.channel < record->getNumChannels() ? record : nullptr });
        }

        if (replace)
        {
            replaceValues (job, first, stride);
            return;
        }

        auto value = values.cbegin();

        for (int i = 0; i < count; ++i)
        {
            auto* const block = first + static_cast<std::size_t> (i) * stride;

            for (const auto& target : targets)
            {
                if (target.written)
                    block[target.offset].values[0] = *value;

                ++value;
            }
        }

        countStoredValues (job);
    }

    // Playback during the analysis writes the same blocks: a value replaces the one counted
    // before in the histogram, and the histories are the playback's.
    void replaceValues (const Job& job, LoudnessTimelineEntry* first, std::size_t stride)
    {
        auto& histograms = job.engine.getHistory().getAnalysisSet();
        auto value = values.cbegin();

        for (int i = 0; i < count; ++i)
        {
            auto* const block = first + static_cast<std::size_t> (i) * stride;

            for (std::size_t s = 0; s < slots.size(); ++s)
            {
                const auto v = *value++;
                const auto& slot = slots[s];

                if (! targets[s].written)
                    continue;

                auto& entryValue = block[targets[s].offset].values[0];

                if (slot.stored && std::isfinite (v))
                {
                    if (std::isfinite (entryValue))
                        histograms.removeValue (slot.channel, slot.type, LoudnessTimelineEntry::source, entryValue);

                    histograms.addValue (slot.channel, slot.type, LoudnessTimelineEntry::source, v);
                }

                entryValue = v;
            }
        }
    }

    // The stored slots' values of an accumulating run: into the held histograms at once, into
    // the Source histories' counts and extremes where they lie before the tail, and marked for
    // the tail's pushes at the end. Without the hold a histogram counts exactly what its history
    // ring holds, so the tail's pushes count its values there.
    void countStoredValues (Job& job)
    {
        auto& histograms = job.engine.getHistory().getAnalysisSet();
        const auto lastBlock = static_cast<std::int64_t> (firstBlock) + count;
        const auto beforeTail = static_cast<int> (std::clamp<std::int64_t> (job.tailStart - firstBlock, 0, count));
        const auto step = slots.size();

        for (std::size_t s = 0; s < slots.size(); ++s)
        {
            const auto& slot = slots[s];

            if (! slot.stored || ! targets[s].written)
                continue;

            const auto* slotValues = values.data() + s;

            // A value no ring holds stays counted, held or not.
            if (job.histogramHold || targets[s].record == nullptr)
                histograms.addValues (slot.channel, slot.type, LoudnessTimelineEntry::source, slotValues, count, step);

            if (auto* record = targets[s].record; record != nullptr && beforeTail > 0)
            {
                auto maximum = -std::numeric_limits<float>::infinity();
                auto minimum = std::numeric_limits<float>::infinity();

                for (int i = 0; i < beforeTail; ++i)
                {
                    const auto v = slotValues[static_cast<std::size_t> (i) * step];

                    if (std::isfinite (v))
                    {
                        maximum = std::max (maximum, v);
                        minimum = std::min (minimum, v);
                    }
                }

                record->countDisplaced (slot.channel, beforeTail, maximum, minimum);
            }
        }

        for (auto block = std::max<std::int64_t> (firstBlock, job.tailStart); block < lastBlock; ++block)
            job.tailStored[static_cast<std::size_t> (block - job.tailStart)] |= static_cast<std::uint16_t> (storedTypes);
    }

    std::vector<Slot> slots;
    std::vector<char> used; // per channel, for the block being added
    std::vector<Target> targets;
    std::vector<float> values;
    int storedTypes = 0;
    int firstBlock = 0;
    int count = 0;
};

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
    const std::lock_guard<std::mutex> streamLock (engine.getDefaultStream().mutex);
    const std::lock_guard<std::mutex> timelineLock (engine.getTimelineMutex());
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

constexpr std::int64_t pieceSamples = std::int64_t { 1 } << 18;
constexpr std::uint8_t pieceFinite = 1;
constexpr std::uint8_t pieceNotFinite = 2;

bool allFinite (const Job& job, std::int64_t start, std::int64_t end)
{
    const auto& buffer = job.buffer;
    const auto first = static_cast<int> (std::min<std::int64_t> (start, buffer.getNumSamples()));
    const auto last = static_cast<int> (std::min<std::int64_t> (end, buffer.getNumSamples()));

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (last > first && ! allFiniteSamples (buffer.getReadPointer (ch) + first, static_cast<std::size_t> (last - first)))
            return false;

    return true;
}

// The pieces no worker has taken yet, one at a time.
void scanPieces (Job& job)
{
    for (auto piece = job.nextPiece.fetch_add (1); piece < job.pieceCount; piece = job.nextPiece.fetch_add (1))
    {
        const auto start = static_cast<std::int64_t> (piece) * pieceSamples;
        job.pieces[piece].store (allFinite (job, start, start + pieceSamples) ? pieceFinite : pieceNotFinite);
    }
}

// Whether every sample the chunk feeds from start on (warm-up included) is finite: only then
// may the linked values come from the channels' states, because a linked state refuses a whole
// frame for one bad sample where a channel state refuses only its own block. A piece another
// worker still scans is waited for; a range with a piece that is not finite is scanned itself.
bool finiteBetween (Job& job, std::int64_t start, std::int64_t end)
{
    scanPieces (job);
    const auto last = std::min<std::int64_t> (end, job.buffer.getNumSamples());

    for (auto piece = start / pieceSamples; piece * pieceSamples < last; ++piece)
    {
        auto& state = job.pieces[static_cast<std::size_t> (piece)];
        auto known = state.load();

        for (; known == 0; known = state.load())
            std::this_thread::yield();

        if (known != pieceFinite)
            return allFinite (job, start, end);
    }

    return true;
}

// A chunk's blocks of the timeline, populated by its worker before it measures: a page's first
// write would otherwise be taken while the run is stored, under the locks every worker waits for,
// and the run's own prefault thread reaches the later chunks only after their workers have.
// The whole-recording items leave this to that thread, which starts where they do.
void populateChunkBlocks (Job& job, const WorkItem& item)
{
    const auto blocks = static_cast<std::size_t> (job.blockSize);
    const auto from = static_cast<std::size_t> (item.start) / blocks * job.blockBytes;
    const auto to = std::min (static_cast<std::size_t> (item.end) / blocks * job.blockBytes, job.timelineBytes);

    if (job.timelineStorage == nullptr || item.start == 0 || to <= from)
        return;

    PluginPrefault::populate (static_cast<char*> (job.timelineStorage) + from, to - from, job.cancelled);
}

// The item's types and the job's settings; finite: every sample the item feeds is.
void prepareForItem (const Job& job, const WorkItem& item, LoudnessMeterSet& set, bool finite)
{
    Loudness::prepareMeterSet (set, job.meterSetup, job.channels, firstType (item.storedTypes));
    forEachType (item.storedTypes | item.extraTypes, [&set] (MeasurementType type) { set.addLoudnessType (type); });
    Loudness::configureMeterSetScaled (set, job.meterSetup, 1.0f);
    set.setLinkedFromChannels (finite);
    set.setUnreadWindowsSkipped (true);
    set.setRunStatisticsKept (false);
}

// The integrated pair's item, which measures the whole recording from its start.
bool measuresWholeIntegrated (const WorkItem& item) noexcept
{
    return (item.storedTypes & integratedTypes) != 0 && item.start == 0;
}

// The whole-recording items are measured in order from the start, each by one worker while the
// others share the chunks. The integrated item is about a fifth of all the work, so from about
// five workers on it ends last unless its weighting filters run ahead on a thread of their own
// (the filters' recursion is about a third of its time); with fewer than four workers the
// chunks take longer anyway, and a thread more would only take turns with them. That needs
// every channel fed from the buffer, every sample finite and a set whose channels' weighting
// can be taken filtered.
std::unique_ptr<LoudnessMeterSet> weightingTwin (const Job& job, const WorkItem& item, const LoudnessMeterSet& set, bool finite)
{
    if (job.workers < 4 || ! measuresWholeIntegrated (item) || ! finite || ! set.takesFilteredChannels())
        return nullptr;

    for (int ch = 0; ch < job.channels; ++ch)
        if (sourceChannel (job, ch) < 0)
            return nullptr;

    auto twin = std::make_unique<LoudnessMeterSet>();
    prepareForItem (job, item, *twin, finite);
    return twin;
}

// The whole-recording item's measuring thread has about an eighth of all the work once its
// filters run ahead, so from eight workers on it is what ends last. Its two threads and the
// workers' one thread more then took turns on a machine of as many cores, and at an hour on
// eight the item ended 0.17 s after the chunks, having run half the time; with a worker giving
// way, eight workers went from 4.3 to 5.1 times one worker at 20 minutes. With fewer workers
// the item ends well before the chunks, which then lost more by a worker waiting (four
// workers: 3.8 to 3.2 times) than the item gained.
constexpr int lendingWorkers = 8;

// A weighting thread's place, taken from the workers for the guard's life.
class LentPlace
{
public:
    explicit LentPlace (Job& jobToUse) : job (jobToUse)
    {
        const std::lock_guard<std::mutex> lock (job.lendMutex);
        ++job.lent;
    }

    ~LentPlace()
    {
        {
            const std::lock_guard<std::mutex> lock (job.lendMutex);
            --job.lent;
        }

        job.lendChanged.notify_all();
    }

    LentPlace (const LentPlace&) = delete;
    LentPlace& operator= (const LentPlace&) = delete;

private:
    Job& job;
};

// A worker past its first item's allocations, waiting, or ending: counted once.
void settle (Job& job, bool& settling)
{
    if (! settling)
        return;

    settling = false;

    {
        const std::lock_guard<std::mutex> lock (job.endMutex);
        ++job.settledWorkers;
    }

    job.workerEnded.notify_all();
}

// Between a worker's items: while more weighting threads run than workers wait for them, the
// worker waits too, until one of those threads has ended. A worker waiting allocates nothing, so
// it counts as settled.
void giveWayToWeighting (Job& job, bool& settling)
{
    std::unique_lock<std::mutex> lock (job.lendMutex);

    if (job.lent <= job.idle)
        return;

    lock.unlock();
    settle (job, settling);
    lock.lock();

    if (job.lent <= job.idle)
        return;

    ++job.idle;
    job.lendChanged.wait (lock, [&job] { return job.lent < job.idle; });
    --job.idle;
}

// Whether the item's weighting thread would take a worker's place: then the place is taken as
// the item leaves the queue, before the thread exists. Taken only once the item had made its
// twin, the place came after every other worker had its first item: at five minutes on eight
// cores the first round then ran nine measuring threads, and the whole-recording item, the last
// to end, lost a quarter of its processor to the others.
bool lendsPlace (const Job& job, const WorkItem& item) noexcept
{
    return job.workers >= lendingWorkers && measuresWholeIntegrated (item);
}

// set is the worker's own, kept from chunk to chunk: preparing it again for the same format only
// resets its states, which spares allocating and clearing their sample rings for every chunk.
// place is the item's, taken when it left the queue; given back here when no weighting thread
// runs after all.
void runChunk (Job& job, const WorkItem& item, LoudnessMeterSet& set, bool& settling, std::optional<LentPlace>& place)
{
    const juce::ScopedNoDenormals noDenormals;
    populateChunkBlocks (job, item);

    // The warm-up's peaks are dropped with its other values; only its last blocks fill the
    // true-peak delay lines for the chunk's first block.
    const auto peakWarmUp = wholeBlocks (std::max<std::int64_t> (job.peakWarmUp, truePeakHistory), job.blockSize);
    const auto first = std::max<std::int64_t> (0, item.start - (peaksOnly (item) ? peakWarmUp : job.warmUp));
    const auto finite = finiteBetween (job, first, item.end);
    prepareForItem (job, item, set, finite);
    const auto peaksFrom = item.start - std::min (item.start - first, peakWarmUp);

    // The recording's start is measured without assuming full windows.
    if (job.adaptiveStartup && item.start == 0)
        set.restartWindows (1);

    PendingBlocks pending (item, set, job.channels);
    std::vector<const float*> sources;
    std::vector<float> padded;

    const auto twin = weightingTwin (job, item, set, finite);
    std::unique_ptr<LoudnessWeightingAhead> ahead;

    if (twin == nullptr)
    {
        place.reset();
    }
    else
    {
        std::vector<const float*> channelSamples;

        for (int ch = 0; ch < job.channels; ++ch)
            channelSamples.push_back (job.buffer.getReadPointer (sourceChannel (job, ch), static_cast<int> (first)));

        ahead = std::make_unique<LoudnessWeightingAhead> (*twin, std::move (channelSamples), job.buffer.getNumSamples() - first, job.blockSize,
                                                          (item.end - first) / job.blockSize, job.cancelled);
    }

    settle (job, settling);

    for (auto pos = first; pos < item.end && analysing (job.engine);
         pos += job.blockSize)
    {
        set.setPeaksSkipped (pos < peaksFrom);
        const auto* const samples = blockSamples (job, pos, sources, padded);

        if (ahead == nullptr)
        {
            set.processChannels (samples, job.blockSize);
        }
        else if (const auto* const filtered = ahead->filtered ((pos - first) / job.blockSize); filtered != nullptr)
        {
            set.processFilteredChannels (samples, filtered, job.blockSize);
        }
        else
        {
            // Cancelled, or a block the twin could not filter: the item stays unfinished, so the
            // run does not complete.
            return;
        }

        if (pos < item.start)
            continue;

        if (job.cancelled.load())
            return;

        if (pending.add (set, static_cast<int> (pos / job.blockSize)))
            pending.store (job, true);
    }

    pending.store (job, false);
}

void work (Job& job)
{
    bool settling = true;

    try
    {
        scanPieces (job);
        LoudnessMeterSet set;

        while (! job.cancelled.load())
        {
            giveWayToWeighting (job, settling);
            WorkItem item;
            std::optional<LentPlace> place;

            {
                const std::lock_guard<std::mutex> lock (job.queueMutex);

                if (job.queue.empty())
                    break;

                item = job.queue.front();
                job.queue.pop_front();

                if (lendsPlace (job, item))
                    place.emplace (job);
            }

            runChunk (job, item, set, settling, place);
        }
    }
    catch (...)
    {
        {
            const std::lock_guard<std::mutex> lock (job.failureMutex);

            if (job.failure == nullptr)
                job.failure = std::current_exception();
        }

        job.cancelled.store (true);
    }

    settle (job, settling);

    {
        const std::lock_guard<std::mutex> lock (job.endMutex);
        ++job.endedWorkers;
    }

    job.workerEnded.notify_all();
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
        const std::lock_guard<std::mutex> lock (engine.getDefaultStream().mutex);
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
        const std::lock_guard<std::mutex> lock (engine.getTimelineMutex());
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
