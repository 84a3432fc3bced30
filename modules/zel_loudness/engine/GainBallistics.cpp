#include "engine/GainBallistics.h"

#include "dsp/DecibelGains.h"
#include "dsp/LoudnessConversions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
// Closer than this the gain jumps to the target instead of ramping.
constexpr float snapDistanceDb = 0.001f;

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr double unsetRequest = std::numeric_limits<double>::infinity();

bool isInertial (int ballisticsType) noexcept
{
    return ballisticsType == 2 || ballisticsType == 3;
}

bool isNatural (int ballisticsType) noexcept
{
    return ballisticsType == 0 || ballisticsType == 1;
}

template <typename Sample>
void applyGainFactor (const Sample* input, Sample* output, int count, Sample factor) noexcept
{
    if (! std::isfinite (factor))
    {
        std::fill (output, output + count, Sample (0));
        return;
    }

    for (int i = 0; i < count; ++i)
        output[i] = input[i] * factor;
}

// Each sample with its own factor; a factor that is not finite writes 0.
void applyGainFactors (const float* input, float* output, int count, const float* factors) noexcept
{
    for (int i = 0; i < count; ++i)
        output[i] = std::isfinite (factors[i]) ? input[i] * factors[i] : 0.0f;
}

// The constant gain of a settled block: in the sample type's precision.
void applyGainDb (const float* input, float* output, int count, float gainDb) noexcept
{
    applyGainFactor (input, output, count, dbToGainF (false, gainDb));
}

void applyGainDb (const double* input, double* output, int count, float gainDb) noexcept
{
    applyGainFactor (input, output, count, dbToGain (false, static_cast<double> (gainDb)));
}

// Holding the gain where it is, unless a negative bound forces it down over the block.
float levelSlope (float current, float& target, float maxSlope, int count) noexcept
{
    const auto forced = current + static_cast<float> (count) * maxSlope;

    if (maxSlope < 0.0f && target > forced)
    {
        target = forced;
        return maxSlope;
    }

    return 0.0f;
}

// A time that is not positive means no ramp; its infinite slope moves the gain at once. A
// negative time must not turn the slope away from the target.
float timedSlope (float difference, float time) noexcept
{
    if (time > 0.0f)
        return difference / time;

    return difference > 0.0f ? infinity : -infinity;
}

float baseSlope (const GainBallisticsSettings& settings, float previousRate, bool rising, bool held, float difference) noexcept
{
    const auto type = settings.ballisticsType;
    if (! isNatural (type) && ! isInertial (type))
        return 0.0f;

    const auto slope = held ? 0.0f : timedSlope (difference, rising ? settings.risingTime : settings.fallingTime);
    if (isNatural (type))
        return slope;

    // Inertial: a running slope never slows down within one direction.
    return rising ? std::max (previousRate, slope) : std::min (previousRate, slope);
}

// The decisions are taken in single precision whatever the sample type; only the gains that
// reach the samples are formed in the sample type's precision.
template <typename Sample>
float gainCurve (GainBallisticsState& state,
                 const Sample* input,
                 Sample* output,
                 int count,
                 float& currentGain,
                 float& targetGain,
                 float maxSlope,
                 double now,
                 const GainBallisticsSettings& settings,
                 GainRampMemo* memo) noexcept
{
    count = std::max (count, 0);

    if (maxSlope == infinity && (currentGain == targetGain || std::abs (currentGain - targetGain) < snapDistanceDb))
    {
        applyGainDb (input, output, count, targetGain);
        currentGain = targetGain;
        state.rate = 0.0f;
        state.lastFallingRequest = unsetRequest;
        state.lastRisingRequest = unsetRequest;
        return 0.0f;
    }

    auto slope = 0.0f;

    if (currentGain == targetGain)
    {
        slope = levelSlope (currentGain, targetGain, maxSlope, count);
    }
    else
    {
        const auto rising = targetGain > currentGain;
        const auto difference = targetGain - currentGain;

        // A rise waits out the rising hold after the last request to fall, and the other way round.
        const auto reference = rising ? state.lastFallingRequest : state.lastRisingRequest;
        const auto since = std::isfinite (reference) ? reference : now;
        (rising ? state.lastRisingRequest : state.lastFallingRequest) = now;
        const auto held = now - since < static_cast<double> (rising ? settings.risingHold : settings.fallingHold);

        slope = baseSlope (settings, state.rate, rising, held, difference);

        const auto up = settings.releaseRate / settings.sampleRate;
        const auto down = -(settings.attackRate / settings.sampleRate);
        auto bounded = true;

        switch (settings.rateMode)
        {
            case 0:
                break;
            case 1:
                slope = rising ? std::min (slope, up) : std::max (slope, down);
                break;
            case 2:
                slope = rising ? up : down;
                break;
            default:
                slope = levelSlope (currentGain, targetGain, maxSlope, count);
                bounded = false;
                break;
        }

        const auto limit = currentGain + static_cast<float> (count) * maxSlope;
        if (bounded && slope > maxSlope && targetGain > limit)
        {
            targetGain = limit;
            slope = maxSlope;
        }
    }

    state.rate = slope;

    if (! std::isfinite (slope))
    {
        applyGainDb (input, output, count, targetGain);
        currentGain = targetGain;
        return slope;
    }

    if constexpr (std::is_same_v<Sample, float>)
        applyGainRampDb (input, output, count, currentGain, targetGain, slope, memo);
    else
        applyGainRampDb (input, output, count, currentGain, targetGain, slope);

    return slope;
}
} // namespace

float applyGainCurve (GainBallisticsState& state, const float* input, float* output, int count, float& currentGain,
                      float& targetGain, float maxSlope, double now, const GainBallisticsSettings& settings,
                      GainRampMemo* memo) noexcept
{
    return gainCurve (state, input, output, count, currentGain, targetGain, maxSlope, now, settings, memo);
}

float applyGainCurve (GainBallisticsState& state, const double* input, double* output, int count, float& currentGain,
                      float& targetGain, float maxSlope, double now, const GainBallisticsSettings& settings) noexcept
{
    return gainCurve (state, input, output, count, currentGain, targetGain, maxSlope, now, settings, nullptr);
}

void applyGainRampDb (const float* input, float* output, int count, float& currentGain, float targetGain, float slope,
                      GainRampMemo* memo) noexcept
{
    // The same ramp as the memo's: the same factors, applied as below.
    if (memo != nullptr && memo->holds (count, currentGain, targetGain, slope))
    {
        const auto* held = memo->getFactors();
        const auto ramp = memo->getRampLength();

        applyGainFactors (input, output, ramp, held);

        if (memo->passesTarget())
            applyGainFactor (input + ramp, output + ramp, count - ramp, held[ramp]);

        currentGain = memo->getEndGain();
        return;
    }

    auto* recorded = memo != nullptr && memo->canHold (count) ? memo->record (count, currentGain, targetGain, slope) : nullptr;

    // The direction is the ramp's own: a slope bound may have put the target below the start.
    const auto rising = targetGain > currentGain;
    const auto start = currentGain;

    // The gains of a stretch of the ramp are converted together (one conversion per sample was
    // most of a ramp's cost), on the stack.
    constexpr int stretch = 64;
    float gains[stretch];
    float factors[stretch];

    for (int begin = 0; begin < count; begin += stretch)
    {
        const auto length = std::min (stretch, count - begin);

        for (int j = 0; j < length; ++j)
            gains[j] = start + static_cast<float> (begin + j + 1) * slope;

        // Once the ramp has passed its target it never comes back (the products and sums of a
        // finite slope only grow with i), so the rest of the block is the target's gain: one
        // loop without the ramp's comparisons. Only a ramp past the target is sure to hold the
        // target's own bits, and not a zero of the other sign. Short of it, the gain is the
        // ramp's own (a NaN ramp never passes).
        auto passed = 0;

        while (passed < length && ! (rising ? gains[passed] > targetGain : gains[passed] < targetGain))
            ++passed;

        const auto converted = passed < length ? passed + 1 : length;

        if (passed < length)
            gains[passed] = targetGain;

        dbToGainsF (gains, factors, converted);

        if (recorded != nullptr)
            std::copy (factors, factors + converted, recorded + begin);

        applyGainFactors (input + begin, output + begin, passed, factors);

        currentGain = gains[converted - 1];

        if (passed < length)
        {
            applyGainFactor (input + begin + passed, output + begin + passed, count - begin - passed, factors[passed]);

            if (recorded != nullptr)
                memo->finish (begin + passed, true, currentGain);

            return;
        }
    }

    if (recorded != nullptr)
        memo->finish (count, false, currentGain);
}

void applyGainRampDb (const double* input, double* output, int count, float& currentGain, float targetGain,
                      float slope) noexcept
{
    const auto rising = targetGain > currentGain;
    const auto start = static_cast<double> (currentGain);
    const auto step = static_cast<double> (slope);
    const auto target = static_cast<double> (targetGain);
    auto gain = start;
    auto convertedGain = std::numeric_limits<double>::quiet_NaN();
    auto factor = 0.0;

    for (int i = 0; i < count; ++i)
    {
        const auto ramped = start + static_cast<double> (i + 1) * step;
        gain = rising ? std::min (ramped, target) : std::max (ramped, target);

        if (! (gain == convertedGain && std::signbit (gain) == std::signbit (convertedGain)))
        {
            factor = dbToGain (false, gain);
            convertedGain = gain;
        }

        // As in the single-precision ramp: past its target, the rest is the target's gain.
        if (rising ? ramped > target : ramped < target)
        {
            applyGainFactor (input + i, output + i, count - i, factor);
            break;
        }

        output[i] = std::isfinite (factor) ? input[i] * factor : 0.0;
    }

    if (count > 0)
        currentGain = static_cast<float> (gain);
}
