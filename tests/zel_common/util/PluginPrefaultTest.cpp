#include "util/PluginPrefault.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// Fresh anonymous pages, none of them resident until written or populated.
class FreshPages
{
public:
    explicit FreshPages (std::size_t count)
        : page (static_cast<std::size_t> (sysconf (_SC_PAGESIZE))), bytes (count * page)
    {
        data = static_cast<std::uint8_t*> (mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));

        if (data == MAP_FAILED)
            data = nullptr;
        else
            madvise (data, bytes, MADV_NOHUGEPAGE);
    }

    ~FreshPages()
    {
        if (data != nullptr)
            munmap (data, bytes);
    }

    std::size_t residentPages() const
    {
        std::vector<unsigned char> flags (bytes / page);

        if (mincore (data, bytes, flags.data()) != 0)
            return 0;

        std::size_t resident = 0;

        for (const auto flag : flags)
            resident += flag & 1u;

        return resident;
    }

    const std::size_t page;
    const std::size_t bytes;
    std::uint8_t* data = nullptr;
};

bool canPopulate()
{
    FreshPages probe (1);
    const std::atomic<bool> stop { false };
    return probe.data != nullptr && PluginPrefault::populate (probe.data, probe.bytes, stop);
}
} // namespace

// The point of the thread is that others fill the range meanwhile: nothing they write may be lost,
// and afterwards every page is present.
TEST (PluginPrefault, PopulatesEveryPageAndKeepsWhatOthersWriteMeanwhile)
{
    if (! canPopulate())
        GTEST_SKIP() << "this system cannot populate ranges";

    constexpr std::size_t pages = 4096;
    FreshPages range (pages);
    ASSERT_NE (range.data, nullptr);
    ASSERT_EQ (range.residentPages(), 0u);

    {
        PluginPrefault prefault (range.data, range.bytes);

        // From the far end, so that the writes meet pages either side of the populating thread.
        for (std::size_t i = pages; i-- > 0;)
            range.data[i * range.page + i % range.page] = static_cast<std::uint8_t> (1 + i % 251);
    }

    EXPECT_EQ (range.residentPages(), pages);

    for (std::size_t i = 0; i < pages; ++i)
    {
        ASSERT_EQ (range.data[i * range.page + i % range.page], static_cast<std::uint8_t> (1 + i % 251)) << "page " << i;
        ASSERT_EQ (range.data[i * range.page + (i + 1) % range.page], 0) << "page " << i;
    }
}

TEST (PluginPrefault, PopulatesOnlyWholePagesInsideTheRangeAndStopsWhenAsked)
{
    if (! canPopulate())
        GTEST_SKIP() << "this system cannot populate ranges";

    FreshPages range (8);
    ASSERT_NE (range.data, nullptr);

    std::atomic<bool> stop { true };
    EXPECT_TRUE (PluginPrefault::populate (range.data, range.bytes, stop));
    EXPECT_EQ (range.residentPages(), 0u) << "a stopped populate still faulted pages in";

    // Half a page either side: only the six whole pages between come in.
    stop = false;
    EXPECT_TRUE (PluginPrefault::populate (range.data + range.page / 2, range.bytes - range.page, stop));
    EXPECT_EQ (range.residentPages(), 6u);

    // Nothing to populate, and a range the kernel refuses.
    EXPECT_FALSE (PluginPrefault::populate (nullptr, range.bytes, stop));
    EXPECT_TRUE (PluginPrefault::populate (range.data, 0, stop));
    FreshPages unmapped (2);
    ASSERT_NE (unmapped.data, nullptr);
    munmap (unmapped.data, unmapped.bytes);
    EXPECT_FALSE (PluginPrefault::populate (unmapped.data, unmapped.bytes, stop));
    unmapped.data = nullptr;

    // Without a range there is no thread; finishing twice is harmless.
    PluginPrefault idle (nullptr, 1024);
    idle.finish();
    idle.finish();
}

// Ranges filled side by side (a buffer's channels, read block by block) are populated a slice of
// each in turn: every whole page of every range comes in, while the pages between the ranges,
// the half pages at their ends and a range the kernel refuses stay out; what was written before
// is kept.
TEST (PluginPrefault, PopulatesRangesSideBySideAndLeavesOutWhatLiesBetween)
{
    if (! canPopulate())
        GTEST_SKIP() << "this system cannot populate ranges";

    // More than one 2 MiB slice per range, so that the walk goes round the ranges more than once.
    constexpr std::size_t rangePages = 9000;
    constexpr std::size_t gapPages = 3;
    constexpr std::size_t rangeCount = 3;
    FreshPages pages (rangeCount * (rangePages + gapPages));
    ASSERT_NE (pages.data, nullptr);
    ASSERT_GT (rangePages * pages.page, std::size_t { 2 } << 20);

    const auto pageOf = [&] (std::size_t range, std::size_t i) { return pages.data + (range * (rangePages + gapPages) + 1 + i) * pages.page; };
    std::vector<PluginPrefault::Range> ranges;

    // Half a page inside either end: pages 1 to rangePages - 2 of each are whole.
    for (std::size_t r = 0; r < rangeCount; ++r)
        ranges.emplace_back (pageOf (r, 0) - pages.page / 2, (rangePages - 1) * pages.page);

    FreshPages refused (2);
    ASSERT_NE (refused.data, nullptr);
    munmap (refused.data, refused.bytes);
    ranges.insert (ranges.begin() + 1, PluginPrefault::Range { refused.data, refused.bytes });
    refused.data = nullptr;

    for (std::size_t r = 0; r < rangeCount; ++r)
        pageOf (r, 7 * r)[r] = static_cast<std::uint8_t> (11 + r);

    const std::atomic<bool> stop { false };
    EXPECT_FALSE (PluginPrefault::populateSideBySide (ranges, stop)) << "the refused range was not reported";

    EXPECT_EQ (pages.residentPages(), rangeCount * (rangePages - 2));
    std::vector<unsigned char> flags (pages.bytes / pages.page);
    ASSERT_EQ (mincore (pages.data, pages.bytes, flags.data()), 0);

    for (std::size_t r = 0; r < rangeCount; ++r)
    {
        const auto first = r * (rangePages + gapPages);
        EXPECT_EQ (flags[first] & 1u, 0u) << "the half page before range " << r;
        EXPECT_EQ (flags[first + rangePages - 1] & 1u, 0u) << "the half page after range " << r;
        EXPECT_EQ (pageOf (r, 7 * r)[r], static_cast<std::uint8_t> (11 + r)) << "range " << r;
    }
}

// wait lets the thread populate every page instead of stopping it after its slice, as finish does.
TEST (PluginPrefault, WaitingPopulatesTheWholeRange)
{
    if (! canPopulate())
        GTEST_SKIP() << "this system cannot populate ranges";

    constexpr std::size_t pages = 16384; // 64 MiB, many slices
    FreshPages range (pages);
    ASSERT_NE (range.data, nullptr);

    PluginPrefault prefault (range.data, range.bytes);
    prefault.wait();
    EXPECT_EQ (range.residentPages(), pages);
    prefault.wait();
    prefault.finish();
}

// A cut between two ranges that fell inside a page would leave that page to the first write, under
// a lock: the cuts lie on page boundaries and the ranges adjoin, covering the whole block.
TEST (PluginPrefault, SplitCutsOnPageBoundariesIntoAdjoiningRanges)
{
    const auto page = static_cast<std::size_t> (sysconf (_SC_PAGESIZE));
    // How many pages a range touches depends on where in its page it starts: the start is put 100
    // bytes into a page whatever alignment the allocator gives the block.
    std::vector<std::uint8_t> block (41 * page);
    const auto address = reinterpret_cast<std::uintptr_t> (block.data());
    auto* const data = block.data() + (page - address % page) % page + 100;

    struct Case
    {
        std::size_t bytes;
        int parts;
        std::size_t ranges;
    };

    const Case cases[] = { { 30 * page + 7, 3, 3 }, { 30 * page, 1, 1 }, { 3 * page, 2, 2 }, { page / 2, 4, 1 }, { 2 * page, 8, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.bytes << " bytes in " << c.parts);
        const auto ranges = PluginPrefault::split (data, c.bytes, c.parts);
        ASSERT_EQ (ranges.size(), c.ranges);
        EXPECT_EQ (ranges.front().first, static_cast<void*> (data));

        auto* expected = data;

        for (std::size_t r = 0; r < ranges.size(); ++r)
        {
            EXPECT_EQ (ranges[r].first, static_cast<void*> (expected)) << "range " << r;
            EXPECT_GT (ranges[r].second, 0u) << "range " << r;

            if (r > 0)
                EXPECT_EQ (reinterpret_cast<std::uintptr_t> (ranges[r].first) % page, 0u) << "range " << r;

            expected += ranges[r].second;
        }

        EXPECT_EQ (expected, data + c.bytes);
    }

    EXPECT_TRUE (PluginPrefault::split (nullptr, page, 2).empty());
    EXPECT_TRUE (PluginPrefault::split (data, 0, 2).empty());
    EXPECT_TRUE (PluginPrefault::split (data, page, 0).empty());
}

// Touching maps every page the range reaches, the partial ones at its ends too, and keeps what
// the range holds: rings touched ahead of play may already hold samples.
TEST (PluginPrefault, TouchMapsEveryPageTheRangeReachesAndKeepsItsBytes)
{
    FreshPages range (6);
    ASSERT_NE (range.data, nullptr);
    range.data[range.page + 7] = 0x5a;
    range.data[3 * range.page + 1] = 0xa5;
    ASSERT_EQ (range.residentPages(), 2u);

    // From inside the second page to inside the fifth: four pages, the sixth left alone.
    PluginPrefault::touch (range.data + range.page + 5, 3 * range.page);
    PluginPrefault::touch (nullptr, range.bytes);
    PluginPrefault::touch (range.data + 5 * range.page, 0);

    EXPECT_EQ (range.residentPages(), 4u);
    EXPECT_EQ (range.data[range.page + 7], 0x5a);
    EXPECT_EQ (range.data[3 * range.page + 1], 0xa5);
    for (std::size_t i = 0; i < range.bytes; ++i)
        if (i != range.page + 7 && i != 3 * range.page + 1)
            ASSERT_EQ (range.data[i], 0) << "byte " << i;
}
