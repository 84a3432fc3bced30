#pragma once

// Writes the free room of a ring (the places its capacity has beyond the values it holds), or its
// first places of it, so that that many pushes take no first-write fault on the thread that makes
// them: the room is filled with value-initialised entries and they are dropped again, the values
// held and their order untouched. Allocates nothing; for rings of plain values, on the ring
// owner's thread, off the audio thread.

#include <boost/circular_buffer.hpp>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <type_traits>

template <typename T, typename Allocator>
void touchRingRoom (boost::circular_buffer<T, Allocator>& ring,
                    std::size_t places = std::numeric_limits<std::size_t>::max()) noexcept
{
    static_assert (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>, "a ring of plain values");

    const auto room = std::min (places, ring.capacity() - ring.size());

    for (std::size_t i = 0; i < room; ++i)
        ring.push_back (T {});

    ring.erase_end (room);
}
