#pragma once

// The engine's short histories and level histograms: one LoudnessHistoryRecord per timeline value
// (0 Source, 1 Normal, 2 Target, 3 Output) and measurement type, two alternate records for the
// Target and Output values, the analysis histogram set (-70 to 20) and the alternate set (-70 to
// 70), and, while the sidechain companion view is on, a tracked record and histogram set for the
// engine's current loudness type.
//
// A history ring and the histogram that counts its values stay in step through evictOldest:
// every value that leaves a ring is uncounted again, so a histogram holds exactly the values its
// ring holds.
//
// Sizing allocates; reading and evicting do not. Not synchronised: the engine touches the
// history under its histogram mutex.

#include "engine/LoudnessHistograms.h"
#include "engine/LoudnessHistoryRecord.h"

#include "dsp/MeasurementType.h"

#include <array>
#include <cstdint>
#include <memory>

class LoudnessHistory
{
public:
    static constexpr int valueCount = LoudnessHistograms::valueCount;
    static constexpr int recordCount = valueCount * LOUDNESS_TYPE_COUNT;

    // What the companion set follows.
    struct TrackingSettings
    {
        bool companionSidechain = false; // the companion view is shown and the sidechain is on
        MeasurementType loudnessType = LOUDNESS_TYPE_MOMENTARY;
        bool histogramHold = false;
        int channelCount = 0;
    };

    //==============================================================================================
    // Sizing

    // Gives every record (the 48 and both alternate ones) channels empty rings of historyBlocks
    // values; the histogram sets keep their counts.
    void resizeRecords (int channels, int newHistoryBlocks);

    int getHistoryBlocks() const noexcept { return historyBlocks; }

    // Creates, keeps or releases the companion set: it exists while settings.companionSidechain
    // is set, for the current loudness type only, and is created anew when that type changes or
    // when forced. A kept set is trimmed to historyBlocks values per ring (unless the histogram
    // is held), its histogram uncounting what the rings drop.
    void rebuildTracked (const TrackingSettings& settings, bool force);

    // Type flags with only loudnessType set, value flags with only Source set: the flags of a
    // single-type histogram set.
    static LoudnessHistogramFlags currentTypeFlags (MeasurementType loudnessType) noexcept;

    //==============================================================================================
    // Records

    // Null outside value indexes 0 to 3 and types 0 to 11.
    LoudnessHistoryRecord* getRecord (int valueIndex, MeasurementType type) noexcept;
    const LoudnessHistoryRecord* getRecord (int valueIndex, MeasurementType type) const noexcept;

    // The alternate Target record for value index 2, the alternate Output record for 3, else null.
    LoudnessHistoryRecord* getAlternateRecord (int valueIndex) noexcept;
    const LoudnessHistoryRecord* getAlternateRecord (int valueIndex) const noexcept;

    // The ring of (valueIndex, type), or of the alternate record of valueIndex; null when there is
    // no such record or channel.
    const LoudnessHistoryRecord::ChannelRing* recordRing (int channel, MeasurementType type, int valueIndex,
                                                          bool alternate) const noexcept;

    // 0, minus infinity and plus infinity when there is no such ring.
    std::int64_t recordPushCount (int channel, MeasurementType type, int valueIndex, bool alternate) const noexcept;
    float recordMaximum (int channel, MeasurementType type, int valueIndex, bool alternate) const noexcept;
    float recordMinimum (int channel, MeasurementType type, int valueIndex, bool alternate) const noexcept;

    // Restarts the extremes of every channel of every record.
    void resetExtremes() noexcept;

    //==============================================================================================
    // Companion set

    bool isTypeTracked (MeasurementType type) const noexcept;

    // Null unless the type is tracked and the channel exists.
    const LoudnessHistoryRecord::ChannelRing* trackedRing (int channel, MeasurementType type) const noexcept;
    std::int64_t trackedPushCount (int channel, MeasurementType type) const noexcept;

    // Null while there is no companion set.
    LoudnessHistograms* getTrackedSet() noexcept { return trackedSet.get(); }
    const LoudnessHistograms* getTrackedSet() const noexcept { return trackedSet.get(); }
    LoudnessHistoryRecord* getTrackedRecord (MeasurementType type) noexcept;

    //==============================================================================================
    // Histograms

    LoudnessHistograms& getAnalysisSet() noexcept { return analysisSet; }
    const LoudnessHistograms& getAnalysisSet() const noexcept { return analysisSet; }
    LoudnessHistograms& getAlternateSet() noexcept { return alternateSet; }
    const LoudnessHistograms& getAlternateSet() const noexcept { return alternateSet; }

    // Removes values from the front of the channel's ring while it holds at least limit values,
    // uncounting each from the histogram of (channel, type, valueIndex) where that histogram
    // counts it. Returns the number of values left.
    static int evictOldest (LoudnessHistoryRecord& record, LoudnessHistograms& histograms, int channel,
                            MeasurementType type, int valueIndex, int limit) noexcept;

    // LoudnessHistograms::resetRange on the analysis set; with alsoHistory also resets the
    // records of value index selection of the type (LOUDNESS_TYPE_AUTO: of all twelve types).
    void resetRange (int channel, MeasurementType typeOrAll, int selection, bool alsoHistory);

    // Stores a copy of both sets, and puts back each set whose shape still matches its copy.
    void storeHistograms();
    void restoreHistograms();

private:
    void releaseTracked() noexcept;

    std::int32_t historyBlocks = 64;
    // Value-index major: the twelve types of Source, then those of Normal, Target and Output.
    std::array<LoudnessHistoryRecord, recordCount> records;
    LoudnessHistoryRecord alternateTarget;
    LoudnessHistoryRecord alternateOutput;
    LoudnessHistograms analysisSet;
    LoudnessHistograms alternateSet;

    // The companion set, declared last so that it goes first when the history is destroyed.
    std::array<std::uint8_t, LOUDNESS_TYPE_COUNT> trackedFlags {};
    std::unique_ptr<std::array<LoudnessHistoryRecord, LOUDNESS_TYPE_COUNT>> trackedRecords;
    std::unique_ptr<LoudnessHistograms> trackedSet;
    bool tracked = false;
};
