#pragma once

// The engine's parametric equaliser as a contour filter: per channel a cascade of at most 24
// sections built from a high-pass, eight parametric bands and a low-pass, all read from the
// engine's parameters.
//
// Each channel keeps two complete filter banks. One filters the audio; the other receives every
// redesign and takes over during the next processed block with a linear crossfade, so parameter
// changes never click. Once per block the settings glide towards the parameters at the engine's
// attack and release speeds, and a channel is redesigned only when the glided settings leave the
// tolerances of sameBandSettings (an output-gain change alone only copies the bank with the new
// gain). A redesign with the same filter structure inherits the old bank's memories.
//
// Every bank holds two section lists designed from the same settings: the processing list, which
// filters, and the display list, whose response is one of the four display curves (kind 0 the
// processing list's response, 1 the display list's, 2 and 3 the upper and lower gain-range curves).
//
// Filtering is in double precision. Sections live in fixed arrays, so processing and redesigns
// allocate nothing and take no lock; only prepare allocates. Preparation must not overlap
// processing; the display reads the active bank without locks.

#include "dsp/BiquadCoefficients.h"
#include "dsp/EqualizerGlide.h"
#include "dsp/EqualizerSettings.h"
#include "dsp/GlideSettings.h"
#include "engine/LoudnessContour.h"

#include <array>
#include <complex>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

class LoudnessEQ : public LoudnessContourForms<LoudnessEQ>
{
public:
    using Settings = EqualizerSettings;
    using BandSettings = EqualizerBandSettings;
    using SettingsRamp = EqualizerGlide;

    // The glide timing of one block: stepsPerCall is the block length, fallSteps the attack and
    // riseSteps the release in samples, glideMode the ballistics type.
    using RampTiming = GlideSettings;

    enum BandType : int
    {
        LOUDNESS_EQ_BAND_BELL = 0,
        LOUDNESS_EQ_BAND_LOW_SHELF = 1,
        LOUDNESS_EQ_BAND_HIGH_SHELF = 2,
        LOUDNESS_EQ_BAND_NOTCH = 3, // a notch blended with the dry signal, cuts only
        LOUDNESS_EQ_BAND_TILT = 4,  // a low and a high shelf at one frequency with opposite gains
    };

    static constexpr int maxSections = 24;

    // One section. A blended section outputs x + (y - x) × blend.
    struct Section : BiquadCoefficients
    {
        bool blended = false;
        double blend = 1.0;
    };

    struct SectionList
    {
        std::array<Section, maxSections> sections {};
        int count = 0;

        // Identity sections, none in use.
        void reset() noexcept;

        // The next section, reset to identity and counted; null when all 24 are in use.
        Section* append() noexcept;
    };

    struct SectionMemory
    {
        double s1 = 0.0, s2 = 0.0;
    };

    // One complete equaliser for one channel.
    struct FilterBank
    {
        SectionList processing;
        SectionList display;
        Settings designSettings;
        double outputGain = 1.0; // linear, after the processing list
        std::array<SectionMemory, maxSections> state {};

        // Empty lists, default design settings, unit gain, cleared memories.
        void reset() noexcept;
        void clearMemories() noexcept;

        // One sample through the processing list (transposed direct form II), times the output gain.
        double process (double x) noexcept;
    };

    struct ChannelFilter
    {
        std::array<FilterBank, 2> banks;
        int active = 0;
        Settings target;  // read from the parameters at the last block
        Settings applied; // glided, the settings of the last block
        SettingsRamp ramp;
        bool designed = false;
        bool swapPending = false; // the idle bank takes over during the next processed block
        bool responseDirty = false;

        FilterBank& activeBank() noexcept { return banks[static_cast<std::size_t> (active)]; }
        const FilterBank& activeBank() const noexcept { return banks[static_cast<std::size_t> (active)]; }
        FilterBank& idleBank() noexcept { return banks[static_cast<std::size_t> (1 - active)]; }
    };

    explicit LoudnessEQ (Loudness* owner);
    ~LoudnessEQ() override;

    //==============================================================================================
    // The mean output gain of the applied settings over the channels, finite values only; 0 when
    // there is none (also without channels).
    float getAverageGainDb() const override;

    // The display span of a channel: ±30 dB times |weight| of its active design, ±0.3 dB for a
    // weight of at most 0.01; ±30 dB for a channel that is not prepared. Without a channel, that
    // of channel 0.
    std::pair<float, float> getGainRangeDb() const override;
    std::pair<float, float> getGainRangeDb (int channel) const;

    // Recomputes a channel's curves from its active bank when they are out of date.
    bool takeResponseChanged (int channel) override;

    // Kind 1 the display list's response, 2 and 3 the gain-range curves, any other kind the
    // processing list's response. Null for a channel that is not prepared.
    const float* getResponse (int channel, int kind) const override;

    // processChannel (every sample-type form, through LoudnessContourForms) runs the block update
    // (for channel 0 only, then for every channel) and filters the block, crossfading into a
    // pending bank over the block. output may be null: the memories still advance. A call without
    // samples still consumes a pending swap. A channel that is not prepared, a null input or a
    // divisor that cannot divide (0, NaN) leave everything untouched. processInterleaved does the
    // same for numFrames interleaved frames of every channel; the update runs on every call.

    // The block update: reads the parameters, glides every channel's settings one block and
    // redesigns into the idle banks where needed. Nothing for a channel argument other than 0. An
    // owner that does not process channel 0 first calls it itself.
    void updateBlockSettings (int channel) noexcept;

    //==============================================================================================
    // The settings the parameters ask for (contour type none); the defaults without an engine.
    void readSettings (Settings& settings) const noexcept;

    // The glide timing from the parameters, at the contour's block size (at least 1).
    RampTiming rampTiming() const noexcept;

    // Both banks reset, bank 0 active, default settings, a glide at rest, undesigned, curves out
    // of date.
    static void resetBands (ChannelFilter& filter) noexcept;

    // Both lists of bank designed from settings at sampleRate (the memories stay): high-pass,
    // bands 1 to 8, low-pass; the processing list with limited band gains. Without a positive rate
    // the lists stay empty, so that the bank passes audio through at its output gain.
    static void applySettings (FilterBank& bank, const Settings& settings, double sampleRate) noexcept;

    // Appends a utility cut filter: the first-order section of an odd order, then its biquads,
    // with the Butterworth Qs scaled by q / 0.707 (spread over the biquads).
    static void designUtilityFilter (SectionList& list, double sampleRate, bool highPass, int slope, float frequency,
                                     float q) noexcept;

    // Appends the sections of one band (none for a disabled band or an unknown type).
    static void designBand (SectionList& list, double sampleRate, const Settings& settings, const BandSettings& band,
                            bool limited) noexcept;

    // A band gain within ±30 dB (±30 |weight| dB for weights above 1); 0 for gains that are not
    // finite or below 0.001 dB in magnitude.
    static float bandGainDb (const Settings& settings, float gainDb) noexcept;

    // Whether two settings design the same filters (within fixed tolerances); the output gain is
    // not compared.
    static bool sameBandSettings (const Settings& a, const Settings& b) noexcept;

    //==============================================================================================
    // Null for a channel that is not prepared.
    const ChannelFilter* getChannelFilter (int channel) const noexcept;

protected:
    void prepareFilters() override;
    void updateResponses() override;
    void clearFilters() override;

private:
    friend class LoudnessContourForms<LoudnessEQ>;

    template <typename In, typename Out>
    void processChannelSamples (int channel, const In* input, Out* output, int numSamples, double divisor) noexcept;
    template <typename In, typename Out>
    void processInterleavedSamples (const In* input, Out* output, int numFrames, double divisor) noexcept;

    bool hasChannel (int channel) const noexcept;
    void prepareChannel (int channel, const Settings& settings) noexcept;
    void updateChannel (ChannelFilter& filter, const Settings& settings, const RampTiming& timing,
                        std::intptr_t token, float ditherStrength) noexcept;
    std::intptr_t ditherToken() const noexcept;

    void buildFrequencyGrid();
    void refreshCurves (int channel);
    void computeMagnitudeResponse (int channel, const SectionList& list, std::vector<std::vector<float>>& table) const;
    void updateGainRange (const Settings& settings);
    bool gainRangeCacheMatches (const Settings& settings) const noexcept;
    void invalidateGainRangeCache() noexcept;
    void copyGainRange (int channel);

    std::vector<ChannelFilter> channels;
    std::vector<std::vector<float>> plainResponses;
    std::vector<std::vector<float>> upperRangeCurves;
    std::vector<std::vector<float>> lowerRangeCurves;
    std::vector<std::complex<double>> unitDelay;
    std::vector<std::complex<double>> doubleDelay;
    std::vector<float> binFrequencies;
    std::vector<float> upperRange;
    std::vector<float> lowerRange;

    // The settings the gain-range curves were computed for.
    int cachedContourType = 0;
    float cachedReferenceSpl = -std::numeric_limits<float>::infinity();
    float cachedContourWeight = 0.0f;
    float cachedWeight = 0.0f;
    bool cacheValid = false;
};

extern template class LoudnessContourForms<LoudnessEQ>;
