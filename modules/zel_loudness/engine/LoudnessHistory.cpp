/*
 * Keeps rolling windows of loudness values in per-channel rings, together with histograms that
 * count what the rings hold. Values wait in two stamped queues, and releasing or flushing a queue
 * applies them: the new value is counted, the oldest is uncounted and removed, then the new one is
 * pushed into the ring. With histogramHold set, the uncounting is left out and the histograms go
 * on accumulating. The apply paths take their limit from historyBlocks, which update derives from
 * the block size, so update has to run before values are applied. Optional tracked records follow
 * one measurement type for a companion sidechain, and single-type pairs keep a guard window and a
 * history window of their own.
 */
#include "engine/LoudnessHistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Types arrive as plain ints in events and deltas, so this check stands between them and any array
// indexed by type.
bool isType (int type) noexcept
{
    return type >= 0 && type < LOUDNESS_TYPE_COUNT;
}

// Flat index into records, with the types of one value index side by side: value index 2 and type
// 1 give 2 * LOUDNESS_TYPE_COUNT + 1. Both arguments must already be in range, because a negative
// result would wrap to a huge size.
std::size_t recordIndex (int valueIndex, int type) noexcept
{
    return static_cast<std::size_t> (valueIndex * LOUDNESS_TYPE_COUNT + type);
}
} // namespace

//==================================================================================================
LoudnessHistory::Lengths LoudnessHistory::computeLengths (const Sizing& sizing) noexcept
{
    // The block size divides everything below, so it must be above zero.
    const auto b = sizing.blockSize;

    Lengths lengths;
    // Raising the length to at least one block keeps the quotient at 1 or more. Partial blocks are
    // cut off: 480000 samples in blocks of 512 give 937.
    lengths.historyBlocks = std::max (b, sizing.historyLengthSamples) / b;
    lengths.guardBlocks = std::max ({ b, 0, sizing.guardWindowSamples }) / b;

    // Blocks per step at about 90 steps a second, rounded up. At 48000 Hz and 512 samples: 48000 /
    // 90 / 512 = 1.04, so 2 blocks.
    const auto step = std::ceil (static_cast<double> (sizing.sampleRate) / 90.0 / static_cast<double> (b));
    // The integer division comes first, so a history of 3 blocks gives a quarter of 0. The outer
    // maximum below then still yields a step of 1.
    const auto quarter = static_cast<double> (lengths.historyBlocks / 4);
    lengths.stepBlocks = static_cast<std::int32_t> (std::max (1.0, std::min (step, quarter)));
    return lengths;
}

// The lengths and histogramHold are stored first because the helpers called below read them.
// resize renews the rings, rebuild the histogram sets; with neither, the present contents are only
// trimmed to the new length.
void LoudnessHistory::update (bool resize, bool rebuild, const Sizing& sizing)
{
    const auto lengths = computeLengths (sizing);
    const auto channels = sizing.tracking.channelCount;
    histogramHold = sizing.tracking.histogramHold;
    historyBlocks = lengths.historyBlocks;
    guardBlocks = lengths.guardBlocks;
    stepBlocks = lengths.stepBlocks;

    if (resize)
    {
        resizeRecords (channels, historyBlocks);
        sizeWindowSet (channels);
    }

    // The display restarts from an empty queue where it stands.
    eventQueue.drop();
    deltaQueue.drop();
    eventQueue.setSpacing (static_cast<double> (sizing.blockSize));
    deltaQueue.setSpacing (static_cast<double> (sizing.blockSize));

    if (rebuild)
    {
        analysisSet.configure (channels, LoudnessHistogramFlags::all(), LoudnessHistograms::levelMinimum,
                               LoudnessHistograms::levelMaximum, LoudnessHistograms::levelBinWidth);
        alternateSet.configure (channels, LoudnessHistogramFlags::all(), LoudnessHistograms::levelMinimum,
                                LoudnessHistograms::alternateMaximum, LoudnessHistograms::levelBinWidth);
    }

    // Freshly configured sets count nothing the rings still hold, so there is nothing to uncount.
    trimRecords (! (resize && rebuild) && ! sizing.tracking.histogramHold, channels);
    // A resize forces new tracked storage even when the tracked type stays the same, since the
    // channel count may have changed.
    rebuildTracked (sizing.tracking, resize);
    windowSet.setWindowLength (static_cast<std::uint64_t> (historyBlocks));
    // Comes last, when the rings, the tracked records and the window set have their final sizes.
    touchStorage (sizing);
}

void LoudnessHistory::touchStorage (const Sizing& sizing) noexcept
{
    // Every flush writes each ring's next places: mapped now, they cost the audio thread nothing
    // when the first play fills them. Only the first minute's: a long history mapped whole would
    // be resident at gigabytes in an idle instance (twenty minutes at 96 kHz: 5 GB) and take its
    // preparation seconds; past that minute play maps a ring's pages as it reaches them.
    constexpr double secondsAhead = 60.0;
    // At 48000 Hz with 512-sample blocks this is 60 * 48000 / 512 = 5625 places. Both the rate and
    // the block size are raised to at least 1, so an unset sizing cannot divide by zero.
    const auto places = static_cast<std::size_t> (
        std::ceil (secondsAhead * static_cast<double> (std::max (1.0f, sizing.sampleRate)) / static_cast<double> (std::max (1, sizing.blockSize))));

    for (auto& record : records)
        record.touchStorage (places);

    alternateTarget.touchStorage (places);
    alternateOutput.touchStorage (places);

    if (trackedRecords != nullptr)
        for (auto& record : *trackedRecords)
            record.touchStorage (places);

    windowSet.touchStorage (places);
}

void LoudnessHistory::sizeWindowSet (int channels)
{
    const auto length = static_cast<std::uint64_t> (historyBlocks);

    // With an unchanged channel count the set is emptied and given its new length instead of being
    // resized.
    if (channels == windowChannels)
    {
        windowSet.reset();
        windowSet.setWindowLength (length);
        return;
    }

    windowSet.resize (channels, length);
    // pushPeak checks its channel against this number, so it has to follow each resize of the
    // window set.
    windowChannels = channels;
}

// Fits the rings of all types, value indices and channels to historyBlocks. With evict set, values
// that leave are first taken out of analysisSet; without it, the histograms are left as they are.
void LoudnessHistory::trimRecords (bool evict, int channels)
{
    if (channels <= 0)
        return;

    for (auto type : measurementTypeOrder)
        for (int c = 0; c < channels; ++c)
            for (int v = 0; v < valueCount; ++v)
            {
                auto& record = records[recordIndex (v, type)];

                // Uncounting has to precede the length change, because evictOldest reads the
                // values it removes from the ring.
                if (evict)
                    evictOldest (record, analysisSet, c, type, v, historyBlocks);

                record.setChannelLength (c, historyBlocks);
            }

    for (int c = 0; c < channels; ++c)
    {
        alternateTarget.setChannelLength (c, historyBlocks);
        alternateOutput.setChannelLength (c, historyBlocks);
    }
}

void LoudnessHistory::resizeRecords (int channels, int newHistoryBlocks)
{
    historyBlocks = newHistoryBlocks;

    for (auto type : measurementTypeOrder)
        for (int v = 0; v < valueCount; ++v)
            records[recordIndex (v, type)].resize (channels, historyBlocks);

    alternateTarget.resize (channels, historyBlocks);
    alternateOutput.resize (channels, historyBlocks);
}

// Brings the tracked set and records in line with the settings. Storage is renewed on force, on
// first use or when the flagged type differs; otherwise the existing values stay and only their
// length is adjusted below.
void LoudnessHistory::rebuildTracked (const TrackingSettings& settings, bool force)
{
    if (! settings.companionSidechain)
    {
        releaseTracked();
        return;
    }

    // Only the type currently selected is flagged, so a change of loudness type shows up as
    // different flags and starts the tracked history afresh.
    const auto flags = currentTypeFlags (settings.loudnessType);
    const auto channels = settings.channelCount;

    if (force || ! tracked || trackedFlags != flags.types)
    {
        releaseTracked();
        trackedFlags = flags.types;
        tracked = true;
        trackedSet = std::make_unique<LoudnessHistograms>();
        trackedSet->configure (channels, flags, LoudnessHistograms::levelMinimum, LoudnessHistograms::levelMaximum,
                               LoudnessHistograms::levelBinWidth);
        trackedRecords = std::make_unique<std::array<LoudnessHistoryRecord, LOUDNESS_TYPE_COUNT>>();

        // Records of unflagged types are not resized. Access therefore goes through isTypeTracked,
        // which looks at the same flags.
        for (auto type : measurementTypeOrder)
            if (trackedFlags[static_cast<std::size_t> (type)] != 0)
                (*trackedRecords)[static_cast<std::size_t> (type)].resize (channels, historyBlocks);
    }

    for (auto type : measurementTypeOrder)
    {
        if (trackedFlags[static_cast<std::size_t> (type)] == 0)
            continue;

        auto& record = (*trackedRecords)[static_cast<std::size_t> (type)];

        for (int c = 0; c < channels; ++c)
        {
            // While the histogram is held, values may leave the ring but must stay counted.
            if (! settings.histogramHold)
                evictOldest (record, *trackedSet, c, type, 0, historyBlocks);

            record.setChannelLength (c, historyBlocks);
        }
    }
}

LoudnessHistogramFlags LoudnessHistory::currentTypeFlags (MeasurementType loudnessType) noexcept
{
    return LoudnessHistogramFlags::single (loudnessType, 0);
}

// Invalidates pointers handed out by getTrackedRecord and trackedRing. trackedFlags keeps its old
// content, which is why readers must test tracked before the flags.
void LoudnessHistory::releaseTracked() noexcept
{
    trackedSet.reset();
    trackedRecords.reset();
    tracked = false;
}

//==================================================================================================
void LoudnessHistory::advanceDisplayQueues() noexcept
{
    if (enabled == 0)
        return;

    eventQueue.advance();
    deltaQueue.advance();
}

//==================================================================================================
void LoudnessHistory::pushDelta (int channel, MeasurementType type, bool playing, float predicted, float measured,
                                 double stampSamples)
{
    const LoudnessHistoryDelta delta { channel, type, predicted, measured };
    // Entries that the queue hands to the callback during the push are applied at once. The
    // channel travels as the delta's column and the type as its row.
    deltaQueue.push (delta, stampSamples, playing,
                     [this] (const LoudnessHistoryEventRing<LoudnessHistoryDelta>::Stamped& queued)
                     { applyDelta (queued.entry.column, queued.entry.row, queued.entry.predicted, queued.entry.measured); });
}

void LoudnessHistory::pushEventIfEnabled (int channel, MeasurementType type, float value, int kind, float secondValue,
                                          double stampSamples, bool playing)
{
    if (enabled != 0)
        pushEvent (channel, type, value, kind, secondValue, stampSamples, playing);
}

void LoudnessHistory::pushDeltaIfEnabled (int channel, MeasurementType type, bool playing, float predicted,
                                          float measured, double stampSamples)
{
    if (enabled != 0)
        pushDelta (channel, type, playing, predicted, measured, stampSamples);
}

void LoudnessHistory::pushPeak (int channel, float peakDb) noexcept
{
    // windowChannels is the channel count the window set was last sized for, so other channels are
    // dropped here.
    if (enabled != 0 && channel >= 0 && channel < windowChannels)
        windowSet.push (channel, peakDb);
}

// Discarded entries are not passed to an apply function, so they reach neither the rings nor the
// histograms.
void LoudnessHistory::markDiscontinuity (double stampSamples) noexcept
{
    eventQueue.discard (stampSamples);
    deltaQueue.discard (stampSamples);
}

void LoudnessHistory::markDiscontinuityIfEnabled (double stampSamples) noexcept
{
    if (enabled != 0)
        markDiscontinuity (stampSamples);
}

// Applies the queued entries that are due by nowSamples. During an export they stay in their
// queues and are not lost by this call.
void LoudnessHistory::releaseDue (double nowSamples)
{
    // An export renders faster than real time; the display waits until it is done.
    if (exportActive)
        return;

    eventQueue.releaseUpTo (nowSamples, [this] (const LoudnessHistoryEventRing<LoudnessHistoryEvent>::Stamped& queued)
                            {
                                applyEvent (queued.entry);
                                // Only events move this stamp; deltas released below leave it
                                // alone.
                                lastPushSamples = queued.stamp;
                            });
    deltaQueue.releaseUpTo (nowSamples, [this] (const LoudnessHistoryEventRing<LoudnessHistoryDelta>::Stamped& queued)
                            { applyDelta (queued.entry.column, queued.entry.row, queued.entry.predicted,
                                          queued.entry.measured); });
}

// Sort key for the grouped flush, with the channel varying fastest, so that all channels of one
// value index and type are neighbours. With 5 types and 8 key channels, kind 1, type 2 and channel
// 3 would give (1 * 5 + 2) * 8 + 3 = 59. Events that fit no group share the last key.
std::size_t LoudnessHistory::eventKey (const LoudnessHistoryEvent& event) noexcept
{
    if (event.kind < 0 || event.kind >= 4 || ! isType (event.type) || event.channel < 0
        || static_cast<std::size_t> (event.channel) >= eventKeyChannels)
        return eventKeyCount - 1;

    return (static_cast<std::size_t> (event.kind) * LOUDNESS_TYPE_COUNT + static_cast<std::size_t> (event.type))
               * eventKeyChannels
           + static_cast<std::size_t> (event.channel);
}

// Applies the queue grouped by key instead of in arrival order, using a stable counting sort, so
// each group can look up its ring and histograms once. With apply false nothing is applied and the
// queue is only discarded.
void LoudnessHistory::flushEventsGrouped (bool apply, double time) noexcept
{
    static_assert (LoudnessHistoryEventRing<LoudnessHistoryEvent>::capacity <= 65536, "event positions are 16-bit");
    static_assert (eventKeyCount <= 65536, "event keys are 16-bit");

    if (apply)
    {
        const auto queued = eventQueue.size();
        std::fill (eventGroupStarts.begin(), eventGroupStarts.end(), 0u);

        for (std::size_t i = 0; i < queued; ++i)
        {
            const auto key = static_cast<std::uint16_t> (eventKey (eventQueue.at (i).entry));
            eventKeys[i] = key;
            // Counting one slot too high makes the running sum below give each key's start rather
            // than its end. The array therefore needs a slot beyond the last key.
            ++eventGroupStarts[key + 1u];
        }

        // For keys 2, 0, 2 the counts sit in slots 3 and 1, and the sums become 0, 1, 1, 3: key 0
        // starts at 0 and key 2 at 1.
        for (std::size_t k = 1; k < eventGroupStarts.size(); ++k)
            eventGroupStarts[k] += eventGroupStarts[k - 1];

        // Walking from oldest to newest keeps the arrival order inside each group, which the rings
        // depend on to evict the oldest value first. For keys 2, 0, 2 the order becomes 1, 0, 2.
        for (std::size_t i = 0; i < queued; ++i)
            eventOrder[eventGroupStarts[eventKeys[i]]++] = static_cast<std::uint16_t> (i);

        // Each group's start has moved on to its end: the events of the last key, which no
        // group holds, start where the groups end.
        const auto grouped = static_cast<std::size_t> (eventGroupStarts[eventKeyCount - 2]);

        // A helper applies the groups from the value index and type at the middle on: each
        // value index and type has its own record and histograms, which no other group touches.
        auto middle = grouped;

        if (flushHelper != nullptr && flushHelper->isApart() && grouped > 1)
        {
            const auto keyAtMiddle = static_cast<std::size_t> (eventKeys[eventOrder[grouped / 2]]);
            // Moves the split to the end of the whole value index and type that holds the middle
            // event, so two threads never share a record. With 8 key channels, key 19 lies in
            // block 2, whose last key is 23, and the end of key 23 is the split. If that is also
            // the end of the groups, no helper is started.
            middle = static_cast<std::size_t> (eventGroupStarts[(keyAtMiddle / eventKeyChannels + 1) * eventKeyChannels - 1]);
        }

        if (middle < grouped)
            flushHelper->start ([] (void* history, std::size_t first, std::size_t end) noexcept
                                { static_cast<LoudnessHistory*> (history)->applyEventGroups (first, end); },
                                this, middle, grouped);

        applyEventGroups (0, middle);

        // The helper reads the queue and the sort arrays and writes records, so it must finish
        // before the ungrouped events are applied and the queue is discarded.
        if (middle < grouped)
            flushHelper->wait();

        // These may belong to the same record as a grouped event, for instance when their channel
        // is beyond the key range, so they run singly on this thread. applyEventRun drops those
        // that have no ring.
        for (auto i = grouped; i < queued; ++i)
            applyEvent (eventQueue.at (eventOrder[i]).entry);

        // Oldest first: the last entry is the newest value.
        if (queued > 0)
            lastPushSamples = eventQueue.at (queued - 1).stamp;
    }

    eventQueue.discard (time);
}

void LoudnessHistory::flushAll (double nowSamples)
{
    flushEventsGrouped (true, nowSamples);
    deltaQueue.flush (true, nowSamples, [this] (const LoudnessHistoryEventRing<LoudnessHistoryDelta>::Stamped& queued)
                      { applyDelta (queued.entry.column, queued.entry.row, queued.entry.predicted,
                                    queued.entry.measured); });
}

void LoudnessHistory::applyEvent (const LoudnessHistoryEvent& event) noexcept
{
    applyEventRun (event, 1, [&event] (std::size_t) -> const LoudnessHistoryEvent& { return event; });
}

// Here eventGroupStarts holds the end of each group, as the sort leaves it, so this works only
// after sorting. Both first and end must lie on group boundaries.
void LoudnessHistory::applyEventGroups (std::size_t first, std::size_t end) noexcept
{
    while (first < end)
    {
        const auto groupEnd = static_cast<std::size_t> (eventGroupStarts[eventKeys[eventOrder[first]]]);
        applyEventGroup (eventOrder.data() + first, groupEnd - first);
        first = groupEnd;
    }
}

// The first event stands for the whole group in the lookup, so count must be at least 1.
void LoudnessHistory::applyEventGroup (const std::uint16_t* order, std::size_t count) noexcept
{
    applyEventRun (eventQueue.at (order[0]).entry, count,
                   [this, order] (std::size_t i) -> const LoudnessHistoryEvent& { return eventQueue.at (order[i]).entry; });
}

// Applies count events that share kind, type and channel, oldest first. eventAt maps a position in
// the run to its event, which lets a single event and a sorted group use the same code. A run
// without a record or ring is dropped whole.
template <typename EventAt>
void LoudnessHistory::applyEventRun (const LoudnessHistoryEvent& first, std::size_t count, EventAt eventAt) noexcept
{
    // Looked up once for the run: its events share their record, channel and histograms, and
    // nothing an event does changes which of them exist or count.
    const auto kind = first.kind;
    const auto type = static_cast<MeasurementType> (first.type);
    const auto channel = first.channel;
    auto* record = getRecord (kind, type);
    auto* ring = record != nullptr ? record->getRing (channel) : nullptr;

    if (ring == nullptr)
        return;

    auto& values = ring->values;

    if (kind == 1)
    {
        // Normal values have no histogram of their own: the ring only keeps its window.
        for (std::size_t i = 0; i < count; ++i)
        {
            // Makes room before the push: with a limit of 4 and 4 values held, one goes and the
            // push brings the ring back to 4.
            while (! values.empty() && static_cast<std::int64_t> (values.size()) >= historyBlocks)
                values.pop_front();

            record->push (channel, eventAt (i).value);
        }

        return;
    }

    // Gates only the removal of old values; addValue is called either way.
    const auto counted = analysisSet.isRecording (kind) && analysisSet.isRoleEnabled (type, kind);
    // Tracked records exist for value index 0 alone, and they take the event's secondValue instead
    // of its value.
    auto* trackedRecord = kind == 0 && isTypeTracked (type) ? &(*trackedRecords)[static_cast<std::size_t> (type)] : nullptr;
    auto* trackedRing = trackedRecord != nullptr ? trackedRecord->getRing (channel) : nullptr;
    const auto trackedCounted = trackedRing != nullptr && trackedSet->isRecording (0) && trackedSet->isRoleEnabled (type, 0);

    for (std::size_t i = 0; i < count; ++i)
    {
        const auto& event = eventAt (i);
        analysisSet.addValue (channel, type, kind, event.value);

        // Evicting after counting but before pushing leaves the histogram with exactly one value
        // more and one less once the ring is full. Under hold nothing is uncounted, so the
        // histogram outgrows the window.
        if (! histogramHold)
            evictOldest (values, analysisSet, counted, channel, type, kind, historyBlocks);

        record->push (channel, event.value);

        if (trackedRing == nullptr)
            continue;

        trackedSet->addValue (channel, type, 0, event.secondValue);

        if (! histogramHold)
            evictOldest (trackedRing->values, *trackedSet, trackedCounted, channel, type, 0, historyBlocks);

        trackedRecord->push (channel, event.secondValue);
    }
}

void LoudnessHistory::applyDelta (int column, int row, float predicted, float measured) noexcept
{
    // Both rings must exist before anything is counted, so that predicted and measured values are
    // always added as a pair.
    if (! isType (row) || alternateTarget.getRing (column) == nullptr || alternateOutput.getRing (column) == nullptr)
        return;

    const auto type = static_cast<MeasurementType> (row);
    // Value index 2 is the predicted side and 3 the measured side, the same numbers
    // getAlternateRecord accepts.
    alternateSet.addValue (column, type, 2, predicted);
    alternateSet.addValue (column, type, 3, measured);

    if (! histogramHold)
    {
        evictOldest (alternateTarget, alternateSet, column, type, 2, historyBlocks);
        evictOldest (alternateOutput, alternateSet, column, type, 3, historyBlocks);
    }

    alternateTarget.push (column, predicted);
    alternateOutput.push (column, measured);
}

//==================================================================================================
void LoudnessHistory::configureSingleType (LoudnessSingleTypeHistory& history, int type, int length, bool resizeRecord,
                                           bool configureSet, int channels)
{
    if (resizeRecord)
    {
        history.type = type;
        history.record.resize (channels, length);
        history.length = length;
    }

    if (configureSet)
        history.set.configure (channels, LoudnessHistogramFlags::single (type, 1), LoudnessHistograms::levelMinimum,
                               LoudnessHistograms::levelMaximum, LoudnessHistograms::levelBinWidth);
}

void LoudnessHistory::setSingleTypeLength (LoudnessSingleTypeHistory& history, int type, int length, bool resizeRecord,
                                           bool configureSet, int channels)
{
    configureSingleType (history, type, length, resizeRecord, configureSet, channels);

    for (int c = 0; c < channels; ++c)
    {
        // Values are uncounted under history.type, the type they were stored with, which can
        // differ from the type argument when the record is not renewed. If record and set are both
        // new, there is nothing to uncount.
        if (! (resizeRecord && configureSet))
            evictOldest (history.record, history.set, c, static_cast<MeasurementType> (history.type), 1, length);

        history.record.setChannelLength (c, length);
    }

    history.length = length;
}

std::size_t LoudnessHistory::pushSingleType (LoudnessSingleTypeHistory& history, int length, int channel, int type,
                                             float value, int channels)
{
    // A history holds one type at a time. A value of another type renews both record and set, so
    // old and new types never mix in one window.
    if (type != history.type)
        configureSingleType (history, type, length, true, true, channels);

    const auto measurementType = static_cast<MeasurementType> (type);
    history.set.addValue (channel, measurementType, 1, value);
    // Leaves at most length - 1 values, so the push below fills the window without exceeding it.
    evictOldest (history.record, history.set, channel, measurementType, 1, length);
    return history.record.push (channel, value);
}

// Keeps the pair's address without owning it, so the pair must stay alive for as long as
// restoreSingleTypePair may read it. Contents are kept, and a member is trimmed only if its length
// differs from the current window.
void LoudnessHistory::attachSingleTypePair (LoudnessSingleTypePair& pair, int loudnessType, int channels)
{
    attachedPair = &pair;

    if (pair.first.length != guardBlocks)
        setSingleTypeLength (pair.first, loudnessType, guardBlocks, false, false, channels);

    if (pair.second.length != historyBlocks)
        setSingleTypeLength (pair.second, loudnessType, historyBlocks, false, false, channels);
}

void LoudnessHistory::resetSingleTypePair (LoudnessSingleTypePair& pair, int loudnessType, int channels)
{
    setSingleTypeLength (pair.first, loudnessType, guardBlocks, true, true, channels);
    setSingleTypeLength (pair.second, loudnessType, historyBlocks, true, true, channels);
}

// Renews the records of the given pair but takes the histogram counts from the stored copies in
// the attached pair. With no pair attached, the sets keep the counts they had.
void LoudnessHistory::restoreSingleTypePair (LoudnessSingleTypePair& pair, int loudnessType, int channels)
{
    setSingleTypeLength (pair.first, loudnessType, guardBlocks, true, false, channels);
    setSingleTypeLength (pair.second, loudnessType, historyBlocks, true, false, channels);

    if (attachedPair == nullptr)
        return;

    const auto restoreMember = [] (LoudnessSingleTypeHistory& member, const LoudnessSingleTypeHistory& stored)
    {
        // Stored counts fit only a set with the same channels and bins. On a mismatch the member's
        // present counts stay.
        if (member.set.getChannelCount() == stored.set.getStoredChannels()
            && member.set.getBinCount() == stored.set.getStoredBins())
            member.set.restore (stored.set);
    };

    restoreMember (pair.first, attachedPair->first);
    restoreMember (pair.second, attachedPair->second);
}

//==================================================================================================
LoudnessHistoryRecord* LoudnessHistory::getRecord (int valueIndex, MeasurementType type) noexcept
{
    return valueIndex >= 0 && valueIndex < valueCount && isType (type) ? &records[recordIndex (valueIndex, type)] : nullptr;
}

const LoudnessHistoryRecord* LoudnessHistory::getRecord (int valueIndex, MeasurementType type) const noexcept
{
    return valueIndex >= 0 && valueIndex < valueCount && isType (type) ? &records[recordIndex (valueIndex, type)] : nullptr;
}

LoudnessHistoryRecord* LoudnessHistory::getAlternateRecord (int valueIndex) noexcept
{
    return valueIndex == 2 ? &alternateTarget : valueIndex == 3 ? &alternateOutput : nullptr;
}

const LoudnessHistoryRecord* LoudnessHistory::getAlternateRecord (int valueIndex) const noexcept
{
    return valueIndex == 2 ? &alternateTarget : valueIndex == 3 ? &alternateOutput : nullptr;
}

const LoudnessHistoryRecord::ChannelRing* LoudnessHistory::recordRing (int channel, MeasurementType type, int valueIndex,
                                                                       bool alternate) const noexcept
{
    const auto* record = alternate ? getAlternateRecord (valueIndex) : getRecord (valueIndex, type);
    return record != nullptr ? record->getRing (channel) : nullptr;
}

std::int64_t LoudnessHistory::recordPushCount (int channel, MeasurementType type, int valueIndex, bool alternate) const noexcept
{
    const auto* ring = recordRing (channel, type, valueIndex, alternate);
    return ring != nullptr ? ring->pushCount : 0;
}

// A missing ring yields minus infinity, and recordMinimum yields plus infinity, so either result
// can be merged with other extremes without affecting them.
float LoudnessHistory::recordMaximum (int channel, MeasurementType type, int valueIndex, bool alternate) const noexcept
{
    const auto* ring = recordRing (channel, type, valueIndex, alternate);
    return ring != nullptr ? ring->maximum : -std::numeric_limits<float>::infinity();
}

float LoudnessHistory::recordMinimum (int channel, MeasurementType type, int valueIndex, bool alternate) const noexcept
{
    const auto* ring = recordRing (channel, type, valueIndex, alternate);
    return ring != nullptr ? ring->minimum : std::numeric_limits<float>::infinity();
}

void LoudnessHistory::resetExtremes() noexcept
{
    for (auto& record : records)
        record.resetAllExtremes();

    alternateTarget.resetAllExtremes();
    alternateOutput.resetAllExtremes();
}

//==================================================================================================
bool LoudnessHistory::isTypeTracked (MeasurementType type) const noexcept
{
    return tracked && isType (type) && trackedFlags[static_cast<std::size_t> (type)] != 0;
}

const LoudnessHistoryRecord::ChannelRing* LoudnessHistory::trackedRing (int channel, MeasurementType type) const noexcept
{
    return isTypeTracked (type) ? (*trackedRecords)[static_cast<std::size_t> (type)].getRing (channel) : nullptr;
}

std::int64_t LoudnessHistory::trackedPushCount (int channel, MeasurementType type) const noexcept
{
    const auto* ring = trackedRing (channel, type);
    return ring != nullptr ? ring->pushCount : 0;
}

// low and high are left untouched when the type is not tracked, so the caller has to set them
// beforehand.
void LoudnessHistory::trackedRange (int panel, MeasurementType type, float& low, float& high) const
{
    if (isTypeTracked (type))
        rangeModel.getRange (panel, type, 0, low, high);
}

// The pointer is valid only until the tracked storage is released or renewed, which update can do.
LoudnessHistoryRecord* LoudnessHistory::getTrackedRecord (MeasurementType type) noexcept
{
    return isTypeTracked (type) ? &(*trackedRecords)[static_cast<std::size_t> (type)] : nullptr;
}

//==================================================================================================
int LoudnessHistory::evictOldest (LoudnessHistoryRecord& record, LoudnessHistograms& histograms, int channel,
                                  MeasurementType type, int valueIndex, int limit) noexcept
{
    auto* ring = record.getRing (channel);

    if (ring == nullptr)
        return 0;

    // A value index the set does not record, or a type or index it has no histogram for, stays
    // so for the whole eviction: the values then only leave the ring.
    const auto counted = histograms.isRecording (valueIndex) && histograms.isRoleEnabled (type, valueIndex);
    return evictOldest (ring->values, histograms, counted, channel, type, valueIndex, limit);
}

// Shrinks the ring to limit - 1 values, not limit, which leaves a place for the next push: with
// limit 4, a ring of 6 loses 3 and returns 3. The empty check ends the loop when the limit is zero
// or negative.
int LoudnessHistory::evictOldest (boost::circular_buffer<float>& values, LoudnessHistograms& histograms, bool counted,
                                  int channel, MeasurementType type, int valueIndex, int limit) noexcept
{
    while (! values.empty() && static_cast<std::int64_t> (values.size()) >= limit)
    {
        const auto value = values.front();
        values.pop_front();

        if (counted)
            histograms.removeValue (channel, type, valueIndex, value);
    }

    return static_cast<int> (values.size());
}

// Clears the chosen histogram range and, with alsoHistory, the records behind it.
// LOUDNESS_TYPE_AUTO selects all types. The records are reset for all their channels, even though
// the histogram reset is given one channel.
void LoudnessHistory::resetRange (int channel, MeasurementType typeOrAll, int selection, bool alsoHistory)
{
    analysisSet.resetRange (channel, typeOrAll, selection);

    if (! alsoHistory)
        return;

    for (auto type : measurementTypeOrder)
        if (typeOrAll == LOUDNESS_TYPE_AUTO || typeOrAll == type)
            if (auto* record = getRecord (selection, type))
                record->reset();
}

// Covers the histograms only; the values in the rings are not part of the copy.
void LoudnessHistory::storeHistograms()
{
    analysisSet.storeCopy();
    alternateSet.storeCopy();
}

void LoudnessHistory::restoreHistograms()
{
    // The stored copy lives inside the set itself, so each set is its own source. storeHistograms
    // has to come first for there to be counts to bring back.
    analysisSet.restoreFrom (analysisSet);
    alternateSet.restoreFrom (alternateSet);
}
