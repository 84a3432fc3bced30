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
// The history's shape follows the engine: update derives the history length, the guard window
// and the display step in blocks from the block size, history length, guard window and sample
// rate, sizes and trims every record to the history length, empties the two display queues and,
// when asked, reconfigures the histogram sets. It also sizes a window set of sliding maxima over
// the history length and the single-type histories (guard and history length) of the pair
// attached last.
//
// Sizing allocates; reading and evicting do not. Not synchronised: the engine touches the
// history under its histogram mutex.

#include "engine/LoudnessHelperThread.h"
#include "engine/LoudnessHistograms.h"
#include "engine/LoudnessHistoryEventRing.h"
#include "engine/LoudnessHistoryRecord.h"
#include "engine/LoudnessRangeModel.h"
#include "engine/LoudnessSingleTypeHistory.h"
#include "util/SlidingMaximum.h"

#include "dsp/MeasurementType.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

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

    // The engine values that shape the history.
    struct Sizing
    {
        int blockSize = 32;            // samples, at least 1
        int historyLengthSamples = 0;
        float sampleRate = 1.0f;
        int guardWindowSamples = 0;    // the guard window rounded up to whole samples
        TrackingSettings tracking;     // with the source channel count
    };

    struct Lengths
    {
        std::int32_t historyBlocks = 64;
        std::int32_t guardBlocks = 64;
        std::int32_t stepBlocks = 1;
    };

    //==============================================================================================
    // Sizing

    // Whole blocks of history (at least 1) and guard window, and the display step: the blocks
    // of about a ninetieth of a second, at most a quarter of the history, at least 1.
    static Lengths computeLengths (const Sizing& sizing) noexcept;

    // Recomputes the lengths and brings every record to historyBlocks values per ring. With
    // resize the records and the window set are created anew (every ring then holds only fill);
    // without, each ring keeps its newest values (one fewer than historyBlocks, or historyBlocks
    // with histogramHold) and the analysis set uncounts what it drops, except when resize and
    // rebuild are both set. The display queues are emptied with the block size as their step;
    // with rebuild both histogram sets are configured anew for the channel count. Last the
    // companion set is rebuilt (forced with resize).
    void update (bool resize, bool rebuild, const Sizing& sizing);

    // Gives every record (the 48 and both alternate ones) channels empty rings of historyBlocks
    // values; the histogram sets keep their counts.
    void resizeRecords (int channels, int newHistoryBlocks);

    int getHistoryBlocks() const noexcept { return historyBlocks; }
    int getGuardBlocks() const noexcept { return guardBlocks; }
    int getStepBlocks() const noexcept { return stepBlocks; }

    // Sliding maxima per channel over the history length.
    SlidingMaximum& getWindowSet() noexcept { return windowSet; }
    const SlidingMaximum& getWindowSet() const noexcept { return windowSet; }
    int getWindowChannels() const noexcept { return windowChannels; }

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
    // While the type is tracked: the range model's Source range of (panel, type); otherwise low
    // and high keep what they hold.
    void trackedRange (int panel, MeasurementType type, float& low, float& high) const;

    // The ranges of the history's views (its own lock).
    LoudnessRangeModel& getRangeModel() noexcept { return rangeModel; }

    // Null while there is no companion set.
    LoudnessHistograms* getTrackedSet() noexcept { return trackedSet.get(); }
    const LoudnessHistograms* getTrackedSet() const noexcept { return trackedSet.get(); }
    LoudnessHistoryRecord* getTrackedRecord (MeasurementType type) noexcept;

    //==============================================================================================
    // Display queues, written by the block processing and read by the history display.

    LoudnessHistoryEventRing<LoudnessHistoryEvent>& getEventQueue() noexcept { return eventQueue; }
    const LoudnessHistoryEventRing<LoudnessHistoryEvent>& getEventQueue() const noexcept { return eventQueue; }
    LoudnessHistoryEventRing<LoudnessHistoryDelta>& getDeltaQueue() noexcept { return deltaQueue; }
    const LoudnessHistoryEventRing<LoudnessHistoryDelta>& getDeltaQueue() const noexcept { return deltaQueue; }

    // While enabled, advancing moves both queues' last stamps on by their step.
    void setEnabled (bool shouldAdvance) noexcept { enabled = shouldAdvance ? 1 : 0; }
    bool isEnabled() const noexcept { return enabled != 0; }
    void advanceDisplayQueues() noexcept;

    //==============================================================================================
    // Deferred display writes. Updating records and histograms value by value is too costly for
    // the audio thread, so the block processing queues what it measured, stamped with the engine
    // clock in samples (PluginParams::elapsedTime: the processed samples in a capture run), and
    // the drawing side applies what is due before it reads. A push is one copy into a ring slot;
    // only a full ring is flushed first, applying its events when apply (the playing flag) is set
    // and dropping them otherwise. Called under the histogram mutex.

    // kind is the value index the value goes to (0 Source, 1 Normal, 2 Target, 3 Output); the
    // secondValue of a Source event feeds the companion set.
    // Inline: the block processing pushes a few dozen events per block.
    void pushEvent (int channel, MeasurementType type, float value, int kind, float secondValue, double stampSamples,
                    bool playing)
    {
        if (eventQueue.size() == eventQueue.capacity)
            flushEventsGrouped (playing, stampSamples);

        eventQueue.push ({ channel, type, value, kind, secondValue }, stampSamples, playing,
                         [this] (const LoudnessHistoryEventRing<LoudnessHistoryEvent>::Stamped& queued)
                         { applyEvent (queued.entry); });
    }

    // The predicted and the measured output level minus the source level, for the alternate
    // Target and Output records.
    void pushDelta (int channel, MeasurementType type, bool playing, float predicted, float measured,
                    double stampSamples);

    // The same, only while enabled.
    void pushEventIfEnabled (int channel, MeasurementType type, float value, int kind, float secondValue,
                             double stampSamples, bool playing);
    void pushDeltaIfEnabled (int channel, MeasurementType type, bool playing, float predicted, float measured,
                             double stampSamples);

    // A block peak straight into the window set, while enabled; it is not queued.
    void pushPeak (int channel, float peakDb) noexcept;

    // Drops every queued event of both rings unapplied and restamps both at stampSamples.
    void markDiscontinuity (double stampSamples) noexcept;
    void markDiscontinuityIfEnabled (double stampSamples) noexcept;

    // Applies, oldest first, every queued event of the first ring and then of the second whose
    // stamp is at most nowSamples. Does nothing while an export runs.
    void releaseDue (double nowSamples);

    // Applies every queued event of both rings and restamps both at nowSamples.
    void flushAll (double nowSamples);

    // The engine-clock time, in samples, of the newest value the records took: the stamp of the
    // last event released or flushed into them (0 before any). The scrolling history moves on
    // from it between two pushes.
    double getLastPushSamples() const noexcept { return lastPushSamples; }

    // Set while an export writes its file (under the histogram mutex, like every other write
    // here): the display must not move on then.
    void setExportActive (bool active) noexcept { exportActive = active; }

    // A thread that applies part of each flush's event groups beside the flushing thread (not
    // owned; null applies them all on that thread), set by an export for as long as it renders.
    void setFlushHelper (LoudnessHelperThread* helper) noexcept { flushHelper = helper; }
    bool isExportActive() const noexcept { return exportActive; }

    // Whether the histograms keep values that leave the records. update takes it from the
    // tracking settings; the engine sets it again when the parameter changes.
    void setHistogramHold (bool hold) noexcept { histogramHold = hold; }
    bool getHistogramHold() const noexcept { return histogramHold; }

    // What releasing an event does: the value into the record of (kind, type) with its histogram,
    // for a Source event also the second value into the companion set; and the two deltas into
    // the alternate records with the alternate set.
    void applyEvent (const LoudnessHistoryEvent& event) noexcept;
    void applyDelta (int column, int row, float predicted, float measured) noexcept;

    //==============================================================================================
    // Single-type histories. channels is the source channel count, loudnessType the engine's
    // current type; a set configured for a type counts only that type (every type for
    // LOUDNESS_TYPE_AUTO) and only the Normal value index, from -70 to 20 in 0.01 steps.

    // With resizeRecord: follow the type and give the record channels rings of length. With
    // configureSet: configure the set for the type.
    static void configureSingleType (LoudnessSingleTypeHistory& history, int type, int length, bool resizeRecord,
                                     bool configureSet, int channels);

    // configureSingleType, then every ring brought to length values; unless both flags are set,
    // the values a ring drops are first uncounted from the set.
    static void setSingleTypeLength (LoudnessSingleTypeHistory& history, int type, int length, bool resizeRecord,
                                     bool configureSet, int channels);

    // Counts value in the set and pushes it into the channel's ring of length values, uncounting
    // what leaves; a new type first resizes the record and configures the set for it. channel
    // must be below channels. Returns the record push's result.
    static std::size_t pushSingleType (LoudnessSingleTypeHistory& history, int length, int channel, int type,
                                       float value, int channels);

    // Makes the pair the attached one, and brings each member whose length differs from the
    // guard window (first) or the history (second) to that length.
    void attachSingleTypePair (LoudnessSingleTypePair& pair, int loudnessType, int channels);

    // Both members sized and configured anew for the current type.
    void resetSingleTypePair (LoudnessSingleTypePair& pair, int loudnessType, int channels);

    // Both members' records sized anew; then each member's set takes back the stored copy of the
    // attached pair's corresponding set when its shape matches that copy. Without an attached
    // pair only the records are sized.
    void restoreSingleTypePair (LoudnessSingleTypePair& pair, int loudnessType, int channels);

    LoudnessSingleTypePair* getAttachedPair() const noexcept { return attachedPair; }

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
    // A full event ring (or a flush) is applied grouped by what each event writes to: value
    // index, type and channel, every group in queue order. Groups touch disjoint rings and
    // histogram cells, so the result is that of the queue order; one record at a time keeps its
    // rings in the cache instead of going round every record for each block.
    static constexpr std::size_t eventKeyChannels = 64;
    static constexpr std::size_t eventKeyCount = 4 * LOUDNESS_TYPE_COUNT * eventKeyChannels + 1;
    static std::size_t eventKey (const LoudnessHistoryEvent& event) noexcept;
    void flushEventsGrouped (bool apply, double time) noexcept;

    // applyEventGroup for the groups at queue positions [first, end) of a flush (whole groups).
    void applyEventGroups (std::size_t first, std::size_t end) noexcept;

    // applyEvent for every event of one group (queue positions, oldest first), its record, ring,
    // histograms and companion looked up once.
    void applyEventGroup (const std::uint16_t* order, std::size_t count) noexcept;

    // What applying does, for count events of first's value index, type and channel, oldest
    // first: eventAt (i) gives the i-th.
    template <typename EventAt>
    void applyEventRun (const LoudnessHistoryEvent& first, std::size_t count, EventAt eventAt) noexcept;

    // evictOldest on a ring at hand, counted telling whether the histogram counts its values.
    static int evictOldest (boost::circular_buffer<float>& values, LoudnessHistograms& histograms, bool counted,
                            int channel, MeasurementType type, int valueIndex, int limit) noexcept;

    void releaseTracked() noexcept;
    // Writes the room of every record and of the window set that the first minute of play at
    // these sizes fills.
    void touchStorage (const Sizing& sizing) noexcept;
    void sizeWindowSet (int channels);
    void trimRecords (bool evict, int channels);

    std::int32_t historyBlocks = 64;
    std::int32_t guardBlocks = 64;
    std::int32_t stepBlocks = 1;
    std::int32_t windowChannels = 0;
    std::uint8_t enabled = 1;
    bool histogramHold = false;
    bool exportActive = false;
    LoudnessHelperThread* flushHelper = nullptr;
    double lastPushSamples = 0.0;
    SlidingMaximum windowSet;
    LoudnessSingleTypePair* attachedPair = nullptr; // not owned
    // Value-index major: the twelve types of Source, then those of Normal, Target and Output.
    std::array<LoudnessHistoryRecord, recordCount> records;
    LoudnessHistoryRecord alternateTarget;
    LoudnessHistoryRecord alternateOutput;
    LoudnessHistoryEventRing<LoudnessHistoryEvent> eventQueue;
    LoudnessHistoryEventRing<LoudnessHistoryDelta> deltaQueue;
    std::vector<std::uint16_t> eventOrder = std::vector<std::uint16_t> (LoudnessHistoryEventRing<LoudnessHistoryEvent>::capacity);
    // Each queued event's key, by queue position, taken once per flush.
    std::vector<std::uint16_t> eventKeys = std::vector<std::uint16_t> (LoudnessHistoryEventRing<LoudnessHistoryEvent>::capacity);
    std::vector<std::uint32_t> eventGroupStarts = std::vector<std::uint32_t> (eventKeyCount + 1);
    LoudnessHistograms analysisSet;
    LoudnessHistograms alternateSet;
    LoudnessRangeModel rangeModel;

    // The companion set, declared last so that it goes first when the history is destroyed.
    std::array<std::uint8_t, LOUDNESS_TYPE_COUNT> trackedFlags {};
    std::unique_ptr<std::array<LoudnessHistoryRecord, LOUDNESS_TYPE_COUNT>> trackedRecords;
    std::unique_ptr<LoudnessHistograms> trackedSet;
    bool tracked = false;
};
