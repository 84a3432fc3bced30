#include "dsp/Ebur128State.h"

#include "dsp/FiniteSamples.h"
#include "dsp/Interleaving.h"
#include "dsp/LargestMagnitudes.h"
#include "dsp/LoudnessStandards.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <stdexcept>

namespace
{
constexpr double minusInfinity = -std::numeric_limits<double>::infinity();
constexpr uint64_t noHistoryLimit = std::numeric_limits<uint64_t>::max();
constexpr uint64_t allFrames = ~uint64_t (0);

// Gating blocks form every 100 ms; a gating block spans 4 of these steps, a short-term block 30.
constexpr uint64_t gatingSteps = LoudnessStandards::gatingBlockMs / LoudnessStandards::gatingStepMs;
constexpr uint64_t shortTermSteps = LoudnessStandards::shortTermWindowMs / LoudnessStandards::gatingStepMs;
constexpr uint64_t stepsPerSecond = 1000 / LoudnessStandards::gatingStepMs;

// The filters count frames in int, and a gating block of frames must fit in one call.
constexpr uint64_t largestSizableRate = (static_cast<uint64_t> (std::numeric_limits<int>::max()) / gatingSteps - 1) * stepsPerSecond;

// The filtered samples of one call go to the ring and the histories in pieces of this many frames.
constexpr std::size_t pieceFrames = 256;

// The histogram holds 1000 bins of 0.1 LU from the absolute gate (-70 LUFS) up to +30 LUFS.
constexpr std::size_t binCount = 1000;

// Blocks up to this many frames get their prefiltered samples sized at creation.
constexpr int largestPreparedBlock = 1 << 20;
constexpr double binWidthLu = 0.1;

struct GateTables
{
    double absoluteGateEnergy = 0.0;
    double relativeGateFactor = 0.0;
    double rangeGateFactor = 0.0;
    std::array<double, binCount> binCentres {};
    std::array<double, binCount + 1> binBoundaries {};
};

double lufsToEnergy (double lufs) noexcept
{
    return std::pow (10.0, (lufs - LoudnessStandards::loudnessOffset) / 10.0);
}

// Written once, on first use, by whichever thread gets there first (a function-local static).
const GateTables& gateTables()
{
    static const GateTables tables = []
    {
        GateTables t;
        t.absoluteGateEnergy = lufsToEnergy (LoudnessStandards::absoluteGateLufs);
        t.relativeGateFactor = std::pow (10.0, LoudnessStandards::relativeGateLu / 10.0);
        t.rangeGateFactor = std::pow (10.0, LoudnessStandards::rangeRelativeGateLu / 10.0);

        for (std::size_t i = 0; i < binCount; ++i)
            t.binCentres[i] = lufsToEnergy ((static_cast<double> (i) + 0.5) * binWidthLu + LoudnessStandards::absoluteGateLufs);

        for (std::size_t i = 0; i <= binCount; ++i)
            t.binBoundaries[i] = lufsToEnergy (static_cast<double> (i) * binWidthLu + LoudnessStandards::absoluteGateLufs);

        return t;
    }();

    return tables;
}

// The bin whose lower boundary is the largest one not above energy (0 below the first boundary,
// the last bin above the top).
std::size_t findBin (double energy) noexcept
{
    const auto& boundaries = gateTables().binBoundaries;
    std::size_t lo = 0;
    std::size_t hi = binCount;

    while (hi - lo > 1)
    {
        const auto mid = (lo + hi) / 2;

        if (energy >= boundaries[mid])
            lo = mid;
        else
            hi = mid;
    }

    return lo;
}

// The first bin whose centre is not below the threshold energy.
std::size_t firstBinAtOrAbove (double threshold) noexcept
{
    const auto& tables = gateTables();

    if (threshold < tables.binBoundaries[0])
        return 0;

    const auto bin = findBin (threshold);
    return threshold > tables.binCentres[bin] ? bin + 1 : bin;
}

double energyToLoudness (double energy) noexcept
{
    // 10 log10 (e) times the natural logarithm: the library's log10 wraps the same logarithm in
    // extra steps, and every block of every measured type passes through here.
    constexpr double tenLog10E = 4.342944819032518277;
    return tenLog10E * std::log (energy) + LoudnessStandards::loudnessOffset;
}

double channelWeight (int kind) noexcept
{
    switch (kind)
    {
        case Ebur128State::EBUR128_LEFT_SURROUND:
        case Ebur128State::EBUR128_RIGHT_SURROUND:
        case Ebur128State::EBUR128_Mp060:
        case Ebur128State::EBUR128_Mm060:
        case Ebur128State::EBUR128_Mp090:
        case Ebur128State::EBUR128_Mm090:
            return LoudnessStandards::surroundChannelWeight;
        case Ebur128State::EBUR128_DUAL_MONO:
            return LoudnessStandards::dualMonoChannelWeight;
        default:
            return LoudnessStandards::frontChannelWeight;
    }
}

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
Ebur128State* Ebur128State::create (uint32_t channelCount, uint64_t rate, int modeBits, int blockSizeValue, uint32_t tagValue)
{
    if (channelCount < 1 || channelCount > maxChannels || rate < minSampleRate || rate > maxSampleRate)
        return nullptr;

    return createUnchecked (channelCount, rate, modeBits, blockSizeValue, tagValue);
}

Ebur128State* Ebur128State::createUnchecked (uint32_t channelCount, uint64_t rate, int modeBits, int blockSizeValue, uint32_t tagValue)
{
    // Without a whole frame in 100 ms no step ever completes, and feeding would never advance.
    if ((modeBits & EBUR128_MODE_M) == 0 || channelCount == 0 || (rate + 5) / stepsPerSecond == 0
        || rate > largestSizableRate)
        return nullptr;

    try
    {
        std::unique_ptr<Ebur128State> state (new Ebur128State());
        state->tag = tagValue;
        state->channels = channelCount;
        state->sampleRate = rate;
        state->mode = modeBits;
        state->creationMode = modeBits;
        state->blockSize = blockSizeValue;
        state->histogramMode = (modeBits & EBUR128_MODE_HISTOGRAM) != 0;
        state->windowMs = static_cast<uint64_t> (state->hasBits (EBUR128_MODE_S) ? LoudnessStandards::shortTermWindowMs
                                                                                 : LoudnessStandards::momentaryWindowMs);

        state->channelMap.resize (channelCount);

        for (uint32_t c = 0; c < channelCount; ++c)
            state->channelMap[c] = defaultChannelKind (channelCount, c);

        state->samplePeaks.assign (channelCount, 0.0);
        state->prevSamplePeaks.assign (channelCount, 0.0);
        state->truePeaks.assign (channelCount, 0.0);
        state->prevTruePeaks.assign (channelCount, 0.0);

        auto format = state->makeFormat (channelCount, rate);

        if (blockSizeValue != 0)
            state->histories = makeHistories (channelCount, format.blockFrames, 0);

        // The linked measurement's prefiltered samples of one block (a mono state's, or every
        // channel's in a combined state), sized here rather than by the first block.
        if (blockSizeValue > 0 && blockSizeValue <= largestPreparedBlock)
            state->prefiltered.resize (static_cast<std::size_t> (channelCount) * static_cast<std::size_t> (blockSizeValue));

        state->shareWindows();

        if (state->histogramMode)
        {
            state->gatingHistogram.assign (binCount, 0);
            state->shortTermHistogram.assign (binCount, 0);
        }

        state->setHistoryLimit (noHistoryLimit);
        state->useFormat (std::move (format));
        return state.release();
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

Ebur128State* Ebur128State::createMono (uint64_t rate, int modeBits, int blockSizeValue, uint32_t tagValue)
{
    return createUnchecked (1, rate, modeBits, blockSizeValue, tagValue);
}

void Ebur128State::destroy (Ebur128State*& state) noexcept
{
    delete state;
    state = nullptr;
}

void Ebur128State::getVersion (int& major, int& minor, int& patch) noexcept
{
    major = 1;
    minor = 2;
    patch = 6;
}

uint64_t Ebur128State::getChangeCounter (const Ebur128State* state) noexcept
{
    return state != nullptr ? state->changeCounter : 0;
}

int Ebur128State::defaultChannelKind (uint32_t channelCount, uint32_t index) noexcept
{
    if (channelCount == 4)
    {
        static constexpr int quad[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
        return quad[index];
    }

    if (channelCount == 5)
    {
        static constexpr int five[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
        return five[index];
    }

    // The film order L, R, C, LFE, Ls, Rs; the LFE and anything beyond are not measured.
    static constexpr int film[] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED, EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };
    return index < 6 ? film[index] : EBUR128_UNUSED;
}

Ebur128State::Format Ebur128State::makeFormat (uint32_t channelCount, uint64_t rate) const
{
    Format format;
    format.blockFrames = (rate + 5) / stepsPerSecond;

    auto frames = rate * windowMs / 1000;

    if (frames % format.blockFrames != 0)
        frames += format.blockFrames - frames % format.blockFrames;

    // At the lowest rates the rounding leaves the 400 ms ring a step short of a gating block.
    format.ringFrames = std::max (frames, gatingSteps * format.blockFrames);
    format.ring.reset (new double[static_cast<std::size_t> (format.ringFrames) * channelCount]);
    format.piece.reset (new double[pieceFrames * channelCount]);

    format.filters = std::make_unique<Filters>();

    for (int curve = 0; curve < WEIGHTING_CURVE_COUNT; ++curve)
        if (! (*format.filters)[static_cast<std::size_t> (curve)].prepare (static_cast<int> (channelCount), curve, false,
                                                                           static_cast<double> (rate)))
            throw std::invalid_argument ("weighting filter");

    if (const auto factor = TruePeakInterpolator::factorForRate (rate); factor != 0)
    {
        format.interpolator = std::make_unique<TruePeakInterpolator>();
        format.interpolator->prepare (channelCount, factor);
    }

    return format;
}

void Ebur128State::useFormat (Format&& format) noexcept
{
    blockFrames = format.blockFrames;
    ringFrames = format.ringFrames;
    ring = std::move (format.ring);
    piece = std::move (format.piece);
    filters = std::move (format.filters);
    interpolator = std::move (format.interpolator);
    ringIndex = 0;
    wrapped = false;
    ringShadowed = canShadowRing();
    shortTermFrameCounter = 0;
    neededFrames = gatingSteps * blockFrames;
    prefilteredFrames = 0;
}

std::vector<PluginRunningSum> Ebur128State::makeHistories (uint32_t channelCount, uint64_t blocks, uint64_t overFrames)
{
    std::vector<PluginRunningSum> result (historyCount);

    for (std::size_t i = 0; i < historyCount; ++i)
        result[i].reset (historyFrames (i, blocks, overFrames), static_cast<int> (channelCount));

    return result;
}

// The window a history has after creation or a reset: gating blocks and the momentary window span
// 400 ms, range blocks and the short-term window 3 s; the over-frames window is the owner's.
uint64_t Ebur128State::historyFrames (std::size_t index, uint64_t blocks, uint64_t overFrames) noexcept
{
    switch (index)
    {
        case rangeHistory:
        case shortTermHistory:
            return shortTermSteps * blocks;
        case overFramesHistory:
            return overFrames;
        default:
            return gatingSteps * blocks;
    }
}

PluginRunningSum* Ebur128State::findHistory (HistoryIndex index) noexcept
{
    if (histories.empty() || (momentarySumMissed && index == momentaryHistory)
        || (shortTermSumMissed && index == shortTermHistory))
        return nullptr;

    return &histories[sharesPartner[index] ? partnerOf (index) : index];
}

Ebur128State::HistoryIndex Ebur128State::partnerOf (HistoryIndex index) noexcept
{
    if (index == momentaryHistory)
        return gatingHistory;

    return index == shortTermHistory ? rangeHistory : index;
}

void Ebur128State::shareWindows() noexcept
{
    sharesPartner.fill (false);

    if (histories.empty())
        return;

    for (const auto index : { momentaryHistory, shortTermHistory })
    {
        const auto& own = histories[index];
        const auto& partner = histories[partnerOf (index)];
        auto same = own.getWindowLength() == partner.getWindowLength() && own.getNumChannels() == partner.getNumChannels();

        for (int c = 0; same && c < own.getNumChannels(); ++c)
            same = own.getCapacity (c) == partner.getCapacity (c) && partner.getStoredCount (c) == 0;

        sharesPartner[index] = same;
    }
}

void Ebur128State::stopSharing (HistoryIndex index, bool copy)
{
    if (! sharesPartner[index])
        return;

    if (copy)
        histories[index].assign (histories[partnerOf (index)]);

    sharesPartner[index] = false;
}

int Ebur128State::reset()
{
    mode = creationMode;
    filterKind = 0;
    bypass = 0;

    for (uint32_t c = 0; c < channels; ++c)
        channelMap[c] = defaultChannelKind (channels, c);

    for (auto* peaks : { &samplePeaks, &prevSamplePeaks, &truePeaks, &prevTruePeaks })
        std::fill (peaks->begin(), peaks->end(), 0.0);

    for (auto& filter : *filters)
        filter.reset();

    prefilteredFrames = 0;

    std::fill (gatingHistogram.begin(), gatingHistogram.end(), 0);
    gatingBinsFrom = 0;
    gatingBinsTo = 0;
    std::fill (shortTermHistogram.begin(), shortTermHistogram.end(), 0);
    BlockList().swap (gatingBlocks);
    BlockList().swap (shortTermBlocks);
    setHistoryLimit (noHistoryLimit);
    changeCounter = 0;
    shortTermFrameCounter = 0;
    momentarySumFed = true;
    shortTermSumFed = true;
    momentarySumMissed = false;
    shortTermSumMissed = false;
    gatingSumsKept = false;
    gatingSums.clear();

    if (interpolator != nullptr)
        interpolator->reset();

    ringIndex = 0;
    wrapped = false;
    neededFrames = gatingSteps * blockFrames;

    try
    {
        for (std::size_t i = 0; i < histories.size(); ++i)
        {
            auto& history = histories[i];
            history.clear();

            const auto frames = historyFrames (i, blockFrames, overFramesWindow);

            if (history.getWindowLength() != frames)
                history.resize (frames);
        }
    }
    catch (const std::exception&)
    {
        return EBUR128_ERROR_NOMEM;
    }

    shareWindows();
    ringShadowed = canShadowRing();
    return EBUR128_SUCCESS;
}

int Ebur128State::changeParameters (uint32_t newChannels, uint64_t newSampleRate)
{
    if (newChannels < 1 || newChannels > maxChannels || newSampleRate < minSampleRate || newSampleRate > maxSampleRate)
        return EBUR128_ERROR_NOMEM;

    if (newChannels == channels && newSampleRate == sampleRate)
        return EBUR128_ERROR_NO_CHANGE;

    // Everything new is built first, so that a failed allocation leaves the state as it was.
    try
    {
        auto format = makeFormat (newChannels, newSampleRate);
        std::vector<PluginRunningSum> newHistories;
        std::vector<int> newMap;
        std::vector<double> newPeaks;

        if (newChannels != channels)
        {
            newMap.resize (newChannels);

            for (uint32_t c = 0; c < newChannels; ++c)
                newMap[c] = defaultChannelKind (newChannels, c);

            newPeaks.assign (newChannels, 0.0);

            if (! histories.empty())
                newHistories = makeHistories (newChannels, format.blockFrames, overFramesWindow);
        }
        else if (! histories.empty())
        {
            newHistories = histories;

            for (std::size_t i = 0; i < newHistories.size(); ++i)
                newHistories[i].resize (historyFrames (i, format.blockFrames, overFramesWindow));

            // The ring starts over; the over-frames sum stands in for it and so starts over too.
            newHistories[overFramesHistory].clear();
        }

        if (newChannels != channels)
        {
            channelMap.swap (newMap);
            samplePeaks = newPeaks;
            prevSamplePeaks = newPeaks;
            truePeaks = newPeaks;
            prevTruePeaks.swap (newPeaks);
        }

        if (! histories.empty())
            histories.swap (newHistories);

        // Fresh histories for another channel count start out alike.
        if (newChannels != channels)
            shareWindows();

        channels = newChannels;
        sampleRate = newSampleRate;
        useFormat (std::move (format));
    }
    catch (const std::exception&)
    {
        return EBUR128_ERROR_NOMEM;
    }

    return EBUR128_SUCCESS;
}

//==================================================================================================
int Ebur128State::setChannel (uint32_t index, int kind)
{
    if (index >= channels)
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;

    if (kind == EBUR128_DUAL_MONO && (channels != 1 || index != 0))
    {
        std::cerr << "EBUR128_DUAL_MONO only works with mono files!\n";
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;
    }

    channelMap[index] = kind;
    return EBUR128_SUCCESS;
}

int Ebur128State::setFilterKind (int kind)
{
    filterKind = kind;
    return EBUR128_SUCCESS;
}

int Ebur128State::setBypass (int flag)
{
    bypass = flag != 0 ? 1 : 0;
    return EBUR128_SUCCESS;
}

int Ebur128State::setMaxHistory (uint64_t ms)
{
    if (hasBits (EBUR128_MODE_LRA) && ms < static_cast<uint64_t> (LoudnessStandards::shortTermWindowMs))
        ms = static_cast<uint64_t> (LoudnessStandards::shortTermWindowMs);
    else if (hasBits (EBUR128_MODE_M) && ms < static_cast<uint64_t> (LoudnessStandards::gatingBlockMs))
        ms = static_cast<uint64_t> (LoudnessStandards::gatingBlockMs);

    if (ms == historyMs)
        return EBUR128_ERROR_NO_CHANGE;

    setHistoryLimit (ms);

    if (gatingBlocks.size() > gatingBlocksMax)
    {
        gatingBlocks.erase_begin (static_cast<std::size_t> (gatingBlocks.size() - gatingBlocksMax));
        ++changeCounter;
    }

    if (shortTermBlocks.size() > shortTermBlocksMax)
        shortTermBlocks.erase_begin (static_cast<std::size_t> (shortTermBlocks.size() - shortTermBlocksMax));

    return EBUR128_SUCCESS;
}

int Ebur128State::setOverFramesWindow (uint64_t frames)
{
    if (frames > ringFrames)
        return EBUR128_ERROR_INVALID_MODE;

    if (histories.empty())
        return EBUR128_ERROR_NOMEM;

    auto& history = histories[overFramesHistory];

    if (history.getWindowLength() != frames)
    {
        try
        {
            history.resize (frames);
        }
        catch (const std::exception&)
        {
            return EBUR128_ERROR_NOMEM;
        }

        history.clear();
    }

    overFramesWindow = frames;
    return EBUR128_SUCCESS;
}

void Ebur128State::reserveOverFramesWindow (uint64_t frames)
{
    if (! histories.empty())
        histories[overFramesHistory].reserve (std::min (frames, ringFrames));
}

void Ebur128State::setHistoryLimit (uint64_t ms) noexcept
{
    historyMs = ms;
    gatingBlocksMax = ms / static_cast<uint64_t> (LoudnessStandards::gatingStepMs);
    shortTermBlocksMax = ms / static_cast<uint64_t> (LoudnessStandards::shortTermWindowMs);
}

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

//==================================================================================================
double Ebur128State::ringEnergy (uint32_t channel, uint64_t frames) const noexcept
{
    const std::size_t stride = channels;
    const auto wanted = static_cast<std::size_t> (frames) * stride;
    auto sum = 0.0;

    if (ringShadowed)
    {
        // The history's newest squares in the order the ring would give them: from the ring's
        // start up to ringIndex first, then the older ones from before its end.
        const auto& history = histories[rangeHistory];
        const auto c = static_cast<int> (channel);
        const auto stored = history.getStoredCount (c);
        const auto position = ringIndex / stride;
        const auto count = static_cast<std::size_t> (frames);

        if (position >= count)
            return history.sumStored (c, stored - count, stored, 0.0);

        sum = history.sumStored (c, stored - position, stored, 0.0);
        return wrapped ? history.sumStored (c, stored - count, stored - position, sum) : sum;
    }

    const auto add = [&] (std::size_t begin, std::size_t end)
    {
        for (auto i = begin + channel; i < end; i += stride)
            sum += ring[i];
    };

    if (ringIndex >= wanted)
    {
        add (ringIndex - wanted, ringIndex);
    }
    else
    {
        add (0, ringIndex);

        if (wrapped)
        {
            const auto ringEnd = static_cast<std::size_t> (ringFrames) * stride;
            add (ringEnd - (wanted - ringIndex), ringEnd);
        }
    }

    return sum;
}

bool Ebur128State::storeBlock (BlockList& list, uint64_t maximum, double energy)
{
    if (maximum == 0)
        return true;

    if (list.size() >= maximum)
    {
        list.pop_front();
        list.push_back (energy);
        return true;
    }

    if (list.full())
    {
        try
        {
            const auto grown = std::max<std::size_t> (64, list.capacity() * 2);
            list.set_capacity (static_cast<std::size_t> (std::min<uint64_t> (maximum, grown)));
        }
        catch (const std::exception&)
        {
            return false;
        }
    }

    list.push_back (energy);
    return true;
}

int Ebur128State::energyInInterval (uint64_t frames, double* out, const PluginRunningSum* history)
{
    if (frames > ringFrames)
        return EBUR128_ERROR_INVALID_MODE;

    auto energy = 0.0;
    const auto historyChannels = history != nullptr ? static_cast<uint32_t> (history->getNumChannels()) : 0;

    const auto keepSums = out == nullptr && gatingSumsKept;

    for (uint32_t c = 0; c < channels; ++c)
    {
        const auto kind = channelMap[c];

        if (kind == EBUR128_UNUSED)
        {
            if (keepSums)
                gatingSums.push_back (0.0);

            continue;
        }

        auto sum = 0.0;

        if (history == nullptr)
            sum = ringEnergy (c, frames);
        else if (c < historyChannels)
            sum = history->getSum (static_cast<int> (c));

        if (keepSums)
            gatingSums.push_back (sum);

        energy += sum * channelWeight (kind);
    }

    energy = frames > 0 ? energy / static_cast<double> (frames) : 0.0;

    if (out != nullptr)
    {
        *out = energy;
        return EBUR128_SUCCESS;
    }

    return storeGatingEnergy (energy) ? EBUR128_SUCCESS : EBUR128_ERROR_NOMEM;
}

bool Ebur128State::storeGatingEnergy (double energy)
{
    if (energy >= gateTables().absoluteGateEnergy)
    {
        if (histogramMode)
        {
            const auto bin = findBin (energy);
            ++gatingHistogram[bin];

            if (gatingBinsFrom >= gatingBinsTo)
            {
                gatingBinsFrom = bin;
                gatingBinsTo = bin + 1;
            }
            else
            {
                gatingBinsFrom = std::min (gatingBinsFrom, bin);
                gatingBinsTo = std::max (gatingBinsTo, bin + 1);
            }
        }
        else if (! storeBlock (gatingBlocks, gatingBlocksMax, energy))
        {
            return false;
        }

        ++changeCounter;
    }

    return true;
}

void Ebur128State::setGatingSumsKept (bool keep)
{
    gatingSumsKept = keep;

    // A few gating blocks per call without growing; only a longer call grows the list.
    constexpr std::size_t blocksPerCall = 4;

    if (keep && gatingSums.capacity() < blocksPerCall * channels)
        gatingSums.reserve (blocksPerCall * channels);
}

int Ebur128State::storeGatingOfChannels (Ebur128State& target, Ebur128State* const* states, const int* kinds, std::size_t count)
{
    if (states == nullptr || kinds == nullptr || count == 0)
        return EBUR128_ERROR_NOMEM;

    auto blocks = states[0] != nullptr ? states[0]->gatingSums.size() : 0;

    for (std::size_t i = 0; i < count; ++i)
    {
        if (states[i] == nullptr || states[i]->channels != 1)
            return EBUR128_ERROR_NOMEM;

        blocks = std::min (blocks, states[i]->gatingSums.size());
    }

    // The sum over channels in channel order, as energyInInterval forms it for one state.
    const auto frames = static_cast<double> (gatingSteps * target.blockFrames);
    auto result = EBUR128_SUCCESS;

    for (std::size_t b = 0; b < blocks && result == EBUR128_SUCCESS; ++b)
    {
        auto energy = 0.0;

        for (std::size_t i = 0; i < count; ++i)
            if (kinds[i] != EBUR128_UNUSED)
                energy += states[i]->gatingSums[b] * channelWeight (kinds[i]);

        if (! target.storeGatingEnergy (frames > 0.0 ? energy / frames : 0.0))
            result = EBUR128_ERROR_NOMEM;
    }

    for (std::size_t i = 0; i < count; ++i)
        states[i]->gatingSums.clear();

    return result;
}

int Ebur128State::fitHistoryWindow (HistoryIndex index, uint64_t frames)
{
    auto* history = findHistory (index);

    if (history == nullptr || history->getWindowLength() == frames)
        return EBUR128_SUCCESS;

    try
    {
        stopSharing (index, true);
        history = &histories[index];
        history->resize (frames);
    }
    catch (const std::exception&)
    {
        return EBUR128_ERROR_NOMEM;
    }

    history->restartWindow (frames);
    return EBUR128_SUCCESS;
}

int Ebur128State::loudnessWindow (double* out, uint64_t frames, HistoryIndex index, uint64_t defaultFrames)
{
    if (out == nullptr)
        return EBUR128_ERROR_NOMEM;

    if (frames == allFrames)
        frames = defaultFrames;

    // Checked before the history takes the window, so that a refused request changes nothing.
    if (frames > ringFrames)
        return EBUR128_ERROR_INVALID_MODE;

    if (const auto result = fitHistoryWindow (index, frames); result != EBUR128_SUCCESS)
        return result;

    auto energy = 0.0;
    energyInInterval (frames, &energy, findHistory (index));
    *out = energy > 0.0 ? energyToLoudness (energy) : minusInfinity;
    return EBUR128_SUCCESS;
}

int Ebur128State::loudnessMomentary (double* out, uint64_t frames)
{
    return loudnessWindow (out, frames, momentaryHistory, gatingSteps * blockFrames);
}

int Ebur128State::loudnessShortTerm (double* out, uint64_t frames)
{
    return loudnessWindow (out, frames, shortTermHistory, shortTermSteps * blockFrames);
}

int Ebur128State::loudnessOverWindow (uint64_t frames, double* out, const PluginRunningSum* history)
{
    if (out == nullptr)
        return EBUR128_ERROR_NOMEM;

    if (frames > ringFrames || frames * 1000 / sampleRate > windowMs)
        return EBUR128_ERROR_INVALID_MODE;

    auto energy = 0.0;
    energyInInterval (frames, &energy, history);
    *out = energy > 0.0 ? energyToLoudness (energy) : minusInfinity;
    return EBUR128_SUCCESS;
}

int Ebur128State::loudnessOverFramesMomentary (uint64_t frames, double* out)
{
    return loudnessOverWindow (frames, out, findHistory (momentaryHistory));
}

int Ebur128State::loudnessOverFramesShortTerm (uint64_t frames, double* out)
{
    return loudnessOverWindow (frames, out, findHistory (shortTermHistory));
}

int Ebur128State::loudnessOverFrames (uint64_t frames, double* out)
{
    return loudnessOverWindow (frames, out, overFramesSum (frames));
}

// The over-frames sum when it covers exactly the newest frames frames of every measured channel,
// else null: the ring is read then.
const PluginRunningSum* Ebur128State::overFramesSum (uint64_t frames) const noexcept
{
    if (overFramesWindow == 0 || histories.empty())
        return nullptr;

    const auto& history = histories[overFramesHistory];

    for (uint32_t c = 0; c < channels; ++c)
        if (channelMap[c] != EBUR128_UNUSED && history.getCoveredCount (static_cast<int> (c)) != frames)
            return nullptr;

    return &history;
}

int Ebur128State::loudnessOfChannels (Ebur128State* const* states, const int* kinds, std::size_t count, bool shortTerm,
                                      bool fullWindow, uint64_t frames, double* out)
{
    if (out == nullptr || states == nullptr || kinds == nullptr || count == 0)
        return EBUR128_ERROR_NOMEM;

    const auto index = shortTerm ? shortTermHistory : momentaryHistory;
    auto* first = states[0];

    if (fullWindow)
    {
        if (frames == allFrames)
            frames = (shortTerm ? shortTermSteps : gatingSteps) * first->blockFrames;

        if (frames > first->ringFrames)
            return EBUR128_ERROR_INVALID_MODE;

        // The window each state's own reading would give its history.
        for (std::size_t i = 0; i < count; ++i)
            if (const auto result = states[i]->fitHistoryWindow (index, frames); result != EBUR128_SUCCESS)
                return result;
    }
    else if (frames > first->ringFrames || frames * 1000 / first->sampleRate > first->windowMs)
    {
        return EBUR128_ERROR_INVALID_MODE;
    }

    const auto energy = energyOfChannels (states, kinds, count, frames, index);
    *out = energy > 0.0 ? energyToLoudness (energy) : minusInfinity;
    return EBUR128_SUCCESS;
}

int Ebur128State::loudnessOverFramesOfChannels (Ebur128State* const* states, const int* kinds, std::size_t count, uint64_t frames,
                                                double* out)
{
    if (out == nullptr || states == nullptr || kinds == nullptr || count == 0)
        return EBUR128_ERROR_NOMEM;

    const auto* first = states[0];

    if (frames > first->ringFrames || frames * 1000 / first->sampleRate > first->windowMs)
        return EBUR128_ERROR_INVALID_MODE;

    const auto energy = energyOfChannels (states, kinds, count, frames, overFramesHistory);
    *out = energy > 0.0 ? energyToLoudness (energy) : minusInfinity;
    return EBUR128_SUCCESS;
}

// The sum over channels in channel order, as energyInInterval forms it for one state: each
// state's history of index where it keeps one (its over-frames sum only while that covers the
// frames), its ring otherwise.
double Ebur128State::energyOfChannels (Ebur128State* const* states, const int* kinds, std::size_t count, uint64_t frames,
                                       HistoryIndex index) noexcept
{
    auto energy = 0.0;

    for (std::size_t i = 0; i < count; ++i)
    {
        if (kinds[i] == EBUR128_UNUSED)
            continue;

        auto* state = states[i];
        const auto* history = index == overFramesHistory ? state->overFramesSum (frames) : state->findHistory (index);

        if (history == nullptr)
            energy += state->ringEnergy (0, frames) * channelWeight (kinds[i]);
        else if (history->getNumChannels() > 0)
            energy += history->getSum (0) * channelWeight (kinds[i]);
    }

    return frames > 0 ? energy / static_cast<double> (frames) : 0.0;
}

//==================================================================================================
int Ebur128State::loudnessGlobal (const Ebur128State* state, double* out)
{
    if (state == nullptr)
    {
        if (out == nullptr)
            return EBUR128_ERROR_NOMEM;

        *out = minusInfinity;
        return EBUR128_SUCCESS;
    }

    return loudnessGlobalMultiple (&state, 1, out);
}

int Ebur128State::loudnessGlobalMultiple (const Ebur128State* const* states, std::size_t count, double* out)
{
    if (out == nullptr || (states == nullptr && count > 0))
        return EBUR128_ERROR_NOMEM;

    const auto all = [&] (auto&& visit)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (states[i] != nullptr)
                visit (*states[i]);
    };

    auto missingBits = false;
    all ([&] (const Ebur128State& s) { missingBits = missingBits || ! s.hasBits (EBUR128_MODE_I); });

    if (missingBits)
        return EBUR128_ERROR_INVALID_MODE;

    const auto& tables = gateTables();
    auto sum = 0.0;
    uint64_t blocks = 0;

    all ([&] (const Ebur128State& s)
    {
        if (s.histogramMode)
        {
            for (auto i = s.gatingBinsFrom; i < s.gatingBinsTo; ++i)
            {
                sum += static_cast<double> (s.gatingHistogram[i]) * tables.binCentres[i];
                blocks += s.gatingHistogram[i];
            }
        }
        else
        {
            for (const auto energy : s.gatingBlocks)
                sum += energy;

            blocks += s.gatingBlocks.size();
        }
    });

    if (blocks == 0)
    {
        *out = minusInfinity;
        return EBUR128_SUCCESS;
    }

    const auto threshold = sum / static_cast<double> (blocks) * tables.relativeGateFactor;
    const auto startBin = firstBinAtOrAbove (threshold);
    sum = 0.0;
    blocks = 0;

    all ([&] (const Ebur128State& s)
    {
        if (s.histogramMode)
        {
            for (auto i = std::max (startBin, s.gatingBinsFrom); i < s.gatingBinsTo; ++i)
            {
                sum += static_cast<double> (s.gatingHistogram[i]) * tables.binCentres[i];
                blocks += s.gatingHistogram[i];
            }
        }
        else
        {
            for (const auto energy : s.gatingBlocks)
            {
                if (energy >= threshold)
                {
                    sum += energy;
                    ++blocks;
                }
            }
        }
    });

    *out = blocks == 0 ? minusInfinity : energyToLoudness (sum / static_cast<double> (blocks));
    return EBUR128_SUCCESS;
}

int Ebur128State::relativeThreshold (double* out) const
{
    if (out == nullptr)
        return EBUR128_ERROR_NOMEM;

    if (! hasBits (EBUR128_MODE_I))
        return EBUR128_ERROR_INVALID_MODE;

    const auto& tables = gateTables();
    auto sum = 0.0;
    uint64_t blocks = 0;

    if (histogramMode)
    {
        for (auto i = gatingBinsFrom; i < gatingBinsTo; ++i)
        {
            sum += static_cast<double> (gatingHistogram[i]) * tables.binCentres[i];
            blocks += gatingHistogram[i];
        }
    }
    else
    {
        for (const auto energy : gatingBlocks)
            sum += energy;

        blocks = gatingBlocks.size();
    }

    *out = blocks == 0 ? LoudnessStandards::absoluteGateLufs
                       : energyToLoudness (sum / static_cast<double> (blocks) * tables.relativeGateFactor);
    return EBUR128_SUCCESS;
}

//==================================================================================================
int Ebur128State::loudnessRange (const Ebur128State* state, double* out)
{
    if (state == nullptr)
    {
        if (out == nullptr)
            return EBUR128_ERROR_NOMEM;

        *out = 0.0;
        return EBUR128_SUCCESS;
    }

    return loudnessRangeMultiple (&state, 1, out);
}

int Ebur128State::loudnessRangeMultiple (const Ebur128State* const* states, std::size_t count, double* out)
{
    if (out == nullptr || (states == nullptr && count > 0))
        return EBUR128_ERROR_NOMEM;

    const auto useHistogram = count > 0 && states[0] != nullptr && states[0]->histogramMode;

    for (std::size_t i = 0; i < count; ++i)
        if (states[i] != nullptr && (! states[i]->hasBits (EBUR128_MODE_LRA) || states[i]->histogramMode != useHistogram))
            return EBUR128_ERROR_INVALID_MODE;

    const auto& tables = gateTables();
    const auto lowPercentile = LoudnessStandards::rangeLowPercentile;
    const auto highPercentile = LoudnessStandards::rangeHighPercentile;

    if (! useHistogram)
    {
        std::vector<double> energies;

        try
        {
            std::size_t total = 0;

            for (std::size_t i = 0; i < count; ++i)
                if (states[i] != nullptr)
                    total += states[i]->shortTermBlocks.size();

            energies.reserve (total);
        }
        catch (const std::exception&)
        {
            return EBUR128_ERROR_NOMEM;
        }

        for (std::size_t i = 0; i < count; ++i)
            if (states[i] != nullptr)
                energies.insert (energies.end(), states[i]->shortTermBlocks.begin(), states[i]->shortTermBlocks.end());

        if (energies.empty())
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }

        std::sort (energies.begin(), energies.end());

        auto sum = 0.0;

        for (const auto energy : energies)
            sum += energy;

        const auto threshold = sum / static_cast<double> (energies.size()) * tables.rangeGateFactor;
        const auto gated = std::lower_bound (energies.begin(), energies.end(), threshold);
        const auto m = static_cast<std::size_t> (energies.end() - gated);

        if (m == 0)
        {
            *out = 0.0;
            return EBUR128_SUCCESS;
        }

        const auto low = gated[static_cast<std::ptrdiff_t> (static_cast<double> (m - 1) * lowPercentile + 0.5)];
        const auto high = gated[static_cast<std::ptrdiff_t> (static_cast<double> (m - 1) * highPercentile + 0.5)];
        *out = 10.0 * std::log10 (high) - 10.0 * std::log10 (low);
        return EBUR128_SUCCESS;
    }

    std::array<uint64_t, binCount> counts {};
    uint64_t n = 0;
    auto power = 0.0;

    for (std::size_t s = 0; s < count; ++s)
    {
        if (states[s] == nullptr)
            continue;

        for (std::size_t i = 0; i < binCount; ++i)
        {
            counts[i] += states[s]->shortTermHistogram[i];
            n += states[s]->shortTermHistogram[i];
            power += static_cast<double> (states[s]->shortTermHistogram[i]) * tables.binCentres[i];
        }
    }

    if (n == 0)
    {
        *out = 0.0;
        return EBUR128_SUCCESS;
    }

    const auto startBin = firstBinAtOrAbove (power / static_cast<double> (n) * tables.rangeGateFactor);
    uint64_t m = 0;

    for (auto i = startBin; i < binCount; ++i)
        m += counts[i];

    if (m == 0)
    {
        *out = 0.0;
        return EBUR128_SUCCESS;
    }

    const auto lowIndex = static_cast<uint64_t> (static_cast<double> (m - 1) * lowPercentile + 0.5);
    const auto highIndex = static_cast<uint64_t> (static_cast<double> (m - 1) * highPercentile + 0.5);
    auto bin = startBin;
    auto running = counts[bin];

    while (running <= lowIndex)
        running += counts[++bin];

    const auto low = tables.binCentres[bin];

    while (running <= highIndex)
        running += counts[++bin];

    const auto high = tables.binCentres[bin];
    *out = 10.0 * std::log10 (high) - 10.0 * std::log10 (low);
    return EBUR128_SUCCESS;
}

//==================================================================================================
int Ebur128State::readPeak (int bits, uint32_t channel, double* out, const std::vector<double>& peaks,
                            const std::vector<double>& atLeast) const
{
    if (out == nullptr)
        return EBUR128_ERROR_NOMEM;

    if (! hasBits (bits))
        return EBUR128_ERROR_INVALID_MODE;

    if (channel >= channels)
        return EBUR128_ERROR_INVALID_CHANNEL_INDEX;

    *out = std::max (peaks[channel], atLeast[channel]);
    return EBUR128_SUCCESS;
}

int Ebur128State::readMaxPeak (int bits, double* out, const std::vector<double>& peaks, const std::vector<double>& atLeast) const
{
    if (out == nullptr)
        return EBUR128_ERROR_NOMEM;

    if (! hasBits (bits))
        return EBUR128_ERROR_INVALID_MODE;

    auto result = 0.0;

    for (uint32_t c = 0; c < channels; ++c)
        result = std::max (result, std::max (peaks[c], atLeast[c]));

    *out = result;
    return EBUR128_SUCCESS;
}

int Ebur128State::samplePeak (uint32_t channel, double* out) const
{
    return readPeak (EBUR128_MODE_SAMPLE_PEAK, channel, out, samplePeaks, samplePeaks);
}

int Ebur128State::prevSamplePeak (uint32_t channel, double* out) const
{
    return readPeak (EBUR128_MODE_SAMPLE_PEAK, channel, out, prevSamplePeaks, prevSamplePeaks);
}

int Ebur128State::maxPrevSamplePeak (double* out) const
{
    return readMaxPeak (EBUR128_MODE_SAMPLE_PEAK, out, prevSamplePeaks, prevSamplePeaks);
}

// A true-peak reading is never below the sample peak; without an interpolator it is the sample peak.
int Ebur128State::truePeak (uint32_t channel, double* out) const
{
    return readPeak (EBUR128_MODE_TRUE_PEAK, channel, out, truePeaks, samplePeaks);
}

int Ebur128State::prevTruePeak (uint32_t channel, double* out) const
{
    return readPeak (EBUR128_MODE_TRUE_PEAK, channel, out, prevTruePeaks, prevSamplePeaks);
}

int Ebur128State::maxPrevTruePeak (double* out) const
{
    return readMaxPeak (EBUR128_MODE_TRUE_PEAK, out, prevTruePeaks, prevSamplePeaks);
}
