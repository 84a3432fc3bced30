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

// While an instance lives, every thread's allocation larger than the ceiling fails as an
// exhausted heap makes it fail (null from the malloc family, std::bad_alloc from new), and the
// largest size any thread asked for is kept: a test can hold a bound on what stored values make
// the code allocate, and see that a refused allocation is survived, without the machine having
// to grant a runaway request first. One instance at a time.
class ScopedAllocationCeiling
{
public:
    explicit ScopedAllocationCeiling (std::size_t ceiling) noexcept;
    ~ScopedAllocationCeiling();

    ScopedAllocationCeiling (const ScopedAllocationCeiling&) = delete;
    ScopedAllocationCeiling& operator= (const ScopedAllocationCeiling&) = delete;

    // The largest size any thread asked for since construction, refused or not.
    std::size_t largest() const noexcept;
};
