// LoudnessMeterSet: a block's samples into the records' states, channel by channel or side by
// side, and the mode each state takes for it.

#include "dsp/LoudnessMeterSet.h"

#include "dsp/Interleaving.h"

#include <algorithm>
#include <limits>

namespace
{
using Slot = LoudnessMeterChannel::Slot;
using State = Ebur128State;

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

// Mode bits of the measurement core that the set switches per block.
constexpr int integratedBit = State::EBUR128_MODE_I & ~State::EBUR128_MODE_M;
constexpr int samplePeakBit = State::EBUR128_MODE_SAMPLE_PEAK & ~State::EBUR128_MODE_M;
constexpr int truePeakBit = State::EBUR128_MODE_TRUE_PEAK & ~State::EBUR128_MODE_SAMPLE_PEAK;
constexpr int peakBits = samplePeakBit | truePeakBit;

int withIntegrated (int mode, bool integrated) noexcept
{
    return integrated ? mode | State::EBUR128_MODE_I : mode & ~integratedBit;
}
} // namespace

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

bool LoudnessMeterSet::integratedFed (bool linkedRecord) const noexcept
{
    return (enabledTypes & slotBit (Slot::slotIntegrated, linkedRecord)) != 0;
}

bool LoudnessMeterSet::windowSumsRead (bool linkedRecord, int channelType, int linkedType) const noexcept
{
    // A channel's windows also serve the linked values formed from the channels.
    const auto readers = typeBit (linkedType) | (linkedRecord ? 0 : typeBit (channelType));
    return ! unreadWindowsSkipped || (enabledTypes & readers) != 0;
}

int LoudnessMeterSet::plainStateMode (int mode) const noexcept
{
    // RMS reads the sample ring alone; the plain state's windows, gating and range serve the
    // integrated mode 1 only, so in any other mode it is fed without them.
    return integratedMode == 1 ? mode : mode & State::EBUR128_MODE_HISTOGRAM;
}

void LoudnessMeterSet::touchStorage() noexcept
{
    // The states each record's next block feeds, in the modes feedStates gives them.
    const auto touch = [this] (LoudnessMeterChannel& record, bool linkedRecord, bool feedWeighted, bool feedUnweighted)
    {
        const auto integrated = integratedFed (linkedRecord);

        if (auto* state = record.weighted.get(); feedWeighted && feedsWeighted (record, linkedRecord))
            state->touchStorage (withIntegrated (state->mode, integrated),
                                 windowSumsRead (linkedRecord, LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY_LINKED),
                                 windowSumsRead (linkedRecord, LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_SHORT_TERM_LINKED));

        if (auto* state = record.unweighted.get(); feedUnweighted && feedsUnweighted (record, linkedRecord))
            state->touchStorage (plainStateMode (withIntegrated (state->mode, integrated && integratedMode == 1)), true, true);
    };

    for (auto& record : channels)
        touch (record, false, true, true);

    const auto deriving = derivesLinked();
    touch (linked, true, ! deriving, ! (deriving && derivesLinkedRms()));
}

void LoudnessMeterSet::feedStates (LoudnessMeterChannel& record, const float* samples, int frames, bool linkedRecord, bool feedWeighted,
                                   bool feedUnweighted)
{
    const auto enabled = [this, linkedRecord] (int slot) { return (enabledTypes & slotBit (slot, linkedRecord)) != 0; };
    const auto integrated = integratedFed (linkedRecord);

    if (auto* state = record.weighted.get(); feedWeighted && feedsWeighted (record, linkedRecord))
    {
        state->mode = withIntegrated (state->mode, integrated);
        state->setWindowSumsFed (windowSumsRead (linkedRecord, LOUDNESS_TYPE_MOMENTARY, LOUDNESS_TYPE_MOMENTARY_LINKED),
                                 windowSumsRead (linkedRecord, LOUDNESS_TYPE_SHORT_TERM, LOUDNESS_TYPE_SHORT_TERM_LINKED));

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
        state->mode = withIntegrated (state->mode, plainIntegrated);
        const auto savedMode = state->mode;
        state->mode = plainStateMode (savedMode);
        state->addFramesFloat (samples, static_cast<std::size_t> (frames));
        state->mode = savedMode;
    }
}
