#pragma once

// The FIR loudness contour: each channel is filtered through a finite impulse response that bends
// the spectrum along a weighting or equal-loudness contour at a sound pressure level, blended with
// the unit impulse by the contour weight and scaled by the output gain.
//
// Kernels come from a kernel store, asked once per contour type, level and family (positive or
// negative weights) when the filter is prepared; each answer is one half of a symmetric kernel
// designed at a fixed design rate, converted to the processing rate when that differs. The store
// is given to the constructor; without one every request gets no kernel, the common kernel length
// is 1 and every channel's kernel reduces to its gain. The kernels are designed on parallel tasks
// while prepare blocks; everything the processing needs is allocated there.
//
// Per block the channel values (SPL, weight, gain, true gain) glide towards the parameters; when a
// channel's key changes, its new kernel goes into the idle one of two slots and the next block
// crossfades from the old slot to the new one, so a change never clicks. Blocks are convolved by
// overlap-add through an FFT. In linear-phase mode the filter delays by half the kernel length; in
// minimum-phase mode the kernels are converted to minimum phase and the declared delay is 0.
//
// Processing allocates nothing, takes no lock and never waits for design work. Calls for one
// filter must not overlap (the scratch buffers are shared by the channels), and none may overlap
// prepare.

#include "dsp/FftConvolutionTransform.h"
#include "engine/LoudnessContour.h"
#include "dsp/PluginMinimumPhase.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <limits>
#include <vector>

class LoudnessContourFIR : public LoudnessContourForms<LoudnessContourFIR>
{
public:
    // One stored kernel: size bytes at data holding a float makeup gain in dB followed by the floats
    // of one half of a symmetric kernel, centre value last. Null data or size 0: no kernel.
    struct KernelRecord
    {
        const void* data = nullptr;
        std::size_t size = 0;
    };

    // Answers (contour type, first level, last level, negative family, design rate in Hz). The
    // filter asks one level at a time (first = last). Called from several design tasks at once;
    // the bytes must stay valid until prepare returns.
    using KernelLookup = std::function<KernelRecord (int type, int firstLevel, int lastLevel, bool negative, double designRate)>;

    // Contour states 0 to 8 hold the kernels of the contour types, state 9 the unit impulse.
    static constexpr int contourTypeCount = 9;
    static constexpr int identityState = 9;
    static constexpr int contourStateCount = 10;

    // What a channel's kernel is built from. Keys compare equal when index and flags are equal and
    // each value is equal or differs by less than 0.001.
    struct KernelKey
    {
        int contourIndex = 0;
        float spl = -std::numeric_limits<float>::infinity();
        float weight = 0.0f;
        float gain = 0.0f;
        float trueGain = 0.0f;
        bool makeup = false;
        bool bypass = false;

        bool operator== (const KernelKey& other) const noexcept;
        bool operator!= (const KernelKey& other) const noexcept { return ! (*this == other); }
    };

    // The prepared kernels of one contour type, per level: kernels centred in the first
    // getKernelLength values of buffers of the padded FFT length, and their makeup gains.
    struct ContourState
    {
        std::vector<std::vector<double>> positiveKernels;
        std::vector<std::vector<double>> negativeKernels;
        std::vector<double> positiveMakeupDb;
        std::vector<double> negativeMakeupDb;
    };

    // The two levels a kernel blends and the weight of the upper one.
    struct LevelBlend
    {
        int lower = 0;
        int upper = 0;
        float fraction = 0.0f;
    };

    //==============================================================================================
    explicit LoudnessContourFIR (Loudness& engine, KernelLookup kernelLookup = {});
    ~LoudnessContourFIR() override;

    // Levels stored per contour type: 11 (20 to 120 dB SPL in steps of 10) for the equal-loudness
    // contours 3, 4 and 5, 1 for the other types, 0 outside 0 to 8.
    static int contourLevelCount (int type) noexcept;

    // The smallest power of two of at least 2 n.
    static int contourFftSize (int n) noexcept;

    // The rate kernels are designed at for a processing rate: 48000, 44100, 32000 or 22050 when the
    // rate lies within 0.001 Hz of one of them, else 192000.
    static double designRateFor (double sampleRate) noexcept;

    // Level selection of a state with levelCount levels at an SPL: below 20 dB (or not a number)
    // level 0, from 120 dB level 10, in between the two levels around it; one level for states
    // with fewer than two.
    static LevelBlend selectLevels (int levelCount, float spl) noexcept;

    //==============================================================================================
    float getAverageGainDb() const override;
    bool takeResponseChanged (int channel) override;

    // processChannel (every sample-type form, through LoudnessContourForms): channel 0's call
    // first moves every channel's values and installs changed kernels. A null output runs the
    // filter without writing. A channel outside the prepared ones, a negative length, a null input
    // (with samples to read) or a divisor of 0 or NaN does nothing. The FIR filters channel by
    // channel only: processInterleaved leaves the output untouched.

    //==============================================================================================
    // Reads the targets from the parameters, moves every channel one block and forms its key;
    // unless keysOnly, installs a new kernel in the idle slot of every channel whose key changed.
    void updateChannels (bool keysOnly) noexcept;
    void updateChannelsUnless (bool skip, bool keysOnly) noexcept;

    // Single-channel forms of the steps of updateChannels, for callers that drive channels apart.
    // snapKey forms the key with bypass set on LFE channels unless noBypass; stepRamp steps with the
    // channel's own dither unless linked to channel 0's. Channels outside the prepared ones are
    // ignored.
    void updateResponse (int channel) noexcept;
    void snapKey (int channel, bool noBypass) noexcept;
    void stepRamp (int channel, bool linked) noexcept;
    void resetRamp (int channel) noexcept;

    //==============================================================================================
    int getPhaseMode() const noexcept { return phaseMode; }
    int getFftSize() const noexcept { return fftSize; }
    int getKernelLength() const noexcept { return kernelLength; }
    int getOverlapLength() const noexcept { return overlapLength; }
    int getHopSize() const noexcept { return hopSize; }
    double getDesignRate() const noexcept { return designRate; }

    // Prepared state of contour index 0 to 9; an empty state for other indices.
    const ContourState& getContourState (int index) const noexcept;

    // The key of the kernel a channel plays (or crossfades to); a default key outside the channels.
    KernelKey getAppliedKey (int channel) const noexcept;
    int getActiveSlot (int channel) const noexcept;
    bool isCrossfadePending (int channel) const noexcept;
    bool isLfeChannel (int channel) const noexcept;

    // How many kernels were built since construction (channels with equal keys share one build).
    int getKernelBuildCount() const noexcept { return kernelBuilds; }

protected:
    void prepareFilters() override;
    void updateResponses() override;
    void clearFilters() override;

private:
    struct ContourCache;
    struct ChannelFilter;

    enum Scratch
    {
        kernelScratch = 0,
        kernelSpectrumScratch = 1,
        blockScratch = 2,
        blockSpectrumScratch = 3,
        identityScratch = 4,
        productScratch = 5,
        slot0Scratch = 6,
        slot1Scratch = 7,
        scratchCount = 8
    };

    void loadFilters();
    void buildContourFilter (ContourCache& cache, int type, bool negative, int level, std::atomic<int>& longest) const;
    void fillContourState (ContourState& state, const ContourCache& cache, int levels) const;
    std::vector<double> resampleKernel (const std::vector<double>& kernel) const;

    void updateTargets() noexcept;
    KernelKey formKey (const ChannelFilter& filter, bool bypass) const noexcept;
    void stepChannel (ChannelFilter& filter, int ditherChannel, bool shareChannel0Dither) noexcept;
    void buildKernel (int channel) noexcept;
    bool isChannel (int channel) const noexcept;

    friend class LoudnessContourForms<LoudnessContourFIR>;

    template <typename In, typename Out>
    void processInterleavedSamples (const In*, Out*, int, double) noexcept {}
    template <typename In, typename Out>
    void processChannelSamples (int channel, const In* input, Out* output, int numSamples, double divisor) noexcept;
    template <typename In, typename Out>
    void processSlot (int channel, int slot, const In* input, Out* output, int numSamples, double divisor) noexcept;

    KernelLookup lookup;
    FftConvolutionTransform fft;
    PluginMinimumPhase minimumPhase;
    int phaseMode = 0;
    double designRate = 0.0;
    ContourState contourStates[contourStateCount];
    int fftSize = 0;
    int kernelLength = 0;
    int overlapLength = 0;
    int hopSize = 0;
    std::vector<double> scratch[scratchCount];
    std::vector<ChannelFilter> channels;
    int kernelBuilds = 0;
};

extern template class LoudnessContourForms<LoudnessContourFIR>;
