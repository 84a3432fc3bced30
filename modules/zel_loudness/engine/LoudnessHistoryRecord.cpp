/*
 * Feeds every pushed value of a channel to its ring, its extremes, the running sum and the sliding
 * maximum and minimum. resize gives them all one window length, and setChannelLength, touchStorage
 * and reset also visit the rings and windows together, so that they go on describing the same
 * stretch of values. Most lookups by channel go through getRing, which answers null out of range;
 * push indexes directly.
 */
#include "engine/LoudnessHistoryRecord.h"

#include "util/PluginRingTouch.h"

#include <algorithm>
#include <cmath>

namespace
{
// Starting points of the extremes: a finite value lies above the one and below the other, so the
// first finite push sets both.
constexpr float minusInfinity = -std::numeric_limits<float>::infinity();
constexpr float plusInfinity = std::numeric_limits<float>::infinity();

// A negative count becomes 0 instead of wrapping to a huge unsigned size: -1 gives 0, 400 stays
// 400.
std::size_t toSize (int length) noexcept
{
    return static_cast<std::size_t> (std::max (0, length));
}

// Values and push count stay, so from here on the extremes cover later finite pushes, not what the
// ring still holds.
void clearExtremes (LoudnessHistoryRecord::ChannelRing& ring) noexcept
{
    ring.maximum = minusInfinity;
    ring.minimum = plusInfinity;
}
} // namespace

void LoudnessHistoryRecord::resize (int channels, int length)
{
    const auto capacity = toSize (length);
    // Every ring has to match, because setChannelLength can leave one channel with a capacity of
    // its own.
    const auto sameShape = rings.size() == toSize (channels)
                           && std::all_of (rings.begin(), rings.end(), [capacity] (const ChannelRing& ring)
                                           { return ring.values.capacity() == capacity; });

    if (sameShape)
    {
        reset();
        return;
    }

    // Emptying the vector first makes resize build new rings, with zero push counts and open
    // extremes, instead of keeping old contents in the channels that remain.
    rings.clear();
    rings.shrink_to_fit();
    rings.resize (toSize (channels));

    for (auto& ring : rings)
        ring.values.set_capacity (capacity);

    runningSum.reset (capacity, channels);
    slidingMaximum.resize (channels, capacity);
    slidingMinimum.resize (channels, capacity);
    window = static_cast<std::int32_t> (capacity);
}

void LoudnessHistoryRecord::setChannelLength (int channel, int length)
{
    const auto capacity = toSize (length);

    if (auto* ring = getRing (channel))
    {
        // Keeps the newest values; the missing ones count as "no value" ahead of the oldest.
        ring->values.rset_capacity (capacity);

        // Leaves the ring full: with 3 values and a length of 5, two fillers go in at the front
        // and are the first that later pushes displace. The push count and extremes do not change.
        while (ring->values.size() < capacity)
            ring->values.push_front (minusInfinity);
    }

    runningSum.resize (capacity);
    slidingMaximum.setWindowLength (capacity);
    slidingMinimum.setWindowLength (capacity);
    window = static_cast<std::int32_t> (capacity);
}

void LoudnessHistoryRecord::touchStorage (std::size_t places) noexcept
{
    for (auto& ring : rings)
        touchRingRoom (ring.values, places);

    runningSum.touchWindow (places);
    slidingMaximum.touchStorage (places);
    slidingMinimum.touchStorage (places);
}

void LoudnessHistoryRecord::reset()
{
    for (auto& ring : rings)
    {
        ring.values.clear();
        ring.pushCount = 0;
        clearExtremes (ring);
    }

    runningSum.clear();
    slidingMaximum.reset();
    slidingMinimum.reset();
}

void LoudnessHistoryRecord::resetChannelExtremes (int channel) noexcept
{
    if (auto* ring = getRing (channel))
        clearExtremes (*ring);
}

void LoudnessHistoryRecord::resetAllExtremes() noexcept
{
    for (auto& ring : rings)
        clearExtremes (ring);
}

std::size_t LoudnessHistoryRecord::push (int channel, float value) noexcept
{
    auto& ring = rings[static_cast<std::size_t> (channel)];
    ring.values.push_back (value);
    ++ring.pushCount;

    // A single minus infinity would pin the minimum until the next reset. The ring and the windows
    // still take the value as it is.
    if (std::isfinite (value))
    {
        ring.maximum = std::max (ring.maximum, value);
        ring.minimum = std::min (ring.minimum, value);
    }

    runningSum.push (channel, value);
    slidingMaximum.push (channel, value);
    return slidingMinimum.add (static_cast<std::size_t> (channel), value);
}

void LoudnessHistoryRecord::countDisplaced (int channel, std::int64_t count, float maximum, float minimum) noexcept
{
    if (auto* ring = getRing (channel))
    {
        // A negative count adds nothing, so the push count cannot fall.
        ring->pushCount += std::max<std::int64_t> (0, count);

        // Each extreme is tested by itself and can only widen the range: -14 and -20 turn a held
        // -16 and -18 into -14 and -20.
        if (std::isfinite (maximum))
            ring->maximum = std::max (ring->maximum, maximum);

        if (std::isfinite (minimum))
            ring->minimum = std::min (ring->minimum, minimum);
    }
}

LoudnessHistoryRecord::ChannelRing* LoudnessHistoryRecord::getRing (int channel) noexcept
{
    // The range test comes before the cast, so a negative channel is never turned into an index.
    return channel >= 0 && channel < getNumChannels() ? &rings[static_cast<std::size_t> (channel)] : nullptr;
}

const LoudnessHistoryRecord::ChannelRing* LoudnessHistoryRecord::getRing (int channel) const noexcept
{
    return channel >= 0 && channel < getNumChannels() ? &rings[static_cast<std::size_t> (channel)] : nullptr;
}
