#include "dsp/LoudnessMeterSet.h"

#include "dsp/Interleaving.h"
#include "dsp/LoudnessStandards.h"
#include "dsp/MeasurementType.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
using Slot = LoudnessMeterChannel::Slot;
using State = Ebur128State;
using ChannelType = juce::AudioChannelSet::ChannelType;

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

// Mode bits of the measurement core that the set switches per block.
constexpr int integratedBit = State::EBUR128_MODE_I & ~State::EBUR128_MODE_M;
constexpr int samplePeakBit = State::EBUR128_MODE_SAMPLE_PEAK & ~State::EBUR128_MODE_M;
constexpr int truePeakBit = State::EBUR128_MODE_TRUE_PEAK & ~State::EBUR128_MODE_SAMPLE_PEAK;
constexpr int peakBits = samplePeakBit | truePeakBit;

// Momentary, short-term, sample peak, true peak, histogram storage; the plain states measure
// momentary and short-term only. The integrated bit is added per block when it is needed.
constexpr int weightedMode = State::EBUR128_MODE_S | State::EBUR128_MODE_TRUE_PEAK | State::EBUR128_MODE_HISTOGRAM;
constexpr int unweightedMode = State::EBUR128_MODE_S | State::EBUR128_MODE_HISTOGRAM;

// The mask bit of a slot: per channel 0 to 4 and 10, linked 5 to 9 and 11.
int slotBit (int slot, bool linked) noexcept
{
    if (slot == Slot::slotIntegrated)
        return LoudnessMeterSet::typeBit (linked ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED);

    return LoudnessMeterSet::typeBit (linked ? slot + LOUDNESS_TYPE_MOMENTARY_LINKED : slot);
}

bool isValidRate (double rate) noexcept
{
    return rate >= static_cast<double> (State::minSampleRate) && rate <= static_cast<double> (State::maxSampleRate);
}

float toLevel (int result, double value) noexcept
{
    return result == State::EBUR128_SUCCESS ? static_cast<float> (value) : minusInfinity;
}

// 20 log10 (e) times the natural logarithm, which spares the library's log10 its extra steps
// around the same logarithm: every block's peaks pass through here.
float amplitudeToDb (int result, double x) noexcept
{
    constexpr double twentyLog10E = 8.685889638065036553;
    return result == State::EBUR128_SUCCESS && x > 0.0 ? static_cast<float> (twentyLog10E * std::log (x)) : minusInfinity;
}
} // namespace

//==================================================================================================
LoudnessMeterSet::LoudnessMeterSet()
    : adaptiveThreshold (minusInfinity),
      lraValue (minusInfinity)
{
}

LoudnessMeterSet::~LoudnessMeterSet()
{
    releaseStates();
}

void LoudnessMeterSet::prepare (int channelCount, int type, int newBlockSize, std::uint8_t newTag,
                                const std::optional<juce::AudioChannelSet>& newLayout, double rate)
{
    const auto retained = channelCount >= 1 && channelCount == getNumChannels() && rate == sampleRate
                          && newBlockSize == blockSize && newTag == tag;

    if (retained)
    {
        for (auto& record : channels)
            record.reset();

        linked.reset();
        lraDirty = true;
        lraValue = minusInfinity;
    }
    else
    {
        releaseStates();
    }

    weightingKind = WEIGHTING_CURVE_K;
    weightingDirty = true;
    tag = newTag;
    sampleRate = rate;
    blockSize = newBlockSize;
    integratedMode = 0;
    rmsWindow = samplesForMs (300.0f);
    momentaryWindow = samplesForMs (static_cast<float> (LoudnessStandards::momentaryWindowMs));
    shortTermWindow = samplesForMs (static_cast<float> (LoudnessStandards::shortTermWindowMs));
    layout = newLayout;

    const auto n = std::max (0, channelCount);
    channels.resize (static_cast<std::size_t> (n));

    if (! retained && isValidRate (rate))
    {
        const auto rateHz = static_cast<uint64_t> (rate);
        const auto rangeBits = lraEnabled ? State::EBUR128_MODE_LRA : 0;

        for (auto& record : channels)
        {
            record.weighted.reset (State::createMono (rateHz, weightedMode | rangeBits, blockSize, tag));
            record.unweighted.reset (State::createMono (rateHz, unweightedMode | rangeBits, blockSize, 0));
        }

        if (n <= static_cast<int> (State::maxChannels))
        {
            const auto count = static_cast<uint32_t> (n);
            linked.weighted.reset (State::create (count, rateHz, weightedMode | rangeBits, blockSize, tag));
            linked.unweighted.reset (State::create (count, rateHz, unweightedMode | rangeBits, blockSize, 0));
        }
    }

    applyChannelKinds();
    applyRmsWindow();

    for (auto& record : channels)
        record.windowFill.fill (shortTermWindow);

    linked.windowFill.fill (shortTermWindow);

    enabledTypes = type == LOUDNESS_TYPE_COUNT ? allTypesMask : typeBit (type);
    lraDirty = true;
    updatePeakHoldWindows();

    // The audio thread never resizes a peak hold: its first blocks find the room made here.
    for (auto& record : channels)
        for (auto& hold : record.peakHold)
            hold.expectBlocksOf (blockSize);

    for (auto& hold : linked.peakHold)
        hold.expectBlocksOf (blockSize);

    if (n > 0 && blockSize > 0)
    {
        const auto frames = static_cast<std::size_t> (blockSize);

        if (interleaved.size() < frames * static_cast<std::size_t> (n))
            interleaved.resize (frames * static_cast<std::size_t> (n), 0.0f);

        if (n == 2 && pairFirst.size() < frames)
            pairFirst.resize (frames, 0.0f);

        if (scratch.size() < frames)
            scratch.resize (frames, 0.0f);
    }
}

void LoudnessMeterSet::restart (int type)
{
    prepare (getNumChannels(), type, blockSize, tag, layout, sampleRate);
}

void LoudnessMeterSet::applyChannelKinds()
{
    const auto sideRear = layout.has_value() && usesSideRearElevations (*layout);
    const auto n = getNumChannels();

    // A channel of no type keeps the core's default kind; an LFE or unmapped type gets kind 0.
    const auto setFromLayout = [&] (State& state, uint32_t stateChannel, int layoutIndex)
    {
        if (const auto type = getLayoutChannelType (layoutIndex); type != 0)
            state.setChannel (stateChannel, channelKindForType (type, sideRear));
    };

    for (int i = 0; i < n; ++i)
    {
        auto& record = channels[static_cast<std::size_t> (i)];

        // Each channel of a stereo pair is measured as if it sounded from both loudspeakers.
        if (record.weighted != nullptr)
        {
            if (n == 2)
                record.weighted->setChannel (0, State::EBUR128_DUAL_MONO);
            else if (layout.has_value())
                setFromLayout (*record.weighted, 0, i);
        }

        if (record.unweighted != nullptr)
        {
            record.unweighted->setChannel (0, State::EBUR128_LEFT);
            record.unweighted->setBypass (1);
        }
    }

    if (linked.weighted != nullptr && layout.has_value())
        for (uint32_t i = 0; i < linked.weighted->channels; ++i)
            setFromLayout (*linked.weighted, i, static_cast<int> (i));

    if (linked.unweighted != nullptr)
    {
        for (uint32_t i = 0; i < linked.unweighted->channels; ++i)
            linked.unweighted->setChannel (i, State::EBUR128_LEFT);

        linked.unweighted->setBypass (1);
    }
}

int LoudnessMeterSet::samplesForMs (float ms) const noexcept
{
    // ms × rate / 1000 rather than ms / 1000 × rate, so that whole milliseconds at whole rates
    // give exact sample counts.
    const auto samples = static_cast<double> (ms) * sampleRate / 1000.0;

    if (! (samples >= 0.0))
        return 0;

    return samples >= static_cast<double> (std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                              : static_cast<int> (samples);
}

void LoudnessMeterSet::updatePeakHoldWindows()
{
    const auto window = std::max (1, std::max (rmsWindow, shortTermWindow));

    const auto update = [window] (LoudnessMeterChannel& record)
    {
        record.peakHold[Slot::slotTruePeak].setWindow (window);
        record.peakHold[Slot::slotPeak].setWindow (window);
    };

    for (auto& record : channels)
        update (record);

    update (linked);
}

//==================================================================================================
void LoudnessMeterSet::setLoudnessType (int type, int peakMode)
{
    if (type == LOUDNESS_TYPE_COUNT)
    {
        enabledTypes = allTypesMask;
    }
    else
    {
        const auto linkedType = isLinkedMeasurementType (type);
        enabledTypes = typeBit (type);

        if (peakMode == 1)
            enabledTypes |= typeBit (linkedType ? LOUDNESS_TYPE_TRUE_PEAK_LINKED : LOUDNESS_TYPE_TRUE_PEAK);
        else if (peakMode == 2)
            enabledTypes |= typeBit (linkedType ? LOUDNESS_TYPE_PEAK_LINKED : LOUDNESS_TYPE_PEAK);
    }

    lraDirty = true;
}

void LoudnessMeterSet::addLoudnessType (int type)
{
    enabledTypes |= typeBit (type);
    lraDirty = true;
}

void LoudnessMeterSet::clearLoudnessTypes()
{
    enabledTypes = 0;
    lraDirty = true;
}

void LoudnessMeterSet::setWeightingKind (int kind) noexcept
{
    if (kind != weightingKind)
    {
        weightingKind = kind;
        weightingDirty = true;
    }
}

void LoudnessMeterSet::setIntegratedMode (int mode) noexcept
{
    if (mode == integratedMode)
        return;

    integratedMode = mode;

    for (auto& record : channels)
        record.invalidateIntegratedCache();

    linked.invalidateIntegratedCache();
    lraDirty = true;
}

void LoudnessMeterSet::setMomentaryWindowMs (float ms) noexcept
{
    momentaryWindow = samplesForMs (ms);
}

void LoudnessMeterSet::setRmsWindowMs (float ms)
{
    rmsWindow = samplesForMs (ms);
    applyRmsWindow();
    updatePeakHoldWindows();
}

// RMS reads the same window of the plain states block after block: their running sum over it
// spares summing it from the sample ring each time. A window the states cannot keep is still
// read from the ring.
void LoudnessMeterSet::applyRmsWindow()
{
    const auto window = static_cast<uint64_t> (std::max (0, rmsWindow));

    for (auto& record : channels)
        if (record.unweighted != nullptr)
            record.unweighted->setOverFramesWindow (window);

    if (linked.unweighted != nullptr)
        linked.unweighted->setOverFramesWindow (window);
}

void LoudnessMeterSet::reserveWindowsMs (float rmsMs, float shortTermMs)
{
    const auto rms = samplesForMs (rmsMs);

    for (auto& record : channels)
        if (record.unweighted != nullptr)
            record.unweighted->reserveOverFramesWindow (static_cast<uint64_t> (rms));

    if (linked.unweighted != nullptr)
        linked.unweighted->reserveOverFramesWindow (static_cast<uint64_t> (rms));

    // The holds follow the longer of the two windows (updatePeakHoldWindows).
    const auto reach = std::max (rms, samplesForMs (shortTermMs));

    const auto reserve = [this, reach] (LoudnessMeterChannel& record)
    {
        for (auto& hold : record.peakHold)
        {
            hold.setReach (reach);
            hold.expectBlocksOf (blockSize);
        }
    };

    for (auto& record : channels)
        reserve (record);

    reserve (linked);
}

void LoudnessMeterSet::setShortTermWindowMs (float ms)
{
    shortTermWindow = samplesForMs (ms);
    updatePeakHoldWindows();
}

void LoudnessMeterSet::restartWindows (std::uint8_t edgeState) noexcept
{
    const auto restart = [edgeState] (LoudnessMeterChannel& record)
    {
        record.edgeFlag.fill (edgeState);
        record.windowFill.fill (0);
    };

    for (auto& record : channels)
        restart (record);

    restart (linked);
}

void LoudnessMeterSet::reset()
{
    for (auto& record : channels)
        record.reset();

    linked.reset();
    lraDirty = true;
    lraValue = minusInfinity;

    // A record's reset leaves its peak holds with a window of one sample; the set keeps its windows.
    updatePeakHoldWindows();
}

void LoudnessMeterSet::releaseStates() noexcept
{
    channels.clear();
    linked.releaseStates();
}

//==================================================================================================
void LoudnessMeterSet::processDouble (int channel, const double* samples, int count)
{
    if (count < 1)
        return;

    if (samples == nullptr)
    {
        process (channel, nullptr, count);
        return;
    }

    scratch.resize (static_cast<std::size_t> (count));
    std::transform (samples, samples + count, scratch.begin(), [] (double x) { return static_cast<float> (x); });
    process (channel, scratch.data(), count);
}

void LoudnessMeterSet::process (int channel, const float* samples, int count)
{
    const auto n = getNumChannels();

    if (count < 1 || channel < 0 || channel >= n)
        return;

    lraDirty = true;
    const auto frames = static_cast<std::size_t> (count);

    if (samples == nullptr)
    {
        scratch.assign (frames, 0.0f);
        samples = scratch.data();
    }

    applyWeightingKind();
    auto& record = channels[static_cast<std::size_t> (channel)];
    record.current.fill (minusInfinity);

    // The linked integrated value is then gated from the channels' own block sums.
    if (record.weighted != nullptr)
        record.weighted->setGatingSumsKept (hasLoudnessType (LOUDNESS_TYPE_INTEGRATED_LINKED) && derivesLinked());

    feedStates (record, samples, count, false, true, true);
    measureRecord (record, count, false);

    // While every linked value comes from the channels' states, the linked states take no samples
    // and the channels are not interleaved for them. A block's settings hold for all its channels,
    // so every channel of a block the linked states take was interleaved.
    const auto deriving = derivesLinked();
    const auto derivingRms = deriving && derivesLinkedRms();
    const auto linkedFed = (! deriving && feedsWeighted (linked, true)) || (! derivingRms && feedsUnweighted (linked, true));

    if (linkedFed)
        interleave (channel, samples, frames);

    if (channel == n - 1)
    {
        derivingLinked = deriving;
        derivingLinkedRms = derivingRms;
        feedStates (linked, interleaved.data(), count, true, ! derivingLinked, ! derivingLinkedRms);
        measureRecord (linked, count, true);
        derivingLinked = false;
        derivingLinkedRms = false;
    }
}

void LoudnessMeterSet::interleave (int channel, const float* samples, std::size_t frames)
{
    const auto stride = static_cast<std::size_t> (getNumChannels());

    if (interleaved.size() < frames * stride)
        interleaved.resize (frames * stride, 0.0f);

    // Stereo, the common case: the first channel is kept as it is until the second comes, and both
    // are interleaved as pairs.
    if (stride == 2)
    {
        if (pairFirst.size() < frames)
            pairFirst.resize (frames, 0.0f);

        if (channel == 0)
        {
            std::copy (samples, samples + frames, pairFirst.data());
            return;
        }

        const float* const pair[] { pairFirst.data(), samples };
        interleaveChannels (pair, 2, frames, interleaved.data());
        return;
    }

    interleaveColumn (samples, frames, static_cast<std::size_t> (channel), stride, interleaved.data());
}

void LoudnessMeterSet::processChannels (const float* const* samples, int count)
{
    const auto n = getNumChannels();

    if (count < 1 || samples == nullptr)
        return;

    // The pairs are filtered with the curve their blocks are then fed with.
    applyWeightingKind();

    // The linked weighted state, fed the channels' samples interleaved, would filter them again as
    // the channels' own states just did, while its filters stay in step with theirs.
    // Only the first n are set and read: zeroing all of them costs more than the rest of the check.
    std::array<const State*, State::maxChannels> weightedStates;
    const auto linkedShares = n > 0 && n % 2 == 0 && static_cast<std::size_t> (n) <= State::maxChannels
                              && feedsWeighted (linked, true) && ! derivesLinked();

    for (int c = 0; linkedShares && c < n; ++c)
        weightedStates[static_cast<std::size_t> (c)] = channels[static_cast<std::size_t> (c)].weighted.get();

    const auto linkedInStep = linkedShares && State::filtersInStep (*linked.weighted, weightedStates.data(), static_cast<std::size_t> (n));
    auto everyPairFiltered = true;

    for (int c = 0; c + 1 < n; c += 2)
    {
        auto& first = channels[static_cast<std::size_t> (c)];
        auto& second = channels[static_cast<std::size_t> (c + 1)];

        everyPairFiltered = samples[c] != nullptr && samples[c + 1] != nullptr && feedsWeighted (first, false) && feedsWeighted (second, false)
                            && State::prefilterPair (*first.weighted, samples[c], *second.weighted, samples[c + 1],
                                                     static_cast<std::size_t> (count))
                            && everyPairFiltered;
    }

    if (linkedInStep && everyPairFiltered)
        State::prefilterFromChannels (*linked.weighted, weightedStates.data(), static_cast<std::size_t> (n), static_cast<std::size_t> (count));

    for (int c = 0; c < n; ++c)
        process (c, samples[c], count);
}

// Every channel's weighted state is a mono K-weighted one, fed with the channel's block, in pairs,
// and the linked weighted state takes no samples of its own (its filter would have to move too).
bool LoudnessMeterSet::takesFilteredChannels() const noexcept
{
    const auto n = getNumChannels();

    if (n < 2 || n % 2 != 0 || static_cast<std::size_t> (n) > State::maxChannels || (feedsWeighted (linked, true) && ! derivesLinked())
        || weightingKind != WEIGHTING_CURVE_K)
        return false;

    for (const auto& record : channels)
    {
        const auto* state = record.weighted.get();

        if (state == nullptr || state->channels != 1 || state->bypass != 0 || ! feedsWeighted (record, false))
            return false;
    }

    return true;
}

bool LoudnessMeterSet::filterChannels (const float* const* samples, int count)
{
    const auto n = getNumChannels();

    if (count < 1 || samples == nullptr || ! takesFilteredChannels())
        return false;

    applyWeightingKind();

    for (int c = 0; c + 1 < n; c += 2)
    {
        auto& first = channels[static_cast<std::size_t> (c)];
        auto& second = channels[static_cast<std::size_t> (c + 1)];

        if (samples[c] == nullptr || samples[c + 1] == nullptr
            || ! State::prefilterPair (*first.weighted, samples[c], *second.weighted, samples[c + 1], static_cast<std::size_t> (count)))
            return false;
    }

    return true;
}

bool LoudnessMeterSet::filterFiniteChannels (const float* const* samples, int count, double* const* out)
{
    const auto n = getNumChannels();

    if (count < 1 || samples == nullptr || out == nullptr || ! takesFilteredChannels())
        return false;

    for (int c = 0; c < n; ++c)
        if (samples[c] == nullptr || out[c] == nullptr)
            return false;

    applyWeightingKind();

    for (int c = 0; c + 1 < n; c += 2)
        if (! State::filterFinitePair (*channels[static_cast<std::size_t> (c)].weighted, samples[c], *channels[static_cast<std::size_t> (c + 1)].weighted,
                                       samples[c + 1], static_cast<std::size_t> (count), out[c], out[c + 1]))
            return false;

    return true;
}

const double* LoudnessMeterSet::getFilteredChannel (int channel) const noexcept
{
    const auto* record = getChannelRecord (channel);
    return record != nullptr && record->weighted != nullptr ? record->weighted->getPrefiltered() : nullptr;
}

void LoudnessMeterSet::processFilteredChannels (const float* const* samples, const double* const* filtered, int count)
{
    const auto n = getNumChannels();

    if (count < 1 || samples == nullptr || filtered == nullptr)
        return;

    applyWeightingKind();

    for (int c = 0; c < n; ++c)
        if (auto* state = channels[static_cast<std::size_t> (c)].weighted.get(); state != nullptr)
            state->takePrefiltered (filtered[c], static_cast<std::size_t> (count));

    for (int c = 0; c < n; ++c)
        process (c, samples[c], count);
}

void LoudnessMeterSet::applyWeightingKind()
{
    if (! weightingDirty)
        return;

    for (auto& record : channels)
        if (record.weighted != nullptr)
            record.weighted->setFilterKind (weightingKind);

    if (linked.weighted != nullptr)
        linked.weighted->setFilterKind (weightingKind);

    weightingDirty = false;
}

bool LoudnessMeterSet::derivesLinked() const noexcept
{
    constexpr int channelTypes = (1 << LOUDNESS_TYPE_MOMENTARY) | (1 << LOUDNESS_TYPE_SHORT_TERM) | (1 << LOUDNESS_TYPE_TRUE_PEAK)
                                 | (1 << LOUDNESS_TYPE_PEAK);
    constexpr int linkedShift = LOUDNESS_TYPE_MOMENTARY_LINKED - LOUDNESS_TYPE_MOMENTARY;
    const auto integrated = hasLoudnessType (LOUDNESS_TYPE_INTEGRATED);

    // The linked integrated value is gated from the channels' weighted sums, so it needs the
    // per-channel integrated value of the weighted states alongside.
    if (! linkedFromChannels || adaptiveEdges || lraEnabled || integrated != hasLoudnessType (LOUDNESS_TYPE_INTEGRATED_LINKED)
        || (integrated && integratedMode != 0)
        || (enabledTypes & channelTypes) != ((enabledTypes >> linkedShift) & channelTypes) || ((enabledTypes & channelTypes) == 0 && ! integrated)
        || linked.weighted == nullptr || channels.empty() || channels.size() > State::maxChannels)
        return false;

    for (const auto& record : channels)
        if (record.weighted == nullptr)
            return false;

    return true;
}

// Every channel then has a plain state of its own, fed the same blocks as the linked one would be;
// a plain integrated mode keeps the linked plain state fed, and derivesLinked is false with it.
bool LoudnessMeterSet::derivesLinkedRms() const noexcept
{
    if (! hasLoudnessType (LOUDNESS_TYPE_RMS) || ! hasLoudnessType (LOUDNESS_TYPE_RMS_LINKED) || linked.unweighted == nullptr)
        return false;

    for (const auto& record : channels)
        if (record.unweighted == nullptr)
            return false;

    return true;
}

// The linked state's channel map weights the channels' own sums, read fresh each block because a
// reset returns the map to its default. Only the first n places are set, and only they are read:
// the callers leave the arrays uninitialised, as zeroing all of them each block costs more than
// the reading.
std::size_t LoudnessMeterSet::channelStates (std::array<State*, State::maxChannels>& states,
                                             std::array<int, State::maxChannels>& kinds, bool weighted) const noexcept
{
    const auto n = channels.size();
    const auto& linkedState = weighted ? linked.weighted : linked.unweighted;

    for (std::size_t c = 0; c < n; ++c)
    {
        states[c] = (weighted ? channels[c].weighted : channels[c].unweighted).get();
        kinds[c] = State::EBUR128_UNUSED;
        linkedState->getChannel (static_cast<uint32_t> (c), &kinds[c]);
    }

    return n;
}

float LoudnessMeterSet::derivedLinkedWindow (int slot, bool fullWindow, std::uint64_t frames) noexcept
{
    std::array<State*, State::maxChannels> states;
    std::array<int, State::maxChannels> kinds;
    const auto n = channelStates (states, kinds, true);

    auto level = 0.0;
    const auto result = State::loudnessOfChannels (states.data(), kinds.data(), n, slot == Slot::slotShortTerm, fullWindow, frames, &level);
    return toLevel (result, level);
}

// The channels' plain states restarted their windows in this block as the linked one would.
float LoudnessMeterSet::derivedLinkedRms (std::uint64_t frames) noexcept
{
    std::array<State*, State::maxChannels> states;
    std::array<int, State::maxChannels> kinds;
    const auto n = channelStates (states, kinds, false);

    auto level = 0.0;
    const auto result = State::loudnessOverFramesOfChannels (states.data(), kinds.data(), n, frames, &level);
    return toLevel (result, level - LoudnessStandards::loudnessOffset - linkedCorrectionDb());
}

// The largest of the channels' readings, as the linked state's maximum over its channels is.
float LoudnessMeterSet::derivedLinkedPeak (int slot) const noexcept
{
    auto largest = 0.0;

    for (const auto& record : channels)
    {
        auto x = 0.0;
        const auto result = slot == Slot::slotTruePeak ? record.weighted->prevTruePeak (0, &x) : record.weighted->prevSamplePeak (0, &x);

        if (result != State::EBUR128_SUCCESS)
            return minusInfinity;

        largest = std::max (largest, x);
    }

    return amplitudeToDb (State::EBUR128_SUCCESS, largest);
}

bool LoudnessMeterSet::feedsWeighted (const LoudnessMeterChannel& record, bool linkedRecord) const noexcept
{
    const auto weightedTypes = enabledTypes & (linkedRecord ? linkedWeightedMask : perChannelWeightedMask);

    // The per-channel loudness range needs the weighted states whenever no linked type asks for
    // the linked one.
    const auto rangeNeedsWeighted = lraEnabled && (linkedRecord || (enabledTypes & linkedMask) == 0);
    return record.weighted != nullptr && (weightedTypes != 0 || rangeNeedsWeighted);
}

bool LoudnessMeterSet::feedsUnweighted (const LoudnessMeterChannel& record, bool linkedRecord) const noexcept
{
    const auto enabled = [this, linkedRecord] (int slot) { return (enabledTypes & slotBit (slot, linkedRecord)) != 0; };
    return record.unweighted != nullptr && (enabled (Slot::slotRms) || (enabled (Slot::slotIntegrated) && integratedMode == 1));
}

void LoudnessMeterSet::feedStates (LoudnessMeterChannel& record, const float* samples, int frames, bool linkedRecord, bool feedWeighted,
                                   bool feedUnweighted)
{
    const auto enabled = [this, linkedRecord] (int slot) { return (enabledTypes & slotBit (slot, linkedRecord)) != 0; };
    const auto integrated = enabled (Slot::slotIntegrated);

    if (auto* state = record.weighted.get(); feedWeighted && feedsWeighted (record, linkedRecord))
    {
        if (integrated)
            state->mode |= State::EBUR128_MODE_I;
        else
            state->mode &= ~integratedBit;

        // A channel's windows also serve the linked values formed from the channels.
        const auto reads = [this, linkedRecord] (int channelType, int linkedType)
        {
            const auto readers = typeBit (linkedType) | (linkedRecord ? 0 : typeBit (channelType));
            return ! unreadWindowsSkipped || (enabledTypes & readers) != 0;
        };
        state->setWindowSumsFed (reads (LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY_LINKED),
                                 reads (LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_SHORT_TERM_LINKED));

        // Only the enabled peaks are scanned during this block, and none while they are skipped.
        const auto savedPeakBits = state->mode & peakBits;

        if (peaksSkipped || ! enabled (Slot::slotTruePeak))
        {
            state->mode &= ~truePeakBit;

            if (peaksSkipped || ! enabled (Slot::slotPeak))
                state->mode &= ~samplePeakBit;
        }

        state->addFramesFloat (samples, static_cast<std::size_t> (frames));
        state->mode = (state->mode & ~peakBits) | savedPeakBits;
    }

    const auto plainIntegrated = integrated && integratedMode == 1;

    if (auto* state = record.unweighted.get(); feedUnweighted && feedsUnweighted (record, linkedRecord))
    {
        if (plainIntegrated)
            state->mode |= State::EBUR128_MODE_I;
        else
            state->mode &= ~integratedBit;

        // RMS reads the sample ring alone; the plain state's windows, gating and range serve the
        // integrated mode 1 only, so in any other mode it is fed without them.
        const auto savedMode = state->mode;

        if (integratedMode != 1)
            state->mode &= State::EBUR128_MODE_HISTOGRAM;

        state->addFramesFloat (samples, static_cast<std::size_t> (frames));
        state->mode = savedMode;
    }
}

void LoudnessMeterSet::measureRecord (LoudnessMeterChannel& record, int count, bool linkedRecord)
{
    const auto enabled = [this, linkedRecord] (int slot) { return (enabledTypes & slotBit (slot, linkedRecord)) != 0; };
    const auto keep = [this, &record] (int slot, float v)
    {
        if (runStatisticsKept)
            record.accumulate (slot, v);
        else
            record.current[static_cast<std::size_t> (slot)] = v;
    };

    if (enabled (Slot::slotMomentary))
        keep (Slot::slotMomentary, measureWindow (record, Slot::slotMomentary, count, linkedRecord));

    if (enabled (Slot::slotShortTerm))
        keep (Slot::slotShortTerm, measureWindow (record, Slot::slotShortTerm, count, linkedRecord));

    if (enabled (Slot::slotIntegrated))
        keep (Slot::slotIntegrated, measureIntegrated (record, count, linkedRecord));

    if (enabled (Slot::slotRms))
        keep (Slot::slotRms, measureWindow (record, Slot::slotRms, count, linkedRecord));

    if (enabled (Slot::slotTruePeak))
        keep (Slot::slotTruePeak, measurePeak (record, Slot::slotTruePeak, count, linkedRecord));

    if (enabled (Slot::slotPeak))
        keep (Slot::slotPeak, measurePeak (record, Slot::slotPeak, count, linkedRecord));
}

float LoudnessMeterSet::measureWindow (LoudnessMeterChannel& record, int slot, int count, bool linkedRecord)
{
    auto* state = slot == Slot::slotRms ? record.unweighted.get() : record.weighted.get();
    const auto window = slot == Slot::slotMomentary ? momentaryWindow : (slot == Slot::slotShortTerm ? shortTermWindow : rmsWindow);

    if (adaptiveEdges)
        applyAdaptiveEdges (record, slot, state, count, linkedRecord);

    const auto s = static_cast<std::size_t> (slot);
    const auto fill = record.windowFill[s];
    const auto filled = static_cast<int64_t> (fill) + count;
    const auto inWindow = static_cast<int> (std::min<int64_t> (window, filled));

    if (slot == Slot::slotShortTerm || slot == Slot::slotRms)
        record.effectiveWindow[s] = std::max (1, inWindow);

    auto value = minusInfinity;

    if (linkedRecord && derivingLinked && slot != Slot::slotRms)
    {
        // The channels' states restarted their windows in this block as the linked one would.
        value = derivedLinkedWindow (slot, filled >= window, static_cast<uint64_t> (filled >= window ? window : filled));
    }
    else if (linkedRecord && derivingLinkedRms && slot == Slot::slotRms)
    {
        value = derivedLinkedRms (static_cast<uint64_t> (inWindow));
    }
    else if (state != nullptr)
    {
        auto level = 0.0;
        int result = State::EBUR128_SUCCESS;

        // A restarted window measures from the newest block on, and grows from there.
        if (fill == 0 && (slot == Slot::slotRms || filled < window))
            state->truncateHistories();

        if (slot == Slot::slotRms)
        {
            // Straight from the sample ring, so that the window is exact for any block length.
            result = state->loudnessOverFrames (static_cast<uint64_t> (inWindow), &level);
            level = level - LoudnessStandards::loudnessOffset - (linkedRecord ? linkedCorrectionDb() : 0.0);
        }
        else if (filled >= window)
        {
            const auto frames = static_cast<uint64_t> (window);
            result = slot == Slot::slotMomentary ? state->loudnessMomentary (&level, frames) : state->loudnessShortTerm (&level, frames);
        }
        else
        {
            const auto frames = static_cast<uint64_t> (filled);
            result = slot == Slot::slotMomentary ? state->loudnessOverFramesMomentary (frames, &level)
                                                 : state->loudnessOverFramesShortTerm (frames, &level);
        }

        value = toLevel (result, level);
    }

    record.windowFill[s] = static_cast<int> (std::min<int64_t> (filled, shortTermWindow));
    return value;
}

float LoudnessMeterSet::measureIntegrated (LoudnessMeterChannel& record, int count, bool linkedRecord)
{
    auto* state = integratedState (record);

    if (adaptiveEdges)
        applyAdaptiveEdges (record, Slot::slotIntegrated, state, count, linkedRecord);

    // A restart of the integrated slot also restarts the peaks held since the start.
    auto& fill = record.windowFill[Slot::slotIntegrated];
    const auto filled = static_cast<int64_t> (fill) + count;

    if (fill == 0 && filled < shortTermWindow)
    {
        record.peakHold[Slot::slotTruePeak].resetHeld();
        record.peakHold[Slot::slotPeak].resetHeld();

        if (state != nullptr)
            state->truncateHistories();
    }

    fill = static_cast<int> (std::min<int64_t> (filled, shortTermWindow));

    if (state == nullptr)
        return minusInfinity;

    if (linkedRecord && derivingLinked)
    {
        std::array<State*, State::maxChannels> states;
        std::array<int, State::maxChannels> kinds;
        const auto n = channelStates (states, kinds, true);
        state->mode |= State::EBUR128_MODE_I; // as feeding it would have set

        if (State::storeGatingOfChannels (*state, states.data(), kinds.data(), n) != State::EBUR128_SUCCESS)
            return minusInfinity;
    }

    return record.cachedIntegrated (state, [this, linkedRecord] (const State* s) { return integratedFromState (s, linkedRecord); });
}

float LoudnessMeterSet::integratedFromState (const State* state, bool linkedRecord) const noexcept
{
    if (integratedMode != 0 && integratedMode != 1)
        return minusInfinity;

    auto lufs = 0.0;

    if (State::loudnessGlobal (state, &lufs) != State::EBUR128_SUCCESS || ! std::isfinite (lufs))
        return minusInfinity;

    if (integratedMode == 0)
        return static_cast<float> (lufs);

    return static_cast<float> (lufs - LoudnessStandards::loudnessOffset - (linkedRecord ? linkedCorrectionDb() : 0.0));
}

float LoudnessMeterSet::measurePeak (LoudnessMeterChannel& record, int slot, int count, bool linkedRecord)
{
    auto value = minusInfinity;

    if (linkedRecord && derivingLinked)
    {
        value = derivedLinkedPeak (slot);
    }
    else if (const auto* state = record.weighted.get(); state != nullptr && state->channels > 0)
    {
        auto x = 0.0;
        int result = State::EBUR128_SUCCESS;

        if (slot == Slot::slotTruePeak)
            result = linkedRecord ? state->maxPrevTruePeak (&x) : state->prevTruePeak (0, &x);
        else
            result = linkedRecord ? state->maxPrevSamplePeak (&x) : state->prevSamplePeak (0, &x);

        value = amplitudeToDb (result, x);
    }

    if (runStatisticsKept)
        record.peakHold[static_cast<std::size_t> (slot)].push (count, value);

    return value;
}

void LoudnessMeterSet::applyAdaptiveEdges (LoudnessMeterChannel& record, int slot, State* state, int count, bool linkedRecord)
{
    const auto s = static_cast<std::size_t> (slot);
    const auto level = blockLevel (state, slot, count, linkedRecord);
    record.blockLoudness[s] = level;

    auto& flag = record.edgeFlag[s];
    auto restart = false;

    if (adaptiveMode == adaptiveSilence)
    {
        // Every silent block restarts, and so does the first sounding one after silence.
        if (! std::isfinite (level))
        {
            restart = true;
            flag = 1;
        }
        else if (flag != 0)
        {
            restart = true;
            flag = 0;
        }
    }
    else if (adaptiveMode == adaptiveThresholdCrossing)
    {
        // Once per crossing of the threshold, in either direction.
        if (level < adaptiveThreshold && flag == 0)
        {
            restart = true;
            flag = 1;
        }
        else if ((level >= adaptiveThreshold || std::isnan (level)) && flag != 0)
        {
            restart = true;
            flag = 0;
        }
    }

    if (restart)
        record.windowFill[s] = 0;
}

float LoudnessMeterSet::blockLevel (State* state, int slot, int count, bool linkedRecord) const noexcept
{
    auto level = 0.0;

    if (state == nullptr || state->loudnessOverFrames (static_cast<uint64_t> (count), &level) != State::EBUR128_SUCCESS)
        return minusInfinity;

    const auto plainLevel = [&] { return level - LoudnessStandards::loudnessOffset - (linkedRecord ? linkedCorrectionDb() : 0.0); };

    switch (slot)
    {
        case Slot::slotRms:
            return static_cast<float> (plainLevel());
        case Slot::slotIntegrated:
            if (integratedMode == 0)
                return static_cast<float> (level);

            return integratedMode == 1 ? static_cast<float> (plainLevel()) : minusInfinity;
        default:
            return static_cast<float> (level);
    }
}

State* LoudnessMeterSet::integratedState (LoudnessMeterChannel& record) const noexcept
{
    return integratedMode == 1 ? record.unweighted.get() : record.weighted.get();
}

double LoudnessMeterSet::linkedCorrectionDb() const noexcept
{
    // The linked plain states sum the channels' powers; their mean is the level of the set.
    return channels.empty() ? 0.0 : 10.0 * std::log10 (static_cast<double> (channels.size()));
}

//==================================================================================================
float LoudnessMeterSet::getMeasurement (int channel, int type, bool averaged) const noexcept
{
    const auto* record = recordFor (channel, type);

    if (record == nullptr)
        return minusInfinity;

    const auto slot = static_cast<std::size_t> (baseLoudnessType (type));

    if (! averaged)
        return record->current[slot];

    if (isPeakMeasurementType (type))
        return record->maximum[slot];

    return record->count[slot] > 0.0f ? record->sum[slot] / record->count[slot] : minusInfinity;
}

float LoudnessMeterSet::getStatistic (int channel, int type, int kind) const noexcept
{
    const auto* record = recordFor (channel, type);
    const auto slot = baseLoudnessType (type);

    if (record == nullptr || (slot != Slot::slotTruePeak && slot != Slot::slotPeak))
        return minusInfinity;

    auto window = 1;

    if (kind == LoudnessPeakHold::statisticShortTerm)
        window = record->effectiveWindow[Slot::slotShortTerm] > 0 ? record->effectiveWindow[Slot::slotShortTerm] : std::max (1, shortTermWindow);
    else if (kind == LoudnessPeakHold::statisticRms)
        window = record->effectiveWindow[Slot::slotRms] > 0 ? record->effectiveWindow[Slot::slotRms] : std::max (1, rmsWindow);

    return record->peakHold[static_cast<std::size_t> (slot)].statistic (kind, window);
}

float LoudnessMeterSet::getBlockLoudness (int channel, int type) const noexcept
{
    const auto* record = recordFor (channel, type);
    return record != nullptr ? record->blockLoudness[static_cast<std::size_t> (baseLoudnessType (type))] : minusInfinity;
}

float LoudnessMeterSet::getMeasurementCount (int channel, int type) const noexcept
{
    const auto* record = recordFor (channel, type);
    return record != nullptr ? record->count[static_cast<std::size_t> (baseLoudnessType (type))] : 0.0f;
}

void LoudnessMeterSet::computeLRA()
{
    if (! lraDirty)
        return;

    if (lraEnabled)
    {
        const auto rangeState = [this] (const LoudnessMeterChannel& record)
        {
            return integratedMode == 1 ? record.unweighted.get() : record.weighted.get();
        };

        const auto rangeOf = [] (const State* state, double& range)
        {
            return state != nullptr && State::loudnessRange (state, &range) == State::EBUR128_SUCCESS && std::isfinite (range);
        };

        auto range = 0.0;

        if ((enabledTypes & linkedMask) != 0)
        {
            lraValue = rangeOf (rangeState (linked), range) ? static_cast<float> (range) : minusInfinity;
        }
        else
        {
            auto total = 0.0f;
            lraCount = 0.0f;

            for (const auto& record : channels)
            {
                if (rangeOf (rangeState (record), range))
                {
                    total = lraCount > 0.0f ? total + static_cast<float> (range) : static_cast<float> (range);
                    lraCount += 1.0f;
                }
            }

            lraValue = lraCount > 0.0f ? total / lraCount : minusInfinity;
        }
    }

    lraDirty = false;
}

//==================================================================================================
int LoudnessMeterSet::getLayoutChannelType (int index) const noexcept
{
    // The framework answers -1 beyond the layout's channels: no type either.
    return layout.has_value() && index >= 0 ? std::max (0, static_cast<int> (layout->getTypeOfChannel (index))) : 0;
}

bool LoudnessMeterSet::layoutHasChannel (int type) const noexcept
{
    return type > 0 && layout.has_value() && layout->getChannelIndexForType (static_cast<ChannelType> (type)) >= 0;
}

bool LoudnessMeterSet::layoutHasChannels (std::initializer_list<int> types) const noexcept
{
    return std::all_of (types.begin(), types.end(), [this] (int type) { return layoutHasChannel (type); });
}

bool LoudnessMeterSet::usesSideRearElevations (const juce::AudioChannelSet& channelSet) noexcept
{
    const auto has = [&channelSet] (ChannelType type) { return channelSet.getChannelIndexForType (type) >= 0; };

    if (! has (ChannelType::leftSurround) || ! has (ChannelType::rightSurround))
        return true;

    return has (ChannelType::leftSurroundSide) && has (ChannelType::rightSurroundSide) && has (ChannelType::leftSurroundRear)
           && has (ChannelType::rightSurroundRear);
}

int LoudnessMeterSet::channelKindForType (int channelType, bool sideRear) noexcept
{
    switch (channelType)
    {
        case ChannelType::left: return State::EBUR128_LEFT;
        case ChannelType::right: return State::EBUR128_RIGHT;
        case ChannelType::centre: return State::EBUR128_CENTER;
        case ChannelType::leftSurround: return State::EBUR128_LEFT_SURROUND;
        case ChannelType::rightSurround: return State::EBUR128_RIGHT_SURROUND;
        case ChannelType::leftCentre: return State::EBUR128_MpSC;
        case ChannelType::rightCentre: return State::EBUR128_MmSC;
        case ChannelType::centreSurround: return State::EBUR128_Mp180;
        case ChannelType::leftSurroundSide: return State::EBUR128_Mp090;
        case ChannelType::rightSurroundSide: return State::EBUR128_Mm090;
        case ChannelType::leftSurroundRear: return State::EBUR128_Mp135;
        case ChannelType::rightSurroundRear: return State::EBUR128_Mm135;
        case ChannelType::wideLeft: return State::EBUR128_Mp060;
        case ChannelType::wideRight: return State::EBUR128_Mm060;
        case ChannelType::topMiddle: return State::EBUR128_Tp000;
        case ChannelType::topFrontLeft: return sideRear ? State::EBUR128_Up045 : State::EBUR128_Up030;
        case ChannelType::topFrontRight: return sideRear ? State::EBUR128_Um045 : State::EBUR128_Um030;
        case ChannelType::topFrontCentre: return State::EBUR128_Up000;
        case ChannelType::topRearLeft: return sideRear ? State::EBUR128_Up135 : State::EBUR128_Up110;
        case ChannelType::topRearRight: return sideRear ? State::EBUR128_Um135 : State::EBUR128_Um110;
        case ChannelType::topRearCentre: return State::EBUR128_Up180;
        case ChannelType::topSideLeft: return State::EBUR128_Up090;
        case ChannelType::topSideRight: return State::EBUR128_Um090;
        case ChannelType::bottomFrontLeft: return State::EBUR128_Bp045;
        case ChannelType::bottomFrontCentre: return State::EBUR128_Bp000;
        case ChannelType::bottomFrontRight: return State::EBUR128_Bm045;
        default: break;
    }

    // A channel without a speaker position is neither LFE nor surround: BS.1770 weighs it 1.0.
    return channelType >= ChannelType::discreteChannel0 ? State::EBUR128_CENTER : State::EBUR128_UNUSED;
}
