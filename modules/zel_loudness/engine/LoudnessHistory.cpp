#include "engine/LoudnessHistory.h"

#include <limits>

namespace
{
bool isType (int type) noexcept
{
    return type >= 0 && type < LOUDNESS_TYPE_COUNT;
}

std::size_t recordIndex (int valueIndex, int type) noexcept
{
    return static_cast<std::size_t> (valueIndex * LOUDNESS_TYPE_COUNT + type);
}
} // namespace

//==================================================================================================
void LoudnessHistory::resizeRecords (int channels, int newHistoryBlocks)
{
    historyBlocks = newHistoryBlocks;

    for (auto type : measurementTypeOrder)
        for (int v = 0; v < valueCount; ++v)
            records[recordIndex (v, type)].resize (channels, historyBlocks);

    alternateTarget.resize (channels, historyBlocks);
    alternateOutput.resize (channels, historyBlocks);
}

void LoudnessHistory::rebuildTracked (const TrackingSettings& settings, bool force)
{
    if (! settings.companionSidechain)
    {
        releaseTracked();
        return;
    }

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

void LoudnessHistory::releaseTracked() noexcept
{
    trackedSet.reset();
    trackedRecords.reset();
    tracked = false;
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

    auto& values = ring->values;
    // A value index the set does not record, or a type or index it has no histogram for, stays
    // so for the whole eviction: the values then only leave the ring.
    const auto counted = histograms.isRecording (valueIndex) && histograms.isRoleEnabled (type, valueIndex);

    while (! values.empty() && static_cast<std::int64_t> (values.size()) >= limit)
    {
        const auto value = values.front();
        values.pop_front();

        if (counted)
            histograms.removeValue (channel, type, valueIndex, value);
    }

    return static_cast<int> (values.size());
}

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

void LoudnessHistory::storeHistograms()
{
    analysisSet.storeCopy();
    alternateSet.storeCopy();
}

void LoudnessHistory::restoreHistograms()
{
    analysisSet.restoreFrom (analysisSet);
    alternateSet.restoreFrom (alternateSet);
}
