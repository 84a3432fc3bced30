#include "engine/ArchiveFieldReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr int floatsPerChunk = 4096;
constexpr int bytesPerFloat = 4;

// How far a string or block grows ahead of the bytes already read.
constexpr std::int64_t growthStep = std::int64_t { 1 } << 20;

float littleEndianFloat (const char* bytes) noexcept
{
    const auto bits = juce::ByteOrder::littleEndianInt (bytes);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

template <std::size_t size>
std::uint64_t littleEndian (const std::array<char, size>& bytes) noexcept
{
    std::uint64_t value = 0;

    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char> (bytes[i]);

    return value;
}

void resize (std::string& bytes, std::int64_t size) { bytes.resize (static_cast<std::size_t> (size)); }
void resize (juce::MemoryBlock& block, std::int64_t size) { block.setSize (static_cast<std::size_t> (size), false); }
char* dataOf (std::string& bytes) noexcept { return bytes.data(); }
char* dataOf (juce::MemoryBlock& block) noexcept { return static_cast<char*> (block.getData()); }
} // namespace

ArchiveFieldReader::ArchiveFieldReader (juce::InputStream& source) noexcept
    : stream (source)
{
}

std::int64_t ArchiveFieldReader::bytesLeft()
{
    const auto total = static_cast<std::int64_t> (stream.getTotalLength());
    const auto limit = total < 0 ? openBlockEnd : std::min (openBlockEnd, total);
    const auto position = static_cast<std::int64_t> (stream.getPosition());

    if (position < 0 || position > limit)
        return -1;
    return limit - position;
}

std::int64_t ArchiveFieldReader::getPosition()
{
    return static_cast<std::int64_t> (stream.getPosition());
}

bool ArchiveFieldReader::setPosition (std::int64_t position)
{
    if (! isOk)
        return false;

    if (position < 0 || ! stream.setPosition (position))
        return fail();

    return true;
}

template <std::size_t size>
bool ArchiveFieldReader::readFixed (std::array<char, size>& bytes)
{
    if (! isOk)
        return false;

    if (bytesLeft() < static_cast<std::int64_t> (size) || ! readFully (bytes.data(), static_cast<std::int64_t> (size)))
        return fail();

    return true;
}

bool ArchiveFieldReader::readInt (std::int32_t& value)
{
    std::array<char, 4> bytes;
    if (! readFixed (bytes))
        return false;

    value = static_cast<std::int32_t> (static_cast<std::uint32_t> (littleEndian (bytes)));
    return true;
}

bool ArchiveFieldReader::readUInt32 (std::uint32_t& value)
{
    std::array<char, 4> bytes;
    if (! readFixed (bytes))
        return false;

    value = static_cast<std::uint32_t> (littleEndian (bytes));
    return true;
}

bool ArchiveFieldReader::readInt64 (std::int64_t& value)
{
    std::array<char, 8> bytes;
    if (! readFixed (bytes))
        return false;

    value = static_cast<std::int64_t> (littleEndian (bytes));
    return true;
}

bool ArchiveFieldReader::readDouble (double& value)
{
    std::array<char, 8> bytes;
    if (! readFixed (bytes))
        return false;

    const auto bits = littleEndian (bytes);
    std::memcpy (&value, &bits, sizeof (value));
    return true;
}

bool ArchiveFieldReader::readBytes (void* destination, std::int64_t count)
{
    if (! isOk)
        return false;

    if (count < 0 || (destination == nullptr && count > 0) || bytesLeft() < count || ! readFully (destination, count))
        return fail();

    return true;
}

// The destination grows a step at a time, each step filled before the next is allocated, and is
// handed out only when complete.
template <typename Container>
bool ArchiveFieldReader::readGrowing (Container& destination, std::int64_t byteCount)
{
    Container read;

    try
    {
        for (std::int64_t done = 0; done < byteCount;)
        {
            const auto step = std::min (byteCount - done, growthStep);
            resize (read, done + step);

            if (! readFully (dataOf (read) + done, step))
                return fail();

            done += step;
        }
    }
    catch (const std::bad_alloc&)
    {
        return fail();
    }
    catch (const std::length_error&)
    {
        return fail();
    }

    std::swap (destination, read);
    return true;
}

bool ArchiveFieldReader::readString (std::string& bytes)
{
    std::int32_t length = 0;
    if (! readInt (length))
        return false;

    if (length < 0 || length > bytesLeft())
        return fail();

    return readGrowing (bytes, length);
}

bool ArchiveFieldReader::readString (juce::String& text)
{
    std::string bytes;
    if (! readString (bytes))
        return false;

    try
    {
        text = juce::String::fromUTF8 (bytes.data(), static_cast<int> (bytes.size()));
    }
    catch (const std::bad_alloc&)
    {
        return fail();
    }

    return true;
}

bool ArchiveFieldReader::readMemoryBlock (juce::MemoryBlock& block, std::int64_t maximum)
{
    std::int64_t size = 0;
    if (! readInt64 (size))
        return false;

    if (size < 0 || size > maximum || size > bytesLeft())
        return fail();

    return readGrowing (block, size);
}

bool ArchiveFieldReader::readFloats (float* destination, std::int64_t count)
{
    if (! isOk)
        return false;

    if (count < 0 || (destination == nullptr && count > 0) || count > bytesLeft() / bytesPerFloat)
        return fail();

    return readChunked (destination, count);
}

bool ArchiveFieldReader::readChunked (float* destination, std::int64_t count)
{
    if (count < 1)
        return true;

    std::array<char, floatsPerChunk * bytesPerFloat> buffer;

    for (std::int64_t done = 0; done < count;)
    {
        if (! isOk)
            return false;

        const auto chunk = static_cast<int> (std::min<std::int64_t> (count - done, floatsPerChunk));
        const auto chunkBytes = chunk * bytesPerFloat;

        if (bytesLeft() < chunkBytes || ! readFully (buffer.data(), chunkBytes))
            return fail();

        for (int i = 0; i < chunk; ++i)
            destination[done + i] = littleEndianFloat (buffer.data() + i * bytesPerFloat);

        done += chunk;
    }

    return true;
}

bool ArchiveFieldReader::beginSizedBlock (std::int64_t& end)
{
    std::int64_t length = 0;
    if (! readInt64 (length))
        return false;

    const auto position = getPosition();

    if (length < 0 || position < 0 || length > bytesLeft())
        return fail();

    openBlockEnd = position + length;
    end = openBlockEnd;
    return true;
}

bool ArchiveFieldReader::endSizedBlock (std::int64_t end)
{
    if (! isOk)
        return false;

    const auto position = getPosition();

    if (openBlockEnd == noOpenBlock || end != openBlockEnd || position < 0 || position > end)
        return fail();

    openBlockEnd = noOpenBlock;
    return setPosition (end);
}

bool ArchiveFieldReader::fail() noexcept
{
    isOk = false;
    return false;
}

// A stream may deliver less than asked per call; only a call that delivers nothing is short.
bool ArchiveFieldReader::readFully (void* destination, std::int64_t byteCount)
{
    auto* bytes = static_cast<char*> (destination);

    for (std::int64_t done = 0; done < byteCount;)
    {
        const auto piece = static_cast<int> (std::min<std::int64_t> (byteCount - done, std::numeric_limits<int>::max()));
        const auto got = stream.read (bytes + done, piece);
        if (got <= 0)
            return false;
        done += got;
    }

    return true;
}

//==================================================================================================
ArchiveFieldReader::FloatCursor::FloatCursor (ArchiveFieldReader& source, std::int64_t declared) noexcept
    : reader (source), total (declared)
{
}

bool ArchiveFieldReader::FloatCursor::next (float& value)
{
    if (nextIndex == buffered)
    {
        const auto refill = std::min<std::int64_t> (total - consumed, bufferValues);

        if (refill < 1 || ! reader.readChunked (buffer.data(), refill))
            return false;

        buffered = static_cast<int> (refill);
        nextIndex = 0;
    }

    value = buffer[static_cast<std::size_t> (nextIndex++)];
    ++consumed;
    return true;
}
