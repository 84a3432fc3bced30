#pragma once

// A multi-channel weighting filter that holds exactly one of the five curves: the fourth-order
// K-weighting or one of the section cascades. Preparing a curve designs it and sizes its states;
// that is done when a measurement is set up, never on the audio thread. Processing allocates
// nothing and is a no-op (outputs untouched) for invalid arguments or an empty filter.

#include "dsp/FourthOrderFilter.h"
#include "dsp/LoudnessContourIIR.h"
#include "dsp/WeightingCurve.h"

#include <variant>

class WeightingCurveFilter
{
public:
    // Empties the filter, then stores the arguments and designs the curve. Returns false, leaving
    // the filter empty, for channels <= 0, sampleRate <= 0 or a curve outside 0 to 4. normalise
    // scales the K-weighting to unity gain at 1 kHz; the other curves are always 0 dB there.
    bool prepare (int channels, int curve, bool normalise, double sampleRate);

    // Replaces the held filter by a freshly designed one of another curve for the stored channels
    // and rate. False, changing nothing, for a curve outside 0 to 4 or when nothing is prepared.
    bool emplaceCurve (int curve);

    // Designs the held curve again from the stored values.
    void redesign();

    // The held filter becomes empty; channels and rate 0.
    void clear() noexcept;

    // Zeroes the states of every channel; the coefficients stay.
    void reset() noexcept;

    double getMagnitude (double frequency) const noexcept;

    // count samples of one channel, each input divided by scale.
    // In and Out are float or double.
    template <typename In, typename Out>
    void processChannel (int channel, const In* in, Out* out, int count, double scale) noexcept;

    // frames interleaved frames of all channels, each input divided by scale; in and out may be
    // the same buffer.
    template <typename In, typename Out>
    void processInterleaved (const In* in, Out* out, int frames, double scale) noexcept;

    // FourthOrderFilter::processChannelPair for two filters that both hold the K-weighting; false,
    // with nothing done, for any other curve.
    static bool processChannelPair (WeightingCurveFilter& first, int firstChannel, WeightingCurveFilter& second, int secondChannel,
                                    const float* firstIn, const float* secondIn, double* firstOut, double* secondOut,
                                    int count) noexcept;

    // FourthOrderFilter::channelsInStep and copyChannelState for filters that both hold the
    // K-weighting; false, or nothing done, for any other curve.
    static bool channelsInStep (const WeightingCurveFilter& first, int firstChannel, const WeightingCurveFilter& second,
                                int secondChannel) noexcept;
    void copyChannelState (int channel, const WeightingCurveFilter& other, int otherChannel) noexcept;

    WeightingCurve getCurve() const noexcept { return curve; }
    int getNumChannels() const noexcept { return channels; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isNormalised() const noexcept { return normalise; }

    // The held filter, for inspection of its coefficients.
    const FourthOrderFilter* getFourthOrderFilter() const noexcept { return std::get_if<FourthOrderFilter> (&filter); }
    const LoudnessContourIIR* getContourFilter() const noexcept { return std::get_if<LoudnessContourIIR> (&filter); }

private:
    template <typename Function>
    void withFilter (Function&& function) noexcept;

    std::variant<FourthOrderFilter, LoudnessContourIIR> filter;
    WeightingCurve curve = WEIGHTING_CURVE_K;
    int channels = 0;
    double sampleRate = 0.0;
    bool normalise = false;
};
