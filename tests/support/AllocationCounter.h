#pragma once

// Counts the heap allocations the calling thread makes while an instance lives, so a test can
// hold a real-time contract ("never allocates") around a call. The test programs replace every
// form of the global operator new and wrap malloc, calloc, realloc and the aligned allocators for
// this; other threads are never counted.

#include <cstddef>

class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter();

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    // Allocations of this thread since construction.
    std::size_t count() const noexcept;

    // The size in bytes of the largest of those allocations (0 without one); calloc counts its
    // whole block, realloc the size it asks for.
    std::size_t largest() const noexcept;

private:
    std::size_t countAtStart;
    std::size_t largestBefore;
    bool wasCounting;
};
