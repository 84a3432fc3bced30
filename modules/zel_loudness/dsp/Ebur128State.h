#pragma once

// The loudness measurement of one interleaved multi-channel stream after ITU-R BS.1770 and
// EBU R 128: weighted mean square per channel, channel weights, 400 ms gating blocks every
// 100 ms with the absolute and relative gates, 3 s short-term blocks every 100 ms for the
// loudness range, and sample and true peak.
//
// A state is created on the heap by create() (null when the arguments or an allocation fail) and
// freed by destroy(). Every operation returns one of the Result codes and delivers its values
// through out-parameters, which it leaves alone when it fails. Beyond a plain meter the state
// holds all five weighting curves (switchable through filterKind at no cost), a bypass that
// measures the unweighted signal, and, when created with a non-zero blockSize, running-sum
// histories that make windows of any length up to the ring cheap to read. One of them serves
// loudnessOverFrames for a window length the owner names with setOverFramesWindow, so that a
// meter reading the same long window block after block does not sum it from the ring each time.
//
// Feeding allocates nothing apart from list entries for gating and short-term blocks (one per
// 100 ms, and none in histogram mode or once a history limit is reached).
//
// Threads: a state has no lock and no atomic member. It has one owner at a time, which makes
// every call, reads included, and reads and writes mode, filterKind, tag and bypass between calls
// (channels and sampleRate change only through changeParameters()); a state passes to another
// thread only through something that orders memory (a mutex both take, a thread's start or
// join). The static calls over several states need every state they take from the same owner.
// Feeding, the prefiltered pairs and the readings wait for nothing and, in histogram mode with
// windows and blocks within the room made beforehand, allocate nothing: the meter sets make them
// on the audio thread. Creation, changeParameters and the calls that say they allocate belong
// off it.

#include "dsp/TruePeakInterpolator.h"
#include "dsp/WeightingCurve.h"
#include "dsp/WeightingCurveFilter.h"
#include "util/PluginRunningSum.h"

#include <boost/circular_buffer.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class Ebur128State
{
public:
    enum Result : int
    {
        EBUR128_SUCCESS = 0,
        EBUR128_ERROR_NOMEM = 1, // also invalid arguments
        EBUR128_ERROR_INVALID_MODE = 2, // also a window longer than the state keeps
        EBUR128_ERROR_INVALID_CHANNEL_INDEX = 3,
        EBUR128_ERROR_NO_CHANGE = 4,
    };

    // Mode values; each includes the bits of the measurements it depends on.
    enum Mode : int
    {
        EBUR128_MODE_M = 1,
        EBUR128_MODE_S = 3,
        EBUR128_MODE_I = 5,
        EBUR128_MODE_LRA = 11,
        EBUR128_MODE_SAMPLE_PEAK = 17,
        EBUR128_MODE_TRUE_PEAK = 49,
        EBUR128_MODE_HISTOGRAM = 64,
    };

    // What a channel carries, which decides its weight in the sum over channels. The labels from
    // EBUR128_MpSC on are those of ITU-R BS.2051.
    enum ChannelKind : int
    {
        EBUR128_UNUSED = 0,
        EBUR128_LEFT = 1, // M+030
        EBUR128_RIGHT = 2, // M-030
        EBUR128_CENTER = 3, // M+000
        EBUR128_LEFT_SURROUND = 4, // M+110
        EBUR128_RIGHT_SURROUND = 5, // M-110
        EBUR128_DUAL_MONO = 6,
        EBUR128_MpSC,
        EBUR128_MmSC,
        EBUR128_Mp060,
        EBUR128_Mm060,
        EBUR128_Mp090,
        EBUR128_Mm090,
        EBUR128_Mp135,
        EBUR128_Mm135,
        EBUR128_Mp180,
        EBUR128_Up000,
        EBUR128_Up030,
        EBUR128_Um030,
        EBUR128_Up045,
        EBUR128_Um045,
        EBUR128_Up090,
        EBUR128_Um090,
        EBUR128_Up110,
        EBUR128_Um110,
        EBUR128_Up135,
        EBUR128_Um135,
        EBUR128_Up180,
        EBUR128_Tp000,
        EBUR128_Bp000,
        EBUR128_Bp045,
        EBUR128_Bm045,
    };

    static constexpr uint32_t maxChannels = 64;
    static constexpr uint64_t minSampleRate = 16;
    static constexpr uint64_t maxSampleRate = 2822400;

    //==============================================================================================
    // Creation and lifetime

    // Null unless 1 <= channels <= maxChannels and minSampleRate <= sampleRate <= maxSampleRate.
    static Ebur128State* create (uint32_t channels, uint64_t sampleRate, int mode, int blockSize, uint32_t tag);

    // The same without the range checks; still null when the mode lacks EBUR128_MODE_M, when no
    // 100 ms step can be formed (no channels, rate below 5 Hz or too large to size) or when an
    // allocation fails.
    static Ebur128State* createUnchecked (uint32_t channels, uint64_t sampleRate, int mode, int blockSize, uint32_t tag);

    // createUnchecked with one channel, the left one.
    static Ebur128State* createMono (uint64_t sampleRate, int mode, int blockSize, uint32_t tag);

    // Frees the state and sets the caller's pointer to null; a null pointer is fine.
    static void destroy (Ebur128State*& state) noexcept;

    static void getVersion (int& major, int& minor, int& patch) noexcept;

    // The number of gating blocks stored so far (plus one per trim by setMaxHistory); 0 for null.
    static uint64_t getChangeCounter (const Ebur128State* state) noexcept;

    // Back to the freshly created measurement: creation mode, default channel map, curve 0, no
    // bypass, no blocks, no peaks, no history limit. Fails (1) only when a history cannot get its
    // window back.
    int reset();

    // 1 for a channel count or rate out of range (or a failed allocation, which leaves the state
    // as it was), 4 when both are unchanged. Stored gating and short-term blocks remain.
    int changeParameters (uint32_t newChannels, uint64_t newSampleRate);

    //==============================================================================================
    // Settings

    // 3 for a bad index, and for EBUR128_DUAL_MONO anywhere but channel 0 of a mono state.
    int setChannel (uint32_t index, int kind);
    // Inline: the meters ask for every reading they pass on whether its channel is measured.
    int getChannel (uint32_t index, int* kind) const noexcept
    {
        if (kind == nullptr)
            return EBUR128_ERROR_NOMEM;

        if (index >= channels)
            return EBUR128_ERROR_INVALID_CHANNEL_INDEX;

        *kind = channelMap[index];
        return EBUR128_SUCCESS;
    }
    int setFilterKind (int kind);
    int setBypass (int flag);

    // Bounds the gating- and short-term-block lists to the last ms milliseconds (at least 3 s
    // with loudness range, else 400 ms); 4 when the limit is unchanged. Histograms are unbounded.
    int setMaxHistory (uint64_t ms);

    // The window that loudnessOverFrames reads from a running sum instead of the ring, whenever
    // the sum covers exactly the frames asked (after a reset or truncateHistories it covers fewer
    // until the window has filled again); 0 switches the sum off. Kept by reset and
    // changeParameters. 2 for a window longer than the ring, 1 when the history cannot grow or
    // the state has no histories (blockSize 0). Allocates.
    int setOverFramesWindow (uint64_t frames);

    // Makes room for an over-frames window of up to frames (at most the ring), so that setting
    // one allocates nothing; the window in use stays. Allocates; kept until changeParameters
    // changes the channel count.
    void reserveOverFramesWindow (uint64_t frames);

    // With momentary (shortTerm) false, the momentary (short-term) sum is not fed: for an owner
    // that does not read that window. Once a sum has missed samples, its window is read from the
    // sample ring until the next reset, which feeds both again. Every other measurement is
    // unchanged.
    void setWindowSumsFed (bool momentary, bool shortTerm) noexcept
    {
        momentarySumFed = momentary;
        shortTermSumFed = shortTerm;
    }

    //==============================================================================================
    // Feeding

    // Adds interleaved frames, every sample divided by scale first. 1, with the state untouched,
    // for a null src, a scale of zero or not finite, a non-finite scaled sample or a filterKind
    // outside 0..4; 1 also when a block list cannot grow.
    int addFramesFloatScaled (const float* src, std::size_t frames, double scale);
    int addFramesFloat (const float* src, std::size_t frames);

    // Filters one block of two mono states side by side, ahead of their next addFramesFloat
    // calls, which must take the same samples (each its own) and then square these filtered ones
    // instead of filtering again: the same values bit for bit, at about half the filtering. False,
    // with nothing done, unless both states are mono, unbypassed, with the K-weighting of the
    // same rate as their curves, and every sample is finite (a block the next call would refuse
    // must not move a filter). Allocates only for a block longer than any filtered before.
    static bool prefilterPair (Ebur128State& first, const float* firstSrc, Ebur128State& second, const float* secondSrc,
                               std::size_t frames);

    // prefilterPair for samples the caller has found finite, into firstOut and secondOut (frames
    // values each) instead of the states' own buffers, and left for no addFrames call: for a
    // twin whose filtering runs ahead over many blocks at once. False, with nothing done, where
    // prefilterPair would be for anything but a sample's value.
    static bool filterFinitePair (Ebur128State& first, const float* firstSrc, Ebur128State& second, const float* secondSrc,
                                  std::size_t frames, double* firstOut, double* secondOut) noexcept;

    // The block prefilterPair left for this state's next addFrames call; null when none waits.
    const double* getPrefiltered() const noexcept { return prefilteredFrames != 0 ? prefiltered.data() : nullptr; }

    // For a mono state whose filtering a twin state (created alike, fed the same blocks from the
    // same start) did ahead with prefilterPair: filtered, that twin's getPrefiltered() of the
    // block, is squared by the next addFrames call of frames frames instead of filtering again,
    // and must stay valid until that call. This state's own filter does not move meanwhile, so a
    // run fed this way is fed so to its end. Nothing for a null filtered or no frames.
    void takePrefiltered (const double* filtered, std::size_t frames) noexcept
    {
        if (filtered == nullptr || frames == 0 || channels != 1)
            return;

        prefilteredFrames = frames;
        prefilteredRead = filtered;
    }

    // Whether a state of several channels, fed the frames of mono states in the order of its
    // channels, would filter them as those states do: all unbypassed, with the K-weighting of the
    // same coefficients, each channel's filter state the same, bit for bit, as its mono state's.
    // Asked before the mono states filter the block; a block one of them refused (a non-finite
    // sample of another channel is refused by the combined state alone) leaves them apart.
    static bool filtersInStep (const Ebur128State& combined, const Ebur128State* const* channelStates, std::size_t count) noexcept;

    // After filtersInStep held and prefilterPair then filtered every mono state's block of frames,
    // gives the combined state those filtered samples, interleaved, for its next addFramesFloat
    // call (which must take the same frames), and moves its filter on as filtering them would
    // have: the same values bit for bit, without filtering twice. False, with nothing done, unless
    // every mono state holds a prefiltered block of frames frames. Allocates only for a block
    // longer than any taken before.
    static bool prefilterFromChannels (Ebur128State& combined, const Ebur128State* const* channelStates, std::size_t count,
                                       std::size_t frames);

    // Writes the pages that feeding with feedMode as mode, and the momentary and short-term sums
    // fed as given, writes (the sample ring unless the range history stands in for it, the
    // squares' piece, each history fed, on its own storage where it will part from its partner,
    // with the room it keeps for its longest window), every value kept, so that the blocks fed so
    // take no first-write fault, also after the host lengthened a window. Off the audio thread.
    void touchStorage (int feedMode, bool momentaryFed, bool shortTermFed) noexcept;

    // Restarts the window sums of every history on its newest blockSize samples per channel.
    void truncateHistories();

    //==============================================================================================
    // Queries; loudness in LUFS, minus infinity for no energy

    // The weighted energy of the last frames frames, from history when given, else from the ring
    // (never older than the last reset). With out null the energy is stored as a gating block
    // when it passes the absolute gate. 2 when frames exceeds the ring.
    int energyInInterval (uint64_t frames, double* out, const PluginRunningSum* history);

    // Loudness of the last frames frames (all bits set: 400 ms, or 3 s for the short term). The
    // history, when there is one, takes frames as its new window.
    int loudnessMomentary (double* out, uint64_t frames = ~uint64_t (0));
    int loudnessShortTerm (double* out, uint64_t frames = ~uint64_t (0));

    int loudnessOverFramesMomentary (uint64_t frames, double* out);
    int loudnessOverFramesShortTerm (uint64_t frames, double* out);
    int loudnessOverFrames (uint64_t frames, double* out);

    // The momentary (shortTerm false) or short-term loudness of the last frames frames of several
    // mono states fed the channels of one stream, summed with the weights of kinds (one per
    // state): exactly what a state of those channels with that channel map, fed the same
    // samples, reads with loudnessMomentary or loudnessShortTerm (fullWindow) or with
    // loudnessOverFramesMomentary or loudnessOverFramesShortTerm. Spares measuring a stream twice
    // when its channels are measured on their own as well. Every state must be non-null and of
    // the same rate, mode and block size.
    static int loudnessOfChannels (Ebur128State* const* states, const int* kinds, std::size_t count, bool shortTerm,
                                   bool fullWindow, uint64_t frames, double* out);

    // The same for loudnessOverFrames: what a state of those channels reads over its last frames
    // frames, the states' over-frames sums or rings standing in for its own.
    static int loudnessOverFramesOfChannels (Ebur128State* const* states, const int* kinds, std::size_t count, uint64_t frames,
                                             double* out);

    // With keep set, every gating block an addFrames call forms also leaves its per-channel sums
    // (the weighted squares of the block, before the channel weights and the gate) until the next
    // addFrames call, for storeGatingOfChannels. Allocates when switched on, and in a call that forms
    // more gating blocks than four; reset switches it off.
    void setGatingSumsKept (bool keep);

    // Stores in target the gating blocks that a state of the channels of mono states, with the
    // channel map kinds (one per state), forms from the samples the states took in their last
    // addFrames calls (each with its gating sums kept): exactly the blocks, and so the integrated
    // loudness, that target would gather fed those channels itself. Every state must be non-null,
    // mono and of target's rate; they are left without sums. 1 when a block list cannot grow.
    static int storeGatingOfChannels (Ebur128State& target, Ebur128State* const* states, const int* kinds, std::size_t count);

    // Integrated loudness; a null state reads minus infinity.
    static int loudnessGlobal (const Ebur128State* state, double* out);

    // Integrated loudness of the gating blocks of all states together; null entries are skipped.
    static int loudnessGlobalMultiple (const Ebur128State* const* states, std::size_t count, double* out);

    // The relative gate of the integrated loudness, -70 before any gating block.
    int relativeThreshold (double* out) const;

    //==============================================================================================
    // Loudness range (LU) and peaks (linear, 1.0 = full scale after the input scale)

    // A null state reads 0.
    static int loudnessRange (const Ebur128State* state, double* out);

    // All non-null states need the range bits and the same storage (list or histogram).
    static int loudnessRangeMultiple (const Ebur128State* const* states, std::size_t count, double* out);

    int samplePeak (uint32_t channel, double* out) const;
    int prevSamplePeak (uint32_t channel, double* out) const;
    int maxPrevSamplePeak (double* out) const;
    int truePeak (uint32_t channel, double* out) const;
    int prevTruePeak (uint32_t channel, double* out) const;
    int maxPrevTruePeak (double* out) const;

    //==============================================================================================
    int mode = 0;
    uint32_t channels = 0;
    uint64_t sampleRate = 0;
    int filterKind = 0;
    uint32_t tag = 0;
    int bypass = 0;

private:
    using BlockList = boost::circular_buffer<double>;
    using Histogram = std::vector<uint64_t>;
    using Filters = std::array<WeightingCurveFilter, WEIGHTING_CURVE_COUNT>;

    // An unbypassed state with the K-weighting, the one curve whose filters go side by side.
    static bool filtersWithK (const Ebur128State* state) noexcept;

    // What depends on the channel count and rate, built completely before it replaces the old.
    struct Format
    {
        uint64_t blockFrames = 0;
        uint64_t ringFrames = 0;
        // The squares of the filtered samples, interleaved. Left uninitialised: only what was
        // written is ever read (ringIndex and wrapped say how far that reaches), so a fresh ring
        // costs nothing before its samples.
        std::unique_ptr<double[]> ring;
        // One piece of filtered samples on their way to the histories while the ring is shadowed.
        std::unique_ptr<double[]> piece;
        std::unique_ptr<Filters> filters;
        std::unique_ptr<TruePeakInterpolator> interpolator;
    };

    enum HistoryIndex : std::size_t
    {
        gatingHistory,
        rangeHistory,
        momentaryHistory,
        shortTermHistory,
        overFramesHistory,
        historyCount,
    };

    Ebur128State() = default;

    bool hasBits (int bits) const noexcept { return (mode & bits) == bits; }
    Format makeFormat (uint32_t channelCount, uint64_t rate) const;
    void useFormat (Format&& format) noexcept;
    static std::vector<PluginRunningSum> makeHistories (uint32_t channelCount, uint64_t blocks, uint64_t overFrames);
    static uint64_t historyFrames (std::size_t index, uint64_t blocks, uint64_t overFrames) noexcept;
    static int defaultChannelKind (uint32_t channelCount, uint32_t index) noexcept;
    PluginRunningSum* findHistory (HistoryIndex index) noexcept;
    static HistoryIndex partnerOf (HistoryIndex index) noexcept;
    void shareWindows() noexcept;
    // The window history of index takes its own storage again, with the partner's contents when
    // copy is set (without allocating: the two have the same capacity while they share).
    void stopSharing (HistoryIndex index, bool copy);
    // Gives the history of index (when this state keeps one) a window of frames, restarted when
    // its length changes; EBUR128_ERROR_NOMEM when it cannot grow.
    int fitHistoryWindow (HistoryIndex index, uint64_t frames);

    int feedFrames (const float* src, std::size_t frames, double scale);
    void filterFrames (const float* src, std::size_t frames, double scale) noexcept;
    void squareAndPush (double* values, std::size_t frames, bool squared = false) noexcept;
    bool canShadowRing() const noexcept;
    bool ringStaysShadowed() const noexcept;
    void writeRingFromHistory() noexcept;
    const PluginRunningSum* overFramesSum (uint64_t frames) const noexcept;
    double ringEnergy (uint32_t channel, uint64_t frames) const noexcept;
    static bool storeBlock (BlockList& list, uint64_t maximum, double energy);
    bool storeGatingEnergy (double energy);
    void setHistoryLimit (uint64_t ms) noexcept;
    int loudnessWindow (double* out, uint64_t frames, HistoryIndex index, uint64_t defaultFrames);
    int loudnessOverWindow (uint64_t frames, double* out, const PluginRunningSum* history);
    static double energyOfChannels (Ebur128State* const* states, const int* kinds, std::size_t count, uint64_t frames,
                                    HistoryIndex index) noexcept;
    int readPeak (int bits, uint32_t channel, double* out, const std::vector<double>& peaks,
                  const std::vector<double>& atLeast) const;
    int readMaxPeak (int bits, double* out, const std::vector<double>& peaks, const std::vector<double>& atLeast) const;

    int creationMode = 0;
    int blockSize = 0;
    bool histogramMode = false;

    uint64_t windowMs = 0;
    uint64_t blockFrames = 0;
    uint64_t ringFrames = 0;
    std::unique_ptr<double[]> ring;
    std::unique_ptr<double[]> piece;
    std::size_t ringIndex = 0; // in samples
    bool wrapped = false;
    // While the range history is fed every frame of every channel and keeps at least a ring of
    // them, it holds exactly the squares the ring would: the ring is then neither written nor
    // read, and its reads sum the history's stored squares in the ring's order. Set where the
    // ring starts over; the ring is written from the history when that stops holding.
    bool ringShadowed = false;
    uint64_t neededFrames = 0;

    std::vector<int> channelMap;
    std::vector<double> samplePeaks;
    std::vector<double> prevSamplePeaks;
    std::vector<double> truePeaks;
    std::vector<double> prevTruePeaks;

    std::unique_ptr<Filters> filters;
    std::unique_ptr<TruePeakInterpolator> interpolator;

    // Gating history, range history, momentary history, short-term history, over-frames history;
    // empty when the state was created with a block size of 0.
    std::vector<PluginRunningSum> histories;
    uint64_t overFramesWindow = 0;

    // The momentary window and the gating blocks both span 400 ms, the short-term window and the
    // range blocks 3 s: while a window history would hold exactly what its partner holds, only
    // the partner is fed and read, so that the samples are stored (and their memory written)
    // once. Set by creation and reset; a window parts from its partner when one of the two is
    // fed without the other or the window takes another length.
    std::array<bool, historyCount> sharesPartner {};

    uint64_t historyMs = 0;
    BlockList gatingBlocks;
    BlockList shortTermBlocks;
    uint64_t gatingBlocksMax = 0;
    uint64_t shortTermBlocksMax = 0;
    Histogram gatingHistogram;
    // The bins of gatingHistogram that may hold a count, from and to (exclusive): the sums over
    // the histogram skip the empty bins outside, which would each add an exact zero.
    std::size_t gatingBinsFrom = 0;
    std::size_t gatingBinsTo = 0;
    Histogram shortTermHistogram;
    uint64_t changeCounter = 0;
    uint64_t shortTermFrameCounter = 0;
    bool momentarySumFed = true;
    bool shortTermSumFed = true;
    bool momentarySumMissed = false;
    bool shortTermSumMissed = false;
    bool gatingSumsKept = false;
    std::vector<double> gatingSums; // per gating block of the last addFrames call, channel by channel

    // The filtered samples prefilterPair left for the next addFrames call, which reads them on
    // from prefilteredRead; prefilteredFrames is 0 when none wait.
    std::vector<double> prefiltered;
    std::size_t prefilteredFrames = 0;
    const double* prefilteredRead = nullptr;
};
