#include "util/PluginLargePages.h"

#include <cstdint>

#if defined(__linux__)
    #include <sys/mman.h>
#endif

namespace PluginLargePages
{
void advise ([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t largePage = std::uintptr_t { 1 } << 21;

    if (data == nullptr)
        return;

    const auto begin = reinterpret_cast<std::uintptr_t> (data);
    const auto first = (begin + largePage - 1) & ~(largePage - 1);
    const auto last = (begin + bytes) & ~(largePage - 1);

    // A refusal (no large pages, a kernel without them) leaves the range as it was.
    if (last > first)
        madvise (reinterpret_cast<void*> (first), last - first, MADV_HUGEPAGE);
#endif
}
} // namespace PluginLargePages
