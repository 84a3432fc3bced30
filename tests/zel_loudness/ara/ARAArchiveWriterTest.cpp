/*
 * Compares the bytes ARAArchiveWriter produces with hand-built ones, then checks that a refused
 * call or a failed stream stops the writer for good. One archive also goes back through
 * ARAArchiveReader over a stream of unknown length, which ties the two formats together. Two local
 * streams stand in for a host: FailingOutputStream runs out of room, and CountingOutputStream
 * records the size of each write. Sized blocks need a stream that can seek, because their length
 * is written first as a placeholder and patched when the block closes.
 */
#include "ara/ARAArchiveReader.h"
#include "ara/ARAArchiveWriter.h"
#include "ara/LoudnessARAArchiveFormat.h"

#include "ArchiveTestStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace
{
std::vector<char> bytesOf (const juce::MemoryOutputStream& stream)
{
    const auto* data = static_cast<const char*> (stream.getData());
    return { data, data + stream.getDataSize() };
}

// Accepts a given number of bytes, then refuses every write, as a full disk or a host writer
// that gave up does.
class FailingOutputStream : public juce::OutputStream
{
public:
    explicit FailingOutputStream (std::size_t capacity) : room (capacity) {}

    void flush() override {}
    // Seeking is allowed up to the end of what was written and no further, so at never passes
    // written.size() and no gap can arise.
    bool setPosition (juce::int64 position) override
    {
        if (position < 0 || position > static_cast<juce::int64> (written.size()))
            return false;
        at = static_cast<std::size_t> (position);
        return true;
    }
    juce::int64 getPosition() override { return static_cast<juce::int64> (at); }
    bool write (const void* data, size_t count) override
    {
        // A write that does not fit is refused whole and stores nothing, so written holds complete
        // writes only.
        if (at + count > room)
            return false;
        const auto* bytes = static_cast<const char*> (data);
        for (size_t i = 0; i < count; ++i, ++at)
        {
            // After a seek back, bytes are replaced in place, and only those past the old end are
            // appended.
            if (at < written.size())
                written[at] = bytes[i];
            else
                written.push_back (bytes[i]);
        }
        return true;
    }

    std::vector<char> written;

private:
    // The highest position a write may reach, not the number of bytes still free; overwriting
    // earlier bytes uses up nothing.
    std::size_t room;
    std::size_t at = 0;
};
} // namespace

TEST (ARAArchiveWriter, FieldsAreLittleEndianWithTheirLengthPrefixes)
{
    struct Case
    {
        const char* name;
        std::function<bool (ARAArchiveWriter&)> write;
        std::vector<char> expected;
    };

    const auto raw = [] (std::initializer_list<int> values) { return ArchiveBytes().raw (values).bytes; };
    // Cases below capture this block by reference, so it has to be filled before they run and
    // outlive them.
    juce::MemoryBlock block;
    block.append ("xyz", 3);

    // The prefixes differ in width: strings and float vectors carry an int32 count, blocks an
    // int64 byte size. A string's count is in bytes, so the two characters of the UTF-8 case give
    // 3.
    const Case cases[] = {
        { "int32", [] (ARAArchiveWriter& w) { return w.writeInt (0x01020304); }, raw ({ 4, 3, 2, 1 }) },
        { "negative int32", [] (ARAArchiveWriter& w) { return w.writeInt (-2); }, raw ({ 0xfe, 0xff, 0xff, 0xff }) },
        { "tag", [] (ARAArchiveWriter& w) { return w.writeUInt32 (LoudnessARAArchiveFormat::magic); },
          raw ({ 'L', 'A', 'R', 'A' }) },
        { "int64", [] (ARAArchiveWriter& w) { return w.writeInt64 (0x0102030405060708); },
          raw ({ 8, 7, 6, 5, 4, 3, 2, 1 }) },
        { "float", [] (ARAArchiveWriter& w) { return w.writeFloat (1.0f); }, raw ({ 0, 0, 0x80, 0x3f }) },
        { "double", [] (ARAArchiveWriter& w) { return w.writeDouble (-2.0); }, raw ({ 0, 0, 0, 0, 0, 0, 0, 0xc0 }) },
        { "text as UTF-8", [] (ARAArchiveWriter& w) { return w.writeString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa4x"))); },
          raw ({ 3, 0, 0, 0, 0xc3, 0xa4, 'x' }) },
        { "empty byte string", [] (ARAArchiveWriter& w) { return w.writeString (std::string()); }, raw ({ 0, 0, 0, 0 }) },
        { "block", [&block] (ARAArchiveWriter& w) { return w.writeBlock (block); },
          raw ({ 3, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z' }) },
        { "empty float vector: the count alone", [] (ARAArchiveWriter& w) { return w.writeFloats (std::vector<float>()); },
          raw ({ 0, 0, 0, 0 }) },
        { "float vector", [] (ARAArchiveWriter& w) { return w.writeFloats (std::vector<float> { 1.0f, -2.5f }); },
          ArchiveBytes().int32 (2).float32 (1.0f).float32 (-2.5f).bytes },
        { "zero bytes from no pointer", [] (ARAArchiveWriter& w) { return w.writeBytes (nullptr, 0); }, {} },
        { "header", [] (ARAArchiveWriter& w) { return w.writeHeader (2, 3); },
          ArchiveBytes().raw ({ 'L', 'A', 'R', 'A' }).int32 (1).int32 (2).int32 (3).bytes },
        { "no analysis: nothing", [] (ARAArchiveWriter& w) { return w.writeAnalysisState ({}); }, {} },
        { "analysis", [&block] (ARAArchiveWriter& w) { return w.writeAnalysisState (block); },
          raw ({ 'L', 'A', 'N', 'A', 3, 0, 0, 0, 0, 0, 0, 0, 'x', 'y', 'z' }) },
        { "sized block patched with what follows its length",
          [] (ARAArchiveWriter& w)
          {
              std::int64_t start = -1;
              // start is where the length itself sits, 4, just behind the first int. Closing
              // writes 8 there, the size of the two ints, without counting the length's own 8
              // bytes. It must then return to the end, or the final 11 would overwrite the 9.
              return w.writeInt (7) && w.beginSizedBlock (start) && start == 4 && w.writeInt (9) && w.writeInt (10)
                     && w.endSizedBlock (start) && w.writeInt (11);
          },
          ArchiveBytes().int32 (7).int32 (8).int32 (0).int32 (9).int32 (10).int32 (11).bytes },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryOutputStream stream;
        ARAArchiveWriter writer (stream);
        EXPECT_TRUE (c.write (writer));
        EXPECT_TRUE (writer.ok());
        EXPECT_EQ (bytesOf (stream), c.expected);
    }
}

TEST (ARAArchiveWriter, RefusalsClearOkAndEverythingAfterIsANoOp)
{
    struct Case
    {
        const char* name;
        std::function<bool (ARAArchiveWriter&)> write;
        std::size_t bytesBefore; // written before the refusal
    };

    // A valid pointer, so that the case with count -1 can only be refused for its count.
    const float value = 1.0f;
    // A block can close only if its start is not negative and start + 8 is not beyond the current
    // position. With start + 1 that sum is 9 while the stream stands at 8, which would make the
    // size -1. With the largest int64 minus 7, adding 8 would overflow, so such a start has to be
    // refused before the sum is formed.
    const Case cases[] = {
        { "null bytes with a count", [] (ARAArchiveWriter& w) { return w.writeBytes (nullptr, 1); }, 0 },
        { "negative float count", [&value] (ARAArchiveWriter& w) { return w.writeFloats (&value, -1); }, 0 },
        { "null floats with a count", [] (ARAArchiveWriter& w) { return w.writeFloats (nullptr, 2); }, 0 },
        { "negative header count", [] (ARAArchiveWriter& w) { return w.writeHeader (0, -1); }, 0 },
        { "sized block ending before its placeholder did",
          [] (ARAArchiveWriter& w)
          {
              std::int64_t start = 0;
              return w.beginSizedBlock (start) && w.endSizedBlock (start + 1);
          },
          8 },
        { "sized block from a negative start", [] (ARAArchiveWriter& w) { return w.writeInt64 (0) && w.endSizedBlock (-1); }, 8 },
        { "sized block from a start past the largest", [] (ARAArchiveWriter& w)
          { return w.writeInt64 (0) && w.endSizedBlock (std::numeric_limits<std::int64_t>::max() - 7); }, 8 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MemoryOutputStream stream;
        ARAArchiveWriter writer (stream);
        EXPECT_FALSE (c.write (writer));
        EXPECT_FALSE (writer.ok());
        // Bytes written before the refusal stay in the stream, such as the 8 of an unpatched
        // placeholder. Nothing is rolled back.
        EXPECT_EQ (stream.getDataSize(), c.bytesBefore);

        EXPECT_FALSE (writer.writeInt (1));
        EXPECT_FALSE (writer.writeFloats (std::vector<float> { 1.0f }));
        // On a working writer an empty analysis writes nothing and returns true, so false here
        // shows that the earlier failure is checked first.
        EXPECT_FALSE (writer.writeAnalysisState ({}));
        EXPECT_EQ (stream.getDataSize(), c.bytesBefore);
    }
}

TEST (ARAArchiveWriter, AStreamThatStopsTakingBytesFailsTheWriterForGood)
{
    std::vector<float> values (5000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float> (i);

    // The count and the first 4096-value chunk fit, the second chunk does not.
    FailingOutputStream stream (4 + 4096 * 4 + 100);
    ARAArchiveWriter writer (stream);
    EXPECT_FALSE (writer.writeFloats (values));
    EXPECT_FALSE (writer.ok());
    EXPECT_EQ (stream.written.size(), 4u + 4096u * 4u);
    // Four bytes would still fit into the 100 left, so this refusal comes from the writer's own
    // state and not from the stream.
    EXPECT_FALSE (writer.writeInt (1));
    EXPECT_EQ (stream.written.size(), 4u + 4096u * 4u);
}

TEST (ARAArchiveWriter, WhatItWritesReadsBackThroughAStreamOfUnknownLength)
{
    std::vector<float> values (9000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float> (i) * 0.25f - 7.0f;
    juce::MemoryBlock block;
    block.setSize (300000);
    // The cast keeps the low byte of i * 7, a pattern that repeats only after 256 bytes, so
    // shifted or swapped pieces are likely to show.
    for (size_t i = 0; i < block.getSize(); ++i)
        block[i] = static_cast<char> (i * 7);

    juce::MemoryOutputStream out;
    ARAArchiveWriter writer (out);
    std::int64_t start = 0;
    ASSERT_TRUE (writer.writeHeader (1, 0) && writer.beginSizedBlock (start) && writer.writeString (juce::String ("id-1"))
                 && writer.writeDouble (44100.0) && writer.writeInt64 (-5) && writer.writeFloats (values)
                 && writer.writeBlock (block) && writer.endSizedBlock (start) && writer.writeInt (42));

    const auto bytes = bytesOf (out);
    ArchiveTestStream stream (bytes, -1);
    ARAArchiveReader reader (stream);

    std::uint32_t magic = 0;
    std::int32_t version = 0, sources = 0, modifications = 0, count = 0, trailer = 0;
    std::int64_t end = 0, samples = 0;
    double rate = 0.0;
    juce::String id;
    juce::MemoryBlock readBlock;
    // Reads must follow the order of the writes, since these fields carry no names or types. The
    // count in front of the floats is read separately with readInt, because readFloats takes it as
    // an argument.
    ASSERT_TRUE (reader.readMagic (magic) && reader.readVersion (version) && reader.readInt (sources)
                 && reader.readInt (modifications) && reader.beginSizedBlock (end) && reader.readString (id)
                 && reader.readDouble (rate) && reader.readInt64 (samples) && reader.readInt (count));
    EXPECT_EQ (magic, LoudnessARAArchiveFormat::magic);
    EXPECT_EQ (version, 1);
    EXPECT_EQ (sources, 1);
    EXPECT_EQ (modifications, 0);
    // Only the 4-byte trailer lies behind the block, so its end is the archive size minus 4.
    EXPECT_EQ (end, static_cast<std::int64_t> (bytes.size()) - 4);
    EXPECT_EQ (id, "id-1");
    EXPECT_EQ (rate, 44100.0);
    EXPECT_EQ (samples, -5);
    // Asserted rather than expected, because count sets how many values go into the 9000-element
    // buffer below.
    ASSERT_EQ (count, 9000);

    std::vector<float> readValues (9000);
    ASSERT_TRUE (reader.readFloats (readValues.data(), count));
    EXPECT_EQ (readValues, values);
    ASSERT_TRUE (reader.readMemoryBlock (readBlock));
    EXPECT_EQ (readBlock, block);
    // The payload has been read to its end, so closing the block leaves the stream right at the
    // trailer.
    ASSERT_TRUE (reader.endSizedBlock (end) && reader.readInt (trailer));
    EXPECT_EQ (trailer, 42);
}

namespace
{
// Counts the writes that reach it, as a host's archive sees them.
class CountingOutputStream : public juce::MemoryOutputStream
{
public:
    bool write (const void* data, size_t count) override
    {
        // Recorded before forwarding, so a write counts even if the base class were to refuse it.
        writes.push_back (count);
        return juce::MemoryOutputStream::write (data, count);
    }

    std::vector<size_t> writes;
};
} // namespace

TEST (ARAArchiveWriter, FloatChunksGoOutInWritesOf4096ValuesWithNothingAround)
{
    // One value more than a chunk, which forces a second write of a single float.
    std::vector<float> values (4097);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float> (i) * 0.5f - 7.0f;

    CountingOutputStream stream;
    ARAArchiveWriter writer (stream);
    ASSERT_TRUE (writer.writeFloatChunks (values.data(), static_cast<int> (values.size())));
    // 4096 * 4 = 16384 bytes, then 4. No count goes in front, unlike writeFloats, so the caller
    // has to store the number of values itself.
    EXPECT_EQ (stream.writes, (std::vector<size_t> { 16384, 4 }));
    ArchiveBytes expected;
    for (const auto value : values)
        expected.float32 (value);
    EXPECT_EQ (bytesOf (stream), expected.bytes);

    EXPECT_TRUE (writer.writeFloatChunks (values.data(), 0));
    // A negative count is nothing to do here, even with a null pointer, whereas writeFloats
    // refuses one and fails the writer.
    EXPECT_TRUE (writer.writeFloatChunks (nullptr, -3));
    EXPECT_EQ (stream.writes.size(), 2u) << "nothing for no values";

    // A writer that failed before writes nothing more.
    FailingOutputStream full (2);
    ARAArchiveWriter failed (full);
    EXPECT_FALSE (failed.writeInt (1));
    EXPECT_FALSE (failed.writeFloatChunks (values.data(), 3));
    EXPECT_TRUE (full.written.empty());
}
