#include "util/PluginZeroPageAllocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
struct Entry
{
    double stamp = 0.0;
    std::int32_t kind = 0;
};

template <typename T>
using ZeroVector = std::vector<T, PluginZeroPageAllocator<T>>;
} // namespace

// Fresh storage, from the heap (a few elements) or mapped from the system (many), reads as zero;
// elements value-initialised again in storage that held other values (a vector shrunk and grown
// back within its capacity) read as zero too.
TEST (PluginZeroPageAllocator, ValueInitialisedElementsReadZeroInFreshAndInReusedStorage)
{
    for (const std::size_t size : { std::size_t { 3 }, std::size_t { 100000 } })
    {
        SCOPED_TRACE (size);
        ZeroVector<std::int64_t> numbers (size);
        ZeroVector<Entry> entries (size);

        for (std::size_t i = 0; i < size; ++i)
        {
            ASSERT_EQ (numbers[i], 0);
            ASSERT_EQ (entries[i].stamp, 0.0);
            ASSERT_EQ (entries[i].kind, 0);
            numbers[i] = static_cast<std::int64_t> (i) + 1;
            entries[i] = { 1.5, 7 };
        }

        const auto capacity = numbers.capacity();
        numbers.resize (1);
        numbers.resize (size);
        entries.resize (1);
        entries.resize (size);
        ASSERT_EQ (numbers.capacity(), capacity);
        EXPECT_EQ (numbers[0], 1);
        EXPECT_EQ (entries[0].kind, 7);

        for (std::size_t i = 1; i < size; ++i)
        {
            ASSERT_EQ (numbers[i], 0) << i;
            ASSERT_EQ (entries[i].stamp, 0.0) << i;
            ASSERT_EQ (entries[i].kind, 0) << i;
        }

        // A copy takes storage of its own with the same values.
        const auto copy = numbers;
        EXPECT_EQ (copy, numbers);
    }
}
