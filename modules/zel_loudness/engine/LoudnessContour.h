#pragma once

// The common base of the engine's per-channel contour filters (the FIR loudness contour and the
// parametric equaliser). A contour is bound to one engine, whose parameters the filters read; it is
// prepared for a channel count, a sample rate and an optional channel layout, filters one channel's
// block at a time (or interleaved frames) in either sample precision, reports its latency and keeps
// one linear magnitude response per channel for display.
//
// The base itself passes audio through, divided by the caller's divisor. prepare is the only way to
// (re)configure a filter and runs on the owning thread; the processing operations allocate nothing,
// take no lock and never throw. Calls with a channel outside the prepared ones, no buffers, no
// samples or a divisor that cannot divide (0 or NaN) do nothing.

#include "engine/LoudnessInterfaces.h"
#include "engine/LoudnessProcessingRows.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <utility>
#include <vector>

class LoudnessParams;

class LoudnessContour : public LoudnessInterfaces<false, false, false, false>
{
public:
    // The number of response values before a subclass sets its own.
    static constexpr int defaultBinCount = 4096;

    // engine may be null: the filter then reads no parameters and its block size is 0.
    explicit LoudnessContour (Loudness* engine);
    ~LoudnessContour() override;

    LoudnessContour (const LoudnessContour&) = delete;
    LoudnessContour& operator= (const LoudnessContour&) = delete;

    //==============================================================================================
    // Tears the filter down (clearFilters), then configures it: the channels (a negative count
    // counts as 0), the rate, the engine's block size and the layout; prepareFilters when there are
    // channels; one response of binCount zeros per channel, updateResponses; finally both latency
    // queues primed with latency zero samples per channel. May throw what prepareFilters throws;
    // the filter must then be prepared again before it is used.
    void prepare (int channels, double rate, const std::optional<juce::AudioChannelSet>& channelLayout);

    // clearFilters, latency 0 and every channel's response emptied (the channel count stays).
    void clear();

    // Copies binCount values of getResponse (channel, kind) to destination; nothing when there is
    // no such response.
    void copyResponse (int channel, float* destination, int kind) const;

    //==============================================================================================
    // The mean gain the filter applies, for display.
    virtual float getAverageGainDb() const;

    // The decibel span (minimum, maximum) a response display of this filter covers.
    virtual std::pair<float, float> getGainRangeDb() const;

    // Whether the channel's response changed since the last call; clears the mark.
    virtual bool takeResponseChanged (int channel);

    // The binCount values of a channel's linear magnitude response; kind selects further curves in
    // filters that keep them. Null for a channel without a response.
    virtual const float* getResponse (int channel, int kind) const;

    // One block of one channel: numSamples samples from input, each divided by divisor, filtered
    // into output. Callers process every channel once per block, channel 0 first.
    virtual void processChannel (int channel, const float* input, float* output, int numSamples, double divisor) noexcept;
    virtual void processChannel (int channel, const float* input, double* output, int numSamples, double divisor) noexcept;
    virtual void processChannel (int channel, const double* input, float* output, int numSamples, double divisor) noexcept;
    virtual void processChannel (int channel, const double* input, double* output, int numSamples, double divisor) noexcept;

    // numFrames frames of numChannels interleaved samples.
    virtual void processInterleaved (const float* input, float* output, int numFrames, double divisor) noexcept;
    virtual void processInterleaved (const float* input, double* output, int numFrames, double divisor) noexcept;
    virtual void processInterleaved (const double* input, float* output, int numFrames, double divisor) noexcept;
    virtual void processInterleaved (const double* input, double* output, int numFrames, double divisor) noexcept;

    //==============================================================================================
    int getNumChannels() const noexcept { return numChannels; }
    int getBlockSize() const noexcept { return blockSize; }
    int getLatency() const noexcept { return latency; }
    int getBinCount() const noexcept { return binCount; }
    double getSampleRate() const noexcept { return sampleRate; }
    const std::optional<juce::AudioChannelSet>& getLayout() const noexcept { return layout; }

    // The two delay queues that prepare primes with the filter's latency, one row per channel, for
    // a caller that delays a parallel path by the same amount.
    LoudnessProcessingRows<float>& getLatencyQueueFloat() noexcept { return latencyQueueFloat; }
    LoudnessProcessingRows<double>& getLatencyQueueDouble() noexcept { return latencyQueueDouble; }

protected:
    // Builds the subclass's filters for numChannels (> 0) channels; sets latency and binCount.
    virtual void prepareFilters();
    // Recomputes the responses from the filters.
    virtual void updateResponses();
    // Releases the subclass's filters.
    virtual void clearFilters();

    // The engine's parameters; null without an engine.
    const LoudnessParams* getParams() const noexcept;

    // Whether a processing call of this channel and length has something to do.
    bool isProcessable (int channel, int numSamples) const noexcept
    {
        return channel >= 0 && channel < numChannels && numSamples > 0;
    }

    int numChannels = 0;
    int blockSize = 0;
    int latency = 0;
    int binCount = 0;
    double sampleRate = 0.0;
    std::vector<std::vector<float>> responses;
    std::optional<juce::AudioChannelSet> layout;
    LoudnessProcessingRows<float> latencyQueueFloat;
    LoudnessProcessingRows<double> latencyQueueDouble;

private:
    template <typename In, typename Out>
    void passChannel (int channel, const In* input, Out* output, int numSamples, double divisor) const noexcept;
    template <typename In, typename Out>
    void passInterleaved (const In* input, Out* output, int numFrames, double divisor) const noexcept;

    template <typename Sample>
    void primeLatencyQueue (LoudnessProcessingRows<Sample>& queue);
};

// The eight sample-type forms of a contour for a filter that writes its processing once, as the
// member templates processChannelSamples and processInterleavedSamples of Derived (which makes
// this class its friend). A filter's .cpp defines those templates and instantiates the forms
// explicitly, so that no other file needs their bodies.
template <typename Derived>
class LoudnessContourForms : public LoudnessContour
{
public:
    using LoudnessContour::LoudnessContour;

    void processChannel (int channel, const float* input, float* output, int numSamples, double divisor) noexcept override
    {
        self().processChannelSamples (channel, input, output, numSamples, divisor);
    }
    void processChannel (int channel, const float* input, double* output, int numSamples, double divisor) noexcept override
    {
        self().processChannelSamples (channel, input, output, numSamples, divisor);
    }
    void processChannel (int channel, const double* input, float* output, int numSamples, double divisor) noexcept override
    {
        self().processChannelSamples (channel, input, output, numSamples, divisor);
    }
    void processChannel (int channel, const double* input, double* output, int numSamples, double divisor) noexcept override
    {
        self().processChannelSamples (channel, input, output, numSamples, divisor);
    }

    void processInterleaved (const float* input, float* output, int numFrames, double divisor) noexcept override
    {
        self().processInterleavedSamples (input, output, numFrames, divisor);
    }
    void processInterleaved (const float* input, double* output, int numFrames, double divisor) noexcept override
    {
        self().processInterleavedSamples (input, output, numFrames, divisor);
    }
    void processInterleaved (const double* input, float* output, int numFrames, double divisor) noexcept override
    {
        self().processInterleavedSamples (input, output, numFrames, divisor);
    }
    void processInterleaved (const double* input, double* output, int numFrames, double divisor) noexcept override
    {
        self().processInterleavedSamples (input, output, numFrames, divisor);
    }

private:
    Derived& self() noexcept { return static_cast<Derived&> (*this); }
};

// In the filter's .cpp: the forms and the member templates they call. Those are instantiated too,
// because another file that inlines a form calls the member template itself, and the filter's own
// file may have inlined every call it makes.
#define ZEL_INSTANTIATE_CONTOUR_FORMS(Filter)                                                                    \
    template class LoudnessContourForms<Filter>;                                                                 \
    template void Filter::processChannelSamples (int, const float*, float*, int, double) noexcept;              \
    template void Filter::processChannelSamples (int, const float*, double*, int, double) noexcept;             \
    template void Filter::processChannelSamples (int, const double*, float*, int, double) noexcept;             \
    template void Filter::processChannelSamples (int, const double*, double*, int, double) noexcept;            \
    template void Filter::processInterleavedSamples (const float*, float*, int, double) noexcept;               \
    template void Filter::processInterleavedSamples (const float*, double*, int, double) noexcept;              \
    template void Filter::processInterleavedSamples (const double*, float*, int, double) noexcept;              \
    template void Filter::processInterleavedSamples (const double*, double*, int, double) noexcept
