#include "engine/ArchiveFieldWriter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace
{
constexpr std::int64_t floatsPerChunk = 4096;

template <typename Unsigned>
void putLittleEndian (char* destination, Unsigned value) noexcept
{
    for (std::size_t i = 0; i < sizeof (Unsigned); ++i)
        destination[i] = static_cast<char> ((value >> (8 * i)) & 0xff);
}

std::uint32_t bitsOf (float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

std::uint64_t bitsOf (double value) noexcept
{
    std::uint64_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}
} // namespace

ArchiveFieldWriter::ArchiveFieldWriter (juce::OutputStream& destination) noexcept
    : stream (destination)
{
}

bool ArchiveFieldWriter::fail() noexcept
{
    isOk = false;
    return false;
}

bool ArchiveFieldWriter::writeRaw (const void* bytes, std::size_t count)
{
    if (count > 0 && ! stream.write (bytes, count))
        return fail();

    return true;
}

bool ArchiveFieldWriter::writeInt (std::int32_t value)
{
    return writeUInt32 (static_cast<std::uint32_t> (value));
}

bool ArchiveFieldWriter::writeUInt32 (std::uint32_t value)
{
    if (! isOk)
        return false;

    char bytes[4];
    putLittleEndian (bytes, value);
    return writeRaw (bytes, sizeof (bytes));
}

bool ArchiveFieldWriter::writeInt64 (std::int64_t value)
{
    if (! isOk)
        return false;

    char bytes[8];
    putLittleEndian (bytes, static_cast<std::uint64_t> (value));
    return writeRaw (bytes, sizeof (bytes));
}

bool ArchiveFieldWriter::writeFloat (float value)
{
    return writeUInt32 (bitsOf (value));
}

bool ArchiveFieldWriter::writeDouble (double value)
{
    return writeInt64 (static_cast<std::int64_t> (bitsOf (value)));
}

bool ArchiveFieldWriter::writeBytes (const void* bytes, std::size_t count)
{
    if (! isOk)
        return false;

    if (bytes == nullptr && count > 0)
        return fail();

    return writeRaw (bytes, count);
}

bool ArchiveFieldWriter::writeString (const std::string& bytes)
{
    if (! isOk)
        return false;

    if (bytes.size() > static_cast<std::size_t> (largestCount))
        return fail();

    return writeInt (static_cast<std::int32_t> (bytes.size())) && writeBytes (bytes.data(), bytes.size());
}

bool ArchiveFieldWriter::writeString (const juce::String& text)
{
    if (! isOk)
        return false;

    const auto size = text.getNumBytesAsUTF8();

    if (size > static_cast<std::size_t> (largestCount))
        return fail();

    return writeInt (static_cast<std::int32_t> (size)) && writeBytes (text.toRawUTF8(), size);
}

bool ArchiveFieldWriter::writeBlock (const juce::MemoryBlock& block)
{
    return writeInt64 (static_cast<std::int64_t> (block.getSize())) && writeBytes (block.getData(), block.getSize());
}

bool ArchiveFieldWriter::writeFloats (const std::vector<float>& values)
{
    if (! isOk || values.size() > static_cast<std::size_t> (largestCount))
        return false;

    return writeFloats (values.data(), static_cast<std::int64_t> (values.size()));
}

bool ArchiveFieldWriter::writeFloats (const float* values, std::int64_t count)
{
    if (! isOk)
        return false;

    if (count < 0 || (values == nullptr && count > 0))
        return fail();

    if (count > largestCount)
        return false;

    return writeInt (static_cast<std::int32_t> (count)) && writeFloatChunks (values, static_cast<int> (count));
}

bool ArchiveFieldWriter::writeFloatChunks (const float* values, int count)
{
    if (count <= 0)
        return true;

    if (! isOk)
        return false;

    if (values == nullptr)
        return fail();

    std::array<char, static_cast<std::size_t> (floatsPerChunk) * 4> buffer;

    for (std::int64_t done = 0; done < count;)
    {
        const auto chunk = std::min (count - done, floatsPerChunk);

        for (std::int64_t i = 0; i < chunk; ++i)
            putLittleEndian (buffer.data() + 4 * i, bitsOf (values[done + i]));

        if (! writeRaw (buffer.data(), static_cast<std::size_t> (chunk) * 4))
            return false;

        done += chunk;
    }

    return true;
}

bool ArchiveFieldWriter::beginSizedBlock (std::int64_t& start)
{
    if (! isOk)
        return false;

    const auto position = static_cast<std::int64_t> (stream.getPosition());

    if (position < 0)
        return fail();

    if (! writeInt64 (0))
        return false;

    start = position;
    return true;
}

bool ArchiveFieldWriter::endSizedBlock (std::int64_t start)
{
    if (! isOk)
        return false;

    const auto end = static_cast<std::int64_t> (stream.getPosition());

    if (start < 0 || start > std::numeric_limits<std::int64_t>::max() - 8 || end < start + 8)
        return fail();

    if (! stream.setPosition (start))
        return fail();

    if (! writeInt64 (end - start - 8))
        return false;

    if (! stream.setPosition (end))
        return fail();

    return true;
}
