#include "engine/LoudnessArchiveFloats.h"

#include "ara/ARAArchiveReader.h"

#include "../ara/ArchiveTestStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace
{
const std::vector<float> untouched { 7.0f, 8.0f };
} // namespace

TEST (LoudnessArchiveFloats, RoundTripOfHandWrittenArrays)
{
    const auto infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> expected { 1.0f, -2.5f, -infinity, 0.0f, 1.0e-30f };

    ArchiveBytes archive;
    archive.raw ({ 0x05, 0x00, 0x00, 0x00 });        // count 5
    archive.raw ({ 0x00, 0x00, 0x80, 0x3f });        // 1.0f
    archive.raw ({ 0x00, 0x00, 0x20, 0xc0 });        // -2.5f
    archive.raw ({ 0x00, 0x00, 0x80, 0xff });        // -infinity
    archive.float32 (0.0f).float32 (1.0e-30f);
    archive.int32 (0).int32 (9000);                   // an empty array, then a long one
    for (int i = 0; i < 9000; ++i)
        archive.float32 (static_cast<float> (i));
    archive.int32 (42);

    ArchiveTestStream stream (archive.bytes);
    ARAArchiveReader reader (stream);

    auto values = untouched;
    ASSERT_TRUE (readFloatVector (reader, values));
    EXPECT_EQ (values, expected);

    ASSERT_TRUE (readFloatVector (reader, values));
    EXPECT_TRUE (values.empty());

    ASSERT_TRUE (readFloatVector (reader, values));
    ASSERT_EQ (values.size(), 9000u);
    for (int i = 0; i < 9000; ++i)
        ASSERT_EQ (values[static_cast<size_t> (i)], static_cast<float> (i));

    std::int32_t trailer = 0;
    ASSERT_TRUE (reader.readInt (trailer));
    EXPECT_EQ (trailer, 42);
    EXPECT_TRUE (reader.ok());
}

TEST (LoudnessArchiveFloats, HostileAndTruncatedArraysLeaveTheOutputAlone)
{
    struct Case
    {
        const char* name;
        std::vector<char> bytes;
        std::int64_t reportedLength;
        bool okAfter;         // refused counts keep the reader usable; failed reads do not
        std::int64_t position; // where the stream stands afterwards
    };

    const auto known = ArchiveTestStream::actualLength;
    const Case cases[] = {
        { "count 0xFFFFFFFF (-1)", ArchiveBytes().int32 (0xffffffffu).float32 (1.0f).bytes, known, true, 4 },
        { "most negative count", ArchiveBytes().int32 (0x80000000u).float32 (1.0f).bytes, known, true, 4 },
        { "count 0x7FFFFFFF", ArchiveBytes().int32 (0x7fffffffu).float32 (1.0f).float32 (2.0f).bytes, known, true, 4 },
        { "count 3 with 8 bytes left", ArchiveBytes().int32 (3).float32 (1.0f).float32 (2.0f).bytes, known, true, 4 },
        { "count above the maximum, length unknown",
          ArchiveBytes().int32 (static_cast<std::uint32_t> (maxArchiveFloatCount + 1)).float32 (1.0f).bytes, -1, true, 4 },
        { "huge count, length unknown, few values",
          ArchiveBytes().int32 (static_cast<std::uint32_t> (maxArchiveFloatCount)).float32 (1.0f).float32 (2.0f).bytes, -1, false, 12 },
        { "stream delivers less than it claims", ArchiveBytes().int32 (3).float32 (1.0f).bytes, 16, false, 8 },
        { "truncated count", ArchiveBytes().raw ({ 0x02, 0x00, 0x00 }).bytes, known, false, 0 },
        { "no bytes at all", {}, known, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArchiveTestStream stream (c.bytes, c.reportedLength);
        ARAArchiveReader reader (stream);

        auto values = untouched;
        EXPECT_FALSE (readFloatVector (reader, values));
        EXPECT_EQ (values, untouched);
        EXPECT_EQ (reader.ok(), c.okAfter);
        EXPECT_EQ (stream.getPosition(), c.position);
    }
}

TEST (LoudnessArchiveFloats, ARefusedCountKeepsTheReaderUsable)
{
    const auto bytes = ArchiveBytes().int32 (0xffffffffu).int32 (1).float32 (0.25f).bytes;
    ArchiveTestStream stream (bytes);
    ARAArchiveReader reader (stream);

    std::vector<float> values;
    EXPECT_FALSE (readFloatVector (reader, values));
    ASSERT_TRUE (reader.ok());
    ASSERT_TRUE (readFloatVector (reader, values));
    EXPECT_EQ (values, std::vector<float> { 0.25f });
}

TEST (LoudnessArchiveFloats, NothingIsReadOnceTheReaderFailed)
{
    const auto bytes = ArchiveBytes().raw ({ 0x01, 0x00 }).bytes;
    ArchiveTestStream stream (bytes);
    ARAArchiveReader reader (stream);
    std::int32_t value = 0;
    ASSERT_FALSE (reader.readInt (value));

    auto values = untouched;
    EXPECT_FALSE (readFloatVector (reader, values));
    EXPECT_EQ (values, untouched);
    EXPECT_EQ (stream.readCalls, 0);
}
