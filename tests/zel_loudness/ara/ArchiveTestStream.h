#pragma once

// Archive bytes written by hand, and a stream over them that can hide its length or claim more
// bytes than it holds, as a host's archive reader may.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

class ArchiveBytes
{
public:
    ArchiveBytes& int32 (std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back (static_cast<char> ((value >> shift) & 0xff));
        return *this;
    }

    ArchiveBytes& float32 (float value)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return int32 (bits);
    }

    ArchiveBytes& raw (std::initializer_list<int> values)
    {
        for (const auto value : values)
            bytes.push_back (static_cast<char> (value));
        return *this;
    }

    std::vector<char> bytes;
};

class ArchiveTestStream : public juce::InputStream
{
public:
    static constexpr std::int64_t actualLength = -2;

    // reportedLength: actualLength, -1 (unknown) or any claimed length.
    explicit ArchiveTestStream (const std::vector<char>& data, std::int64_t reportedLength = actualLength)
        : memory (data.data(), data.size(), false),
          claimedLength (reportedLength == actualLength ? static_cast<std::int64_t> (data.size()) : reportedLength)
    {
    }

    juce::int64 getTotalLength() override { return claimedLength; }
    bool isExhausted() override { return memory.isExhausted(); }
    int read (void* destination, int maxBytes) override
    {
        ++readCalls;
        // Delivers at most 1000 bytes per call, so callers must repeat partial reads.
        return memory.read (destination, juce::jmin (maxBytes, 1000));
    }
    juce::int64 getPosition() override { return memory.getPosition(); }
    bool setPosition (juce::int64 position) override { return memory.setPosition (position); }

    int readCalls = 0;

private:
    juce::MemoryInputStream memory;
    std::int64_t claimedLength;
};
