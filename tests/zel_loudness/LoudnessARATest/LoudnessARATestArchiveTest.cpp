// The emulated host's archive as the plug-in's writer and reader meet it, and the probes the
// persistence tests read and patch archive bytes with.
#include "LoudnessARATest/ARAArchiveProbes.h"
#include "LoudnessARATest/ARATestHost.h"
#include "LoudnessARATest/LoudnessARATestArchive.h"

#include "PluginTests/PluginTest.h"
#include "ara/ARAArchiveReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Calls the emulated host's archive callbacks directly, the way a plug-in's writer and reader
// would, and then inspects the archive's public fields. An archive pointer travels as an opaque
// host reference, so a null pointer stands for a host that passes no archive. The later tests turn
// to the probes: they run inside failureOfProbe, which turns a thrown check failure into text that
// can be compared. The tests build their own archives and byte vectors, but the failure text is
// shared state and is cleared before a probe runs.
constexpr auto largest = std::numeric_limits<ARA::ARASize>::max();

// The reference is the archive's own address under ARA's opaque type. A null archive stays a null
// reference, which the "no archive" case depends on.
ARA::ARAArchiveReaderHostRef readerRef (LoudnessARATestArchive* archive)
{
    return reinterpret_cast<ARA::ARAArchiveReaderHostRef> (archive);
}

ARA::ARAArchiveWriterHostRef writerRef (LoudnessARATestArchive* archive)
{
    return reinterpret_cast<ARA::ARAArchiveWriterHostRef> (archive);
}

TEST (LoudnessARATestArchive, ReadsWithinTheBytesOnly)
{
    LoudnessARATestArchive archive;
    archive.bytes = { 1, 2, 3, 4 };
    struct Case
    {
        const char* name;
        LoudnessARATestArchive* archive;
        ARA::ARASize position;
        ARA::ARASize length;
        bool withBuffer;
        bool expected;
    };
    // Position 4 is the end of the four bytes, so an empty read is accepted there and refused at
    // 5. In the wrapping case the largest position plus 2 comes to 1, which looks like a position
    // inside the archive; a bounds check on the plain sum would accept it.
    const Case cases[] = {
        { "nothing at the end", &archive, 4, 0, false, true },
        { "nothing past the end", &archive, 5, 0, false, false },
        { "the last two", &archive, 2, 2, true, true },
        { "one past the end", &archive, 2, 3, true, false },
        { "a length that wraps the position", &archive, largest, 2, true, false },
        { "bytes into no buffer", &archive, 0, 1, false, false },
        { "no archive", nullptr, 0, 0, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The filler 9 does not occur in the archive, so a single byte copied by a refused read
        // would show.
        std::vector<ARA::ARAByte> buffer (4, 9);
        EXPECT_EQ (ARATestHost::readBytesFromArchive (nullptr, readerRef (c.archive), c.position, c.length,
                                                      c.withBuffer ? buffer.data() : nullptr)
                       != ARA::kARAFalse,
                   c.expected);
        if (! c.expected)
        {
            EXPECT_EQ (buffer, std::vector<ARA::ARAByte> (4, 9)) << "a refused read leaves the destination";
        }
    }

    // The table checks whether reads are accepted; the bytes an accepted read delivers are
    // compared here, with positions 2 and 3 holding 3 and 4.
    std::vector<ARA::ARAByte> tail (2);
    ASSERT_TRUE (ARATestHost::readBytesFromArchive (nullptr, readerRef (&archive), 2, 2, tail.data()));
    EXPECT_EQ (tail, (std::vector<ARA::ARAByte> { 3, 4 }));
    EXPECT_EQ (ARATestHost::getArchiveSize (nullptr, readerRef (&archive)), 4u);
    EXPECT_EQ (ARATestHost::getArchiveSize (nullptr, nullptr), 0u);
}

TEST (LoudnessARATestArchive, RecordsEveryWriteAndWhyOneWasRefused)
{
    LoudnessARATestArchive archive;
    std::vector<std::size_t> observed;
    archive.writeObserver = [&observed, &archive] (const std::uint8_t*, std::size_t length)
    {
        EXPECT_LT (archive.bytes.size(), 110u + length) << "told before the bytes change";
        observed.push_back (length);
    };

    const std::vector<ARA::ARAByte> ten (10, 5);
    // Writing 10 bytes at position 100 of an empty archive grows it to 110, and the skipped 100
    // bytes must read as zero.
    ASSERT_TRUE (ARATestHost::writeBytesToArchive (nullptr, writerRef (&archive), 100, 10, ten.data()));
    ASSERT_EQ (archive.bytes.size(), 110u);
    EXPECT_EQ (std::vector<std::uint8_t> (archive.bytes.begin(), archive.bytes.begin() + 100), std::vector<std::uint8_t> (100, 0));
    EXPECT_EQ (archive.bytes[100], 5);
    EXPECT_EQ (archive.writeCount, 1);
    EXPECT_EQ (archive.lastWritePosition, 100u);
    EXPECT_EQ (archive.lastWriteLength, 10u);

    // A refused write still counts as an attempt and leaves its position and length behind, so a
    // test can see what was tried as well as why it failed.
    EXPECT_FALSE (ARATestHost::writeBytesToArchive (nullptr, writerRef (&archive), 3, 4, nullptr));
    EXPECT_EQ (archive.lastFailure, "null buffer");
    EXPECT_EQ (archive.writeCount, 2);
    EXPECT_EQ (archive.lastWritePosition, 3u);
    EXPECT_EQ (archive.lastWriteLength, 4u);

    // Patching earlier bytes, as the writer does with record lengths; the reason stays.
    ASSERT_TRUE (ARATestHost::writeBytesToArchive (nullptr, writerRef (&archive), 0, 2, ten.data()));
    EXPECT_EQ (archive.bytes.size(), 110u);
    EXPECT_EQ (archive.bytes[1], 5);
    EXPECT_EQ (archive.lastFailure, "null buffer");

    // The largest value minus 3, plus 8, wraps to 4, which would fall inside the 110 bytes. The
    // refusal therefore has to come from the overflow and not from comparing the end with the
    // size.
    EXPECT_FALSE (ARATestHost::writeBytesToArchive (nullptr, writerRef (&archive), largest - 3, 8, ten.data()));
    EXPECT_EQ (archive.lastFailure, "position overflow");
    EXPECT_EQ (archive.bytes.size(), 110u);
    EXPECT_EQ (observed, (std::vector<std::size_t> { 10, 2 })) << "refused writes are not observed";

    // With no archive there is nothing to record the attempt in, so the count stays at 4: the two
    // accepted writes, the null buffer and the overflow.
    EXPECT_FALSE (ARATestHost::writeBytesToArchive (nullptr, nullptr, 0, 2, ten.data()));
    EXPECT_EQ (archive.writeCount, 4);
}

TEST (LoudnessARATestArchive, NamesTheDocumentArchiveItHolds)
{
    // A null reference gets the same default ID as a fresh archive, while a changed field is what
    // the next call reports.
    EXPECT_STREQ (ARATestHost::getDocumentArchiveID (nullptr, nullptr), "com.ZELSoftware.ZELVantorin.aradocumentarchive.1");
    LoudnessARATestArchive archive;
    EXPECT_STREQ (ARATestHost::getDocumentArchiveID (nullptr, readerRef (&archive)),
                  "com.ZELSoftware.ZELVantorin.aradocumentarchive.1");
    archive.documentArchiveID = "com.example.other";
    EXPECT_STREQ (ARATestHost::getDocumentArchiveID (nullptr, readerRef (&archive)), "com.example.other");
}

// The failure text a probe's failed check records, or nothing when it passed.
template <typename Probe>
std::string failureOfProbe (Probe probe)
{
    // The text lives outside the probe, so whatever an earlier failure left there is dropped
    // before this one runs.
    PluginTest::failureText().clear();
    try
    {
        probe();
    }
    catch (const std::runtime_error&)
    {
        return PluginTest::failureText();
    }
    return {};
}

TEST (ARAArchiveProbes, WriteLittleEndianStoresTheLowBytesOrNothing)
{
    // The three writes together cover all 12 filler bytes: 0 to 3, then 4 to 11, then 10 and 11
    // again. The last passes an explicit count of 2, which stores 0xabcd as cd, ab.
    std::vector<std::uint8_t> data (12, 0xee);
    EXPECT_EQ (failureOfProbe ([&] { writeARALittleEndian (data.data(), data.size(), 0, std::uint32_t { 0x11223344 }); }), "");
    EXPECT_EQ (failureOfProbe ([&] { writeARALittleEndian (data.data(), data.size(), 4, std::uint64_t { 0x0102030405060708 }); }),
               "");
    EXPECT_EQ (failureOfProbe ([&] { writeARALittleEndian (data.data(), data.size(), 10, 0xabcd, 2); }), "");
    // The 64-bit value's top bytes gave way to the last write.
    EXPECT_EQ (data, (std::vector<std::uint8_t> { 0x44, 0x33, 0x22, 0x11, 8, 7, 6, 5, 4, 3, 0xcd, 0xab }));

    const auto before = data;
    for (const auto& [offset, count] : { std::pair<std::size_t, int> { 9, 4 }, { 0, 0 }, { largest - 1, 4 } })
    {
        SCOPED_TRACE (offset);
        // C++17 lambdas cannot capture structured bindings by name, so the two values are copied
        // into captures of their own. Offset 9 with 4 bytes would end at 13, past the 12
        // available, and a count of 0 fails the first half of the condition.
        const auto failure = failureOfProbe ([&, offset = offset, count = count]
                                             { writeARALittleEndian (data.data(), data.size(), offset, 0x11223344u, count); });
        EXPECT_NE (failure.find ("Test failure: byteCount > 0 && offset + static_cast<size_t>(byteCount) <= dataSize\n"),
                   std::string::npos)
            << failure;
        EXPECT_NE (failure.find ("  Func: writeARALittleEndian\n"), std::string::npos);
        EXPECT_EQ (data, before) << "a failed check writes nothing";
    }
}

TEST (ARAArchiveProbes, ReadHeaderFailsAtTheFieldThatIsWrong)
{
    // Builds 16 bytes: four of magic, then the version and the counts 2 and 3 as four-byte
    // little-endian fields with just the low byte set. The magic must have at least four
    // characters.
    const auto header = [] (const char* magic, std::uint8_t version)
    {
        std::vector<char> bytes (magic, magic + 4);
        for (const std::uint8_t field : { version, std::uint8_t { 2 }, std::uint8_t { 3 } })
            bytes.insert (bytes.end(), { static_cast<char> (field), 0, 0, 0 });
        return bytes;
    };

    struct Case
    {
        const char* name;
        std::vector<char> bytes;
        const char* failedCheck;
    };
    // Ten bytes keep the magic and the version whole and leave two bytes of the first count, so
    // the failure must come from reading the counts.
    auto short10 = header ("LARA", 1);
    short10.resize (10);
    const Case cases[] = {
        { "a good header", header ("LARA", 1), nullptr },
        { "another magic", header ("LARB", 1), "archiveReader.readMagic(magic) && magic == LoudnessARAArchiveFormat::magic" },
        { "version 2", header ("LARA", 2), "archiveReader.readVersion(version) && version == LoudnessARAArchiveFormat::version" },
        { "10 bytes", short10, "archiveReader.readInt(recordCounts.first) && archiveReader.readInt(recordCounts.second)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The stream reads the case's bytes in place without copying them, so they must outlive
        // it.
        juce::MemoryInputStream stream (c.bytes.data(), c.bytes.size(), false);
        ARAArchiveReader reader (stream);
        std::pair<std::int32_t, std::int32_t> counts { 0, 0 };
        const auto failure = failureOfProbe ([&] { counts = readARAArchiveHeader (reader); });
        if (c.failedCheck == nullptr)
        {
            EXPECT_EQ (failure, "");
            EXPECT_EQ (counts, (std::pair<std::int32_t, std::int32_t> { 2, 3 }));
            EXPECT_EQ (reader.getPosition(), 16);
        }
        else
        {
            // Searching backwards from position 0 is a starts-with test, so the expected check has
            // to be the first one reported.
            EXPECT_EQ (failure.rfind (std::string ("Test failure: ") + c.failedCheck + "\n", 0), 0u) << failure;
            EXPECT_NE (failure.find ("  Func: readARAArchiveHeader\n"), std::string::npos) << failure;
        }
    }
}
} // namespace
