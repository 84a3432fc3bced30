/*
 * Turns measured histograms into target ones, one type and channel at a time. The updateTypeLevels
 * methods pick the enabled types and their channels and hand each pair to updateTypeTarget, which
 * reads the ranges, sums the source range and writes the axis in three stretches: below, inside
 * and above the target range. The middle stretch comes either from the distribution model's
 * density or from differences of a rounded cumulative count. The running sums live in the
 * histogram set's scratch buffer, which each rebuild overwrites.
 */
#include "engine/LoudnessTargetHistograms.h"

#include "engine/LoudnessBlockTarget.h"
#include "engine/LoudnessDistribution.h"
#include "engine/LoudnessDistributionType.h"
#include "engine/LoudnessHistograms.h"
#include "engine/LoudnessResults.h"
#include "engine/LoudnessTimeline.h"
#include "engine/LoudnessTimelineEntry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
constexpr int measured = LoudnessTimelineEntry::source;
constexpr int target = LoudnessTimelineEntry::target;

// Truncation towards zero into a bin count: NaN and negatives give 0, huge values saturate.
int countOf (double x) noexcept
{
    if (! (x > 0.0))
        return 0;

    // Casting a double outside int's range is undefined, so the bound is tested before the cast.
    return x >= static_cast<double> (std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                      : static_cast<int> (x);
}

// Rounds to the nearest count, where countOf truncates: 2.5 gives 3 here and 2 there. Values from
// 9.0e18 saturate, as llround has no defined result beyond the 64-bit range.
std::int64_t roundToCount (double x) noexcept
{
    if (! (x > 0.0))
        return 0;

    return x >= 9.0e18 ? std::numeric_limits<std::int64_t>::max() : std::llround (x);
}
} // namespace

LoudnessTargetHistograms::LoudnessTargetHistograms (LoudnessHistograms& histogramSet,
                                                    const LoudnessOptimizationState& caches,
                                                    LoudnessDistribution& distributionModel,
                                                    const Settings& buildSettings) noexcept
    : histograms (histogramSet), rangeCaches (caches), model (distributionModel), settings (buildSettings)
{
}

// The upper limit is the bin count, one past the last bin, so that a range reaching the top of the
// axis still has an end bin; the cumulative table has one extra element and can be indexed with
// it.
int LoudnessTargetHistograms::binOf (float level) const noexcept
{
    // A level that is not a number has no bin; it counts as the bottom of the axis.
    return std::clamp (histograms.binOf (true, level), 0, histograms.getBinCount());
}

void LoudnessTargetHistograms::updateTypeTarget (int channel, MeasurementType type)
{
    auto& h = histograms;
    const auto ranges = LoudnessBlockTarget::Ranges::read (rangeCaches, settings.ranges, type, channel);
    const auto sMin = ranges.sourceMin;
    const auto sMax = ranges.sourceMax;
    const auto tMin = ranges.targetMin;
    const auto tMax = ranges.targetMax;
    const auto sRange = sMax - sMin;
    const auto tRange = tMax - tMin;

    const auto sMinB = binOf (sMin);
    const auto sMaxB = binOf (sMax);
    const auto tMinB = binOf (tMin);
    const auto tMaxB = binOf (tMax);
    // The distance in bins between the two range bottoms. With sMinB 100 and tMinB 120 it is 20,
    // so under makeup target bin 119 takes the count of measured bin 99.
    const auto shift = tMinB - sMinB;

    const auto measuredAt = [&] (int bin) { return h.binCountAt (channel, type, measured, bin); };
    const auto write = [&] (int bin, int count) { h.setBinCount (channel, type, target, bin, count); };

    const auto s = h.rangeSum (channel, type, measured, sMinB, sMaxB);
    const auto n = roundToCount (s);
    // The average number of entries per target bin, which the density then scales: 1000 entries
    // over 200 bins give 5. A target range within one bin would divide by zero, hence the test.
    const auto perBin = tMaxB > tMinB ? s / static_cast<float> (tMaxB - tMinB) : 0.0f;

    // Element k holds the entries of all bins below k, so the difference of two elements counts
    // the bins between them without another pass over the histogram.
    auto& cumulative = h.getScratch();
    cumulative.resize (static_cast<std::size_t> (h.getBinCount()) + 1);
    cumulative[0] = 0;

    for (int k = 0; k < h.getBinCount(); ++k)
        cumulative[static_cast<std::size_t> (k) + 1] = cumulative[static_cast<std::size_t> (k)] + measuredAt (k);

    // Below the target range.
    if (tMinB > h.getFirstBin())
    {
        const auto makeup = settings.lowLevelType == LoudnessBlockTarget::lowLevelMakeup;

        for (int b = h.getFirstBin(); b < tMinB; ++b)
            write (b, makeup ? measuredAt (b - shift) : 0);
    }

    // Inside the target range.
    const auto distributionType = settings.ranges.distributionType;
    const auto cumulativeSpread = distributionType == LOUDNESS_DISTRIBUTION_SOURCE
                                  || distributionType == LOUDNESS_DISTRIBUTION_REFERENCE;
    // The rounded cumulative count up to the last bin written from it; each bin receives only what
    // its own upper edge adds.
    std::int64_t previous = 0;

    for (int b = tMinB; b < tMaxB; ++b)
    {
        const auto edge = h.levelOf (b);

        if (! cumulativeSpread)
        {
            // Maps the bin's lower edge onto the model's axis, -1 at tMin and 1 at tMax: for a
            // range of -30 to -10 an edge at -20 gives 0.
            const auto x = (edge - tMin) / tRange * 2.0f - 1.0f;
            write (b, countOf (static_cast<double> (model.density (distributionType, x) * perBin)));
            continue;
        }

        const auto lo = std::max (edge, tMin);
        const auto hi = std::min (h.levelOf (b + 1), tMax);

        // A positive n also means that s is not zero, which the division by s below depends on. A
        // bin skipped here leaves previous alone, so its share passes to the next bin written.
        if (n <= 0 || ! (tRange > flatWidth) || ! (hi > lo))
        {
            write (b, 0);
            continue;
        }

        const auto u = (hi - tMin) / tRange;
        float fraction;

        if (distributionType == LOUDNESS_DISTRIBUTION_REFERENCE)
        {
            fraction = settings.reference != nullptr
                           ? settings.reference->fractionBelow (type, settings.ranges.loudnessType, std::clamp (u, 0.0f, 1.0f))
                           : std::clamp (u, 0.0f, 1.0f);
        }
        else if (! (sRange > flatWidth))
        {
            // A source range of a single level has no shape to stretch: all its entries land in
            // the bin whose upper edge first reaches the middle of the target range.
            fraction = u < 0.5f ? 0.0f : 1.0f;
        }
        else
        {
            // The source histogram, stretched linearly onto the target range.
            const auto y = sMin + sRange * std::clamp (u, 0.0f, 1.0f);

            if (y <= sMin)
                fraction = 0.0f;
            else if (y >= sMax)
                fraction = 1.0f;
            else
            {
                // The level as a fractional bin position, whose fraction takes a proportional part
                // of the bin's entries. With a bottom of -70 and 10 bins per dB, -20.55 gives
                // 494.5: everything from sMinB up to bin 494, plus half of that bin.
                const auto p = (y - h.getMinLevel()) * h.getBinsPerDb();
                // The inner max keeps the upper bound from falling below the lower one, which
                // std::clamp does not allow, when the source range lies within one bin.
                const auto k = std::clamp (static_cast<int> (std::floor (p)), sMinB, std::max (sMinB, sMaxB - 1));
                const auto q = std::clamp (p - static_cast<float> (k), 0.0f, 1.0f);
                const auto below = cumulative[static_cast<std::size_t> (k)] - cumulative[static_cast<std::size_t> (sMinB)];
                fraction = static_cast<float> ((static_cast<double> (below) + q * static_cast<double> (measuredAt (k))) / s);
            }
        }

        fraction = std::clamp (fraction, 0.0f, 1.0f);

        // Rounding the running total rather than each bin stops errors from piling up, and the
        // last bin closes on n itself. With n 10 and fractions 0.33, 0.66 and 1, c runs 3, 7, 10
        // and the bins get 3, 4 and 3.
        const auto c = b == tMaxB - 1 ? n : roundToCount (static_cast<double> (fraction) * static_cast<double> (n));
        write (b, countOf (static_cast<double> (c - previous)));
        previous = c;
    }

    // Above the target range.
    for (int b = tMaxB; b <= h.getLastBin(); ++b)
        write (b, measuredAt (sMaxB + (b - tMaxB)));
}

void LoudnessTargetHistograms::updateTypeLevelsForChannel (int channel, int typeOrAll)
{
    const auto channels = histograms.getChannelCount();

    for (auto type : measurementTypeOrder)
    {
        if ((typeOrAll != LOUDNESS_TYPE_AUTO && type != typeOrAll) || ! histograms.isRoleEnabled (type, measured))
            continue;

        // Every channel of a linked type shares channel 0's histograms.
        if (! LoudnessTimeline::isPerChannel (type))
        {
            if (channels > 0)
                updateTypeTarget (0, type);
        }
        else if (channel == -1)
        {
            for (int c = 0; c < channels; ++c)
                updateTypeTarget (c, type);
        }
        else if (channel >= 0 && channel < channels)
        {
            updateTypeTarget (channel, type);
        }
    }
}

void LoudnessTargetHistograms::updateTypeLevels (int typeOrAll)
{
    updateTypeLevelsForChannel (-1, typeOrAll);
}

void LoudnessTargetHistograms::updateAllTypeLevels()
{
    updateTypeLevels (LOUDNESS_TYPE_AUTO);

    // Index 1 switches all four.
    histograms.setRecording (false, LoudnessTimelineEntry::normal);
    // Has to follow the call above, which switched the output histograms off along with the rest.
    histograms.setRecording (true, LoudnessTimelineEntry::output);
}
