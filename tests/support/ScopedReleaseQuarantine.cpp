/*
 * Keeps released heap blocks in a static table and gives them back to the allocator when the
 * instance ends. holdsBack files each block under a spin lock and, for the block around the
 * watched address, records a sum of its bytes; the queries take the same lock and read what it
 * recorded. The table, the flags and the watched fields are shared by the whole process, so two
 * instances must not overlap.
 */
#include "ScopedReleaseQuarantine.h"

#include <atomic>
#include <cstdlib>
#include <malloc.h>
#include <utility>

namespace
{
// The held blocks, an open-addressed set with room for the blocks a target's destruction and the
// steps after it release; static, so that holding a block back allocates nothing inside free. A
// block released again while held (a double release) stays held once.
constexpr std::size_t slots = 1u << 19;
// At least half the table stays empty, so the probing in insertHeld meets a null entry and ends.
constexpr std::size_t maxHeld = slots / 2;
void* held[slots];
std::size_t numHeld = 0;
bool overflowed = false;
bool releasedTwice = false;

// False when the block was held already.
bool insertHeld (void* block) noexcept
{
    // The shift drops the bits that 16-byte alignment leaves zero; the odd factor keeps the start
    // slots of such blocks distinct while they lie less than 8 MiB apart.
    auto slot = (reinterpret_cast<std::uintptr_t> (block) >> 4) * 11400714819323198485ull;
    for (;; ++slot)
    {
        auto& entry = held[slot % slots];
        if (entry == block)
            return false;
        if (entry == nullptr)
        {
            entry = block;
            ++numHeld;
            return true;
        }
    }
}

std::atomic<bool> active { false };
std::atomic_flag tableLock = ATOMIC_FLAG_INIT;
const void* watchedAddress = nullptr;
const unsigned char* watchedBlock = nullptr;
std::size_t watchedSize = 0;
std::uint64_t watchedSum = 0;

std::uint64_t sumOf (const unsigned char* bytes, std::size_t size) noexcept
{
    // Each step is reversible for a given byte, so a change to a single byte always changes the
    // sum.
    std::uint64_t sum = 1469598103934665603ull;
    for (std::size_t i = 0; i < size; ++i)
        sum = (sum ^ bytes[i]) * 1099511628211ull;
    return sum;
}

struct TableLock
{
    TableLock() noexcept
    {
        while (tableLock.test_and_set (std::memory_order_acquire))
        {
        }
    }
    ~TableLock() { tableLock.clear (std::memory_order_release); }
};
} // namespace

ScopedReleaseQuarantine::ScopedReleaseQuarantine (const void* watched) noexcept
{
    const TableLock lock;
    watchedAddress = watched;
    watchedBlock = nullptr;
    watchedSize = 0;
    numHeld = 0;
    overflowed = false;
    releasedTwice = false;
    active.store (true);
}

ScopedReleaseQuarantine::~ScopedReleaseQuarantine()
{
    {
        const TableLock lock;
        // Switched off before the blocks are freed below, or holdsBack would keep them again.
        active.store (false);
        numHeld = 0;
        watchedBlock = nullptr;
    }

    // Each slot is emptied as its block goes, since the constructor does not clear the table.
    for (auto& entry : held)
        if (entry != nullptr)
            std::free (std::exchange (entry, nullptr));
}

bool ScopedReleaseQuarantine::watchedReleased() const noexcept
{
    const TableLock lock;
    return watchedBlock != nullptr;
}

bool ScopedReleaseQuarantine::watchedWrittenAfterRelease() const noexcept
{
    const TableLock lock;
    return watchedBlock != nullptr && sumOf (watchedBlock, watchedSize) != watchedSum;
}

bool ScopedReleaseQuarantine::isComplete() const noexcept
{
    const TableLock lock;
    return ! overflowed;
}

bool ScopedReleaseQuarantine::anyReleasedTwice() const noexcept
{
    const TableLock lock;
    return releasedTwice;
}

bool ScopedReleaseQuarantine::holdsBack (void* block) noexcept
{
    if (block == nullptr || ! active.load (std::memory_order_relaxed))
        return false;

    const TableLock lock;
    // Asked again under the lock: the destructor may have ended the quarantine while this thread
    // spun.
    if (! active.load (std::memory_order_relaxed))
        return false;

    if (numHeld == maxHeld)
    {
        overflowed = true;
        return false;
    }
    if (! insertHeld (block))
    {
        releasedTwice = true;
        return true;
    }

    const auto* bytes = static_cast<const unsigned char*> (block);
    const auto size = malloc_usable_size (block);
    const auto* watched = static_cast<const unsigned char*> (watchedAddress);
    if (watchedBlock == nullptr && watched >= bytes && watched < bytes + size)
    {
        watchedBlock = bytes;
        watchedSize = size;
        watchedSum = sumOf (bytes, size);
    }
    return true;
}
