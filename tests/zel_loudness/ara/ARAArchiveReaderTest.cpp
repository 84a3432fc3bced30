/*
 * Feeds hand-built little-endian bytes to ARAArchiveReader and checks three things after each
 * read: the result, the reader's ok flag and where the stream stands. ArchiveTestStream can report
 * a length other than the one it holds, which separates refusals made by the length check from
 * those caused by a short read. The first failure stays with the reader, so nearly every scenario
 * starts with a new stream and reader. Larger inputs cover the chunked float reads, the
 * FloatCursor built on a reader, and the memory used for lengths that cannot be checked.
 */
#include "ara/ARAArchiveReader.h"
#include "ara/LoudnessARAArchiveFormat.h"

#include "ArchiveTestStream.h"
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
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

    // Two of the ten bytes remain, too few for an int32. The refused read must leave the last
    // value and the position, 8, as they were.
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
    // readCalls stays 0, which shows that the earlier failure is answered from the reader's own
    // state without asking the stream again.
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
    // The answer is length minus position, as in 6 - 4 = 2, but a position past the end gives a
    // flat -1 and not 2 - 4 = -2. An unknown length counts as the largest int64, so size checks
    // against it let practically any declared size through.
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
    // The stream really holds four more bytes here, but it claims to end at 2. The reader goes by
    // the claim and refuses without moving.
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
    // 10001 is 2 * 4096 + 1809. The values are multiples of 0.5 small enough for a float to hold
    // exactly, so they can be compared with ==.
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

    // Reading 99 here proves that the chunks consumed exactly 40004 bytes, neither short nor over.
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
        // A count of zero or less succeeds before the pointer or the stream is used, so null is
        // allowed with it.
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
        // Three floats need 12 bytes and 8 are left, so the whole request is refused up front and
        // not even the two floats that would fit are delivered.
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
        // The claimed 100 bytes let the request pass the length check, so here it is the short
        // read that has to fail the reader.
        EXPECT_FALSE (reader.readChunked (values, 3));
        EXPECT_FALSE (reader.ok());
    }
}

TEST (ARAArchiveReader, EdgeCasesOfTheFieldsAndBlocks)
{
    struct Case
    {
        const char* name;
        std::vector<char> bytes;
        // Runs the reads; false when what they handed out is not what the case expects.
        std::function<bool (ARAArchiveReader&)> read;
        bool result;
        // Kept apart from result because a case can return true and still end with a failed
        // reader, when the failure is what its lambda expects.
        bool okAfter;
        // Where the stream must stand afterwards. A refused payload leaves it just behind the
        // length prefix already read: 4 for a string, 8 for a block.
        std::int64_t position;
    };

    const auto untouched = std::string ("untouched");
    // Cases for a refused read return "read succeeded || output changed" and expect false, which
    // proves at once that the read failed and that the caller's variable kept its old value.
    const Case cases[] = {
        { "int64, double and tag",
          ArchiveBytes().raw ({ 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f, 'A', 'S', 'E', 'Q' }).bytes,
          [] (ARAArchiveReader& r)
          {
              std::int64_t i = 0;
              double d = 0.0;
              std::uint32_t tag = 0;
              // The fields take 8 + 8 + 4 = 20 bytes. The double's bytes end in 0xf0, 0x3f, which
              // is 1.0 with the low byte first.
              return r.readInt64 (i) && i == 0x0102030405060708 && r.readDouble (d) && d == 1.0 && r.readMagic (tag)
                     && tag == LoudnessARAArchiveFormat::regionSequenceMagic;
          },
          true, true, 20 },
        { "a 4-byte read inside a 2-byte block fails where the payload starts",
          ArchiveBytes().int32 (2).int32 (0).int32 (5).bytes,
          [] (ARAArchiveReader& r)
          {
              std::int64_t end = 0;
              std::int32_t value = 0;
              // The length is an int64, given here as two int32 halves, so the payload starts at 8
              // and ends at 8 + 2 = 10. The stream goes on to 12, so it is the open block and not
              // the stream that limits the read.
              return r.beginSizedBlock (end) && end == 10 && ! r.readInt (value);
          },
          true, false, 8 },
        { "closing a partly read block lands on its end; the next record reads",
          ArchiveBytes().int32 (12).int32 (0).int32 (1).int32 (2).int32 (3).int32 (4).int32 (0).int32 (9).bytes,
          [] (ARAArchiveReader& r)
          {
              std::int64_t end = 0, second = 0;
              std::int32_t value = 0;
              // The first payload spans 8 to 20 and only 4 of its 12 bytes are read, so closing
              // has to skip the other 8. The second block has its length at 20 and its payload
              // from 28 to 32.
              return r.beginSizedBlock (end) && r.readInt (value) && value == 1 && r.endSizedBlock (end)
                     && r.getPosition() == 20 && r.beginSizedBlock (second) && r.readInt (value) && value == 9
                     && r.endSizedBlock (second);
          },
          true, true, 32 },
        { "closing a block other than the open one", ArchiveBytes().int32 (4).int32 (0).int32 (1).bytes,
          [] (ARAArchiveReader& r)
          {
              std::int64_t end = 0;
              // The block ends at 12 and is closed with 11. endSizedBlock takes only the end that
              // beginSizedBlock handed out, and a refusal does not move the stream.
              return r.beginSizedBlock (end) && r.endSizedBlock (end - 1);
          },
          false, false, 8 },
        { "closing with no block open", ArchiveBytes().int32 (1).bytes,
          [] (ARAArchiveReader& r) { return r.endSizedBlock (4); }, false, false, 0 },
        { "a block longer than the bytes left", ArchiveBytes().int32 (5).int32 (0).int32 (1).bytes,
          [] (ARAArchiveReader& r)
          {
              std::int64_t end = -3;
              // Five bytes are declared and four follow. The end keeps its -3, so a caller never
              // gets a limit for a block that was not opened.
              return r.beginSizedBlock (end) || end != -3;
          },
          false, false, 8 },
        { "string length -1", ArchiveBytes().int32 (0xffffffffu).int32 (0).bytes,
          [untouched] (ARAArchiveReader& r)
          {
              auto text = untouched;
              // 0xffffffff reads as an int32 of -1, which must be refused before it can turn into
              // a huge unsigned size.
              return r.readString (text) || text != untouched;
          },
          false, false, 4 },
        { "string longer than the bytes left", ArchiveBytes().int32 (5).raw ({ 'a', 'b', 'c', 'd' }).bytes,
          [untouched] (ARAArchiveReader& r)
          {
              juce::String text (untouched);
              return r.readString (text) || text != juce::String (untouched);
          },
          false, false, 4 },
        { "UTF-8 text and an empty string", ArchiveBytes().int32 (2).raw ({ 0xc3, 0xa9 }).int32 (0).bytes,
          [] (ARAArchiveReader& r)
          {
              juce::String text ("x"), empty ("y");
              // The length counts bytes, not characters: 2 stands before a single two-byte
              // character. The empty string must replace the old "y", and the total is 4 + 2 + 4 =
              // 10 bytes.
              return r.readString (text) && text == juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))
                     && r.readString (empty) && empty.isEmpty();
          },
          true, true, 10 },
        { "block above the given maximum", ArchiveBytes().int32 (3).int32 (0).raw ({ 1, 2, 3 }).bytes,
          [] (ARAArchiveReader& r)
          {
              juce::MemoryBlock block ("k", 1);
              // All three bytes are there, so only the maximum of 2 can refuse them. The block
              // keeps its "k".
              return r.readMemoryBlock (block, 2) || block != juce::MemoryBlock ("k", 1);
          },
          false, false, 8 },
        { "block of size 0", ArchiveBytes().int32 (0).int32 (0).bytes,
          [] (ARAArchiveReader& r)
          {
              juce::MemoryBlock block ("k", 1);
              // Size 0 fits a maximum of 0 and counts as success, so the old content is cleared.
              return r.readMemoryBlock (block, 0) && block.isEmpty();
          },
          true, true, 8 },
        { "negative block size", ArchiveBytes().int32 (0xffffffffu).int32 (0xffffffffu).int32 (0).bytes,
          [] (ARAArchiveReader& r)
          {
              juce::MemoryBlock block;
              return r.readMemoryBlock (block);
          },
          false, false, 8 },
        { "readFloats with count 0 reads nothing", ArchiveBytes().int32 (1).bytes,
          [] (ARAArchiveReader& r) { return r.readFloats (nullptr, 0); }, true, true, 0 },
        { "readFloats beyond the bytes left reads nothing", ArchiveBytes().float32 (1.0f).bytes,
          [] (ARAArchiveReader& r)
          {
              float values[2] { 5.0f, 5.0f };
              // Two floats need 8 bytes and 4 are left. The position stays 0 because no part of
              // the request is read.
              return r.readFloats (values, 2) || values[0] != 5.0f;
          },
          false, false, 0 },
        { "raw bytes", ArchiveBytes().raw ({ 1, 2, 3 }).bytes,
          [] (ARAArchiveReader& r)
          {
              char bytes[2] {};
              // The negative count fails the reader, unlike the negative count that readChunked
              // accepts as nothing to do. The position stays behind the two bytes already taken.
              return r.readBytes (bytes, 2) && bytes[0] == 1 && bytes[1] == 2 && ! r.readBytes (bytes, -1);
          },
          true, false, 2 },
        { "negative position", ArchiveBytes().int32 (1).bytes,
          [] (ARAArchiveReader& r) { return r.setPosition (-1); }, false, false, 0 },
        { "record end: no analysis tag left", ArchiveBytes().raw ({ 'L', 'A', 'N' }).bytes,
          [] (ARAArchiveReader& r)
          {
              juce::MemoryBlock payload ("k", 1);
              // The analysis is optional, so fewer than four bytes for a tag means "none" and not
              // an error. The payload is emptied so that the caller does not keep an old one.
              return r.readAnalysisState (payload) && payload.isEmpty();
          },
          true, true, 0 },
        { "another tag is left for the next reader", ArchiveBytes().raw ({ 'A', 'S', 'E', 'Q' }).int32 (1).bytes,
          [] (ARAArchiveReader& r)
          {
              juce::MemoryBlock payload ("k", 1);
              // The tag has to be read to be recognised, so the reader must end up back at 0 for
              // the next call to see it.
              return r.readAnalysisState (payload) && payload.isEmpty();
          },
          true, true, 0 },
        { "analysis payload", ArchiveBytes().raw ({ 'L', 'A', 'N', 'A', 2, 0, 0, 0, 0, 0, 0, 0, 'o', 'k' }).bytes,
          [] (ARAArchiveReader& r)
          {
              juce::MemoryBlock payload;
              // 4 tag bytes, 8 length bytes and 2 payload bytes give 14.
              return r.readAnalysisState (payload) && payload == juce::MemoryBlock ("ok", 2);
          },
          true, true, 14 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArchiveTestStream stream (c.bytes);
        ARAArchiveReader reader (stream);
        EXPECT_EQ (c.read (reader), c.result);
        EXPECT_EQ (reader.ok(), c.okAfter);
        EXPECT_EQ (stream.getPosition(), c.position);
    }
}

TEST (ARAArchiveReader, AHugeBlockFromAStreamOfUnknownLengthAllocatesOnlyWhatArrives)
{
    // 2^40 bytes declared, 2.5 MiB delivered: the length check cannot refuse the size, so only
    // the short read can.
    const std::int64_t declared = std::int64_t { 1 } << 40;
    // The int64 length goes in as two halves, low one first: for 2^40 they are 0 and 256.
    auto bytes = ArchiveBytes().int32 (static_cast<std::uint32_t> (declared)).int32 (static_cast<std::uint32_t> (declared >> 32)).bytes;
    bytes.resize (bytes.size() + 5 * 512 * 1024, 'x');

    ArchiveTestStream stream (bytes, -1);
    ARAArchiveReader reader (stream);
    juce::MemoryBlock block ("kept", 4);

    std::size_t largest = 0;
    {
        // The counter's scope holds just the read, and largest is copied out before the counter
        // goes away, so building the input above does not count.
        const ScopedAllocationCounter allocations;
        EXPECT_FALSE (reader.readMemoryBlock (block));
        largest = allocations.largest();
    }

    EXPECT_FALSE (reader.ok());
    // Although 2.5 MiB did arrive, the caller's block must not show a partial result.
    EXPECT_EQ (block, juce::MemoryBlock ("kept", 4));
    // 4 MiB leaves room for a buffer that grows with the data received, yet is far below the
    // declared size.
    EXPECT_LE (largest, std::size_t { 4 } << 20);

    // The same for a string: its int32 length is far less, but just as unchecked by the stream.
    auto text = ArchiveBytes().int32 (0x7fffffffu).bytes;
    text.resize (text.size() + 1000, 'y');
    ArchiveTestStream textStream (text, -1);
    ARAArchiveReader textReader (textStream);
    std::string read = "kept";
    {
        const ScopedAllocationCounter allocations;
        EXPECT_FALSE (textReader.readString (read));
        largest = allocations.largest();
    }
    EXPECT_EQ (read, "kept");
    EXPECT_LE (largest, std::size_t { 4 } << 20);
}

TEST (ARAArchiveReader, FloatCursorTakesTheDeclaredTotalAndNoMore)
{
    struct Case
    {
        const char* name;
        int valuesInStream;
        std::int64_t total;
        int taken;    // values next() hands out before it fails
        bool okAfter;
    };

    // A refill takes up to 4096 values and hands out none of them if it cannot get them all. With
    // 5 values held and 4100 declared the first refill fails, so nothing is taken. With 4100 held
    // and 8200 declared the first gives 4096 and the second finds only 4 left.
    const Case cases[] = {
        { "nothing declared", 3, 0, 0, true },
        { "several refills", 9000, 9000, 9000, true },
        { "fewer declared than held", 9000, 5000, 5000, true },
        { "declared beyond the stream", 5, 4100, 0, false },
        { "second refill beyond the stream", 4100, 8200, 4096, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ArchiveBytes archive;
        for (int i = 0; i < c.valuesInStream; ++i)
            archive.float32 (static_cast<float> (i));
        ArchiveTestStream stream (archive.bytes);
        ARAArchiveReader reader (stream);
        ARAArchiveReader::FloatCursor cursor (reader, c.total);

        int taken = 0;
        float value = 0.0f;
        while (cursor.next (value))
        {
            // Each value equals its index, so one lost or repeated where two refills meet would
            // show up here.
            ASSERT_EQ (value, static_cast<float> (taken));
            ++taken;
        }

        EXPECT_EQ (taken, c.taken);
        EXPECT_EQ (cursor.getConsumed(), c.taken);
        // next() returns false both at the declared total and on a failure; ok() is what tells the
        // two apart.
        EXPECT_EQ (cursor.ok(), c.okAfter);
    }
}
