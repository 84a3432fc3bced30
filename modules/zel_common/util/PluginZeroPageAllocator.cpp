#include "util/PluginZeroPageAllocator.h"

#include <cstdlib>

#if defined(__linux__)
    #include <sys/mman.h>
#endif

namespace
{
// Smaller blocks come from the heap, zeroed there: a mapping of their own would cost more than
// their pages.
constexpr std::size_t smallestMapped = std::size_t { 16 } << 10;
} // namespace

void* PluginZeroPages::allocate (std::size_t bytes)
{
#if defined(__linux__)
    if (bytes >= smallestMapped)
    {
        auto* data = mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

        if (data == MAP_FAILED)
            throw std::bad_alloc();

        return data;
    }
#endif

    if (auto* data = std::calloc (bytes > 0 ? bytes : 1, 1))
        return data;

    throw std::bad_alloc();
}

void PluginZeroPages::release (void* data, std::size_t bytes) noexcept
{
    if (data == nullptr)
        return;

#if defined(__linux__)
    if (bytes >= smallestMapped)
    {
        munmap (data, bytes);
        return;
    }
#else
    (void) bytes;
#endif

    std::free (data);
}
