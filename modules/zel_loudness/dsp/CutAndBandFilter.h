#pragma once

// A small per-channel single-precision filter for an editor component: a high-pass and a low-pass
// of selectable slope and one band section (peak, shelves or band-pass), with an output gain
// applied before filtering, a dry/wet mix and a choice of what to output. Every section runs in
// transposed direct form II.
//
// prepare and applySettings set the filter up; processing allocates only when a block is longer
// than any seen before. Not synchronised: the owner serialises all calls.

#include "dsp/BiquadCoefficients.h"
#include "dsp/CutAndBandSettings.h"

#include <array>
#include <vector>

struct CutAndBandGlide;

class CutAndBandFilter
{
public:
    // What processSelect returns; 0 and 1 both give the mix, values above 4 the dry signal.
    enum OutputMode : int
    {
        CUT_AND_BAND_OUTPUT_MIXED = 0,
        CUT_AND_BAND_OUTPUT_DRY = 2,
        CUT_AND_BAND_OUTPUT_WET = 3,
        CUT_AND_BAND_OUTPUT_DIFFERENCE = 4,
    };

    // The dry signal (input times the output gain) and the filtered one; both null for null
    // samples.
    struct Output
    {
        const float* dry = nullptr;
        const float* wet = nullptr;
    };

    // One section {b0, b1, b2, a1, a2} with its two state values.
    struct Section
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float z1 = 0.0f, z2 = 0.0f;
    };

    static constexpr int highPassFirstOrderSection = 0;
    static constexpr int highPassBiquadSection = 1; // up to maxCutSections of them
    static constexpr int lowPassFirstOrderSection = 5;
    static constexpr int lowPassBiquadSection = 6;
    static constexpr int bandSection = 10;
    static constexpr int sectionCount = 11;

    // Stores the values (negative counts as 0), gives every channel pass-through sections with
    // cleared states, sizes the scratch buffers to blockSize and marks the design dirty. The
    // sections stay pass-through until the next design.
    void prepare (int channels, int blockSize, double sampleRate);

    // Takes the settings, normalised: mix 0 to 1, band Q 0.2 to 20 and, with a known rate, every
    // frequency within 20 Hz (or less) to 98 % of Nyquist. Marks the design dirty when they differ
    // from the previous call's, then designs.
    void applySettings (const CutAndBandSettings& newSettings);

    // Recomputes every channel's coefficients when dirty and prepared; the states stay. Clears
    // dirty in any case.
    void design();

    // Filters one block of one channel. count <= 0, or a channel that was not prepared, gives the
    // samples back unchanged as both signals; so does a filter with nothing to do.
    Output process (int channel, const float* samples, int count);

    // process, then the signal chosen by outputMode; null for null samples.
    const float* processSelect (int channel, const float* samples, int count, int outputMode);

    void clearStates() noexcept;

    // The response of channel 0 in dB, mix and output gain included; 0 dB when not prepared.
    float getResponseDb (float frequency) const;

    // Grows the scratch buffers to count floats, zeroing the new space.
    void ensureScratch (int count);

    // A glide record at rest on the default settings, to be taken over by the first glide.
    static void initGlide (CutAndBandGlide& glide);

    const CutAndBandSettings& getSettings() const noexcept { return settings; }
    bool isDirty() const noexcept { return dirty; }
    int getNumChannels() const noexcept { return channels; }
    int getBlockSize() const noexcept { return blockSize; }
    double getSampleRate() const noexcept { return sampleRate; }
    float getHighPassFrequency() const noexcept { return highPassFrequency; }
    float getLowPassFrequency() const noexcept { return lowPassFrequency; }
    float getBandFrequency() const noexcept { return bandFrequency; }
    int getHighPassOrder() const noexcept { return highPassOrder; }
    int getLowPassOrder() const noexcept { return lowPassOrder; }
    int getHighPassBiquads() const noexcept { return highPassBiquads; }
    int getLowPassBiquads() const noexcept { return lowPassBiquads; }
    bool hasHighPassFirstOrder() const noexcept { return highPassFirstOrder; }
    bool hasLowPassFirstOrder() const noexcept { return lowPassFirstOrder; }
    std::size_t getScratchSize() const noexcept { return dryBuffer.size(); }

    // Channel and section indices are not checked.
    const Section& getSection (int channel, int index) const noexcept;

    // The filter order of a slope choice: 1 to 5 give 2, 3, 4, 6 and 8, any other choice 1.
    static int slopeOrder (int slope) noexcept;

private:
    using ChannelSections = std::array<Section, sectionCount>;

    bool isBandActive() const noexcept;
    bool isBandPass() const noexcept { return settings.bandType == 3; }

    int channels = 0;
    int blockSize = 0;
    double sampleRate = 0.0;

    CutAndBandSettings settings;
    CutAndBandSettings previous;
    bool dirty = false;

    float highPassFrequency = 90.0f;
    float lowPassFrequency = 20000.0f;
    float bandFrequency = 1000.0f;
    int highPassOrder = 0;
    int lowPassOrder = 0;
    int highPassBiquads = 0;
    int lowPassBiquads = 0;
    bool highPassFirstOrder = false;
    bool lowPassFirstOrder = false;

    std::vector<ChannelSections> sections;
    std::vector<float> dryBuffer, wetBuffer, outputBuffer;
};
