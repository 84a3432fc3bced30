#include "ara/ARAArchiveReader.h"

#include "ArchiveTestStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

TEST (ARAArchiveReader, ReadIntIsLittleEndianAndNeedsFourBytes)
{
    const auto bytes = ArchiveBytes().raw ({ 0x04, 0x03, 0x02, 0x01, 0xfe, 0xff, 0xff, 0xff, 0x07, 0x08 }).bytes;
    ArchiveTestStream stream (bytes);
    ARAArchiveReader reader (stream);

    std::int32_t value = 0;
    ASSERT_TRUE (reader.readInt (value));
    EXPECT_EQ (value, 0x01020304);
    ASSERT_TRUE (reader.readInt (value));
    EXPECT_EQ (value, -2);

    EXPECT_EQ (reader.bytesLeft(), 2);
    EXPECT_FALSE (reader.readInt (value));
    EXPECT_FALSE (reader.ok());
    EXPECT_EQ (value, -2);
    EXPECT_EQ (stream.getPosition(), 8);
}

TEST (ARAArchiveReader, FailureIsSticky)
{
    const auto bytes = ArchiveBytes().raw ({ 1, 2 }).int32 (5).int32 (6).bytes;
    // The claimed length 2 hides the ints; after the failure nothing is read although bytes follow.
    ArchiveTestStream shortStream (bytes, 2);
    ARAArchiveReader shortReader (shortStream);
    std::int32_t value = 0;
    EXPECT_FALSE (shortReader.readInt (value));
    EXPECT_FALSE (shortReader.ok());

    float floats[2] {};
    EXPECT_FALSE (shortReader.readChunked (floats, 2));
    EXPECT_EQ (shortStream.readCalls, 0);
    EXPECT_EQ (shortStream.getPosition(), 0);
}

TEST (ARAArchiveReader, BytesLeftUsesTheKnownLength)
{
    const auto bytes = ArchiveBytes().int32 (1).int32 (2).bytes;

    struct Case
    {
        const char* name;
        std::int64_t reportedLength;
        std::int64_t position;
        std::int64_t expected;
    };
    const Case cases[] = {
        { "actual length", ArchiveTestStream::actualLength, 3, 5 },
        { "at the end", ArchiveTestStream::actualLength, 8, 0 },
        { "shorter claim", 6, 4, 2 },
        { "past the claimed end", 2, 4, -1 },
        { "unknown length", -1, 4, std::numeric_limits<std::int64_t>::max() - 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArchiveTestStream stream (bytes, c.reportedLength);
        ASSERT_TRUE (stream.setPosition (c.position));
        ARAArchiveReader reader (stream);
        EXPECT_EQ (reader.bytesLeft(), c.expected);
    }
}

TEST (ARAArchiveReader, ReadIntFailsAtAnInvalidPosition)
{
    const auto bytes = ArchiveBytes().int32 (1).int32 (2).bytes;
    ArchiveTestStream stream (bytes, 2);
    ASSERT_TRUE (stream.setPosition (4));
    ARAArchiveReader reader (stream);

    std::int32_t value = 7;
    EXPECT_FALSE (reader.readInt (value));
    EXPECT_FALSE (reader.ok());
    EXPECT_EQ (value, 7);
    EXPECT_EQ (stream.getPosition(), 4);
}

TEST (ARAArchiveReader, ReadChunkedCrossesChunkAndCallBoundaries)
{
    constexpr int count = 10001; // two full 4096-value chunks and a partial one
    ArchiveBytes archive;
    for (int i = 0; i < count; ++i)
        archive.float32 (static_cast<float> (i) * 0.5f - 1000.0f);
    archive.int32 (99);

    ArchiveTestStream stream (archive.bytes);
    ARAArchiveReader reader (stream);

    std::vector<float> values (count, 0.0f);
    ASSERT_TRUE (reader.readChunked (values.data(), count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (values[static_cast<size_t> (i)], static_cast<float> (i) * 0.5f - 1000.0f) << "value " << i;

    std::int32_t trailer = 0;
    ASSERT_TRUE (reader.readInt (trailer));
    EXPECT_EQ (trailer, 99);
}

TEST (ARAArchiveReader, ReadChunkedRefusesWhatDoesNotFit)
{
    const auto bytes = ArchiveBytes().float32 (1.0f).float32 (2.0f).bytes;

    {
        SCOPED_TRACE ("nothing to read");
        ArchiveTestStream stream (bytes);
        ARAArchiveReader reader (stream);
        EXPECT_TRUE (reader.readChunked (nullptr, 0));
        EXPECT_TRUE (reader.readChunked (nullptr, -5));
        EXPECT_TRUE (reader.ok());
        EXPECT_EQ (stream.readCalls, 0);
    }
    {
        SCOPED_TRACE ("more than the bytes left");
        ArchiveTestStream stream (bytes);
        ARAArchiveReader reader (stream);
        float values[3] { 9.0f, 9.0f, 9.0f };
        EXPECT_FALSE (reader.readChunked (values, 3));
        EXPECT_FALSE (reader.ok());
        EXPECT_EQ (stream.getPosition(), 0);
        EXPECT_EQ (values[0], 9.0f);
    }
    {
        SCOPED_TRACE ("stream delivers less than it claims");
        ArchiveTestStream stream (bytes, 100);
        ARAArchiveReader reader (stream);
        float values[3] {};
        EXPECT_FALSE (reader.readChunked (values, 3));
        EXPECT_FALSE (reader.ok());
    }
}
