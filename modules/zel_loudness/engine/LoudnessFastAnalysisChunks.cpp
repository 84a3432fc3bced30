// LoudnessFastAnalysis: a worker's items, each measured block by block on the worker's meter set
// and stored in runs, and the finite-sample scan the items share.

#include "engine/LoudnessFastAnalysisJob.h"

#include "dsp/FiniteSamples.h"
#include "dsp/LoudnessMeterSet.h"
#include "engine/LoudnessRecordedMeasurement.h"
#include "engine/LoudnessWeightingAhead.h"
#include "util/PluginPrefault.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

using namespace LoudnessFastAnalysisJob;

namespace
{
// Whether a chunk measures peak types only: it needs no warm-up beyond the peaks' own.
bool peaksOnly (const WorkItem& item) noexcept
{
    return ((item.storedTypes | item.extraTypes) & ~peakTypes) == 0;
}

constexpr std::int64_t truePeakHistory = 64; // samples, more than the oversampling's delay lines hold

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
            std::unique_lock<std::shared_mutex> streamLock (engine.getDefaultStream().mutex, std::defer_lock);
            std::unique_lock<std::shared_mutex> timelineLock (engine.getTimelineMutex(), std::defer_lock);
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

} // namespace

void LoudnessFastAnalysisJob::work (Job& job)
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
