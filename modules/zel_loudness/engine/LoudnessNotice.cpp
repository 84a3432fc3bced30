#include "engine/LoudnessNotice.h"

#include "engine/LoudnessEngineTime.h"

#include <limits>

namespace
{
std::int64_t deadlineAfter (std::int64_t now) noexcept
{
    constexpr auto latest = std::numeric_limits<std::int64_t>::max();
    return now > latest - LoudnessNotice::holdMs ? latest : now + LoudnessNotice::holdMs;
}
} // namespace

LoudnessNotice::LoudnessNotice (double nowMs, TimePoint constructedAt)
    : constructed (constructedAt),
      startMs (LoudnessEngineTime::toClockMs (nowMs)),
      deadlineMs (LoudnessEngineTime::toClockMs (nowMs))
{
}

void LoudnessNotice::mark (int newKind, int newValue, double nowMs, TimePoint at)
{
    if (at - constructed < settlingTime)
        return;

    const auto now = LoudnessEngineTime::toClockMs (nowMs);

    if (newKind == noKind || newValue == noValue)
    {
        deadlineMs.store (now);
        kind.store (noKind);
        value.store (noValue);
        return;
    }

    // An ended notice has kind 0, so any new notice starts anew.
    if (kind.load() != newKind)
        startMs.store (now);

    kind.store (newKind);
    value.store (newValue);
    deadlineMs.store (deadlineAfter (now));
}

int LoudnessNotice::activeValue (int askedKind, double nowMs)
{
    if (LoudnessEngineTime::toClockMs (nowMs) >= deadlineMs.load())
    {
        kind.store (noKind);
        value.store (noValue);
        return noValue;
    }

    return kind.load() == askedKind ? value.load() : noValue;
}
