/*
 * Checks, compares and orders the entries that describe playback regions. Matching tolerates tiny
 * time differences, while ordering compares exactly, because a tolerant comparison is not
 * transitive and could not serve as a sort order.
 */
#include "ara/ARARegionLayoutEntry.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace
{
constexpr double relativeTolerance = 1.0e-10;

bool closeEnough (double a, double b) noexcept
{
    // The floor of 1 keeps the tolerance from vanishing near 0. At 100 s it is 1e-8, so 100 and
    // 100.000000005 match. A NaN matches nothing.
    return std::abs (a - b) <= relativeTolerance * std::max ({ std::abs (a), std::abs (b), 1.0 });
}
} // namespace

bool ARARegionLayoutEntry::isValid() const noexcept
{
    const auto isDuration = [] (double d) { return std::isfinite (d) && d > 0.0; };

    return ! modificationID.empty() && std::isfinite (startInModificationTime) && std::isfinite (startInPlaybackTime)
           && isDuration (durationInModificationTime) && isDuration (durationInPlaybackTime) && transformationFlags == 0;
}

bool ARARegionLayoutEntry::matches (const ARARegionLayoutEntry& other) const noexcept
{
    return modificationID == other.modificationID && transformationFlags == other.transformationFlags
           && closeEnough (startInModificationTime, other.startInModificationTime)
           && closeEnough (durationInModificationTime, other.durationInModificationTime)
           && closeEnough (startInPlaybackTime, other.startInPlaybackTime)
           && closeEnough (durationInPlaybackTime, other.durationInPlaybackTime);
}

bool ARARegionLayoutEntry::canonicallyBefore (const ARARegionLayoutEntry& a, const ARARegionLayoutEntry& b) noexcept
{
    // std::string compares its bytes as unsigned char, the shorter of two equal prefixes first.
    const auto order = a.modificationID.compare (b.modificationID);

    if (order != 0)
        return order < 0;

    // The times must not be NaN: it compares false both ways and would break the strict order that
    // std::sort depends on.
    return std::tie (a.startInPlaybackTime, a.durationInPlaybackTime, a.startInModificationTime,
                     a.durationInModificationTime, a.transformationFlags)
           < std::tie (b.startInPlaybackTime, b.durationInPlaybackTime, b.startInModificationTime,
                       b.durationInModificationTime, b.transformationFlags);
}
