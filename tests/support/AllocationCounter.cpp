#include "AllocationCounter.h"

#include "AudioThreadGuard.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

// Every allocation form is counted. The test programs are linked with --wrap for the malloc
// family (see tests/CMakeLists.txt), so calls from our code and from the framework's static
// library (its HeapBlock under AudioBuffer, for one) arrive here first; every form of global
// operator new is replaced below and allocates through the real malloc, so that nothing is
// counted twice. Each replaced new has its matching delete, all ending in free, so that a
// sanitizer's pairing check sees malloc and free throughout. Every allocation and release is also
// held against a thread the audio-thread guard watches (AudioThreadGuard.h); operator delete
// reaches it through the wrapped free.

extern "C"
{
void* __real_malloc (std::size_t size);
void* __real_calloc (std::size_t count, std::size_t size);
void* __real_realloc (void* p, std::size_t size);
void* __real_aligned_alloc (std::size_t alignment, std::size_t size);
int __real_posix_memalign (void** p, std::size_t alignment, std::size_t size);
void* __real_memalign (std::size_t alignment, std::size_t size);
void __real_free (void* p);
}

namespace
{
// Initial-exec: reading these from inside malloc must never allocate thread storage itself.
[[gnu::tls_model ("initial-exec")]] thread_local bool countingAllocations = false;
[[gnu::tls_model ("initial-exec")]] thread_local std::size_t allocationCount = 0;
[[gnu::tls_model ("initial-exec")]] thread_local std::size_t largestAllocation = 0;

// The process-wide ceiling: no ceiling while the largest size.
std::atomic<std::size_t> allocationCeiling { static_cast<std::size_t> (-1) };
std::atomic<std::size_t> largestAsked { 0 };

// True when the allocation must fail; notes the size when a ceiling is set.
bool refused (std::size_t size) noexcept
{
    const auto ceiling = allocationCeiling.load (std::memory_order_relaxed);
    if (ceiling == static_cast<std::size_t> (-1))
        return false;

    auto asked = largestAsked.load (std::memory_order_relaxed);
    while (size > asked && ! largestAsked.compare_exchange_weak (asked, size, std::memory_order_relaxed))
    {
    }
    return size > ceiling;
}

void countOne (std::size_t size) noexcept
{
    AudioThreadGuard::note (AudioThreadGuard::Offence::allocation);

    if (! countingAllocations)
        return;

    ++allocationCount;

    if (size > largestAllocation)
        largestAllocation = size;
}

void* allocate (std::size_t size) noexcept
{
    countOne (size);
    if (refused (size))
        return nullptr;
    return __real_malloc (size == 0 ? 1 : size);
}

void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    countOne (size);
    if (refused (size))
        return nullptr;
    auto a = static_cast<std::size_t> (alignment);
    a = a < sizeof (void*) ? sizeof (void*) : a;
    void* p = nullptr;
    return __real_posix_memalign (&p, a, size == 0 ? 1 : size) == 0 ? p : nullptr;
}

void* orThrow (void* p)
{
    if (p == nullptr)
        throw std::bad_alloc();

    return p;
}
} // namespace

//==============================================================================
extern "C"
{
void* __wrap_malloc (std::size_t size)
{
    countOne (size);
    if (refused (size))
        return errno = ENOMEM, nullptr;
    return __real_malloc (size);
}

void* __wrap_calloc (std::size_t count, std::size_t size)
{
    const auto total = size != 0 && count > static_cast<std::size_t> (-1) / size ? static_cast<std::size_t> (-1) : count * size;
    countOne (total);
    if (refused (total))
        return errno = ENOMEM, nullptr;
    return __real_calloc (count, size);
}

void* __wrap_realloc (void* p, std::size_t size)
{
    if (size != 0)
    {
        countOne (size);
        // A refused realloc leaves the old block as it was, as a failed one does.
        if (refused (size))
            return errno = ENOMEM, nullptr;
    }
    else if (p != nullptr)
        AudioThreadGuard::note (AudioThreadGuard::Offence::release);

    return __real_realloc (p, size);
}

void* __wrap_aligned_alloc (std::size_t alignment, std::size_t size)
{
    countOne (size);
    if (refused (size))
        return errno = ENOMEM, nullptr;
    return __real_aligned_alloc (alignment, size);
}

int __wrap_posix_memalign (void** p, std::size_t alignment, std::size_t size)
{
    countOne (size);
    if (refused (size))
        return ENOMEM;
    return __real_posix_memalign (p, alignment, size);
}

void* __wrap_memalign (std::size_t alignment, std::size_t size)
{
    countOne (size);
    if (refused (size))
        return errno = ENOMEM, nullptr;
    return __real_memalign (alignment, size);
}

// Releases are not counted, only held against a guarded audio thread.
void __wrap_free (void* p)
{
    if (p != nullptr)
        AudioThreadGuard::note (AudioThreadGuard::Offence::release);

    __real_free (p);
}
}

//==============================================================================
// Not inlined, so that the compiler cannot pair the allocation and release inside with the call
// sites and elide them.
[[gnu::noinline]] void* operator new (std::size_t size) { return orThrow (allocate (size)); }
[[gnu::noinline]] void* operator new[] (std::size_t size) { return orThrow (allocate (size)); }
[[gnu::noinline]] void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
[[gnu::noinline]] void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }

[[gnu::noinline]] void* operator new (std::size_t size, std::align_val_t a) { return orThrow (allocateAligned (size, a)); }
[[gnu::noinline]] void* operator new[] (std::size_t size, std::align_val_t a) { return orThrow (allocateAligned (size, a)); }

[[gnu::noinline]] void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, a);
}

[[gnu::noinline]] void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, a);
}

[[gnu::noinline]] void operator delete (void* p) noexcept { std::free (p); }
[[gnu::noinline]] void operator delete[] (void* p) noexcept { std::free (p); }
[[gnu::noinline]] void operator delete (void* p, std::size_t) noexcept { std::free (p); }
[[gnu::noinline]] void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
[[gnu::noinline]] void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
[[gnu::noinline]] void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
[[gnu::noinline]] void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
[[gnu::noinline]] void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
[[gnu::noinline]] void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
[[gnu::noinline]] void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
[[gnu::noinline]] void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
[[gnu::noinline]] void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

//==============================================================================
ScopedAllocationCounter::ScopedAllocationCounter() noexcept
    : countAtStart (allocationCount), largestBefore (largestAllocation), wasCounting (countingAllocations)
{
    largestAllocation = 0;
    countingAllocations = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    countingAllocations = wasCounting;

    // An enclosing counter still sees the largest allocation made inside this one.
    if (largestBefore > largestAllocation)
        largestAllocation = largestBefore;
}

std::size_t ScopedAllocationCounter::count() const noexcept
{
    return allocationCount - countAtStart;
}

std::size_t ScopedAllocationCounter::largest() const noexcept
{
    return largestAllocation;
}

//==============================================================================
ScopedAllocationCeiling::ScopedAllocationCeiling (std::size_t ceiling) noexcept
{
    largestAsked.store (0);
    allocationCeiling.store (ceiling);
}

ScopedAllocationCeiling::~ScopedAllocationCeiling()
{
    allocationCeiling.store (static_cast<std::size_t> (-1));
}

std::size_t ScopedAllocationCeiling::largest() const noexcept
{
    return largestAsked.load();
}
