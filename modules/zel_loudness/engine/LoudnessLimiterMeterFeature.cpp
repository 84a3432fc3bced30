#include "engine/LoudnessLimiterMeterFeature.h"

#include <algorithm>
#include <cmath>

namespace
{
// Below this many dB the limiter counts as having let go, and a falling reading snaps to 0.
constexpr float releasedReduction = 0.001f;
} // namespace

void LoudnessLimiterMeterFeature::ensureIndex (int index)
{
    if (index >= 0 && readings.size() < static_cast<std::size_t> (index) + 1)
        readings.resize (static_cast<std::size_t> (index) + 1, 0.0f);
}

void LoudnessLimiterMeterFeature::begin (int index, float newPlannedGain)
{
    ensureIndex (index);
    currentChannel = index;
    limiterActive = false;
    plannedGain = newPlannedGain;
}

void LoudnessLimiterMeterFeature::clearIndex (int index)
{
    ensureIndex (index);

    if (index >= 0)
        readings[static_cast<std::size_t> (index)] = 0.0f;
}

float LoudnessLimiterMeterFeature::update (int index, float worstMargin, float limitedGain, float reachedGain)
{
    ensureIndex (index);
    const auto old = getReading (index);

    // Comparisons written so that a NaN difference counts as nothing.
    auto reduction = 0.0f;
    const auto limited = plannedGain - limitedGain;
    if (limited > 0.0f)
        reduction = limited;
    if (worstMargin < 0.0f)
        reduction = std::max (reduction, -worstMargin);

    auto shortfall = 0.0f;
    const auto missed = plannedGain - reachedGain;
    if (std::isfinite (reachedGain) && missed > 0.0f)
        shortfall = missed;

    auto reading = 0.0f;
    if (limiterActive)
    {
        if (reduction >= releasedReduction)
            reading = std::max (shortfall, reduction);
        else if (old != 0.0f && std::abs (old) >= releasedReduction)
            reading = std::min (shortfall, old);
    }

    if (index >= 0)
        readings[static_cast<std::size_t> (index)] = reading;

    return reading;
}

//==============================================================================
void LoudnessLimiterMeterFeature::startBlock() noexcept
{
    blockMaximum = 0.0f;
}

void LoudnessLimiterMeterFeature::endChannel (int index, float reading, float reachedGain)
{
    if (std::isfinite (reachedGain))
        blockMaximum = std::max (blockMaximum, reading);
    else
        clearIndex (index);
}

void LoudnessLimiterMeterFeature::publishBlock() noexcept
{
    publishedMaximum.store (blockMaximum, std::memory_order_relaxed);
}

void LoudnessLimiterMeterFeature::reset() noexcept
{
    std::fill (readings.begin(), readings.end(), 0.0f);
    currentChannel = -1;
    plannedGain = 0.0f;
    limiterActive = false;
    blockMaximum = 0.0f;
    publishedMaximum.store (0.0f, std::memory_order_relaxed);
}

float LoudnessLimiterMeterFeature::getReading (int index) const noexcept
{
    if (index < 0 || static_cast<std::size_t> (index) >= readings.size())
        return 0.0f;

    return readings[static_cast<std::size_t> (index)];
}
