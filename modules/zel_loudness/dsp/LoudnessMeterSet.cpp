// LoudnessMeterSet: preparation, the settings, the readings and the layout's channel kinds.

#include "dsp/LoudnessMeterSet.h"

#include "dsp/LoudnessStandards.h"
#include "dsp/MeasurementType.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Slot = LoudnessMeterChannel::Slot;
using State = Ebur128State;
using ChannelType = juce::AudioChannelSet::ChannelType;

constexpr float minusInfinity = -std::numeric_limits<float>::infinity();

// Momentary, short-term, sample peak, true peak, histogram storage; the plain states measure
// momentary and short-term only. The integrated bit is added per block when it is needed.
constexpr int weightedMode = State::EBUR128_MODE_S | State::EBUR128_MODE_TRUE_PEAK | State::EBUR128_MODE_HISTOGRAM;
constexpr int unweightedMode = State::EBUR128_MODE_S | State::EBUR128_MODE_HISTOGRAM;

bool isValidRate (double rate) noexcept
{
    return rate >= static_cast<double> (State::minSampleRate) && rate <= static_cast<double> (State::maxSampleRate);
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
                          && newBlockSize == blockSize && newTag == tag && ! statesRefused;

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

        const bool linkable = n >= 1 && n <= static_cast<int> (State::maxChannels);
        if (linkable)
        {
            const auto count = static_cast<uint32_t> (n);
            linked.weighted.reset (State::create (count, rateHz, weightedMode | rangeBits, blockSize, tag));
            linked.unweighted.reset (State::create (count, rateHz, unweightedMode | rangeBits, blockSize, 0));
        }

        // At a valid rate a state is absent only when its storage was refused.
        statesRefused = std::any_of (channels.begin(), channels.end(),
                                     [] (const auto& record) { return record.weighted == nullptr || record.unweighted == nullptr; })
                        || (linkable && (linked.weighted == nullptr || linked.unweighted == nullptr));
    }
    else if (! retained)
    {
        statesRefused = false;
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
