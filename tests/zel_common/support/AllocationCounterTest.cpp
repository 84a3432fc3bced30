#include "AllocationCounter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

namespace
{
// Keeps the compiler from proving a block unused and removing its allocation and release.
void escape (void* p)
{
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
        allocations = counter.count();
    }

    EXPECT_GE (allocations, 1u);
    EXPECT_EQ (buffer.getNumSamples(), 8192);
}
