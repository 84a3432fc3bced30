#include "gui/visualization/LoudnessHistoryRowCopy.h"

#include <algorithm>
#include <cstring>

namespace
{
// Bit for bit: a value that is not a number stays itself.
bool same (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

bool LoudnessHistoryRowCopy::followsOn (const LoudnessHistoryRecord::ChannelRing& ring) const noexcept
{
    if (source != &ring || values.capacity() != ring.values.capacity() || ring.pushCount < pushed)
        return false;

    const auto added = ring.pushCount - pushed;
    const auto size = static_cast<std::int64_t> (ring.values.size());
    const auto capacity = static_cast<std::int64_t> (values.capacity());

    if (added > size || std::min (capacity, static_cast<std::int64_t> (ringSize) + added) != size)
        return false;

    // The value that was the newest at the last take must still be where the pushes since moved it.
    return values.empty() || added == size
           || same (ring.values[static_cast<std::size_t> (size - 1 - added)], values.back());
}

void LoudnessHistoryRowCopy::startAgain (const LoudnessHistoryRecord::ChannelRing& ring)
{
    if (values.capacity() != ring.values.capacity())
        values.set_capacity (ring.values.capacity());

    values.clear();
    source = &ring;
    ringSize = ring.values.size();
    pushed = ring.pushCount;
    rebuilt = true;
}

std::size_t LoudnessHistoryRowCopy::follow (const LoudnessHistoryRecord::ChannelRing& ring, std::size_t allowance)
{
    rebuilt = false;
    maximum = ring.maximum;

    if (! followsOn (ring) || ring.pushCount - pushed > static_cast<std::int64_t> (allowance))
    {
        startAgain (ring);
        return 0;
    }

    // What the ring drops for the new values is older than anything a copy still filling in
    // holds; a complete copy, of the ring's capacity, drops the same.
    const auto size = ring.values.size();
    const auto added = static_cast<std::size_t> (ring.pushCount - pushed);

    for (auto i = size - added; i < size; ++i)
        values.push_back (ring.values[i]);

    ringSize = size;
    pushed = ring.pushCount;
    return added;
}

std::size_t LoudnessHistoryRowCopy::fillIn (const LoudnessHistoryRecord::ChannelRing& ring, std::size_t allowance)
{
    // The copy holds the ring's last values from place missing on.
    const auto missing = ringSize - values.size();
    const auto count = std::min (allowance, missing);

    for (std::size_t i = 1; i <= count; ++i)
        values.push_front (ring.values[missing - i]);

    rebuilt = rebuilt || count > 0;
    return count;
}
