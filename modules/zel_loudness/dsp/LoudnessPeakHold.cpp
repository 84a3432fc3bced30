#include "dsp/LoudnessPeakHold.h"

#include "dsp/LoudnessRealtimeThread.h"
#include "util/PluginRingTouch.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
}

float LoudnessPeakHold::push (std::int64_t duration, float value)
{
    if (duration < 1)
        return value;

    time += duration;
    last = value;

    // The capacity depends on the window and the shortest block; setWindow keeps it in step with
    // the window, so a push recomputes it only for a new shortest block (or the first after a
    // reset).
    if (granularity <= 0 || duration < granularity)
    {
        granularity = duration;
        updateCapacity();
    }

    if (! std::isfinite (value))
    {
        popExpired (window);
        return value;
    }

    while (! ring.empty() && ring.back().value <= value)
        ring.pop_back();

    ring.push_back ({ value, time });
    held = std::isfinite (held) ? std::max (held, value) : value;

    popExpired (window);
    return held;
}

void LoudnessPeakHold::setWindow (int samples)
{
    window = std::max (1, samples);
    popExpired (window);
    updateCapacity();
}

void LoudnessPeakHold::expectBlocksOf (std::int64_t samples)
{
    if (samples < 1)
        return;

    const auto kept = granularity;
    granularity = kept <= 0 ? samples : std::min (kept, samples);
    updateCapacity();
    granularity = kept;
}

void LoudnessPeakHold::reset()
{
    ring.clear();
    time = 0;
    window = 1;
    granularity = 0;
    last = minusInfinity;
    held = minusInfinity;
}

void LoudnessPeakHold::resetHeld() noexcept
{
    held = minusInfinity;
}

float LoudnessPeakHold::statistic (int kind, std::int64_t windowSamples) const noexcept
{
    switch (kind)
    {
        case statisticLast:
            return last;
        case statisticShortTerm:
        case statisticRms:
        {
            const auto entry = frontWithin (windowSamples);
            return entry ? entry->value : minusInfinity;
        }
        case statisticHeld:
            return held;
        default:
            return minusInfinity;
    }
}

std::optional<LoudnessPeakHold::Entry> LoudnessPeakHold::frontWithin (std::int64_t windowSamples) const noexcept
{
    const auto expiry = expiryTime (windowSamples);

    for (const auto& entry : ring)
        if (entry.time > expiry)
            return entry;

    return std::nullopt;
}

void LoudnessPeakHold::popExpired (std::int64_t windowSamples) noexcept
{
    const auto expiry = expiryTime (windowSamples);

    while (! ring.empty() && ring.front().time <= expiry)
        ring.pop_front();
}

std::int64_t LoudnessPeakHold::expiryTime (std::int64_t windowSamples) const noexcept
{
    return time - std::max<std::int64_t> (1, windowSamples);
}

void LoudnessPeakHold::updateCapacity()
{
    if (granularity <= 0)
        return;

    const auto blocks = (static_cast<std::int64_t> (std::max (window, reach)) + granularity - 1) / granularity + 1;
    const auto capacity = static_cast<std::size_t> (blocks);

    // Never resized on the audio thread: there a longer window (the host automating it) keeps
    // the room it has, and its oldest maxima give way, until the next preparation sizes it. The
    // queue moves through the whole room as blocks come and go, so the room is written here, and
    // no block takes a first-write fault on it.
    if (ring.capacity() != capacity && ! LoudnessRealtimeThread::isCurrent())
    {
        ring.set_capacity (capacity);
        touchRingRoom (ring);
    }
}
