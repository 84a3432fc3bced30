#include "AllocationCounter.h"

#include "AudioThreadGuard.h"
#include "NextDefinition.h"
#include "ScopedReleaseQuarantine.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cerrno>
#include <cstdlib>
#include <new>

// Every allocation form is counted. The test programs define the malloc family themselves
// (below), so the dynamic linker binds every caller to these definitions, in the program and in
// every shared library; they forward to the system's allocator. Every form of global operator new
// is replaced below and allocates through the system's malloc, so that nothing is counted twice.
// Each replaced new has its matching delete, all ending in free, so that a sanitizer's pairing
// check sees malloc and free throughout. Every allocation and release is also held against a
// thread the audio-thread guard watches (AudioThreadGuard.h); operator delete reaches it through
// free.

namespace
{
//==============================================================================
// The system's allocator (aligned_alloc and memalign are made with posix_memalign). Looking it up
// may itself allocate (the dynamic linker's lookup keeps its error state on the heap): a thread
// that is looking it up is served from a small arena that is never given back.
struct SystemAllocator
{
    void* (*malloc) (std::size_t) = nullptr;
    void* (*calloc) (std::size_t, std::size_t) = nullptr;
    void* (*realloc) (void*, std::size_t) = nullptr;
    int (*posixMemalign) (void**, std::size_t, std::size_t) = nullptr;
    void (*free) (void*) = nullptr;
};

[[gnu::tls_model ("initial-exec")]] thread_local bool lookingUpAllocator = false;
std::atomic<bool> allocatorFound { false };
SystemAllocator systemAllocator;

constexpr std::size_t arenaHeader = 16;
alignas (64) char arena[64 * 1024];
std::atomic<std::size_t> arenaUsed { 0 };

// Each arena block starts with its size, so that a realloc can copy it out.
void* fromArena (std::size_t size) noexcept
{
    const auto rounded = (size + arenaHeader + 15) & ~std::size_t { 15 };
    const auto at = arenaUsed.fetch_add (rounded);
    if (size > sizeof (arena) || at + rounded > sizeof (arena))
        return nullptr;
    std::memcpy (arena + at, &size, sizeof (size));
    return arena + at + arenaHeader;
}

bool inArena (const void* p) noexcept
{
    return p >= static_cast<const void*> (arena) && p < static_cast<const void*> (arena + sizeof (arena));
}

std::size_t arenaSize (const void* p) noexcept
{
    std::size_t size;
    std::memcpy (&size, static_cast<const char*> (p) - arenaHeader, sizeof (size));
    return size;
}

template <typename Function>
void lookUp (Function& function, const char* name) noexcept
{
    function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

// Null while the allocator is being looked up on this thread.
const SystemAllocator* systemAllocatorOrNull() noexcept
{
    if (allocatorFound.load (std::memory_order_acquire))
        return &systemAllocator;
    if (lookingUpAllocator)
        return nullptr;

    lookingUpAllocator = true;
    {
        const AudioThreadGuard::OwnWork own;
        SystemAllocator found;
        lookUp (found.malloc, "malloc");
        lookUp (found.calloc, "calloc");
        lookUp (found.realloc, "realloc");
        lookUp (found.posixMemalign, "posix_memalign");
        lookUp (found.free, "free");
        systemAllocator = found;
    }
    allocatorFound.store (true, std::memory_order_release);
    lookingUpAllocator = false;
    return &systemAllocator;
}

ZEL_GUARD_CODE void* systemMalloc (std::size_t size) noexcept
{
    const auto* a = systemAllocatorOrNull();
    return a != nullptr ? a->malloc (size) : fromArena (size);
}

ZEL_GUARD_CODE int systemPosixMemalign (void** p, std::size_t alignment, std::size_t size) noexcept
{
    if (const auto* a = systemAllocatorOrNull())
        return a->posixMemalign (p, alignment, size);

    // The arena's blocks are aligned to 16 bytes; nothing looks the allocator up with more.
    *p = alignment <= 16 ? fromArena (size) : nullptr;
    return *p != nullptr ? 0 : ENOMEM;
}

ZEL_GUARD_CODE void systemFree (void* p) noexcept
{
    if (p != nullptr && ! inArena (p))
        if (const auto* a = systemAllocatorOrNull())
            a->free (p);
}
} // namespace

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

ZEL_GUARD_CODE void countOne (std::size_t size) noexcept
{
    AudioThreadGuard::note (AudioThreadGuard::Offence::allocation);

    if (! countingAllocations)
        return;

    ++allocationCount;

    if (size > largestAllocation)
        largestAllocation = size;
}

ZEL_GUARD_CODE void* allocate (std::size_t size) noexcept
{
    countOne (size);
    if (refused (size))
        return nullptr;
    return systemMalloc (size == 0 ? 1 : size);
}

ZEL_GUARD_CODE void* allocateAligned (std::size_t size, std::align_val_t alignment) noexcept
{
    countOne (size);
    if (refused (size))
        return nullptr;
    auto a = static_cast<std::size_t> (alignment);
    a = a < sizeof (void*) ? sizeof (void*) : a;
    void* p = nullptr;
    return systemPosixMemalign (&p, a, size == 0 ? 1 : size) == 0 ? p : nullptr;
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
ZEL_GUARD_CODE void* malloc (std::size_t size) noexcept
{
    countOne (size);
    if (refused (size))
        return errno = ENOMEM, nullptr;
    return systemMalloc (size);
}

ZEL_GUARD_CODE void* calloc (std::size_t count, std::size_t size) noexcept
{
    const auto total = size != 0 && count > static_cast<std::size_t> (-1) / size ? static_cast<std::size_t> (-1) : count * size;
    countOne (total);
    if (refused (total))
        return errno = ENOMEM, nullptr;

    if (const auto* a = systemAllocatorOrNull())
        return a->calloc (count, size);

    // The arena is zero and never reused.
    return total == static_cast<std::size_t> (-1) ? nullptr : fromArena (total);
}

ZEL_GUARD_CODE void* realloc (void* p, std::size_t size) noexcept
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

    if (p != nullptr && inArena (p))
    {
        auto* moved = systemMalloc (size == 0 ? 1 : size);
        if (moved != nullptr)
            std::memcpy (moved, p, std::min (size, arenaSize (p)));
        return moved;
    }

    const auto* a = systemAllocatorOrNull();
    return a != nullptr ? a->realloc (p, size) : fromArena (size);
}

ZEL_GUARD_CODE void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept
{
    countOne (size);
    if (refused (size))
        return errno = ENOMEM, nullptr;
    void* p = nullptr;
    return systemPosixMemalign (&p, alignment < sizeof (void*) ? sizeof (void*) : alignment, size) == 0 ? p : nullptr;
}

ZEL_GUARD_CODE int posix_memalign (void** p, std::size_t alignment, std::size_t size) noexcept
{
    countOne (size);
    if (refused (size))
        return ENOMEM;
    return systemPosixMemalign (p, alignment, size);
}

ZEL_GUARD_CODE void* memalign (std::size_t alignment, std::size_t size) noexcept
{
    countOne (size);
    if (refused (size))
        return errno = ENOMEM, nullptr;
    void* p = nullptr;
    return systemPosixMemalign (&p, alignment < sizeof (void*) ? sizeof (void*) : alignment, size) == 0 ? p : nullptr;
}

// Releases are not counted, only held against a guarded audio thread.
ZEL_GUARD_CODE void free (void* p) noexcept
{
    if (p != nullptr)
        AudioThreadGuard::note (AudioThreadGuard::Offence::release);

    if (inArena (p) || ! ScopedReleaseQuarantine::holdsBack (p))
        systemFree (p);
}
}

//==============================================================================
// Not inlined, so that the compiler cannot pair the allocation and release inside with the call
// sites and elide them; gathered with the other catching definitions, so that the guard knows
// their frames.
ZEL_GUARD_CODE void* operator new (std::size_t size) { return orThrow (allocate (size)); }
ZEL_GUARD_CODE void* operator new[] (std::size_t size) { return orThrow (allocate (size)); }
ZEL_GUARD_CODE void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }
ZEL_GUARD_CODE void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocate (size); }

ZEL_GUARD_CODE void* operator new (std::size_t size, std::align_val_t a) { return orThrow (allocateAligned (size, a)); }
ZEL_GUARD_CODE void* operator new[] (std::size_t size, std::align_val_t a) { return orThrow (allocateAligned (size, a)); }

ZEL_GUARD_CODE void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, a);
}

ZEL_GUARD_CODE void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    return allocateAligned (size, a);
}

ZEL_GUARD_CODE void operator delete (void* p) noexcept { std::free (p); }
ZEL_GUARD_CODE void operator delete[] (void* p) noexcept { std::free (p); }
ZEL_GUARD_CODE void operator delete (void* p, std::size_t) noexcept { std::free (p); }
ZEL_GUARD_CODE void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
ZEL_GUARD_CODE void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
ZEL_GUARD_CODE void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
ZEL_GUARD_CODE void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
ZEL_GUARD_CODE void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
ZEL_GUARD_CODE void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
ZEL_GUARD_CODE void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
ZEL_GUARD_CODE void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }
ZEL_GUARD_CODE void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free (p); }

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
