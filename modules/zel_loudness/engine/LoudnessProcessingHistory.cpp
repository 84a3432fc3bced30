// The engine's audio path, per output block: the current entries a measured block leaves in the
// analysed timeline and the history each output block writes (at once, or queued for an
// export's writer). Called by the block processing (LoudnessProcessing.cpp) with the mutexes it
// holds; nothing here allocates or waits.

#include "engine/Loudness.h"
#include "engine/LoudnessBlockCall.h"

#include "engine/LoudnessRecordedMeasurement.h"

#include <algorithm>
#include <cmath>

namespace
{
using LoudnessProcessingLevels::noLevel;
} // namespace

//==================================================================================================
// Current entries and the history of one output block

void Loudness::updateCurrentEntries (BlockCall& call)
{
    auto& state = call.state;
    auto& current = state.currentBlock;
    auto& records = call.stream.channelRecords;
    const auto analysedBlocks = timeline.getBlockCount();
    // The inner max keeps the upper bound at 0 for an empty timeline, since std::clamp needs
    // bounds in order. With 100 blocks, a segmentBlockIndex of 120 reads block 99.
    const auto analysedBlock = std::clamp (state.segmentBlockIndex, 0, std::max (0, analysedBlocks - 1));
    const auto loudnessType = call.gainSettings.loudnessType;

    // The block's source level: from the analysis once optimised, else from the ring.
    const auto sourceOf = [&] (MeasurementType type, int channel)
    {
        const auto* reading = call.optimized ? timeline.findEntry (analysedBlock, type, channel)
                                             : call.stream.ringTimeline.findEntry (state.ringPosition, type, channel);
        const auto first = reading != nullptr ? reading->values[0] : noLevel;
        const auto second = reading != nullptr ? reading->values[1] : noLevel;
        // With a sidechain the entry's second value is the level to follow. A missing reading
        // leaves noLevel in both.
        return call.sidechain ? second : first;
    };

    // A channel gets one gain, the one its state planned from the loudness type's level before
    // this block: every type's predicted output is its own level moved by that gain. Channel by
    // channel, each channel's gain is taken before its entries are replaced; a linked loudness
    // type's level, shared by every channel, before any is.
    const auto perChannelType = LoudnessTimeline::isPerChannel (loudnessType);
    const auto plannedLevel = [&] (int channel)
    {
        const auto* planned = current.findEntry (0, loudnessType, channel);
        return planned != nullptr ? planned->values[LoudnessTimelineEntry::source] : noLevel;
    };
    const auto linkedLevel = perChannelType ? noLevel : plannedLevel (0);
    auto channels = 0;

    // The widest type sets the loop's range, so types with fewer channels are skipped by the count
    // check inside it.
    for (const auto type : measurementTypeOrder)
        channels = std::max (channels, current.getChannelCount (type));

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto expected = channel < static_cast<int> (records.size())
                                  ? records[static_cast<std::size_t> (channel)].expectedOutputDb
                                  : noLevel;
        const auto level = perChannelType ? plannedLevel (channel) : linkedLevel;
        // Expected -16 from a planned -20 gives a gain of 4. If either level is not finite the
        // gain is 0, and the targets then equal their sources.
        const auto gain = std::isfinite (expected) && std::isfinite (level) ? expected - level : 0.0f;

        for (const auto type : measurementTypeOrder)
            if (channel < current.getChannelCount (type))
                if (auto* entry = current.findEntry (0, type, channel))
                {
                    const auto source = sourceOf (type, channel);
                    const auto predicted = source + gain;
                    // With that gain of 4, a type measured at -23 gets the target -19. A source
                    // that is not finite makes the sum so too, and then serves as the target
                    // itself.
                    entry->values[LoudnessTimelineEntry::target] = std::isfinite (predicted) ? predicted : source;
                    // plannedLevel reads this field, so the channel's gain has to be settled
                    // before this loop over the types starts.
                    entry->values[LoudnessTimelineEntry::source] = source;
                }
    }
}

// Needs both meters and otherwise changes nothing. The detector meter decides which types count as
// measured, while the output meter supplies the readings.
void Loudness::storeOutputReadings (const BlockCall& call, LoudnessTimeline& current)
{
    if (call.detectorMeter == nullptr || call.outputMeter == nullptr)
        return;

    // At least 1, because it is the divisor of the modulo below.
    const auto engineChannels = std::max (1, call.stream.getChannels());

    for (const auto type : measurementTypeOrder)
    {
        if (! call.detectorMeter->hasLoudnessType (type))
            continue;

        const auto perChannel = LoudnessTimeline::isPerChannel (type);

        // Output channels beyond the engine's wrap round: with 2 engine channels, outputs 0 and 2
        // both write entry 0 and the later reading stays. A linked type has its one entry written
        // by each output channel in turn.
        for (int c = 0; c < call.outChannels; ++c)
            if (auto* entry = current.findEntry (0, type, perChannel ? c % engineChannels : 0))
                entry->values[LoudnessTimelineEntry::output] = recordedMeasurement (*call.outputMeter, c, type);
    }
}

// Without a writer the mark goes straight into the stream's backlog. With one it takes a place in
// the queue, so that it keeps its order among the blocks. Only the flag and the stamp are set, and
// the slot's other fields mean nothing for such an entry.
void Loudness::noteDiscontinuity (BlockCall& call)
{
    if (call.historyWriter == nullptr)
    {
        call.stream.historyBacklog.markDiscontinuity (elapsedTime());
        return;
    }

    auto& block = call.historyWriter->next();
    block.discontinuity = true;
    block.stamp = elapsedTime();
    call.historyWriter->publish();
}

// The samples must pass through the meter before the readings are taken. These go into the queued
// block's own copy of the entries, not into the stream's state.
void Loudness::meterOutput (const BlockCall& call, LoudnessBlockHistoryWriter::Block& block)
{
    if (call.outputMeter != nullptr)
        for (int c = 0; c < block.outputChannels; ++c)
            call.outputMeter->process (c, block.output.data() + static_cast<std::size_t> (c) * static_cast<std::size_t> (block.outputLength),
                                       block.outputLength);

    storeOutputReadings (call, block.current);
}

// A null queued block means the history is written now, from references to the live entries and
// records. Otherwise the values are copied into the slot, because the stream goes on changing its
// own while the block waits. The stamp is taken here in both cases, so a queued block keeps the
// time at which it was noted.
void Loudness::noteBlockHistory (BlockCall& call, int segment, int mode, LoudnessBlockHistoryWriter::Block* queued)
{
    const auto stamp = elapsedTime();
    const auto& records = call.stream.channelRecords;

    if (queued == nullptr)
    {
        // The null stands for the copied levels: writeBlockHistory uses the records when they are
        // given and the levels otherwise, so one of the two must be set.
        writeBlockHistory (call, { call.state.currentBlock, &records, nullptr, segment, mode, stamp });
        return;
    }

    auto& block = *queued;
    block.discontinuity = false;
    block.stamp = stamp;
    block.segment = segment;
    block.mode = mode;
    block.current = call.state.currentBlock;
    block.levels.resize (records.size());

    for (std::size_t c = 0; c < records.size(); ++c)
        block.levels[c] = records[c].levelByType;

    // Publishing comes last, once the fields are filled. A queued block also requires
    // call.historyWriter to be set, as it is not checked here.
    call.historyWriter->publish();
}

// For each type and channel this first pushes what a live display shows, then updates the analysed
// timeline as the mode asks. Mode 1 records a new source and resets the predictions, mode 2 adds
// target and output to a block that exists, and mode 3 stores all the values. Any other mode
// leaves the timeline as it is.
void Loudness::writeBlockHistory (const BlockCall& call, const BlockHistory& block)
{
    const auto segment = block.segment;
    const auto mode = block.mode;
    const auto live = call.live;
    const auto stamp = block.stamp;
    const auto analysedBlocks = timeline.getBlockCount();
    const auto& current = block.current;
    const auto channelLevels = block.records != nullptr ? block.records->size() : block.levels->size();
    auto& histograms = history.getAnalysisSet();
    auto& writes = call.stream.historyBacklog;

    for (const auto type : measurementTypeOrder)
    {
        const auto channels = current.getChannelCount (type);
        const auto measured = call.detectorMeter != nullptr && call.detectorMeter->hasLoudnessType (type);

        for (int channel = 0; channel < channels; ++channel)
        {
            const auto* entry = current.findEntry (0, type, channel);

            if (entry == nullptr)
                continue;

            const auto& e = entry->values;
            const auto c = static_cast<std::size_t> (channel);
            const auto t = static_cast<std::size_t> (type);
            // The bounds test comes first because the block can have more channels than levels
            // were recorded for; the extra ones get noLevel.
            const auto level = c >= channelLevels    ? noLevel
                               : block.records != nullptr ? (*block.records)[c].levelByType[t]
                                                          : (*block.levels)[c][t];
            const auto events = ! call.deltaRaster && mode != 1 && live;

            if (events)
            {
                writes.pushEvent (channel, type, e[LoudnessTimelineEntry::source], 0, level, stamp, call.playing);
                writes.pushEvent (channel, type, e[LoudnessTimelineEntry::target], 2, noLevel, stamp, call.playing);
            }

            if (measured)
            {
                if (call.deltaRaster)
                {
                    // The raster takes distances from the source: source -23, target -19 and
                    // output -19.5 push 4 and 3.5. Unlike the events, these are pushed in mode 1
                    // as well.
                    if (call.live)
                        writes.pushDelta (channel, type, call.playing,
                                           e[LoudnessTimelineEntry::target] - e[LoudnessTimelineEntry::source],
                                           e[LoudnessTimelineEntry::output] - e[LoudnessTimelineEntry::source], stamp);
                }
                else if (events)
                {
                    writes.pushEvent (channel, type, e[LoudnessTimelineEntry::output], 3, noLevel, stamp, call.playing);
                    writes.pushEvent (channel, type, e[LoudnessTimelineEntry::output], 1, noLevel, stamp, call.playing);
                }
            }

            if (mode == 2)
            {
                // Mode 2 does not grow the timeline: with 100 analysed blocks, segment 100 is
                // skipped.
                if (call.live && measured && timeline.findEntry (segment, type, channel) != nullptr
                    && segment < analysedBlocks)
                {
                    timeline.storeTarget (histograms, segment, type, channel, *entry, false);
                    timeline.storeOutput (histograms, segment, type, channel, *entry, false);
                }

                continue;
            }

            // Modes 1 and 3 grow the analysis to the block, but only into the storage it already
            // has: the audio thread never allocates.
            if ((mode != 1 && mode != 3) || ! timeline.growsInPlaceTo (segment) || channel < 0
                || channel >= timeline.getChannelCount (type))
                continue;

            // The guard above must have passed before this access, since it settles that the
            // segment fits the storage and that the channel exists in the timeline.
            auto* analysed = &timeline.blockAt (segment, type, channel);

            if (mode == 1)
            {
                const auto source = e[LoudnessTimelineEntry::source];
                auto& stored = analysed->values[LoudnessTimelineEntry::source];

                if (std::isfinite (source))
                {
                    // The old value leaves the statistics before the new one enters, so a block
                    // measured again is counted once: -23 followed by -20 removes one -23 and adds
                    // one -20. It has to happen before stored, a reference into the entry, is
                    // overwritten. A source that is not finite leaves the stored one in place.
                    if (std::isfinite (stored))
                        writes.removeValue (channel, type, LoudnessTimelineEntry::source, stored);

                    writes.addValue (channel, type, LoudnessTimelineEntry::source, source);
                    stored = source;
                }

                analysed->values[LoudnessTimelineEntry::target] = noLevel;
                analysed->values[LoudnessTimelineEntry::output] = noLevel;
            }
            else if (mode == 3)
            {
                // The normal value is taken from the analysed entry itself, so storing the full
                // set keeps it.
                const float values[LoudnessTimelineEntry::valueCount] = {
                    e[LoudnessTimelineEntry::source], analysed->values[LoudnessTimelineEntry::normal],
                    e[LoudnessTimelineEntry::target], e[LoudnessTimelineEntry::output]
                };
                // While the backlog is keeping writes, the changes are tracked through it value by
                // value; otherwise they go to the histograms directly.
                if (writes.isKeeping())
                    for (int i = 0; i < LoudnessTimelineEntry::valueCount; ++i)
                        LoudnessTimeline::storeTrackedValue (&writes, *analysed, type, channel, i, values[i]);
                else
                    timeline.storeAllValues (histograms, segment, type, channel, values);
            }
        }
    }

    // Once per block, after all its pushes. Events and deltas are pushed only when live, so
    // otherwise there is nothing to advance.
    if (live)
        writes.advanceDisplayQueues();
}
