#pragma once

// Mutates PNG and JPEG files the way damage and hostile writers change them, knowing their
// structure: header fields (a PNG's IHDR, a JPEG's frame and scan headers, any segment's length)
// set to boundary values, files cut at and around chunk and segment boundaries, chunks and
// segments duplicated, moved and dropped, chunks of any bytes inserted, bits flipped in the
// picture data. A PNG chunk's checksum is made to match its damaged bytes half of the time, so
// that the damage also reaches what lies behind the checksum. Deterministic: the same seed
// gives the same mutants of the same file on every machine.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

class PictureFileMutator
{
public:
    explicit PictureFileMutator (std::uint32_t seed);

    // One to three mutations of file; what was done is appended to description.
    juce::MemoryBlock mutate (const juce::MemoryBlock& file, std::string& description);

private:
    // A PNG chunk (length, type, data, checksum) or a JPEG segment (marker, length, body; or
    // the entropy-coded data after a scan header): where it starts, where its body starts and
    // where it ends.
    struct Span
    {
        size_t start;
        size_t body;
        size_t end;
    };

    std::vector<Span> parse (const juce::MemoryBlock& file) const;
    bool isPng (const juce::MemoryBlock& file) const;

    void setField (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description);
    void cut (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description);
    void duplicate (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description);
    void move (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description);
    void drop (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description);
    void flipBits (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description);
    void insertChunk (juce::MemoryBlock& file, const std::vector<Span>& spans, std::string& description);

    // Half of the time, the PNG chunk's checksum made to match its bytes again.
    void maybeMendChecksum (juce::MemoryBlock& file, const Span& span, std::string& description);

    juce::uint64 boundaryValue (juce::uint64 original, int bits);
    size_t below (size_t count); // 0 to count - 1; 0 for none

    std::mt19937 random;
};
