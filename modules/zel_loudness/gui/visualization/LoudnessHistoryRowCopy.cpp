#include "gui/visualization/LoudnessHistoryRowCopy.h"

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

    if (added > size || std::min (capacity, static_cast<std::int64_t> (values.size()) + added) != size)
        return false;

    // The value that was the newest at the last take must still be where the pushes since moved it.
    return values.empty() || added == size
           || same (ring.values[static_cast<std::size_t> (size - 1 - added)], values.back());
}

void LoudnessHistoryRowCopy::take (const LoudnessHistoryRecord::ChannelRing& ring)
{
    const auto size = ring.values.size();
    auto from = size;

    if (followsOn (ring))
    {
        from = size - static_cast<std::size_t> (ring.pushCount - pushed);
    }
    else
    {
        if (values.capacity() != ring.values.capacity())
            values.set_capacity (ring.values.capacity());

        values.clear();
        from = 0;
    }

    for (auto i = from; i < size; ++i)
        values.push_back (ring.values[i]);

    source = &ring;
    pushed = ring.pushCount;
    maximum = ring.maximum;
}
