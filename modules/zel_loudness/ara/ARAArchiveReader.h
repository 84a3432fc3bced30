#pragma once

// Reads little-endian fields from a document archive stream. The ok flag is sticky: it starts
// true, the first failed read clears it, and every read afterwards fails at once, so a caller
// can chain reads and test once. Every size is checked against the bytes left before anything is
// consumed, so a read that fails its check leaves the stream position where it was.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <limits>

class ARAArchiveReader
{
public:
    explicit ARAArchiveReader (juce::InputStream& source) noexcept;

    bool ok() const noexcept { return isOk; }

    // The bytes before the end of the open sized block or of the stream, whichever comes first
    // (the block end alone when the stream does not know its length); -1 when the position is
    // negative or past that end.
    std::int64_t bytesLeft();

    // Needs 4 bytes left; value is written only on success.
    bool readInt (std::int32_t& value);

    // Reads count floats in chunks through a fixed 16 KB buffer. A count below 1 succeeds at once.
    // Fails without clearing ok when ok is already clear; clears ok when a chunk does not fit the
    // bytes left or the stream delivers less. Chunks read before a failure are already copied.
    bool readChunked (float* destination, std::int64_t count);

private:
    bool fail() noexcept;
    bool readFully (void* destination, int byteCount);

    static constexpr std::int64_t noOpenBlock = std::numeric_limits<std::int64_t>::max();

    juce::InputStream& stream;
    bool isOk = true;
    std::int64_t openBlockEnd = noOpenBlock;
};
