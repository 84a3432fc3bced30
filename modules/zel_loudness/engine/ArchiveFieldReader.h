#pragma once

// Reads little-endian fields from a document archive stream. The ok flag is sticky: it starts
// true, the first failed read clears it, and every read afterwards fails at once, so a caller
// can chain reads and test once. Every size is checked against the bytes left before anything is
// consumed, so a read that fails its check leaves the stream position where it was. Nothing
// throws: memory that cannot be had fails the read like a short one.
//
// A failed read does not seek back; a caller that looks ahead (an optional tag) remembers the
// position and returns to it with setPosition. Output parameters are written only on success.
//
// One sized block can be open at a time: while it is, no read crosses its end. Blocks do not
// nest; the reader holds a single end.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

class ArchiveFieldReader
{
public:
    explicit ArchiveFieldReader (juce::InputStream& source) noexcept;

    bool ok() const noexcept { return isOk; }

    // The bytes before the end of the open sized block or of the stream, whichever comes first
    // (the block end alone when the stream does not know its length); -1 when the position is
    // negative or past that end.
    std::int64_t bytesLeft();

    std::int64_t getPosition();
    // A negative position or a seek the stream refuses fails.
    bool setPosition (std::int64_t position);

    // Fixed-size fields; each needs its size left. readVersion and readMagic are the names the
    // archive header is read under.
    bool readInt (std::int32_t& value);
    bool readVersion (std::int32_t& value) { return readInt (value); }
    bool readUInt32 (std::uint32_t& value);
    bool readMagic (std::uint32_t& value) { return readUInt32 (value); }
    bool readInt64 (std::int64_t& value);
    bool readDouble (double& value);

    // count bytes; a negative count, or a null destination with bytes to read, fails.
    bool readBytes (void* destination, std::int64_t count);

    // An int32 byte count, then the bytes (UTF-8 for the text form); a negative count or one
    // above the bytes left fails.
    bool readString (std::string& bytes);
    bool readString (juce::String& text);

    // An int64 size, then the bytes. A size that is negative, above maximum or above the bytes
    // left fails. The block grows with the bytes that actually arrive, a bounded step at a time,
    // so a size that a stream of unknown length cannot disprove allocates no more than it
    // delivers.
    bool readMemoryBlock (juce::MemoryBlock& block, std::int64_t maximum = std::numeric_limits<std::int64_t>::max());

    // count floats; a negative count, a null destination with values to read or fewer than
    // 4 × count bytes left fails before anything is read.
    bool readFloats (float* destination, std::int64_t count);

    // Reads count floats in chunks through a fixed 16 KB buffer. A count below 1 succeeds at once.
    // Fails without clearing ok when ok is already clear; clears ok when a chunk does not fit the
    // bytes left or the stream delivers less. Chunks read before a failure are already copied.
    bool readChunked (float* destination, std::int64_t count);

    // Opens a sized block: reads its int64 length, which must fit the bytes left, and hands out
    // its end.
    bool beginSizedBlock (std::int64_t& end);
    // Closes the open block, whose end must be end, and seeks to that end, skipping whatever of
    // the block was not read.
    bool endSizedBlock (std::int64_t end);

    //==============================================================================================
    // Takes the floats of a stream one at a time, refilling a 4096-value buffer through the
    // chunked read, up to the total the stream declared.
    class FloatCursor
    {
    public:
        FloatCursor (ArchiveFieldReader& reader, std::int64_t total) noexcept;

        // False once total values were taken (ok stays as it is), or when a refill does not fit
        // the bytes left or the stream delivers less (ok clears).
        bool next (float& value);

        std::int64_t getConsumed() const noexcept { return consumed; }
        bool ok() const noexcept { return reader.ok(); }

        static constexpr int bufferValues = 4096;

    private:
        ArchiveFieldReader& reader;
        std::array<float, bufferValues> buffer {};
        int nextIndex = 0;
        int buffered = 0;
        std::int64_t consumed = 0;
        const std::int64_t total;
    };

protected:
    // Clears ok and answers false.
    bool fail() noexcept;

private:
    bool readFully (void* destination, std::int64_t byteCount);
    template <std::size_t size>
    bool readFixed (std::array<char, size>& bytes);
    template <typename Container>
    bool readGrowing (Container& destination, std::int64_t byteCount);

    static constexpr std::int64_t noOpenBlock = std::numeric_limits<std::int64_t>::max();

    juce::InputStream& stream;
    bool isOk = true;
    std::int64_t openBlockEnd = noOpenBlock;
};
