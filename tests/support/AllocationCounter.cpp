#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local bool countingAllocations = false;
thread_local std::size_t allocationCount = 0;
} // namespace

// Not inlined, so that the compiler cannot pair the malloc and free inside with the call sites
// and elide them.
[[gnu::noinline]] void* operator new (std::size_t size)
{
    if (countingAllocations)
        ++allocationCount;

    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

[[gnu::noinline]] void operator delete (void* p) noexcept
{
    std::free (p);
}

[[gnu::noinline]] void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : countAtStart (allocationCount), wasCounting (countingAllocations)
{
    countingAllocations = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    countingAllocations = wasCounting;
}

std::size_t ScopedAllocationCounter::count() const noexcept
{
    return allocationCount - countAtStart;
}
