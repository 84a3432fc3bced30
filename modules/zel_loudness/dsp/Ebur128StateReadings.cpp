// Ebur128State: the energy of the last frames from the ring or a history, the momentary,
// short-term and over-frames readings (of one state, and of mono states read as one), and the
// peaks.

#include "dsp/Ebur128State.h"

#include "dsp/Ebur128Gating.h"

#include <algorithm>
#include <exception>

using namespace Ebur128Gating;

//==================================================================================================
double Ebur128State::ringEnergy (uint32_t channel, uint64_t frames) const noexcept
{
    // Ring samples are interleaved, so ringIndex and wanted count samples, not frames. Callers
    // make sure that frames does not exceed ringFrames.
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
        // Frames written since the ring's start, which is where the ring would split the sum in
        // two.
        const auto position = ringIndex / stride;
        const auto count = static_cast<std::size_t> (frames);

        // The newest frames do not cross the ring's start, so one stretch is enough.
        if (position >= count)
            return history.sumStored (c, stored - count, stored, 0.0);

        // Floating-point sums depend on their order, so the two stretches are added in the ring's
        // order, the second continuing from the first one's sum.
        sum = history.sumStored (c, stored - position, stored, 0.0);
        return wrapped ? history.sumStored (c, stored - count, stored - position, sum) : sum;
    }

    // Adds one channel's squares between two sample indices, both of which lie on a frame
    // boundary.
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

        // Until the ring has wrapped there is nothing older to add. The sum then covers fewer
        // frames, but callers still divide by all of them, so the missing ones count as silence.
        if (wrapped)
        {
            const auto ringEnd = static_cast<std::size_t> (ringFrames) * stride;
            // The rest comes from the ring's end. With 2 channels, 10 ring frames, ringIndex 4 and
            // 5 frames wanted, samples 0 to 4 give two frames and 14 to 20 the other three.
            add (ringEnd - (wanted - ringIndex), ringEnd);
        }
    }

    return sum;
}

// Forms the weighted mean energy of the newest frames. With out it is a reading and goes there;
// without out it is a gating block and goes to storeGatingEnergy. A given history replaces the
// ring, and its window has to match frames, as its sum is taken as it stands.
int Ebur128State::energyInInterval (uint64_t frames, double* out, const PluginRunningSum* history)
{
    if (frames > ringFrames)
        return EBUR128_ERROR_INVALID_MODE;

    auto energy = 0.0;
    const auto historyChannels = history != nullptr ? static_cast<uint32_t> (history->getNumChannels()) : 0;

    // Only gating blocks leave their sums behind; a reading must not add entries that
    // storeGatingOfChannels would take for blocks.
    const auto keepSums = out == nullptr && gatingSumsKept;

    for (uint32_t c = 0; c < channels; ++c)
    {
        const auto kind = channelMap[c];

        if (kind == EBUR128_UNUSED)
        {
            // An unused channel still gets its entry, so that every block takes up exactly
            // channels entries.
            if (keepSums)
                gatingSums.push_back (0.0);

            continue;
        }

        auto sum = 0.0;

        if (history == nullptr)
            sum = ringEnergy (c, frames);
        else if (c < historyChannels)
            sum = history->getSum (static_cast<int> (c));

        // Kept before weighting, because storeGatingOfChannels applies the weights of its own
        // kinds.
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

int Ebur128State::fitHistoryWindow (HistoryIndex index, uint64_t frames)
{
    auto* history = findHistory (index);

    // Without a history the ring is read, which serves any length up to ringFrames; with the right
    // window there is nothing to do.
    if (history == nullptr || history->getWindowLength() == frames)
        return EBUR128_SUCCESS;

    try
    {
        stopSharing (index, true);
        // Taken again from the array after stopSharing, so that the resize acts on the entry of
        // index itself and not on whatever findHistory returned before.
        history = &histories[index];
        history->resize (frames);
    }
    catch (const std::exception&)
    {
        return EBUR128_ERROR_NOMEM;
    }

    // Reached only after the resize succeeded, so the window never restarts at a length the
    // history has no room for.
    history->restartWindow (frames);
    return EBUR128_SUCCESS;
}

// Common path of the momentary and short-term readings: settle the length, fit the history to it,
// then read. Because of the fitting, a reading can change the state, which is why these methods
// are not const.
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
    // The result can be ignored: the only failure with an out pointer is a length above
    // ringFrames, refused above. Zero energy becomes minus infinity without taking a logarithm.
    energyInInterval (frames, &energy, findHistory (index));
    *out = energy > 0.0 ? energyToLoudness (energy) : minusInfinity;
    return EBUR128_SUCCESS;
}

int Ebur128State::loudnessMomentary (double* out, uint64_t frames)
{
    // The default is the length of a gating block, gatingSteps times blockFrames.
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

    // The length has to fit both the ring and windowMs: 19200 frames at 48000 Hz are 400 ms. No
    // history is resized here, unlike in loudnessWindow.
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

    // A sum over more or fewer frames would be divided by the wrong count, so one measured channel
    // that differs is enough to turn to the ring. Unused channels add no energy and are not
    // checked.
    for (uint32_t c = 0; c < channels; ++c)
        if (channelMap[c] != EBUR128_UNUSED && history.getCoveredCount (static_cast<int> (c)) != frames)
            return nullptr;

    return &history;
}

// Reads mono states as the channels of one programme. With fullWindow it follows loudnessWindow,
// fitting the histories; without it, the limits of loudnessOverWindow apply. Lengths are checked
// against the first state only, so all states must be non-null and share its sample rate, ring and
// block size.
int Ebur128State::loudnessOfChannels (Ebur128State* const* states, const int* kinds, std::size_t count, bool shortTerm,
                                      bool fullWindow, uint64_t frames, double* out)
{
    if (out == nullptr || states == nullptr || kinds == nullptr || count == 0)
        return EBUR128_ERROR_NOMEM;

    const auto index = shortTerm ? shortTermHistory : momentaryHistory;
    auto* first = states[0];

    if (fullWindow)
    {
        // Turned into a real length before the check against ringFrames, as in loudnessWindow.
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

    // Energies are added before the logarithm, since the loudness values of single channels cannot
    // simply be summed.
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

    // As in loudnessOfChannels, the first state stands for all of them.
    if (frames > first->ringFrames || frames * 1000 / first->sampleRate > first->windowMs)
        return EBUR128_ERROR_INVALID_MODE;

    // Each state chooses between its over-frames sum and its ring on its own, so one state may use
    // the sum while another reads the ring.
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

        // Channel 0 is the only one in a mono state; its place in the programme comes from kinds,
        // not from the state's own channelMap.
        if (history == nullptr)
            energy += state->ringEnergy (0, frames) * channelWeight (kinds[i]);
        else if (history->getNumChannels() > 0)
            energy += history->getSum (0) * channelWeight (kinds[i]);
    }

    // Divided once, after all channels are added, and 0 for an empty interval.
    return frames > 0 ? energy / static_cast<double> (frames) : 0.0;
}

//==================================================================================================
int Ebur128State::readPeak (int bits, uint32_t channel, double* out, const std::vector<double>& peaks,
                            const std::vector<double>& atLeast) const
{
    // atLeast is a floor for the peak: the larger of the two values is returned. On any error out
    // keeps its old value.
    if (out == nullptr)
        return EBUR128_ERROR_NOMEM;

    if (! hasBits (bits))
        return EBUR128_ERROR_INVALID_MODE;

    // Has to come before the vectors are indexed.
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

    // The floor applies per channel, then the largest wins: peaks 0.8 and 0.9 with floors 0.85 and
    // 0.7 give 0.9.
    for (uint32_t c = 0; c < channels; ++c)
        result = std::max (result, std::max (peaks[c], atLeast[c]));

    *out = result;
    return EBUR128_SUCCESS;
}

int Ebur128State::samplePeak (uint32_t channel, double* out) const
{
    // A sample peak has no other floor, so the same vector is passed twice and the maximum changes
    // nothing.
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
    // The floor is prevSamplePeaks, not samplePeaks, so that this reading is never below what
    // prevSamplePeak gives for the channel.
    return readPeak (EBUR128_MODE_TRUE_PEAK, channel, out, prevTruePeaks, prevSamplePeaks);
}

int Ebur128State::maxPrevTruePeak (double* out) const
{
    return readMaxPeak (EBUR128_MODE_TRUE_PEAK, out, prevTruePeaks, prevSamplePeaks);
}
