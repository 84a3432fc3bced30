// Ebur128State: creation, the format that follows the channel count and rate, the histories and
// their sharing, reset and the settings.

#include "dsp/Ebur128State.h"

#include "dsp/Ebur128Gating.h"
#include "util/PluginPrefault.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <stdexcept>

using namespace Ebur128Gating;

namespace
{
constexpr uint64_t noHistoryLimit = std::numeric_limits<uint64_t>::max();

// The filters count frames in int, and a gating block of frames must fit in one call.
constexpr uint64_t largestSizableRate = (static_cast<uint64_t> (std::numeric_limits<int>::max()) / gatingSteps - 1) * stepsPerSecond;

// Blocks up to this many frames get their prefiltered samples sized at creation.
constexpr int largestPreparedBlock = 1 << 20;
} // namespace

//==================================================================================================
Ebur128State* Ebur128State::create (uint32_t channelCount, uint64_t rate, int modeBits, int blockSizeValue, uint32_t tagValue)
{
    // createMono skips these limits and relies on the looser checks in createUnchecked alone.
    if (channelCount < 1 || channelCount > maxChannels || rate < minSampleRate || rate > maxSampleRate)
        return nullptr;

    return createUnchecked (channelCount, rate, modeBits, blockSizeValue, tagValue);
}

// Builds the state inside a unique_ptr, so that an exception on the way frees what exists and
// becomes a null result. On success the caller owns the object and gives it back through destroy.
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
        // makeFormat sizes the ring from this, so it has to be set first: 3 s with the short-term
        // mode, otherwise 400 ms.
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

        // A block size of 0 means no running sums: histories stays empty and findHistory answers
        // null. The over-frames window has 0 frames until setOverFramesWindow gives it a length.
        if (blockSizeValue != 0)
            state->histories = makeHistories (channelCount, format.blockFrames, 0);

        // The linked measurement's prefiltered samples of one block (a mono state's, or every
        // channel's in a combined state), sized here rather than by the first block.
        if (blockSizeValue > 0 && blockSizeValue <= largestPreparedBlock)
            state->prefiltered.resize (static_cast<std::size_t> (channelCount) * static_cast<std::size_t> (blockSizeValue));

        // Decided while the histories are still empty, as sharing requires.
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

// Kinds by position, for an index below channelCount: four and five channels have layouts of their
// own, other counts read the film order from its start. Stereo thus gets left and right, a single
// channel gets left, and channels 6 and 7 of an eight-channel stream are unused.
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

// Builds everything whose size follows the channel count and rate without changing the state, so
// an exception here costs the caller nothing it had. useFormat then installs the result.
Ebur128State::Format Ebur128State::makeFormat (uint32_t channelCount, uint64_t rate) const
{
    Format format;
    // A 100 ms step rounded to whole frames: 44100 Hz gives 4410, and 11025 Hz gives 11030 / 10 =
    // 1103.
    format.blockFrames = (rate + 5) / stepsPerSecond;

    auto frames = rate * windowMs / 1000;

    // The ring has to be a whole number of steps. At 11025 Hz and 400 ms, 4410 frames leave 1101
    // over three steps of 1103, so 2 are added and the ring holds 4412.
    if (frames % format.blockFrames != 0)
        frames += format.blockFrames - frames % format.blockFrames;

    // At the lowest rates the rounding leaves the 400 ms ring a step short of a gating block.
    format.ringFrames = std::max (frames, gatingSteps * format.blockFrames);
    format.ring.reset (new double[static_cast<std::size_t> (format.ringFrames) * channelCount]);
    format.piece.reset (new double[pieceFrames * channelCount]);

    format.filters = std::make_unique<Filters>();

    // Each curve gets its filter here, whichever is selected. A failed prepare throws, which the
    // callers' catch turns into null or EBUR128_ERROR_NOMEM.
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

// Takes over a finished format and, being noexcept, is the step that cannot fail once makeFormat
// has succeeded. Frame positions belong to the old ring, so they start over with the new one.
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
    // The first gating block needs four full steps: 4 · 4800 = 19200 frames at 48 kHz.
    neededFrames = gatingSteps * blockFrames;
    prefilteredFrames = 0;
}

std::vector<PluginRunningSum> Ebur128State::makeHistories (uint32_t channelCount, uint64_t blocks, uint64_t overFrames)
{
    std::vector<PluginRunningSum> result (historyCount);

    // The position in the vector is the HistoryIndex, which historyFrames turns into a window: at
    // 48 kHz, 19200 frames for 400 ms and 144000 for 3 s.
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

// Null when there are no histories or the sum asked for is marked as missed, so a caller has to
// test the result. A shared window leads to its partner's sum, since its own storage is brought up
// to date only when stopSharing copies into it.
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

// Two windows of one length that are fed the same samples hold the same sum, so one store can
// serve both. Length, channel count and capacity have to match, and the partner has to be empty,
// because samples it already held would count for the sharing window too.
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

// Gives a window its own sum back. With copy, the partner's contents are taken over first and the
// flag falls only afterwards, so an exception in the copy leaves the sharing in place. Without
// copy, the window's own storage is used as it stands.
void Ebur128State::stopSharing (HistoryIndex index, bool copy)
{
    if (! sharesPartner[index])
        return;

    if (copy)
        histories[index].assign (histories[partnerOf (index)]);

    sharesPartner[index] = false;
}

// Goes back to the creation mode and the default channel kinds and drops what was measured, but
// keeps the current channel count, rate, block size and over-frames window.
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
    // Swapping with a temporary hands it the old list, which is destroyed with its storage at the
    // end of the statement.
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
            // Cleared before shareWindows runs, which shares only with an empty partner. The
            // resize undoes a window length changed since, while the over-frames history keeps the
            // length its owner chose.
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

// Goes through the buffers that a feed in feedMode would use and touches them ahead of it, leaving
// out those it would not need.
void Ebur128State::touchStorage (int feedMode, bool momentaryFed, bool shortTermFed) noexcept
{
    const auto feeds = [feedMode] (int bits) { return (feedMode & bits) == bits; };
    const auto staysShadowed = feeds (EBUR128_MODE_LRA)
                               && std::none_of (channelMap.begin(), channelMap.end(), [] (int kind) { return kind == EBUR128_UNUSED; });

    // The ring is skipped just when it is shadowed now and this feed keeps it so, which takes a
    // fed range history and no channel marked unused.
    if (! ringShadowed || ! staysShadowed)
        PluginPrefault::touch (ring.get(), static_cast<std::size_t> (ringFrames) * channels * sizeof (double));

    PluginPrefault::touch (piece.get(), pieceFrames * channels * sizeof (double));

    if (histories.empty())
        return;

    // The over-frames window is fed whatever the mode (squareAndPush), the room the owner
    // reserved for its longest included.
    if (overFramesWindow > 0)
        histories[overFramesHistory].touchStorage();

    if (! feeds (EBUR128_MODE_M))
        return;

    // As squareAndPush selects them: a window shares its partner's storage only while both are fed.
    const auto gating = feeds (EBUR128_MODE_I);
    const auto range = feeds (EBUR128_MODE_LRA);
    // Sharing saves the touch only while the partner is fed: with the momentary window shared and
    // gating fed, the gating history alone is touched; without gating, the momentary one has to
    // be.
    const auto momentary = feeds (EBUR128_MODE_M) && momentaryFed && ! (sharesPartner[momentaryHistory] && gating);
    const auto shortTerm = feeds (EBUR128_MODE_S) && shortTermFed && ! (sharesPartner[shortTermHistory] && range);
    const std::pair<HistoryIndex, bool> fed[] = { { gatingHistory, gating }, { rangeHistory, range }, { momentaryHistory, momentary },
                                                  { shortTermHistory, shortTerm } };

    // Whole: the host may lengthen a window while it plays, up to the room made for its longest.
    for (const auto& [index, touched] : fed)
        if (touched)
            histories[index].touchStorage();
}

// Switches the channel count, the rate or both, and keeps the gating blocks, short-term blocks and
// histograms gathered so far. A value outside the limits of create gives the same code as a failed
// allocation.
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

        // Another channel count makes the old map, peaks and sums meaningless, so they start
        // afresh. A change of rate alone keeps the map and peaks.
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
            // Resized on a copy, so that an exception midway leaves the running ones untouched. A
            // window of four steps goes from 17640 to 19200 frames between 44.1 and 48 kHz.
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

// A limit shorter than one block would leave room for none. With the range mode 1000 ms becomes
// 3000, good for 30 gating blocks and 1 short-term block; without it, 1000 ms stays and gives 10
// and 0.
int Ebur128State::setMaxHistory (uint64_t ms)
{
    if (hasBits (EBUR128_MODE_LRA) && ms < static_cast<uint64_t> (LoudnessStandards::shortTermWindowMs))
        ms = static_cast<uint64_t> (LoudnessStandards::shortTermWindowMs);
    else if (hasBits (EBUR128_MODE_M) && ms < static_cast<uint64_t> (LoudnessStandards::gatingBlockMs))
        ms = static_cast<uint64_t> (LoudnessStandards::gatingBlockMs);

    if (ms == historyMs)
        return EBUR128_ERROR_NO_CHANGE;

    setHistoryLimit (ms);

    // The surplus goes from the front of the list: 600 blocks under a limit of 30 lose the first
    // 570. Dropping gating blocks raises the change counter; dropping short-term blocks below does
    // not.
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
    // The window may not reach further back than the ring does.
    if (frames > ringFrames)
        return EBUR128_ERROR_INVALID_MODE;

    if (histories.empty())
        return EBUR128_ERROR_NOMEM;

    auto& history = histories[overFramesHistory];

    // An unchanged length keeps its sum, a new one starts empty. overFramesWindow is written only
    // after the resize has succeeded, so that reset and changeParameters go on using a length the
    // history really has.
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

// Allows one gating block per 100 ms and one short-term block per 3 s, both rounded down: 60000 ms
// gives 600 and 20. With noHistoryLimit the counts are too large for a measurement to reach.
void Ebur128State::setHistoryLimit (uint64_t ms) noexcept
{
    historyMs = ms;
    gatingBlocksMax = ms / static_cast<uint64_t> (LoudnessStandards::gatingStepMs);
    shortTermBlocksMax = ms / static_cast<uint64_t> (LoudnessStandards::shortTermWindowMs);
}
