/*
 * Supplies the frame that contour filters plug into, and by itself only divides samples by the
 * divisor. prepare drives the subclass hooks in a fixed order: old filters go, the new ones set
 * latency and bin count, and only then are responses and delay queues sized from those two values.
 * The response functions and the sample loops then work on the state prepare left, with range
 * checks that also cover a cleared or half-prepared object. The processing overloads all funnel
 * into two templates that run an identity function through the shared filter loops.
 */
#include "engine/LoudnessContour.h"

#include "dsp/FilterLoops.h"
#include "engine/Loudness.h"

#include <algorithm>
#include <cstddef>

LoudnessContour::LoudnessContour (Loudness* boundEngine)
{
    // Without an engine both pointers are null, which is why prepare and getParams allow for a
    // missing engine.
    Pointers pointers;
    pointers.engine = boundEngine;
    pointers.lookAndFeelManager = boundEngine != nullptr ? &boundEngine->getLookAndFeelManager() : nullptr;
    storeInterfaces (pointers);
}

// A virtual clearFilters called from here could no longer reach a subclass, so each subclass has
// to release its own filters in its own destructor.
LoudnessContour::~LoudnessContour() = default;

const LoudnessParams* LoudnessContour::getParams() const noexcept
{
    return engine;
}

//==================================================================================================
void LoudnessContour::prepare (int channels, double rate, const std::optional<juce::AudioChannelSet>& channelLayout)
{
    // Runs before any field changes, so a subclass tears down while the channel count and sizes
    // are still those it was built with.
    clearFilters();

    // Emptying the vectors first makes the later resize write zeros throughout; values left from
    // an earlier preparation would otherwise survive it.
    for (auto& response : responses)
        response.clear();
    latency = 0;

    numChannels = std::max (0, channels);
    sampleRate = rate;
    blockSize = engine != nullptr ? engine->getBlockSizeSamples() : 0;
    // Set before prepareFilters so that a subclass may replace it; LoudnessContourFIR puts half
    // its transform size plus one here.
    binCount = defaultBinCount;
    layout = channelLayout;

    if (numChannels != 0)
        prepareFilters();

    // Has to follow prepareFilters, which is where a subclass settles binCount, and precede
    // updateResponses, which writes into these vectors.
    responses.resize (static_cast<std::size_t> (numChannels));
    for (auto& response : responses)
        response.resize (static_cast<std::size_t> (std::max (0, binCount)), 0.0f);

    updateResponses();

    primeLatencyQueue (latencyQueueFloat);
    primeLatencyQueue (latencyQueueDouble);
}

template <typename Sample>
void LoudnessContour::primeLatencyQueue (LoudnessProcessingRows<Sample>& queue)
{
    // The length passed is one block plus the latency: a block of 512 and a latency of 1024 give
    // 1536. Latency is final only after prepareFilters, so priming comes last.
    queue.configure (numChannels, blockSize, static_cast<std::int64_t> (std::max (blockSize, 0)) + latency);

    for (int row = 0; row < numChannels; ++row)
        queue.addItem (row, latency);
}

void LoudnessContour::clear()
{
    // The bin count and the delay queues are left alone. Readers notice the cleared state from the
    // empty response vectors, not from binCount.
    clearFilters();
    latency = 0;

    for (auto& response : responses)
        response.clear();
}

void LoudnessContour::copyResponse (int channel, float* destination, int kind) const
{
    if (binCount < 1 || destination == nullptr)
        return;

    // Goes through the virtual getResponse, so a subclass that overrides it is copied correctly
    // too. An override must return either null or at least binCount values, and the destination
    // must have room for as many.
    if (const auto* response = getResponse (channel, kind))
        std::copy_n (response, binCount, destination);
}

//==================================================================================================
float LoudnessContour::getAverageGainDb() const
{
    // Matches the base's pass-through, which applies no gain of its own.
    return 0.0f;
}

std::pair<float, float> LoudnessContour::getGainRangeDb() const
{
    return { -30.0f, 30.0f };
}

bool LoudnessContour::takeResponseChanged (int)
{
    return false;
}

const float* LoudnessContour::getResponse (int channel, int) const
{
    // The channel count alone is not enough: if prepareFilters throws, numChannels is already new
    // while responses still has its former size.
    if (channel < 0 || channel >= numChannels || static_cast<std::size_t> (channel) >= responses.size())
        return nullptr;

    const auto& response = responses[static_cast<std::size_t> (channel)];

    // A response shorter than binCount (emptied by clear) has nothing a caller could read.
    if (binCount < 1 || response.size() < static_cast<std::size_t> (binCount))
        return nullptr;

    return response.data();
}

// With these empty hooks prepare ends with latency 0, defaultBinCount bins and responses that are
// all zero.
void LoudnessContour::prepareFilters() {}
void LoudnessContour::updateResponses() {}
void LoudnessContour::clearFilters() {}

//==================================================================================================
template <typename In, typename Out>
void LoudnessContour::passChannel (int channel, const In* input, Out* output, int numSamples, double divisor) const noexcept
{
    if (! isProcessable (channel, numSamples))
        return;

    filterChannelSamples ([] (double x) { return x; }, input, output, numSamples, divisor);
}

template <typename In, typename Out>
void LoudnessContour::passInterleaved (const In* input, Out* output, int numFrames, double divisor) const noexcept
{
    // The filter function also receives an index as its first argument, which the identity has no
    // use for.
    filterInterleavedSamples ([] (std::size_t, double x) { return x; }, numChannels, input, output, numFrames, divisor);
}

// Virtual functions cannot be templates, so each pairing of input and output type has its own
// override point that forwards to the common template.
void LoudnessContour::processChannel (int channel, const float* input, float* output, int numSamples, double divisor) noexcept
{
    passChannel (channel, input, output, numSamples, divisor);
}

void LoudnessContour::processChannel (int channel, const float* input, double* output, int numSamples, double divisor) noexcept
{
    passChannel (channel, input, output, numSamples, divisor);
}

void LoudnessContour::processChannel (int channel, const double* input, float* output, int numSamples, double divisor) noexcept
{
    passChannel (channel, input, output, numSamples, divisor);
}

void LoudnessContour::processChannel (int channel, const double* input, double* output, int numSamples, double divisor) noexcept
{
    passChannel (channel, input, output, numSamples, divisor);
}

void LoudnessContour::processInterleaved (const float* input, float* output, int numFrames, double divisor) noexcept
{
    passInterleaved (input, output, numFrames, divisor);
}

void LoudnessContour::processInterleaved (const float* input, double* output, int numFrames, double divisor) noexcept
{
    passInterleaved (input, output, numFrames, divisor);
}

void LoudnessContour::processInterleaved (const double* input, float* output, int numFrames, double divisor) noexcept
{
    passInterleaved (input, output, numFrames, divisor);
}

void LoudnessContour::processInterleaved (const double* input, double* output, int numFrames, double divisor) noexcept
{
    passInterleaved (input, output, numFrames, divisor);
}
