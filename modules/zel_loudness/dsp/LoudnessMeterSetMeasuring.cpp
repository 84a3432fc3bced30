// LoudnessMeterSet: a fed block's values of a record (windows, integrated, peaks, the adaptive
// edges), and the linked values formed from the channels' own states.

#include "dsp/LoudnessMeterSet.h"

#include "dsp/LoudnessStandards.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
using Slot = LoudnessMeterChannel::Slot;
using State = Ebur128State;

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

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
