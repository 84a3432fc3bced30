#pragma once

// Measures one multi-channel signal block by block: per channel and channel-linked momentary,
// short-term and RMS levels over sample-accurate sliding windows, true peak and sample peak with
// peak holds, integrated loudness and, on request, the loudness range. Every block value is also
// accumulated (sum, maximum, count) so that the mean over a run can be read. The adaptive-edges
// rule restarts the sliding windows at transitions between silence (or a threshold) and signal,
// so that the values after a pause are not diluted by it.
//
// Each channel is measured on its own (a stereo channel as dual mono); the linked record measures
// all channels together with the BS.1770 channel weights of the layout (LFE excluded). Channels
// are processed in ascending order, and the call for the last channel also computes the linked
// values.
//
// Storage is allocated by prepare() and reserveWindowsMs() only (and when a block longer than any
// before arrives, or a window beyond the room reserved is set).
// Reads never throw: an index outside the channels reads as no value (minus infinity, a count of
// 0, not used).
//
// Threads: no lock and no atomic member. A set has one owner at a time, which makes every call,
// reads included, and writes the adaptive-edges members: an engine's sets are prepared before
// they are installed in a stream, whose mutex then serialises the audio thread's blocks and
// every reader; a fast analysis's sets are each one worker's, and a filtering twin belongs to
// its own thread, whose filtered blocks reach the measuring set through a hand-over of their
// own (LoudnessWeightingAhead). Processing, the readings and the settings allocate nothing
// within the room prepare() and reserveWindowsMs() made, and run on the audio thread; prepare,
// reserveWindowsMs and releaseStates belong off it.

#include "dsp/LoudnessMeterChannel.h"
#include "dsp/MeasurementType.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

class LoudnessMeterSet
{
public:
    // The enabled-type mask: bit t enables MeasurementType t.
    static constexpr int allTypesMask = 4095;
    static constexpr int perChannelWeightedMask = 1051; // momentary, short-term, true peak, peak, integrated
    static constexpr int perChannelMask = 1055;
    static constexpr int linkedWeightedMask = 2912;
    static constexpr int linkedMask = 3040;

    enum AdaptiveMode : int
    {
        adaptiveSilence = 0,
        adaptiveThresholdCrossing = 1,
    };

    LoudnessMeterSet();
    ~LoudnessMeterSet();

    LoudnessMeterSet (const LoudnessMeterSet&) = delete;
    LoudnessMeterSet& operator= (const LoudnessMeterSet&) = delete;

    //==============================================================================================
    // Preparation and settings

    // (Re)creates the states for channelCount channels, or only resets them when the channel
    // count, rate, block size and tag are unchanged and none was refused. Restores the default
    // windows (300, 400 and 3000 ms), K-weighting and integrated mode 0; the enabled mask becomes every type for
    // LOUDNESS_TYPE_COUNT, else the bit of type. Rates outside 16 to 2822400 Hz leave the states
    // absent (and more than 64 channels the linked ones); absent states read no value.
    void prepare (int channelCount, int type, int blockSize, std::uint8_t tag,
                  const std::optional<juce::AudioChannelSet>& layout, double sampleRate);
    // Whether the last prepare() that created states lacks one its rate and channel count call
    // for: the allocation was refused, and that meter would read nothing.
    bool lacksStates() const noexcept { return statesRefused; }

    // prepare for the channels, block size, tag, layout and rate the set has: a prepared set
    // only resets its states.
    void restart (int type);

    // Replaces the mask: every type for LOUDNESS_TYPE_COUNT, otherwise the bit of type plus, with
    // peakMode 1, the true-peak bit or, with peakMode 2, the peak bit of type's family.
    void setLoudnessType (int type, int peakMode);
    // The mask bit of a type; 0 for a value no mask holds.
    static constexpr int typeBit (int type) noexcept { return type >= 0 && type < 31 ? 1 << type : 0; }
    void addLoudnessType (int type);
    void clearLoudnessTypes();
    bool hasLoudnessType (int type) const noexcept { return (enabledTypes & typeBit (type)) != 0; }
    int getEnabledTypes() const noexcept { return enabledTypes; }

    // The states must be created with the loudness-range history: switch it on before prepare().
    void setLRAEnabled (bool enabled) noexcept { lraEnabled = enabled; }
    bool isLRAEnabled() const noexcept { return lraEnabled; }

    // With this set, the linked momentary, short-term, true-peak, peak and integrated values are
    // formed from the channels' own weighted states instead of feeding the linked weighted state
    // as well: the same numbers, at half the filtering and oversampling. It takes effect in
    // blocks where those five linked types are enabled exactly as their per-channel types are
    // (at least one of them), the integrated mode is 0 when the integrated types are on, and
    // neither adaptive edges nor the loudness range are on; other blocks measure as usual. In
    // those blocks the linked RMS, when the per-channel RMS is on too, is summed from the
    // channels' plain states in place of feeding the linked plain state. Only for a caller that
    // feeds finite samples alone (a linked state refuses a whole frame for one non-finite sample,
    // a channel state only its own block), and that does not switch the flag or the types within
    // a run: the linked states are not fed meanwhile.
    void setLinkedFromChannels (bool derive) noexcept { linkedFromChannels = derive; }
    bool isLinkedFromChannels() const noexcept { return linkedFromChannels; }

    // With this set, a weighted state skips keeping the running sum of its momentary window, and
    // of its short-term window, where no enabled type reads that window (its own type or, for a
    // channel, the linked one): for a caller that does not switch the types within a run. A
    // window enabled later is then read from the state's samples until the next prepare().
    void setUnreadWindowsSkipped (bool skip) noexcept { unreadWindowsSkipped = skip; }

    // With this cleared, a block keeps only its own values (getMeasurement without averaging):
    // the run's sums, maxima and counts and the peak holds stay as they were, so the averaged
    // reads, getMeasurementCount and getStatistic no longer follow the blocks. For a caller that
    // reads each block's value alone; set by default.
    void setRunStatisticsKept (bool keep) noexcept { runStatisticsKept = keep; }

    // While set, the blocks fed scan neither true nor sample peaks, which then read as none: for
    // the blocks of a warm-up whose values are dropped. The true-peak delay lines miss those
    // blocks, so a block's true peak is what it would have been only once at least 64 samples
    // (more than any oversampling keeps) were fed after the skip.
    void setPeaksSkipped (bool skip) noexcept { peaksSkipped = skip; }

    // A WeightingCurve value; reaches the states at the next process().
    void setWeightingKind (int kind) noexcept;
    int getWeightingKind() const noexcept { return weightingKind; }

    // 0: integrated loudness of the weighted state (LUFS); 1: integrated level of the unweighted
    // state (dB); anything else reads no value. The unweighted states gather gating and
    // short-term blocks only while mode 1 is selected, so after a switch to 1 its integrated
    // level and loudness range start from the switch.
    void setIntegratedMode (int mode) noexcept;
    int getIntegratedMode() const noexcept { return integratedMode; }

    void setMomentaryWindowMs (float ms) noexcept;
    void setRmsWindowMs (float ms);
    void setShortTermWindowMs (float ms);
    int getMomentaryWindow() const noexcept { return momentaryWindow; }
    int getRmsWindow() const noexcept { return rmsWindow; }
    int getShortTermWindow() const noexcept { return shortTermWindow; }

    // Makes room for RMS windows up to rmsMs and short-term windows up to shortTermMs, so that
    // setting a window within them (the host automating one while it plays) allocates nothing
    // and no peak hold gives up maxima for want of room. After prepare.
    void reserveWindowsMs (float rmsMs, float shortTermMs);

    // Writes the pages of the states' storage the present channels, rate and loudness types feed
    // (every value kept), the room their window sums keep for the longest windows included, so
    // that the blocks after it take no first-write fault, also once the host lengthened a window.
    // Off the audio thread, after the windows are set.
    void touchStorage() noexcept;

    // Every window of every record restarts at the next block, with edgeState as its edge flag.
    void restartWindows (std::uint8_t edgeState) noexcept;

    // Clears every result and the states' contents; windows, settings and fills stay.
    void reset();

    // Destroys every state; the set is empty until prepared again.
    void releaseStates() noexcept;

    //==============================================================================================
    // Processing

    // One block of one channel; null samples are count zeros. Nothing happens for count < 1 or a
    // channel outside the set.
    void process (int channel, const float* samples, int count);
    void processDouble (int channel, const double* samples, int count);

    // One block of every channel (samples[c] for channel c, null for zeros): process() for each
    // channel in turn, bit for bit, with the weighted states of neighbouring channels filtered
    // side by side.
    void processChannels (const float* const* samples, int count);

    // processChannels split between two sets prepared and configured alike, so that one thread
    // filters the next blocks while another measures: on the filtering twin, filterChannels
    // filters one block of every channel, pairs side by side as processChannels does, and
    // getFilteredChannel then reads channel c's filtered samples until the next call; the
    // measuring set's processFilteredChannels takes the same block with those samples, which its
    // weighted states square in place of filtering. Bit for bit processChannels on the measuring
    // set, for a run fed so from its first block to its last (its own filters stay where they
    // were). Only where takesFilteredChannels holds and every sample of the run is finite:
    // filterChannels is false, and the twin of no further use, for a block with a null or
    // non-finite channel.
    bool takesFilteredChannels() const noexcept;
    bool filterChannels (const float* const* samples, int count);
    const double* getFilteredChannel (int channel) const noexcept;
    // filterChannels for samples the caller has found finite, filtered into out[c] (count values
    // for channel c) rather than read back with getFilteredChannel: a twin that filters a long
    // run at a time, however many blocks, moves its filters exactly as block by block. False
    // where filterChannels would be for anything but a sample's value.
    bool filterFiniteChannels (const float* const* samples, int count, double* const* out);
    void processFilteredChannels (const float* const* samples, const double* const* filtered, int count);

    //==============================================================================================
    // Reading

    // The value of the last block, or with averaged the run's mean (peak types: its largest block
    // peak). channel selects the record of a per-channel type and is ignored for a linked one.
    float getMeasurement (int channel, int type, bool averaged = false) const noexcept;

    // Where getMeasurement (channel, type) without averaging reads the last block's value; null
    // for a channel outside the set. Valid while the set is fed, until it is prepared again.
    const float* getMeasurementSource (int channel, int type) const noexcept
    {
        const auto* record = recordFor (channel, type);
        return record != nullptr ? &record->current[static_cast<std::size_t> (baseLoudnessType (type))] : nullptr;
    }

    // For the true-peak and peak types (LoudnessPeakHold::Statistic): 0 the last block, 1 the
    // largest over the short-term window, 2 over the RMS window, 3 the held peak.
    float getStatistic (int channel, int type, int kind) const noexcept;

    // The level of the last block alone, as computed for the adaptive-edges rule.
    float getBlockLoudness (int channel, int type) const noexcept;

    // The number of finite block values accumulated in the run.
    float getMeasurementCount (int channel, int type) const noexcept;

    // Recomputes the loudness range when something changed since the last call: the linked
    // range when any linked type is enabled, else the mean of the channels' ranges.
    void computeLRA();
    float getLRA() const noexcept { return lraValue; }

    // False for a channel the layout excludes from the measurement (LFE), and for an index
    // outside the set.
    bool channelIsUsed (int channel) const noexcept
    {
        const auto* record = getChannelRecord (channel);
        auto kind = 0;

        return record != nullptr && record->weighted != nullptr && record->weighted->getChannel (0, &kind) == Ebur128State::EBUR128_SUCCESS
               && kind != Ebur128State::EBUR128_UNUSED;
    }

    //==============================================================================================
    // Layout

    // The framework channel type at index (0 without a layout or beyond it).
    int getLayoutChannelType (int index) const noexcept;
    // False for type 0 and without a layout.
    bool layoutHasChannel (int type) const noexcept;
    // Whether every type of the list is in the layout; false at the first 0.
    bool layoutHasChannels (std::initializer_list<int> types) const noexcept;
    const std::optional<juce::AudioChannelSet>& getLayout() const noexcept { return layout; }

    // The measurement kind (Ebur128State::ChannelKind) of a framework channel type; sideRear
    // selects the elevations of the top front and rear pairs. 0 for LFE and unmapped types; a
    // discrete channel (no speaker position) counts as a front channel of weight 1.0.
    static int channelKindForType (int channelType, bool sideRear) noexcept;
    // False only for a layout with both surrounds that lacks one of the side or rear channels.
    static bool usesSideRearElevations (const juce::AudioChannelSet& channelSet) noexcept;

    //==============================================================================================
    int getNumChannels() const noexcept { return static_cast<int> (channels.size()); }
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    std::uint8_t getTag() const noexcept { return tag; }

    // The records, for inspection; null for an index outside the set.
    const LoudnessMeterChannel* getChannelRecord (int channel) const noexcept
    {
        return channel >= 0 && channel < getNumChannels() ? &channels[static_cast<std::size_t> (channel)] : nullptr;
    }
    const LoudnessMeterChannel& getLinkedRecord() const noexcept { return linked; }

    // The adaptive-edges rule, written directly by the owner from its parameters. The threshold
    // is in the unit of the measured value (LUFS or dB).
    bool adaptiveEdges = false;
    int adaptiveMode = adaptiveSilence;
    float adaptiveThreshold;

private:
    const LoudnessMeterChannel* recordFor (int channel, int type) const noexcept
    {
        return isUnlinkedMeasurementType (type) ? getChannelRecord (channel) : &linked;
    }
    // The mask bit of a slot: per channel 0 to 4 and 10, linked 5 to 9 and 11.
    static int slotBit (int slot, bool linked) noexcept
    {
        if (slot == LoudnessMeterChannel::slotIntegrated)
            return typeBit (linked ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED);

        return typeBit (linked ? slot + LOUDNESS_TYPE_MOMENTARY_LINKED : slot);
    }
    int samplesForMs (float ms) const noexcept;
    void updatePeakHoldWindows();
    void applyChannelKinds();
    void applyRmsWindow();
    void applyWeightingKind();
    bool feedsWeighted (const LoudnessMeterChannel& record, bool linkedRecord) const noexcept;
    bool feedsUnweighted (const LoudnessMeterChannel& record, bool linkedRecord) const noexcept;
    // What a record's next block feeds, shared by the feeding and the touch of its storage.
    bool integratedFed (bool linkedRecord) const noexcept;
    bool windowSumsRead (bool linkedRecord, int channelType, int linkedType) const noexcept;
    int plainStateMode (int mode) const noexcept;
    void interleave (int channel, const float* samples, std::size_t frames);
    bool derivesLinked() const noexcept;
    bool derivesLinkedRms() const noexcept;
    void feedStates (LoudnessMeterChannel& record, const float* samples, int frames, bool linkedRecord, bool feedWeighted,
                     bool feedUnweighted);
    std::size_t channelStates (std::array<Ebur128State*, Ebur128State::maxChannels>& states,
                               std::array<int, Ebur128State::maxChannels>& kinds, bool weighted) const noexcept;
    float derivedLinkedWindow (int slot, bool fullWindow, std::uint64_t frames) noexcept;
    float derivedLinkedRms (std::uint64_t frames) noexcept;
    float derivedLinkedPeak (int slot) const noexcept;
    void measureRecord (LoudnessMeterChannel& record, int count, bool linkedRecord);
    float measureWindow (LoudnessMeterChannel& record, int slot, int count, bool linkedRecord);
    float measureIntegrated (LoudnessMeterChannel& record, int count, bool linkedRecord);
    float measurePeak (LoudnessMeterChannel& record, int slot, int count, bool linkedRecord);
    void applyAdaptiveEdges (LoudnessMeterChannel& record, int slot, Ebur128State* state, int count, bool linkedRecord);
    float blockLevel (Ebur128State* state, int slot, int count, bool linkedRecord) const noexcept;
    Ebur128State* integratedState (LoudnessMeterChannel& record) const noexcept;
    float integratedFromState (const Ebur128State* state, bool linkedRecord) const noexcept;
    double linkedCorrectionDb() const noexcept;

    std::vector<LoudnessMeterChannel> channels;
    LoudnessMeterChannel linked;
    std::vector<float> scratch;
    std::vector<float> interleaved;
    std::vector<float> pairFirst; // a stereo block's first channel, until the second interleaves both
    int weightingKind = 0;
    bool weightingDirty = true;
    std::uint8_t tag = 1;
    double sampleRate = 0.0;
    int blockSize = 0;
    int enabledTypes = allTypesMask;
    float lraValue;
    float lraCount = 0.0f;
    bool lraDirty = true;
    bool lraEnabled = false;
    bool statesRefused = false;
    bool linkedFromChannels = false;
    bool unreadWindowsSkipped = false;
    bool runStatisticsKept = true;
    bool peaksSkipped = false;
    bool derivingLinked = false; // while the linked values of this block are formed from the channels
    bool derivingLinkedRms = false; // the same for the linked RMS
    int rmsWindow = 0;
    int momentaryWindow = 0;
    int shortTermWindow = 0;
    int integratedMode = 0;
    std::optional<juce::AudioChannelSet> layout;
};
