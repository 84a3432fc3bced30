/*
 * Reads an archive header field by field and patches integers into raw archive bytes, with a
 * harness expectation guarding each step. The patching overloads differ in width and meet in one
 * loop that stores byte by byte, so the result does not depend on the machine's byte order.
 */
#include "LoudnessARATest/ARAArchiveProbes.h"

#include "PluginTests/PluginTest.h"
#include "ara/ARAArchiveReader.h"
#include "ara/LoudnessARAArchiveFormat.h"

std::pair<std::int32_t, std::int32_t> readARAArchiveHeader (ARAArchiveReader& archiveReader)
{
    std::pair<std::int32_t, std::int32_t> recordCounts { -1, -1 };
    std::uint32_t magic = 0;
    std::int32_t version = 0;
    // The comparison runs only after a successful read, since && stops at a failed one.
    PluginTest::expect (archiveReader.readMagic (magic) && magic == LoudnessARAArchiveFormat::magic,
                        "archiveReader.readMagic(magic) && magic == LoudnessARAArchiveFormat::magic", __FILE__, __LINE__, __func__);
    PluginTest::expect (archiveReader.readVersion (version) && version == LoudnessARAArchiveFormat::version,
                        "archiveReader.readVersion(version) && version == LoudnessARAArchiveFormat::version", __FILE__, __LINE__,
                        __func__);
    PluginTest::expect (archiveReader.readInt (recordCounts.first) && archiveReader.readInt (recordCounts.second),
                        "archiveReader.readInt(recordCounts.first) && archiveReader.readInt(recordCounts.second)", __FILE__,
                        __LINE__, __func__);
    return recordCounts;
}

void writeARALittleEndian (std::uint8_t* data, std::size_t dataSize, std::size_t offset, std::uint64_t value, int byteCount)
{
    // Written so that an offset near the top of size_t cannot wrap past the check.
    const bool fits = byteCount > 0 && offset <= dataSize && static_cast<std::size_t> (byteCount) <= dataSize - offset;
    // With 16 bytes and offset 12 there are 4 left, so a byteCount of 8 fails here, before the
    // loop could write past the end.
    PluginTest::expect (fits && data != nullptr, "byteCount > 0 && offset + static_cast<size_t>(byteCount) <= dataSize", __FILE__,
                        __LINE__, "writeARALittleEndian");

    // 0x01020304 with a byteCount of 4 is stored as 04 03 02 01.
    for (int i = 0; i < byteCount; ++i)
        data[offset + static_cast<std::size_t> (i)] = static_cast<std::uint8_t> ((value >> (8 * i)) & 0xFF);
}

// The value's type picks the width. A plain int converts equally well to both overloads and does
// not compile, so callers pass a typed value.
void writeARALittleEndian (std::uint8_t* data, std::size_t dataSize, std::size_t offset, std::uint64_t value)
{
    writeARALittleEndian (data, dataSize, offset, value, 8);
}

void writeARALittleEndian (std::uint8_t* data, std::size_t dataSize, std::size_t offset, std::uint32_t value)
{
    writeARALittleEndian (data, dataSize, offset, static_cast<std::uint64_t> (value), 4);
}
