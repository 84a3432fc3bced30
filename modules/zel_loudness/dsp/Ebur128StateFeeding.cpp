// Ebur128State: taking samples in, the per-sample work (filtering, peaks, squares into the ring and
// the histories) and the pairs and channels whose filtering is shared.

#include "dsp/Ebur128State.h"

#include "dsp/Ebur128Gating.h"
#include "dsp/FiniteSamples.h"
#include "dsp/Interleaving.h"
#include "dsp/LargestMagnitudes.h"

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Ebur128Gating;

namespace
{
bool isValidScale (double scale) noexcept
{
    return std::isfinite (scale) && std::abs (scale) > 0.0;
}

// Whether every sample divided by scale is finite. Dividing by 1 changes nothing, so then the
// samples are tested as they are, on their bits: adding one to an exponent of all ones (infinity
// or NaN) is the only way to carry into the sign bit, and the integer loop vectorises.
bool allFinite (const float* src, std::size_t samples, double scale) noexcept
{
    if (scale != 1.0)
    {
        for (std::size_t i = 0; i < samples; ++i)
            if (! std::isfinite (static_cast<double> (src[i]) / scale))
                return false;

        return true;
    }

    return allFiniteSamples (src, samples);
}
} // namespace

//==================================================================================================
int Ebur128State::addFramesFloat (const float* src, std::size_t frames)
{
    return addFramesFloatScaled (src, frames, 1.0);
}

bool Ebur128State::filterFinitePair (Ebur128State& first, const float* firstSrc, Ebur128State& second, const float* secondSrc,
                                     std::size_t frames, double* firstOut, double* secondOut) noexcept
{
    const auto pairable = [] (const Ebur128State& state, const float* src)
    {
        return state.channels == 1 && state.bypass == 0 && state.filterKind >= 0 && state.filterKind < WEIGHTING_CURVE_COUNT
               && state.filters != nullptr && src != nullptr;
    };

    return &first != &second && frames > 0 && frames <= static_cast<std::size_t> (std::numeric_limits<int>::max()) && pairable (first, firstSrc)
           && pairable (second, secondSrc)
           && WeightingCurveFilter::processChannelPair ((*first.filters)[static_cast<std::size_t> (first.filterKind)], 0,
                                                        (*second.filters)[static_cast<std::size_t> (second.filterKind)], 0, firstSrc,
                                                        secondSrc, firstOut, secondOut, static_cast<int> (frames));
}

bool Ebur128State::prefilterPair (Ebur128State& first, const float* firstSrc, Ebur128State& second, const float* secondSrc, std::size_t frames)
{
    if (frames == 0 || frames > static_cast<std::size_t> (std::numeric_limits<int>::max()) || firstSrc == nullptr || secondSrc == nullptr
        || ! allFinite (firstSrc, frames, 1.0) || ! allFinite (secondSrc, frames, 1.0))
        return false;

    // Sized before the filtering, which then cannot fail for the buffers.
    for (auto* state : { &first, &second })
        if (state->prefiltered.size() < frames)
            state->prefiltered.resize (frames);

    if (! filterFinitePair (first, firstSrc, second, secondSrc, frames, first.prefiltered.data(), second.prefiltered.data()))
        return false;

    for (auto* state : { &first, &second })
    {
        state->prefilteredFrames = frames;
        state->prefilteredRead = state->prefiltered.data();
    }

    return true;
}

bool Ebur128State::filtersWithK (const Ebur128State* state) noexcept
{
    return state != nullptr && state->bypass == 0 && state->filterKind == WEIGHTING_CURVE_K && state->filters != nullptr;
}

bool Ebur128State::filtersInStep (const Ebur128State& combined, const Ebur128State* const* channelStates, std::size_t count) noexcept
{
    if (count == 0 || combined.channels != count || ! filtersWithK (&combined))
        return false;

    const auto& combinedFilter = (*combined.filters)[WEIGHTING_CURVE_K];

    for (std::size_t c = 0; c < count; ++c)
    {
        const auto* state = channelStates[c];

        if (! filtersWithK (state) || state == &combined || state->channels != 1
            || ! WeightingCurveFilter::channelsInStep (combinedFilter, static_cast<int> (c), (*state->filters)[WEIGHTING_CURVE_K], 0))
            return false;
    }

    return true;
}

bool Ebur128State::prefilterFromChannels (Ebur128State& combined, const Ebur128State* const* channelStates, std::size_t count,
                                          std::size_t frames)
{
    if (count == 0 || frames == 0 || combined.channels != count || ! filtersWithK (&combined))
        return false;

    for (std::size_t c = 0; c < count; ++c)
        if (! filtersWithK (channelStates[c]) || channelStates[c]->prefilteredFrames != frames)
            return false;

    if (combined.prefiltered.size() < frames * count)
        combined.prefiltered.resize (frames * count);

    std::array<const double*, maxChannels> filtered;

    for (std::size_t c = 0; c < count; ++c)
        filtered[c] = channelStates[c]->prefiltered.data();

    interleaveChannels (filtered.data(), count, frames, combined.prefiltered.data());

    auto& filter = (*combined.filters)[WEIGHTING_CURVE_K];

    for (std::size_t c = 0; c < count; ++c)
        filter.copyChannelState (static_cast<int> (c), (*channelStates[c]->filters)[WEIGHTING_CURVE_K], 0);

    combined.prefilteredFrames = frames;
    combined.prefilteredRead = combined.prefiltered.data();
    return true;
}

int Ebur128State::addFramesFloatScaled (const float* src, std::size_t frames, double scale)
{
    gatingSums.clear();

    // Samples prefiltered for another block than this one are not this block's: it filters its own.
    if (prefilteredFrames != 0 && (prefilteredFrames != frames || scale != 1.0))
        prefilteredFrames = 0;

    const auto result = feedFrames (src, frames, scale);
    prefilteredFrames = 0;
    return result;
}

int Ebur128State::feedFrames (const float* src, std::size_t frames, double scale)
{
    if ((src == nullptr && frames > 0) || ! isValidScale (scale) || filterKind < 0 || filterKind >= WEIGHTING_CURVE_COUNT)
        return EBUR128_ERROR_NOMEM;

    // A single non-finite sample would stay in the filter states for good; the block is refused.
    // Prefiltered samples were tested before they were filtered.
    if (prefilteredFrames == 0 && ! allFinite (src, frames * channels, scale))
        return EBUR128_ERROR_NOMEM;

    std::fill (prevSamplePeaks.begin(), prevSamplePeaks.end(), 0.0);
    std::fill (prevTruePeaks.begin(), prevTruePeaks.end(), 0.0);

    auto remaining = static_cast<uint64_t> (frames);

    while (remaining > 0)
    {
        if (remaining < neededFrames)
        {
            filterFrames (src, static_cast<std::size_t> (remaining), scale);
            ringIndex += static_cast<std::size_t> (remaining) * channels;

            if (hasBits (EBUR128_MODE_LRA))
                shortTermFrameCounter += remaining;

            neededFrames -= remaining;
            break;
        }

        const auto step = static_cast<std::size_t> (neededFrames);
        filterFrames (src, step, scale);
        src += step * channels;
        remaining -= neededFrames;
        ringIndex += step * channels;

        if (hasBits (EBUR128_MODE_I) && energyInInterval (gatingSteps * blockFrames, nullptr, findHistory (gatingHistory)) != EBUR128_SUCCESS)
            return EBUR128_ERROR_NOMEM;

        if (hasBits (EBUR128_MODE_LRA))
        {
            shortTermFrameCounter += neededFrames;

            if (shortTermFrameCounter >= shortTermSteps * blockFrames)
            {
                if (shortTermSteps * blockFrames <= ringFrames)
                {
                    auto energy = 0.0;
                    energyInInterval (shortTermSteps * blockFrames, &energy, findHistory (rangeHistory));

                    if (energy >= gateTables().absoluteGateEnergy)
                    {
                        if (histogramMode)
                            ++shortTermHistogram[findBin (energy)];
                        else if (! storeBlock (shortTermBlocks, shortTermBlocksMax, energy))
                            return EBUR128_ERROR_NOMEM;
                    }
                }

                // From here on a new short-term block every 100 ms.
                shortTermFrameCounter = (shortTermSteps - 1) * blockFrames;
            }
        }

        neededFrames = blockFrames;

        if (ringIndex == ringFrames * channels)
        {
            ringIndex = 0;
            wrapped = true;
        }
    }

    for (uint32_t c = 0; c < channels; ++c)
    {
        samplePeaks[c] = std::max (samplePeaks[c], prevSamplePeaks[c]);
        truePeaks[c] = std::max (truePeaks[c], prevTruePeaks[c]);
    }

    return EBUR128_SUCCESS;
}

void Ebur128State::filterFrames (const float* src, std::size_t frames, double scale) noexcept
{
    const auto samples = frames * channels;

    if (hasBits (EBUR128_MODE_SAMPLE_PEAK))
    {
        // Without a scale the largest magnitude is found in single precision, where it is exact.
        // With 1, 2 or 4 channels a vector of four lanes holds whole frames, lane l of channel
        // l mod channels; the largest of the same magnitudes is the same value in any order.
        if (scale == 1.0 && 4 % channels == 0)
        {
            MagnitudeLanes<float> lanes;
            gatherLargestMagnitudes (src, samples, lanes);

            for (std::size_t lane = 0; lane < 4; ++lane)
                prevSamplePeaks[lane % channels] = std::max (prevSamplePeaks[lane % channels], static_cast<double> (lanes.values[lane]));
        }
        else
        {
            for (uint32_t c = 0; c < channels; ++c)
            {
                if (scale == 1.0)
                {
                    auto largest = 0.0f;

                    for (std::size_t i = c; i < samples; i += channels)
                        largest = std::max (largest, std::abs (src[i]));

                    prevSamplePeaks[c] = std::max (prevSamplePeaks[c], static_cast<double> (largest));
                }
                else
                {
                    for (std::size_t i = c; i < samples; i += channels)
                        prevSamplePeaks[c] = std::max (prevSamplePeaks[c], std::abs (static_cast<double> (src[i]) / scale));
                }
            }
        }
    }

    if (hasBits (EBUR128_MODE_TRUE_PEAK) && interpolator != nullptr)
        interpolator->process (src, frames, scale, prevTruePeaks.data());

    if (ringShadowed && ! ringStaysShadowed())
        writeRingFromHistory();

    // The filtered samples are squared where they were written: in the ring, or while the range
    // history holds the ring's squares, piece by piece in a buffer of their own.
    auto& filter = (*filters)[static_cast<std::size_t> (filterKind)];

    const auto square = [&] (const float* in, double* out, std::size_t count) noexcept
    {
        const auto values = count * channels;

        // Prefiltered samples are squared as they are taken, sparing a pass over the ring.
        if (bypass == 0 && prefilteredFrames != 0)
        {
            for (std::size_t i = 0; i < values; ++i)
                out[i] = prefilteredRead[i] * prefilteredRead[i];

            prefilteredRead += values;
            squareAndPush (out, count, true);
            return;
        }

        if (bypass != 0 && scale == 1.0)
        {
            std::copy (in, in + values, out);
        }
        else if (bypass != 0)
        {
            for (std::size_t i = 0; i < values; ++i)
                out[i] = static_cast<double> (in[i]) / scale;
        }
        else
        {
            filter.processInterleaved (in, out, static_cast<int> (count), scale);
        }

        squareAndPush (out, count);
    };

    if (! ringShadowed)
    {
        square (src, ring.get() + ringIndex, frames);
        return;
    }

    for (std::size_t first = 0; first < frames; first += pieceFrames)
        square (src + first * channels, piece.get(), std::min (pieceFrames, frames - first));
}

bool Ebur128State::canShadowRing() const noexcept
{
    if (histories.empty())
        return false;

    const auto& history = histories[rangeHistory];

    if (history.getNumChannels() != static_cast<int> (channels))
        return false;

    for (uint32_t c = 0; c < channels; ++c)
        if (history.getCapacity (static_cast<int> (c)) < ringFrames)
            return false;

    return true;
}

// Whether this call feeds the range history every channel's frames, as the shadow needs.
bool Ebur128State::ringStaysShadowed() const noexcept
{
    return hasBits (EBUR128_MODE_LRA) && std::none_of (channelMap.begin(), channelMap.end(), [] (int kind) { return kind == EBUR128_UNUSED; });
}

void Ebur128State::writeRingFromHistory() noexcept
{
    const auto& history = histories[rangeHistory];
    const std::size_t stride = channels;
    const auto position = ringIndex / stride;
    const auto written = wrapped ? static_cast<std::size_t> (ringFrames) : position;

    for (uint32_t c = 0; c < channels; ++c)
    {
        const auto stored = history.getStoredCount (static_cast<int> (c));

        // Age 0 is the newest frame, at the ring position before ringIndex.
        for (std::size_t age = 0; age < written; ++age)
        {
            const auto at = (position + static_cast<std::size_t> (ringFrames) - 1 - age) % static_cast<std::size_t> (ringFrames);
            ring[at * stride + c] = history.getStored (static_cast<int> (c), stored - 1 - age);
        }
    }

    ringShadowed = false;
}

// Squares the interleaved filtered samples in place (unless they are squared already), and pushes
// the squares into every history a measurement of the mode reads (bits 1, 2, 4 and 8) and into
// the over-frames sum when it has a window.
void Ebur128State::squareAndPush (double* values, std::size_t frames, bool squared) noexcept
{
    const auto squareInPlace = [values, frames, squared, this] (std::size_t first, std::size_t stride) noexcept
    {
        for (auto i = first; ! squared && i < frames * channels; i += stride)
            values[i] = values[i] * values[i];
    };

    if (histories.empty())
    {
        squareInPlace (0, 1);
        return;
    }

    PluginRunningSum* selected[historyCount] {};
    std::size_t selectedCount = 0;

    const auto momentaryFed = hasBits (EBUR128_MODE_M) && momentarySumFed;
    const auto shortTermFed = hasBits (EBUR128_MODE_S) && shortTermSumFed;
    const auto gatingFed = hasBits (EBUR128_MODE_I);
    const auto rangeFed = hasBits (EBUR128_MODE_LRA);
    const auto feeds = frames > 0 && hasBits (EBUR128_MODE_M);
    momentarySumMissed = momentarySumMissed || (! momentarySumFed && feeds);
    shortTermSumMissed = shortTermSumMissed || (! shortTermSumFed && feeds);

    // A window fed without its partner, or left out while the partner is fed, parts from it here,
    // with what the two held so far (a window that misses samples is not read again before the
    // next reset, so it needs no copy). The copy allocates nothing.
    if (sharesPartner[momentaryHistory] && momentaryFed != gatingFed)
        stopSharing (momentaryHistory, momentaryFed || ! momentarySumMissed);

    if (sharesPartner[shortTermHistory] && shortTermFed != rangeFed)
        stopSharing (shortTermHistory, shortTermFed || ! shortTermSumMissed);

    if (momentaryFed && ! sharesPartner[momentaryHistory])
        selected[selectedCount++] = &histories[momentaryHistory];

    if (shortTermFed && ! sharesPartner[shortTermHistory])
        selected[selectedCount++] = &histories[shortTermHistory];

    if (gatingFed)
        selected[selectedCount++] = &histories[gatingHistory];

    if (rangeFed)
        selected[selectedCount++] = &histories[rangeHistory];

    if (overFramesWindow > 0)
        selected[selectedCount++] = &histories[overFramesHistory];

    if (selectedCount == 0)
    {
        squareInPlace (0, 1);
        return;
    }

    // Every sample is squared in place in one pass; then each used channel's squares are
    // gathered piece by piece (with several channels) and pushed into each history in turn. The
    // pieces keep their length: a push sums its samples in partial sums of its own, so other
    // pieces would round the sums otherwise.
    squareInPlace (0, 1);
    double channelSquares[pieceFrames];

    for (uint32_t c = 0; c < channels; ++c)
    {
        if (channelMap[c] == EBUR128_UNUSED)
            continue;

        for (std::size_t first = 0; first < frames; first += pieceFrames)
        {
            const auto count = std::min (pieceFrames, frames - first);
            const double* run = values + first * channels + c;

            // Stereo, the common case, with its stride known, so that the gathering vectorises.
            if (channels == 2)
            {
                for (std::size_t i = 0; i < count; ++i)
                    channelSquares[i] = run[2 * i];

                run = channelSquares;
            }
            else if (channels > 2)
            {
                for (std::size_t i = 0; i < count; ++i)
                    channelSquares[i] = run[i * channels];

                run = channelSquares;
            }

            for (std::size_t h = 0; h < selectedCount; ++h)
                selected[h]->pushUnchecked (static_cast<int> (c), run, count);
        }
    }
}

void Ebur128State::truncateHistories()
{
    for (std::size_t i = 0; i < histories.size(); ++i)
        if (! sharesPartner[i])
            histories[i].restartWindow (static_cast<uint64_t> (blockSize));
}
