#pragma once

// An allocator for vectors of plain values that are mostly never written, such as histograms
// whose bins mostly stay empty: the memory comes straight from the system as zero pages (on Linux
// for every block of at least a few pages), so that it costs resident memory only where it is
// written. T must be a type whose value-initialised value is all zero bytes (numbers, and
// aggregates of numbers that default to zero): value-initialising an element then writes it only
// when its bytes are not zero already, which spares touching fresh pages. Allocation throws
// std::bad_alloc when the system refuses, as the standard allocator does.

#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace PluginZeroPages
{
// bytes of zeros (at least one byte's storage for 0); throws std::bad_alloc.
void* allocate (std::size_t bytes);

// Gives back what allocate returned for the same bytes; nothing for null.
void release (void* data, std::size_t bytes) noexcept;
} // namespace PluginZeroPages

template <typename T>
class PluginZeroPageAllocator
{
public:
    static_assert (std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>, "zero pages hold plain values");

    using value_type = T;

    PluginZeroPageAllocator() = default;
    template <typename U>
    PluginZeroPageAllocator (const PluginZeroPageAllocator<U>&) noexcept
    {
    }

    T* allocate (std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof (T))
            throw std::bad_array_new_length();

        return static_cast<T*> (PluginZeroPages::allocate (n * sizeof (T)));
    }

    void deallocate (T* data, std::size_t n) noexcept { PluginZeroPages::release (data, n * sizeof (T)); }

    // Reading a page never written maps the system's shared zero page: it costs no memory.
    template <typename U>
    void construct (U* place) noexcept
    {
        static const U zero {};

        if (std::memcmp (place, &zero, sizeof (U)) != 0)
            ::new (static_cast<void*> (place)) U {};
    }

    template <typename U, typename... Args>
    void construct (U* place, Args&&... args)
    {
        ::new (static_cast<void*> (place)) U (std::forward<Args> (args)...);
    }

    template <typename U>
    bool operator== (const PluginZeroPageAllocator<U>&) const noexcept
    {
        return true;
    }

    template <typename U>
    bool operator!= (const PluginZeroPageAllocator<U>&) const noexcept
    {
        return false;
    }
};
