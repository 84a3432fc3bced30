/*
 * Checks two test helpers that watch the heap: a scoped counter of allocations and a scoped
 * ceiling on their size. The counter cases each run one allocation form in a fresh scope and
 * compare the count, while a buffer resize checks allocation made by library code. The ceiling
 * case asks for blocks on both sides of the limit, then reads back the largest request.
 */
#include "AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <thread>

namespace
{
// Keeps the compiler from proving a block unused and removing its allocation and release.
void escape (void* p)
{
    // No instruction is emitted, but the pointer is an input and memory counts as changed, so the
    // block must really exist.
    asm volatile ("" : : "g"(p) : "memory");
}

std::size_t allocationsOf (const std::function<void()>& work)
{
    const ScopedAllocationCounter counter;
    work();
    return counter.count();
}
} // namespace

TEST (AllocationCounter, CountsEveryAllocationForm)
{
    // Alignment above the default for new makes the compiler pick the aligned operator new
    // overloads.
    struct alignas (64) Aligned
    {
        char bytes[64];
    };

    const struct
    {
        const char* form;
        std::function<void()> work;
    } cases[] = {
        { "new", [] { auto* p = new int (1); escape (p); delete p; } },
        { "new[]", [] { auto* p = new int[4]; escape (p); delete[] p; } },
        { "nothrow new", [] { auto* p = new (std::nothrow) int (1); escape (p); delete p; } },
        { "nothrow new[]", [] { auto* p = new (std::nothrow) int[4]; escape (p); delete[] p; } },
        { "aligned new", [] { auto* p = new Aligned(); escape (p); delete p; } },
        { "aligned new[]", [] { auto* p = new Aligned[2]; escape (p); delete[] p; } },
        { "aligned nothrow new", [] { auto* p = new (std::nothrow) Aligned(); escape (p); delete p; } },
        { "malloc", [] { auto* p = std::malloc (16); escape (p); std::free (p); } },
        { "calloc", [] { auto* p = std::calloc (4, 4); escape (p); std::free (p); } },
        { "realloc", [] { auto* p = std::realloc (nullptr, 16); escape (p); std::free (p); } },
        { "aligned_alloc", [] { auto* p = std::aligned_alloc (64, 64); escape (p); std::free (p); } },
        { "posix_memalign",
          []
          {
              void* p = nullptr;
              if (posix_memalign (&p, 64, 64) == 0)
                  escape (p);
              std::free (p);
          } },
    };

    // The std::function objects are built before any counter starts, so their own storage stays
    // out of the count.
    for (const auto& c : cases)
        EXPECT_EQ (allocationsOf (c.work), 1u) << c.form;
}

TEST (AllocationCounter, SeesAnAudioBufferGrowInsideTheScope)
{
    juce::AudioBuffer<float> buffer (2, 64);
    std::size_t allocations = 0;
    {
        const ScopedAllocationCounter counter;
        buffer.setSize (2, 8192);
        // Read before the scope closes, so the assertions below cannot add to it.
        allocations = counter.count();
    }

    EXPECT_GE (allocations, 1u);
    EXPECT_EQ (buffer.getNumSamples(), 8192);
}

TEST (AllocationCounter, ACeilingRefusesLargerAllocationsOnEveryThreadAndKeepsTheLargestAsked)
{
    constexpr std::size_t ceiling = 1 << 20;
    const ScopedAllocationCeiling scope (ceiling);

    // Exactly 1048576 bytes still passes; one byte more is refused.
    void* small = std::malloc (ceiling);
    EXPECT_NE (small, nullptr);
    escape (small);
    std::free (small);

    EXPECT_EQ (std::malloc (ceiling + 1), nullptr);
    void* aligned = nullptr;
    EXPECT_NE (posix_memalign (&aligned, 64, ceiling * 2), 0);
    EXPECT_THROW (escape (::operator new (ceiling * 3)), std::bad_alloc);

    // A refused realloc leaves the block it was given.
    void* block = std::malloc (16);
    EXPECT_EQ (std::realloc (block, ceiling * 4), nullptr);
    std::free (block);

    bool refusedElsewhere = false;
    // The calloc request is the product, 1048576 * 8 = 8388608 bytes.
    std::thread ([&] { refusedElsewhere = std::calloc (ceiling, 8) == nullptr; }).join();
    EXPECT_TRUE (refusedElsewhere);
    // The largest request was itself refused and came from the other thread, yet it is recorded
    // here.
    EXPECT_EQ (scope.largest(), ceiling * 8);
}
