#include "util/PluginPrefault.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#if defined(__linux__)
    #include <sys/mman.h>
    #include <unistd.h>
#endif

PluginPrefault::PluginPrefault (void* data, std::size_t bytes)
{
    if (data == nullptr || bytes == 0)
        return;

    // Without a thread the first writes take the faults themselves.
    try
    {
        thread = std::thread ([this, data, bytes] { populate (data, bytes, stop); });
    }
    catch (const std::system_error&)
    {
    }
}

void PluginPrefault::finish() noexcept
{
    stop.store (true);

    if (thread.joinable())
        thread.join();
}

bool PluginPrefault::populate ([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes,
                               [[maybe_unused]] const std::atomic<bool>& stop) noexcept
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (data == nullptr)
        return false;

    const auto page = static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t> (data);
    const auto first = (begin + page - 1) & ~(page - 1);
    const auto last = (begin + bytes) & ~(page - 1);

    // Slices of a few large pages, so that finish waits for little.
    constexpr std::uintptr_t slice = std::uintptr_t { 32 } << 20;

    for (auto at = first; at < last && ! stop.load (std::memory_order_relaxed); at += slice)
        if (madvise (reinterpret_cast<void*> (at), std::min (slice, last - at), MADV_POPULATE_WRITE) != 0)
            return false;

    return true;
#else
    return false;
#endif
}
