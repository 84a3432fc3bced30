#pragma once

// Writes little-endian fields into a document archive stream. The ok flag is sticky: it starts
// true, the first failed write clears it, and every operation afterwards does nothing and returns
// false, so a caller can chain writes and test once. Every operation returns ok as it stands
// afterwards. A writer that failed has left incomplete bytes behind: its caller fails the whole
// archive.
//
// A sized block is an int64 holding the number of bytes that follow it up to the block's end;
// beginSizedBlock writes a placeholder, endSizedBlock patches it once the block is written.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class ArchiveFieldWriter
{
public:
    explicit ArchiveFieldWriter (juce::OutputStream& destination) noexcept;

    // The most bytes or values a counted field holds: its count is an int32.
    static constexpr std::int64_t largestCount = std::numeric_limits<std::int32_t>::max();

    bool ok() const noexcept { return isOk; }

    bool writeInt (std::int32_t value);
    bool writeUInt32 (std::uint32_t value);
    bool writeInt64 (std::int64_t value);
    bool writeFloat (float value);
    bool writeDouble (double value);

    // Nothing is written for a count of 0; a null pointer with bytes to write fails.
    bool writeBytes (const void* bytes, std::size_t count);

    // An int32 byte count, then the bytes; more than 2147483647 bytes fail.
    bool writeString (const std::string& bytes);
    // The text's UTF-8 bytes, as above.
    bool writeString (const juce::String& text);

    // An int64 byte count, then the bytes.
    bool writeBlock (const juce::MemoryBlock& block);

    // An int32 count, then the values, moved through a fixed 16 KB buffer 4096 at a time. More
    // than 2147483647 values are refused without clearing ok; with the pointer form a negative
    // count, or a null pointer with values to write, fails.
    bool writeFloats (const std::vector<float>& values);
    bool writeFloats (const float* values, std::int64_t count);
    // The values alone, no count before them, in chunks of 4096 through the same buffer. Nothing
    // for a count of 0 or less; a null pointer with values to write fails.
    bool writeFloatChunks (const float* values, int count);

    // start receives the position of the placeholder; a negative stream position fails.
    bool beginSizedBlock (std::int64_t& start);
    // Patches the placeholder at start with the bytes written after it and returns to the end.
    // Fails unless start lies between 0 and the largest int64 less 8 and at least the placeholder
    // was written since.
    bool endSizedBlock (std::int64_t start);

protected:
    // Clears ok and answers false.
    bool fail() noexcept;

private:
    bool writeRaw (const void* bytes, std::size_t count);

    juce::OutputStream& stream;
    bool isOk = true;
};
