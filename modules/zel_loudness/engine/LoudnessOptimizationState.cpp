#include "engine/LoudnessOptimizationState.h"

#include "engine/LoudnessDistributionSettings.h"
#include "engine/LoudnessResults.h"
#include "params/LoudnessParameterFunctions.h"
#include "params/PluginParams.h"

#include <algorithm>
#include <future>
#include <limits>

namespace
{
constexpr float infinity = std::numeric_limits<float>::infinity();

// An update with LOUDNESS_TYPE_AUTO visits every type.
bool selects (int typeOrAll, MeasurementType type) noexcept
{
    return typeOrAll == LOUDNESS_TYPE_AUTO || typeOrAll == type;
}

// A query with LOUDNESS_TYPE_AUTO means the current loudness type.
int queriedType (int type, const LoudnessRangeSettings& settings) noexcept
{
    return type == LOUDNESS_TYPE_AUTO ? settings.loudnessType : type;
}

int rangeMode (int mode, const LoudnessRangeSettings& settings) noexcept
{
    return mode == -1 ? settings.distributionRangeType : mode;
}
} // namespace

void LoudnessOptimizationState::resetMeters()
{
    if (getOptimizationState() > OPTIMIZATION_STATE_OPTIMIZING)
        discardOptimization();

    if (getOptimizationState() == OPTIMIZATION_STATE_OPTIMIZING)
        waitForOptimization();

    if (getOptimizationState() == OPTIMIZATION_STATE_ANALYZING)
        endAnalysis();

    if (getOptimizationState() > OPTIMIZATION_STATE_ANALYZING)
    {
        discardAnalysis();
        setOptimizationState (OPTIMIZATION_STATE_IDLE);
    }
}

int LoudnessOptimizationState::waitForOptimization()
{
    const int entered = getOptimizationState();
    if (entered != OPTIMIZATION_STATE_OPTIMIZING)
        return entered;

    joinOptimization();
    setOptimizationState (OPTIMIZATION_STATE_ANALYZED);
    return getOptimizationState();
}

void LoudnessOptimizationState::discardOptimization()
{
    waitForOptimization();
    setOptimizationState (OPTIMIZATION_STATE_ANALYZED);
}

void LoudnessOptimizationState::joinOptimization()
{
    throw std::future_error (std::future_errc::no_state);
}

//==================================================================================================
void LoudnessOptimizationState::resizeRangeRows (int rows)
{
    sourceRanges.resize (rows);

    // The distribution range is one range for every channel: a layout with more channels than
    // the last must not widen it to the full meter range through its new rows.
    distributionRanges.resizeRepeatingFirstRow (rows);
    distributionCentres.resizeRepeatingFirstRow (rows);
}

float LoudnessOptimizationState::getRangeMin (int type, int row, int mode,
                                              const LoudnessRangeSettings& settings) const noexcept
{
    const auto t = queriedType (type, settings);

    switch (rangeMode (mode, settings))
    {
        case 0: return distributionRanges.getMin (t, row);
        case 1: return distributionCentres.getMin (t, row) - 0.5f * distributionCentres.getMax (t, row);
        default: return isPeakMeasurementType (t) ? settings.targetMinDBFS : settings.targetMinLUFS;
    }
}

float LoudnessOptimizationState::getRangeMax (int type, int row, int mode,
                                              const LoudnessRangeSettings& settings) const noexcept
{
    const auto t = queriedType (type, settings);

    switch (rangeMode (mode, settings))
    {
        case 0: return distributionRanges.getMax (t, row);
        case 1: return distributionCentres.getMin (t, row) + 0.5f * distributionCentres.getMax (t, row);
        default: return isPeakMeasurementType (t) ? settings.targetMaxDBFS : settings.targetMaxLUFS;
    }
}

bool LoudnessOptimizationState::rangesFollowMeasurements (const LoudnessRangeSettings& settings) const noexcept
{
    const auto current = getOptimizationState();
    return settings.rangesUpdatable
           && (current == OPTIMIZATION_STATE_ANALYZED || current == OPTIMIZATION_STATE_OPTIMIZING);
}

void LoudnessOptimizationState::setDistribution (int type, float low, float high, float centre, float span) noexcept
{
    distributionRanges.setMin (type, low);
    distributionRanges.setMax (type, high);
    distributionCentres.setMin (type, centre);
    distributionCentres.setMax (type, span);
}

void LoudnessOptimizationState::updateRangesFromMeasurements (int type, int channel,
                                                              const LoudnessRangeSettings& settings) noexcept
{
    if (! rangesFollowMeasurements (settings))
        return;

    for (auto t : measurementTypeOrder)
    {
        if (! selects (type, t))
            continue;

        int first = channel;
        int end = channel + 1;

        if (channel == -1)
        {
            first = 0;
            end = isLinkedMeasurementType (t) ? 1 : settings.sourceChannels;
        }
        else if (channel < 0)
        {
            end = first;
        }

        // Starts inverted so that the first row sets both ends; with no row to visit it stays so.
        auto low = 20.0f;
        auto high = -70.0f;

        for (int row = first; row < end; ++row)
        {
            // A row the cache does not have yet counts as the full meter range.
            low = std::min (low, sourceRanges.getMin (t, row));
            high = std::max (high, sourceRanges.getMax (t, row));
        }

        setDistribution (t, low, high, (high + low) * 0.5f, high - low);
    }
}

void LoudnessOptimizationState::updateRangesFromResults (int type, const LoudnessResults& results,
                                                         const LoudnessRangeSettings& settings) noexcept
{
    if (! rangesFollowMeasurements (settings))
        return;

    for (auto t : measurementTypeOrder)
    {
        if (! selects (type, t))
            continue;

        float low = 0.0f;
        float high = 0.0f;

        if (results.getRange (t, t, low, high))
            setDistribution (t, low, high, (low + high) * 0.5f, high - low);
    }
}

void LoudnessOptimizationState::applyDistributionParameters (const LoudnessRangeSettings& settings) noexcept
{
    for (auto t : measurementTypeOrder)
        if (selects (settings.loudnessType, t))
            setDistribution (t, settings.distributionMin, settings.distributionMax, settings.distributionLoudness,
                             settings.distributionRange);
}

void LoudnessOptimizationState::refreshRanges (const LoudnessResults& results,
                                               const LoudnessRangeSettings& settings) noexcept
{
    constexpr int referenceDistribution = 2;
    const auto fromResults = settings.distributionType == referenceDistribution
                             && getOptimizationState() > OPTIMIZATION_STATE_ANALYZING
                             && results.hasData (settings.analyzeAll, settings.loudnessType);

    if (fromResults)
        updateRangesFromResults (LOUDNESS_TYPE_AUTO, results, settings);
    else
        updateRangesFromMeasurements (LOUDNESS_TYPE_AUTO, -1, settings);
}

void LoudnessOptimizationState::applyDistributionSettings (PluginParams& store) const
{
    LoudnessDistributionSettings::read (*this, store).publish (store);
}
