#include "dsp/WeightedLevelAnalyzer.h"

#include "dsp/MeasurementType.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr double front = LoudnessStandards::frontChannelWeight;
constexpr double surround = LoudnessStandards::surroundChannelWeight;

bool isFinitePositive (double x) noexcept
{
    return std::isfinite (x) && x > 0.0;
}

bool fitsIntSamples (double seconds, double sampleRate) noexcept
{
    return seconds * sampleRate <= static_cast<double> (std::numeric_limits<int>::max());
}

bool isValidPreparation (int channels, const WeightedLevelSettings& s, double sampleRate) noexcept
{
    return channels > 0 && isFinitePositive (sampleRate) && isFinitePositive (s.windowSeconds)
        && isFinitePositive (s.hopSeconds) && std::isfinite (s.lowerPercentile) && std::isfinite (s.upperPercentile)
        && s.lowerPercentile >= 0.0 && s.lowerPercentile <= s.upperPercentile && s.upperPercentile <= 1.0
        && std::isfinite (s.absoluteGateDb) && fitsIntSamples (s.windowSeconds, sampleRate)
        && fitsIntSamples (s.hopSeconds, sampleRate);
}
} // namespace

double channelWeight (int index, int channelCount) noexcept
{
    static constexpr double quad[] = { front, front, surround, surround };
    static constexpr double five[] = { front, front, front, surround, surround };
    static constexpr double other[] = { front, front, front, 0.0, surround, surround };

    const auto pick = [index] (const auto& table)
    { return index >= 0 && index < static_cast<int> (std::size (table)) ? table[index] : 0.0; };

    if (channelCount == 4)
        return pick (quad);

    if (channelCount == 5)
        return pick (five);

    return pick (other);
}

bool WeightedLevelAnalyzer::prepare (int numChannels, const WeightedLevelSettings& newSettings, double rate)
{
    filter.clear();
    windowEnergy.reset (0, 0);
    sampleRate = 0.0;
    channels = 0;
    windowSamples = 0;
    hopSamples = 0;
    sampleCounter = 0;
    meters.releaseStates();
    levels.clear();
    std::vector<double>().swap (scratch);

    settings = newSettings;

    if (! isValidPreparation (numChannels, settings, rate))
        return false;

    channels = numChannels;
    sampleRate = rate;
    windowSamples = static_cast<int> (std::round (settings.windowSeconds * rate));
    hopSamples = static_cast<int> (std::round (settings.hopSeconds * rate));

    if (windowSamples <= 0 || hopSamples <= 0)
        return false;

    windowEnergy.reset (static_cast<std::uint64_t> (windowSamples), 1);

    if (! filter.prepare (channels, settings.contour, false, sampleRate))
        return false;

    meters.setLRAEnabled (false);
    prepareMeters();
    return true;
}

void WeightedLevelAnalyzer::prepareMeters()
{
    meters.prepare (channels, LOUDNESS_TYPE_INTEGRATED_LINKED, 0, 1, std::nullopt, sampleRate);
}

void WeightedLevelAnalyzer::reset()
{
    filter.reset();
    prepareMeters();
    windowEnergy.clear();
    levels.clear();
    sampleCounter = 0;
}

bool WeightedLevelAnalyzer::isPrepared() const noexcept
{
    return filter.getNumChannels() > 0 && channels > 0 && sampleRate > 0.0 && windowSamples > 0 && hopSamples > 0;
}

bool WeightedLevelAnalyzer::process (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (! isPrepared() || numSamples < 1 || startSample < 0)
        return false;

    if (buffer.getNumChannels() < channels
        || static_cast<std::int64_t> (buffer.getNumSamples()) < static_cast<std::int64_t> (startSample) + numSamples)
        return false;

    const auto n = static_cast<std::size_t> (numSamples);
    scratch.resize (static_cast<std::size_t> (channels) * n);

    for (int c = 0; c < channels; ++c)
    {
        const auto* in = buffer.getReadPointer (c, startSample);
        filter.processChannel (c, in, scratch.data() + static_cast<std::size_t> (c) * n, numSamples, 1.0);
        meters.process (c, in, numSamples);
    }

    for (std::size_t i = 0; i < n; ++i)
    {
        double e = 0.0;

        for (int c = 0; c < channels; ++c)
        {
            const auto x = scratch[static_cast<std::size_t> (c) * n + i];
            e += channelWeight (c, channels) * x * x;
        }

        windowEnergy.pushUnchecked (0, e);
        ++sampleCounter;

        if (sampleCounter >= windowSamples && (sampleCounter - windowSamples) % hopSamples == 0)
        {
            const auto m = windowEnergy.getMean (0);

            if (m > 0.0)
            {
                const auto level = energyToLufs (m);

                if (level >= settings.absoluteGateDb)
                    levels.push_back (level);
            }
        }
    }

    return true;
}

WeightedLevelAnalysis WeightedLevelAnalyzer::getResult() const
{
    WeightedLevelAnalysis result;
    static_cast<WeightedLevelSettings&> (result) = settings;
    result.integratedLufs = meters.getMeasurement (0, LOUDNESS_TYPE_INTEGRATED_LINKED, false);

    if (levels.empty())
        return result;

    auto sorted = levels;
    std::sort (sorted.begin(), sorted.end());
    result.lowerPercentileLevelDb = percentileOfSortedLevels (sorted, settings.lowerPercentile);
    result.upperPercentileLevelDb = percentileOfSortedLevels (sorted, settings.upperPercentile);
    result.distributionLevelDb = (result.lowerPercentileLevelDb + result.upperPercentileLevelDb) / 2.0;
    result.momentaryMeasurementCount = static_cast<int> (sorted.size());
    return result;
}
