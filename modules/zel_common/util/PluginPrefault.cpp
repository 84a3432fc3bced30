/*
 * Makes the pages of memory ranges present before they are filled. The constructors start one
 * thread that runs populateSideBySide, which goes round the ranges and passes a slice of each to
 * populate, where madvise does the work. The stop flag is polled between slices, so finish sets it
 * and then joins, while wait only joins. split and touch use neither the thread nor the flag.
 */
#include "util/PluginPrefault.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>

#if defined(__linux__)
    #include <sys/mman.h>
    #include <unistd.h>
#endif

namespace
{
// Slices of 2 MiB, so that finish waits for little.
constexpr std::uintptr_t slice = std::uintptr_t { 2 } << 20;

std::uintptr_t pageBytes() noexcept
{
#if defined(__linux__)
    return static_cast<std::uintptr_t> (sysconf (_SC_PAGESIZE));
#else
    return 4096;
#endif
}
} // namespace

std::vector<PluginPrefault::Range> PluginPrefault::split (void* data, std::size_t bytes, int parts)
{
    std::vector<Range> ranges;

    if (data == nullptr || bytes == 0 || parts < 1)
        return ranges;

    const auto page = pageBytes();
    const auto begin = reinterpret_cast<std::uintptr_t> (data);
    const auto end = begin + bytes;
    const auto share = bytes / static_cast<std::size_t> (parts);
    auto from = begin;

    for (int part = 1; part <= parts; ++part)
    {
        // Cuts round down to a page, and the last part runs to the end to take the remainder. From
        // address 4096, 20480 bytes in 2 parts with 4096-byte pages give a share of 10240, a cut
        // at 14336 rounded to 12288, and so ranges of 8192 and 12288 bytes. The max keeps a
        // rounded cut from falling before the previous one; such a part is empty and is dropped,
        // so fewer ranges than parts may come back.
        const auto cut = part == parts ? end : std::max (from, (begin + share * static_cast<std::size_t> (part)) & ~(page - 1));

        if (cut > from)
            ranges.emplace_back (reinterpret_cast<void*> (from), cut - from);

        from = cut;
    }

    return ranges;
}

void PluginPrefault::touch (void* data, std::size_t bytes) noexcept
{
    if (data == nullptr || bytes == 0)
        return;

    const auto page = pageBytes();
    auto* const first = static_cast<unsigned char*> (data);
    // The first write lands on data itself and the later ones on page starts: 8000 bytes from
    // address 5000 are touched at 5000, 8192 and 12288.
    const auto begin = reinterpret_cast<std::uintptr_t> (data);

    // An atomic or of nothing is a write the compiler keeps and that changes no byte: one fault
    // for a page never written (a plain read would map the shared zero page first).
    for (auto at = begin; at < begin + bytes; at = (at & ~(page - 1)) + page)
        __atomic_fetch_or (first + (at - begin), static_cast<unsigned char> (0), __ATOMIC_RELAXED);
}

PluginPrefault::PluginPrefault (void* data, std::size_t bytes) : PluginPrefault (std::vector<Range> { { data, bytes } })
{
}

PluginPrefault::PluginPrefault (const std::vector<Range>& ranges)
{
    std::vector<Range> used;

    // Without a thread (or the memory to describe its work) the first writes take the faults
    // themselves.
    try
    {
        for (const auto& range : ranges)
            if (range.first != nullptr && range.second > 0)
                used.push_back (range);

        if (used.empty())
            return;

        // The thread owns the list, so the caller's vector need not outlive the constructor; stop
        // is reached through this, which the joining destructor keeps valid.
        thread = std::thread ([this, work = std::move (used)] { populateSideBySide (work, stop); });
    }
    catch (const std::system_error&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }
}

void PluginPrefault::finish() noexcept
{
    stop.store (true);
    wait();
}

void PluginPrefault::wait() noexcept
{
    // Not joinable when no thread was started or it was already joined, which is what makes
    // repeated calls harmless.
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
    // Rounded inwards to whole pages: 10000 bytes from address 5000 leave only 8192 to 12288. A
    // range without a whole page skips the loop and counts as populated.
    const auto first = (begin + page - 1) & ~(page - 1);
    const auto last = (begin + bytes) & ~(page - 1);

    for (auto at = first; at < last && ! stop.load (std::memory_order_relaxed); at += slice)
        if (madvise (reinterpret_cast<void*> (at), std::min<std::uintptr_t> (slice, last - at), MADV_POPULATE_WRITE) != 0)
            return false;

    return true;
#else
    return false;
#endif
}

bool PluginPrefault::populateSideBySide (const std::vector<Range>& ranges, const std::atomic<bool>& stop) noexcept
{
    const auto page = pageBytes();
    auto allPopulated = true;

    // Slices start on page boundaries, so that no page between two of them is left out.
    for (std::uintptr_t start = 0, more = 1; more != 0 && ! stop.load (std::memory_order_relaxed); start += slice)
    {
        more = 0;

        for (const auto& [data, bytes] : ranges)
        {
            const auto begin = reinterpret_cast<std::uintptr_t> (data);
            const auto first = (begin + page - 1) & ~(page - 1);
            const auto last = (begin + bytes) & ~(page - 1);

            // The order matters: last - first is unsigned and would wrap if last lay below first.
            if (data == nullptr || last <= first || start >= last - first)
                continue;

            const auto length = std::min<std::uintptr_t> (slice, last - first - start);
            // populate stands first in the condition, so an earlier refusal does not skip the
            // call.
            allPopulated = populate (reinterpret_cast<void*> (first + start), length, stop) && allPopulated;
            // Asks for another round while any range has bytes left: 5 MiB beside 1 MiB takes
            // three rounds, the second range only in the first.
            more |= start + length < last - first ? 1 : 0;
        }
    }

    return allPopulated;
}
