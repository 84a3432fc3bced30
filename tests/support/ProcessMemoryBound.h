#pragma once

// A bound on the memory of a process that runs one reader on hostile input, so that a reader that
// allocates what the input claims instead of what it holds ends its process, and the case fails,
// before it takes the machine's memory. Set once, in the child that reads, before it reads.
//
// Built plainly, the bound is one on the address space (RLIMIT_AS), and an allocation beyond it
// fails as it would on a full machine. Under AddressSanitizer the address space is the runtime's
// shadow mappings, far beyond any such bound, and the runtime cannot report a failed allocation
// without mapping more: the bound is then one on the bytes held on the heap, and an allocation
// that takes them beyond it ends the process at once with memoryBoundExitCode, before a byte of
// it is touched.

#include <cstddef>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__)
 #define ZEL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define ZEL_ADDRESS_SANITIZER 1
 #endif
#endif

#if ZEL_ADDRESS_SANITIZER
 #include <atomic>
 #include <cstring>
 #include <unistd.h>

// The runtime's allocator interface, which GCC ships no header of.
extern "C"
{
int __sanitizer_install_malloc_and_free_hooks (void (*) (const volatile void*, std::size_t), void (*) (const volatile void*));
int __sanitizer_get_ownership (const volatile void*);
std::size_t __sanitizer_get_allocated_size (const volatile void*);
std::size_t __sanitizer_get_current_allocated_bytes();
}
#endif

constexpr int memoryBoundExitCode = 86;

#if ZEL_ADDRESS_SANITIZER
namespace ProcessMemoryBoundDetail
{
// The bytes held, counted from what the runtime held when the bound was set: every block made
// since is added as it is made and taken off as it is released.
inline std::atomic<long long> held { 0 };
inline std::atomic<long long> bound { 0 };
inline std::atomic<bool> installed { false };

// These run inside the allocator, so none of them allocates.
inline void writeText (const char* text)
{
    [[maybe_unused]] const auto written = write (STDERR_FILENO, text, std::strlen (text));
}

inline void writeNumber (long long value)
{
    char digits[24];
    char* at = digits + sizeof (digits);
    *--at = '\0';
    do
        *--at = static_cast<char> ('0' + value % 10);
    while ((value /= 10) > 0 && at > digits);
    writeText (at);
}

inline void afterAllocation (const volatile void*, std::size_t size)
{
    const auto bytes = static_cast<long long> (size);
    const auto now = held.fetch_add (bytes, std::memory_order_relaxed) + bytes;
    const auto most = bound.load (std::memory_order_relaxed);
    if (now <= most)
        return;

    writeText ("an allocation of ");
    writeNumber (bytes);
    writeText (" bytes takes the heap to ");
    writeNumber (now);
    writeText (" bytes, beyond the process's bound of ");
    writeNumber (most);
    writeText ("\n");
    _exit (memoryBoundExitCode);
}

inline void beforeRelease (const volatile void* block)
{
    // A block the runtime does not own is the runtime's own error to report, on the release itself.
    if (block != nullptr && __sanitizer_get_ownership (block) != 0)
        held.fetch_sub (static_cast<long long> (__sanitizer_get_allocated_size (block)), std::memory_order_relaxed);
}
} // namespace ProcessMemoryBoundDetail
#endif

// False when the bound could not be set.
inline bool boundProcessMemory (std::size_t bytes)
{
#if ZEL_ADDRESS_SANITIZER
    using namespace ProcessMemoryBoundDetail;
    bound.store (static_cast<long long> (bytes), std::memory_order_relaxed);
    if (! installed.load())
    {
        held.store (static_cast<long long> (__sanitizer_get_current_allocated_bytes()), std::memory_order_relaxed);
        installed = __sanitizer_install_malloc_and_free_hooks (afterAllocation, beforeRelease) != 0;
    }
    return installed.load();
#else
    const rlimit limit { bytes, bytes };
    return setrlimit (RLIMIT_AS, &limit) == 0;
#endif
}
