#pragma once

// The level histograms of an engine: for every channel, loudness type (0 to 11) and value index
// (0 Source, 1 Normal, 2 Target, 3 Output) one LoudnessHistogramTree of bins binWidth wide from
// minLevel upward. The tree of (channel c, type t, value v) is trees[c * 48 + t * 4 + v]. Linked
// types are measured once for all channels, so every operation on a single histogram maps them
// to channel 0; the whole-set walks (configure, resets, store, restore) visit every channel.
//
// Only enabled types and value indexes have storage, sized by configure; adding and removing
// values then allocates nothing and costs O(log binCount), as do the mean and percentile
// queries. A value index whose recording byte is not 1 is neither added to nor removed from.
//
// storeCopy keeps a copy of every non-empty histogram together with the shape it was taken in;
// restoreFrom puts it back only into a set of the same channel count and bin count.
//
// Not synchronised: the engine touches its sets under its histogram mutex.

#include "engine/LoudnessHistogramFlags.h"
#include "engine/LoudnessHistogramTree.h"

#include "dsp/MeasurementType.h"

#include <array>
#include <cstdint>
#include <vector>

class LoudnessHistograms
{
public:
    static constexpr int valueCount = 4;
    static constexpr int treesPerChannel = LOUDNESS_TYPE_COUNT * valueCount;

    // The engine's ranges: levels from -70 to +20, gain changes up to +70, in 0.01 steps.
    static constexpr float levelMinimum = -70.0f;
    static constexpr float levelMaximum = 20.0f;
    static constexpr float alternateMaximum = 70.0f;
    static constexpr float levelBinWidth = 0.01f;

    // trunc((high + width - low) / width) + 1 in single precision (9002 for -70 to 20 in 0.01
    // steps, 14002 up to 70); 0 when width is not positive, a bound is not finite or the range
    // gives no bins or more than an int can index.
    static int binCountFor (float low, float high, float width) noexcept;

    //==============================================================================================
    // Shape

    // Sets the bin geometry (values from low up to, not including, high + width) and the flags,
    // makes every recording byte 1, sizes the set for channelCount channels (a negative count
    // counts as 0), zeroes every enabled histogram and releases every disabled one. Until then
    // the set has no channels and every query reports no data.
    void configure (int channelCount, const LoudnessHistogramFlags& newFlags, float low, float high, float width);

    int getChannelCount() const noexcept { return static_cast<int> (trees.size() / treesPerChannel); }
    int getBinCount() const noexcept { return binCount; }
    int getFirstBin() const noexcept { return firstBin; }
    int getLastBin() const noexcept { return lastBin; }
    int getSearchStep() const noexcept { return searchStep; }
    float getBinWidth() const noexcept { return binWidth; }
    float getBinsPerDb() const noexcept { return binsPerDb; }
    float getMinLevel() const noexcept { return minLevel; }
    float getUpperLevel() const noexcept { return upperLevel; }
    const LoudnessHistogramFlags& getFlags() const noexcept { return flags; }

    // binCount + 1 values of working space for the engine's own computations, sized by configure.
    std::vector<std::int64_t>& getScratch() noexcept { return scratch; }

    bool isTypeEnabled (int type) const noexcept;

    // The value flag, when type is 0 to 11 and enabled and valueIndex is 0 to 3; else false.
    bool isRoleEnabled (int type, int valueIndex) const noexcept;

    bool isRecording (int valueIndex) const noexcept;

    // Setting the Normal index (1) sets all four recording bytes.
    void setRecording (bool shouldRecord, int valueIndex) noexcept;

    //==============================================================================================
    // Bins

    // minLevel <= level < upperLevel; false for NaN.
    bool accepts (float level) const noexcept;

    // trunc((level - minLevel) * binsPerDb), the level first clamped to [minLevel, upperLevel]
    // when asked; -1 for NaN.
    int binOf (bool clamp, float level) const noexcept;

    float levelOf (int bin) const noexcept { return minLevel + static_cast<float> (bin) * binWidth; }

    //==============================================================================================
    // Counting; every call does nothing when the channel, type or value index is out of range,
    // disabled or (add and remove) not recording, or the level is not accepted.

    void addValue (int channel, MeasurementType type, int valueIndex, float level) noexcept;

    // Only when the level's bin holds an entry, so that removing a value never added is harmless.
    void removeValue (int channel, MeasurementType type, int valueIndex, float level) noexcept;

    // addValue of count levels, levels[0], levels[stride] and so on, with the same counts: each
    // bin's tree is updated once for all its levels, which is what makes a long run of values
    // cheap to count. Allocates nothing.
    void addValues (int channel, MeasurementType type, int valueIndex, const float* levels, int count,
                    std::size_t stride) noexcept;

    // Makes the bin hold value entries (a negative value counts as 0); ignores a bin outside the set.
    void setBinCount (int channel, MeasurementType type, int valueIndex, int bin, int value) noexcept;

    //==============================================================================================
    // Reading

    // The histogram, or a shared empty one when the request is rejected.
    const LoudnessHistogramTree& slot (int channel, MeasurementType type, int valueIndex) const noexcept;

    // The four histograms of (channel, type), value indexes 0 to 3 one after the other, or four
    // shared empty ones when the channel is outside the set, the type is outside 0 to 11 or
    // disabled, or the Source index is disabled.
    const LoudnessHistogramTree* roleSlots (int channel, MeasurementType type) const noexcept;

    // 0 when rejected.
    std::int64_t totalCount (int channel, MeasurementType type, int valueIndex) const noexcept;
    std::int32_t binCountAt (int channel, MeasurementType type, int valueIndex, int bin) const noexcept;

    // Entries in bins [max(from, firstBin), min(to, lastBin)); 0 when that is empty.
    float rangeSum (int channel, MeasurementType type, int valueIndex, int from, int to) const noexcept;

    // Mean level of the entries at or above 10 below the plain mean (levels taken at bin lower
    // edges); minus infinity without data.
    float gatedMean (int channel, MeasurementType type, int valueIndex) const noexcept;

    // Width between the 10th and 95th percentile levels; 0 without data.
    float percentileRange (int channel, MeasurementType type, int valueIndex) const noexcept;

    // Widens [lo, hi] to the levels of the bins where the running count first reaches lowFraction
    // of the entries and first exceeds highFraction of them; unchanged without data.
    void expandRange (int channel, MeasurementType type, int valueIndex, float lowFraction, float highFraction,
                      float& lo, float& hi) const noexcept;

    //==============================================================================================
    // Percentile readings of the Normal histograms (value index 1) and the percentile guard

    // The middle of the range expandRange gives the Normal histogram for fraction at both ends;
    // minus infinity without data.
    float levelAtPercentile (int channel, MeasurementType type, float fraction) const noexcept;

    // What the percentile guard keeps between two evaluations: mode 0 none, 1 tail, 2 transient,
    // and the guard value it engaged with.
    struct GuardState
    {
        int mode = 0;
        float storedValue = 0.0f;
    };

    // One evaluation's settings. The percentiles are in percent, level in the histogram's level
    // unit; window only has to be positive.
    struct GuardSettings
    {
        bool tailEnabled = false;
        bool transientEnabled = false;
        int window = 0;
        float tailPercentile = 0.0f;
        float transientPercentile = 100.0f;
        float tailSuppression = 0.0f;
        int type = LOUDNESS_TYPE_MOMENTARY;
        float value = 0.0f;
        float level = 0.0f;
    };

    struct GuardResult
    {
        float rank = 0.0f; // percent
        bool inTail = false;
        bool inTransient = false;
        bool rankValid = false;
        float output = 0.0f;
    };

    // The level's percentile rank in the Normal histogram of (channel, type) and the guard step:
    // below the tail percentile the output holds at most the engaged value (less the suppression),
    // above the transient percentile it follows the guard value, otherwise it is limit. Without
    // an enabled guard, a usable level or data the state resets and the output is limit.
    GuardResult evaluateGuard (GuardState& state, int channel, const GuardSettings& settings,
                               float limit) const noexcept;

    //==============================================================================================
    // Resets. selection 0 resets value index 0 only, 1 all four, 2 index 2 only, 3 index 3 only;
    // any other selection resets nothing. A histogram is reset only when its type and value index
    // are enabled and the index is recording.

    // typeOrAll is a type 0 to 11, or LOUDNESS_TYPE_AUTO for every type; for every channel.
    void resetType (MeasurementType typeOrAll, int selection);

    // Makes every index record, then resets every enabled histogram.
    void resetAll();

    // As resetType, for one channel; -1 or a linked type means every channel.
    void resetRange (int channel, MeasurementType typeOrAll, int selection);

    //==============================================================================================
    // Stored copy

    // Replaces the stored copy by the non-empty enabled histograms and the current shape, and
    // clears every dirty flag.
    void storeCopy();

    // Channel count and bin count of the stored copy; -1 and 0 before the first store.
    int getStoredChannels() const noexcept { return storedChannels; }
    int getStoredBins() const noexcept { return storedBins; }

    // Rebuilds the histograms of the channels below source's stored channel count from source's
    // stored copy: a stored histogram is copied, an enabled one without a stored counterpart is
    // reset. Restoring from this set itself leaves clean histograms alone. The recording bytes
    // become the stored ones. Refused, changing nothing, when the stored copy holds more channels
    // than this set or was taken with another bin count; returns whether it restored.
    bool restore (const LoudnessHistograms& source);

    // restore, only when this set's channel count and bin count equal source's stored ones.
    bool restoreFrom (const LoudnessHistograms& source);

private:
    struct StoredHistogram
    {
        int channel = 0;
        int type = 0;
        int valueIndex = 0;
        LoudnessHistogramTree tree;
    };

    bool accepted (int channel, int type, int valueIndex) const noexcept;
    int treeIndex (int channel, int type, int valueIndex) const noexcept;
    LoudnessHistogramTree* find (int channel, MeasurementType type, int valueIndex) noexcept;
    const LoudnessHistogramTree* find (int channel, MeasurementType type, int valueIndex) const noexcept;
    int binForUpdate (int valueIndex, float level) const noexcept;

    void resetHistogram (LoudnessHistogramTree& tree);
    void resetSelected (int firstChannel, int endChannel, MeasurementType typeOrAll, int selection);
    const StoredHistogram* findStored (int channel, int type, int valueIndex) const noexcept;

    std::vector<LoudnessHistogramTree> trees;
    float binWidth = levelBinWidth;
    float binsPerDb = 1.0f / levelBinWidth;
    float minLevel = levelMinimum;
    float upperLevel = levelMinimum;
    int firstBin = 0;
    int lastBin = -1;
    int binCount = 0;
    int searchStep = 0;
    std::vector<std::int64_t> scratch;
    // addValues' counts per bin (zero between calls) and the bins it touched, sized by configure.
    std::vector<std::int32_t> batchCounts;
    std::vector<int> batchBins;
    std::array<std::uint8_t, valueCount> recording { 1, 1, 1, 1 };
    LoudnessHistogramFlags flags;

    std::vector<StoredHistogram> stored;
    std::array<std::uint8_t, valueCount> storedRecording { 1, 1, 1, 1 };
    int storedChannels = -1;
    int storedBins = 0;
};
