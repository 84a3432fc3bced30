/*
 * Maps one block at a time to its target level, using ranges that Settings::read copies out of the
 * engine's caches beforehand. targetOf takes level and position from a timeline entry and passes
 * them to targetLevelFor, where the distribution type decides which of the two counts: the source
 * distribution uses only the level, the others only the position.
 */
#include "engine/LoudnessTargetLevel.h"

#include "engine/LoudnessDistribution.h"
#include "engine/LoudnessOptimizationState.h"
#include "engine/LoudnessResults.h"
#include "engine/LoudnessTimelineEntry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float noLevel = -std::numeric_limits<float>::infinity();
} // namespace

LoudnessTargetLevel::Settings LoudnessTargetLevel::Settings::read (const LoudnessOptimizationState& ranges,
                                                                   const LoudnessRangeSettings& rangeSettings,
                                                                   const LoudnessResults* reference) noexcept
{
    Settings result;
    result.distributionType = rangeSettings.distributionType;
    result.loudnessType = rangeSettings.loudnessType;
    result.targetMin = ranges.getRangeMin (rangeSettings.loudnessType, -1, -1, rangeSettings);
    result.targetMax = ranges.getRangeMax (rangeSettings.loudnessType, -1, -1, rangeSettings);
    result.sourceMin = ranges.getSourceRangeMin (rangeSettings.loudnessType, -1);
    result.sourceMax = ranges.getSourceRangeMax (rangeSettings.loudnessType, -1);
    // Only the pointer is kept, so the reference has to outlive every mapping built from these
    // settings.
    result.reference = reference;
    return result;
}

LoudnessTargetLevel::LoudnessTargetLevel (LoudnessDistribution& distributionModel, const Settings& mappingSettings) noexcept
    : model (distributionModel), settings (mappingSettings)
{
}

float LoudnessTargetLevel::targetLevelFor (float level, float position) const
{
    const auto lo = settings.targetMin;
    const auto hi = settings.targetMax;
    const auto width = hi - lo;

    switch (settings.distributionType)
    {
        case LOUDNESS_DISTRIBUTION_REFERENCE:
            // Only NaN is turned away here, since std::clamp would pass it through; in the even
            // spread below an infinite position ends at lo or hi.
            if (std::isnan (position))
                return noLevel;

            // Without a reference for the type the positions spread evenly.
            if (settings.reference != nullptr)
                return settings.reference->levelAtPercentile (settings.loudnessType, settings.loudnessType, position, lo, hi);

            return lo + width * std::clamp (position, 0.0f, 1.0f);

        case LOUDNESS_DISTRIBUTION_SOURCE:
        {
            const auto sourceWidth = settings.sourceMax - settings.sourceMin;

            // A block at minus infinity stops here; the clamp below would otherwise lift it to the
            // bottom of the target range.
            if (! std::isfinite (level) || ! std::isfinite (width) || ! std::isfinite (sourceWidth))
                return noLevel;

            if (width <= flatWidth)
                return lo;

            // Avoids dividing by a width of nearly zero: a source of one level goes to the middle
            // of the target range. The flat target is tested first, so lo wins when both are flat.
            if (sourceWidth <= flatWidth)
                return lo + width / 2.0f;

            // With a source of -40 to -20 and a target of -30 to -20, a level of -35 lies a
            // quarter of the way up and gives -27.5. Levels outside the source range end at lo or
            // hi.
            return lo + width * std::clamp ((level - settings.sourceMin) / sourceWidth, 0.0f, 1.0f);
        }

        default:
        {
            const auto q = model.normalisedQuantile (settings.distributionType, position);

            if (! std::isfinite (q))
                return noLevel;

            // The quantile counts in half widths from the middle, so -1 gives lo and 1 gives hi;
            // for -30 to -20 a quantile of 0.5 gives -22.5.
            return (lo + hi) / 2.0f + width / 2.0f * q;
        }
    }
}

float LoudnessTargetLevel::targetOf (const LoudnessTimelineEntry& entry) const
{
    const auto position = entry.values[LoudnessTimelineEntry::normal];

    // Stricter than targetLevelFor: an infinite position is refused too, and so is an entry
    // without a position under the source distribution, which would not read it.
    if (! std::isfinite (position))
        return noLevel;

    return targetLevelFor (entry.values[LoudnessTimelineEntry::source], position);
}
