/*
 * Turns the output meter's readings into a single correction gain in dB. computeGainDeltaDb
 * gathers a measured level and a target centre for each counted channel into two parallel lists,
 * and gainTowardsCentres reduces them to a clamped mean difference. Non-finite values are let
 * through while gathering and dropped only in the reduction, as whole pairs, so the lists stay
 * aligned by index.
 */
#include "engine/LoudnessOptimizerCompensationFeature.h"

#include "dsp/LoudnessMeterSet.h"
#include "engine/Loudness.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace
{
constexpr int averageMode = 1;
constexpr int integratedMode = 2;

// The target range's bounds are its target form (the LUFS or dBFS target), not the distribution.
constexpr int targetRangeMode = 2;

// NaN fails this comparison just as both infinities do, so one test rejects them all.
bool isUsable (float value) noexcept
{
    return std::abs (value) <= std::numeric_limits<float>::max();
}
} // namespace

float LoudnessOptimizerCompensationFeature::gainTowardsCentres (const std::vector<float>& measured,
                                                                const std::vector<float>& centres)
{
    double measuredSum = 0.0;
    double centreSum = 0.0;
    int kept = 0;

    for (std::size_t i = 0; i < std::min (measured.size(), centres.size()); ++i)
    {
        if (! isUsable (measured[i]) || ! isUsable (centres[i]))
            continue;

        measuredSum += measured[i];
        centreSum += centres[i];
        ++kept;
    }

    if (kept == 0)
        return 0.0f;

    // Readings of -20 and -18 against two centres of -16 give (-32 + 38) / 2 = 3 dB.
    const auto gain = static_cast<float> ((centreSum - measuredSum) / kept);
    return std::clamp (gain, -maximumGainDb, maximumGainDb);
}

float LoudnessOptimizerCompensationFeature::computeGainDeltaDb (Loudness& engine, int mode)
{
    if (mode != averageMode && mode != integratedMode)
        return 0.0f;

    const auto loudnessType = engine.getInt (PLUGIN_PARAM_INT_LOUDNESS_TYPE_V2);
    const bool linkedType = isLinkedMeasurementType (loudnessType);

    int measuredType = loudnessType;
    if (mode == integratedMode)
        measuredType = linkedType ? LOUDNESS_TYPE_INTEGRATED_LINKED : LOUDNESS_TYPE_INTEGRATED;

    const bool linkedMeasurement = isLinkedMeasurementType (measuredType);
    const int targetChannels = linkedType ? 1 : std::max (1, engine.getSrcChannelCount());

    std::vector<float> measured;
    std::vector<float> centres;

    auto& stream = engine.getDefaultStream();
    // Taken before the meter set is fetched and held until the last reading is in.
    const std::lock_guard<std::shared_mutex> lock (stream.mutex);
    const auto* meter = engine.getOutputMeterSet();

    if (meter == nullptr)
        return 0.0f;

    const int channels = linkedMeasurement ? 1 : std::max (1, stream.getChannels());

    for (int channel = 0; channel < channels; ++channel)
    {
        if (! linkedMeasurement && ! meter->channelIsUsed (channel))
            continue;

        // Stream channels beyond the source channels reuse the rows in turn: with two source
        // channels, channel 3 reads row 1.
        const int row = channel % targetChannels;
        const auto low = engine.getRangeMin (loudnessType, row, targetRangeMode);
        const auto high = engine.getRangeMax (loudnessType, row, targetRangeMode);

        measured.push_back (meter->getMeasurement (channel, measuredType, mode == averageMode));
        // A range open at both ends adds -infinity to infinity, and the resulting NaN centre keeps
        // the channel out of the mean.
        centres.push_back ((low + high) * 0.5f);
    }

    return gainTowardsCentres (measured, centres);
}
