#include "ara/ARAArchiveReader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace
{
constexpr int floatsPerChunk = 4096;
constexpr int bytesPerFloat = 4;

float littleEndianFloat (const char* bytes) noexcept
{
    const auto bits = juce::ByteOrder::littleEndianInt (bytes);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}
} // namespace

ARAArchiveReader::ARAArchiveReader (juce::InputStream& source) noexcept
    : stream (source)
{
}

std::int64_t ARAArchiveReader::bytesLeft()
{
    const auto total = static_cast<std::int64_t> (stream.getTotalLength());
    const auto limit = total < 0 ? openBlockEnd : std::min (openBlockEnd, total);
    const auto position = static_cast<std::int64_t> (stream.getPosition());

    if (position < 0 || position > limit)
        return -1;
    return limit - position;
}

bool ARAArchiveReader::readInt (std::int32_t& value)
{
    if (! isOk)
        return false;

    char bytes[4];
    if (bytesLeft() < 4 || ! readFully (bytes, 4))
        return fail();

    value = static_cast<std::int32_t> (juce::ByteOrder::littleEndianInt (bytes));
    return true;
}

bool ARAArchiveReader::readChunked (float* destination, std::int64_t count)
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

bool ARAArchiveReader::fail() noexcept
{
    isOk = false;
    return false;
}

// A stream may deliver less than asked per call; only a call that delivers nothing is short.
bool ARAArchiveReader::readFully (void* destination, int byteCount)
{
    auto* bytes = static_cast<char*> (destination);

    for (int done = 0; done < byteCount;)
    {
        const auto got = stream.read (bytes + done, byteCount - done);
        if (got <= 0)
            return false;
        done += got;
    }

    return true;
}
