/*
 * Decides whether two snapshots or two ribbons would look alike when drawn: flags must match
 * exactly, while numbers may differ by a small tolerance. The stamp is not compared, so a new
 * stamp alone is no difference.
 */
#include "gui/visualization/GuardMeterSnapshot.h"

#include <cmath>

namespace
{
bool near (float a, float b, float tolerance) noexcept
{
    // Equality comes first because subtracting equal infinities gives NaN, which fails the
    // tolerance test. A NaN matches nothing, not even another NaN.
    return a == b || std::abs (a - b) <= tolerance;
}
} // namespace

bool GuardMeterSnapshot::drawsLike (const GuardMeterSnapshot& other) const noexcept
{
    if (tag != other.tag || valid != other.valid || tailEnabled != other.tailEnabled
        || transientEnabled != other.transientEnabled || guardActing != other.guardActing
        || tailEngaged != other.tailEngaged || transientEngaged != other.transientEngaged
        || spareFlag != other.spareFlag || beadVisible != other.beadVisible)
        return false;

    if (! near (previousPercentile, other.previousPercentile, 0.001f) || ! near (currentPercentile, other.currentPercentile, 0.001f)
        || ! near (tailThreshold, other.tailThreshold, 0.001f) || ! near (transientThreshold, other.transientThreshold, 0.001f))
        return false;

    // Both bead flags are equal by now, and a hidden bead's position does not count.
    return ! beadVisible || near (beadPercentile, other.beadPercentile, 0.25f);
}

bool ribbonsMatch (const std::vector<GuardMeterColumn>& a, const std::vector<GuardMeterColumn>& b) noexcept
{
    if (a.size() != b.size())
        return false;

    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].set != b[i].set || ! near (a[i].intensity, b[i].intensity, 0.02f))
            return false;

    return true;
}
