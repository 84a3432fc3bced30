#pragma once

// A cascade of second-order direct-form-II sections per channel that realises the ECMA-418,
// ITU-R 468, A and C weighting curves. The designers compute the sections for a rate and size the
// per-channel states; they run when a measurement is set up, never per block. Processing allocates
// nothing; invalid arguments make it a no-op and leave output buffers untouched.

#include "dsp/BiquadCoefficients.h"

#include <vector>

class LoudnessContourIIR
{
public:
    using Section = BiquadCoefficients;

    struct State
    {
        double w1 = 0.0, w2 = 0.0;
    };

    // Empties the cascade, then, when channels > 0 and sampleRate > 0, stores a copy of the
    // sections and one zeroed state per section for every channel.
    void setSections (int channels, const std::vector<Section>& newSections, double sampleRate);

    // The weighting curves. Channels < 1 or a rate <= 0 leave the cascade empty.
    void designEcma418 (int channels, double sampleRate);
    void designItu468 (int channels, double sampleRate);
    void designAWeighting (int channels, double sampleRate);
    void designCWeighting (int channels, double sampleRate);

    // Back to the empty cascade: no sections, no channels, rate 0.
    void clear() noexcept;

    // Zeroes every channel's states; the sections stay.
    void reset() noexcept;

    // The product of the sections' magnitudes at a frequency clamped to 0..Nyquist; 1 while the
    // cascade is empty.
    double getMagnitude (double frequency) const noexcept;

    // count samples of one channel; each input is divided by scale before filtering.
    // In and Out are float or double.
    template <typename In, typename Out>
    void processChannel (int channel, const In* in, Out* out, int count, double scale) noexcept;

    // frames interleaved frames of all channels; in and out may be the same buffer.
    template <typename In, typename Out>
    void processInterleaved (const In* in, Out* out, int frames, double scale) noexcept;

    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }
    const std::vector<Section>& getSections() const noexcept { return sections; }

private:
    double tick (State* w, double x) const noexcept;

    int channels = 0;
    double sampleRate = 0.0;
    std::vector<Section> sections;
    std::vector<std::vector<State>> states;
};
