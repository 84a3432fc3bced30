#pragma once

// Mutates WAV (RIFF, RF64) and FLAC files the way damage and hostile writers change them,
// knowing their structure: header fields set to boundary values, files cut at and around
// structure boundaries, chunks and metadata blocks duplicated, moved and dropped, text chunks of
// any bytes inserted, frame headers rewritten, bits flipped in the samples. Deterministic: the
// same seed gives the same mutants of the same file on every machine.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

class AudioFileMutator
{
public:
    explicit AudioFileMutator (std::uint32_t seed);

    // One to three mutations of file; what was done is appended to description.
    juce::MemoryBlock mutate (const juce::MemoryBlock& file, std::string& description);

private:
    // A field of a header: its byte offset, size in bytes, and for FLAC's packed fields the bits
    // below the byte offset (big-endian bit offset and width).
    struct Field
    {
        size_t offset;
        int bytes;
        bool bigEndian;
        int bit = -1; // -1: whole bytes
        int width = 0;
    };

    // A chunk or a metadata block: where its header starts and where it ends.
    struct Span
    {
        size_t start;
        size_t end;
    };

    struct Structure
    {
        bool flac = false;
        std::vector<Span> spans;
        std::vector<Field> fields;
        size_t audioStart = 0;
        size_t audioEnd = 0;
    };

    Structure parse (const juce::MemoryBlock& file) const;
    void parseWav (const juce::MemoryBlock& file, Structure& structure) const;
    void parseFlac (const juce::MemoryBlock& file, Structure& structure) const;

    void setField (juce::MemoryBlock& file, const Structure& structure, std::string& description);
    void cut (juce::MemoryBlock& file, const Structure& structure, std::string& description);
    void duplicate (juce::MemoryBlock& file, const Structure& structure, std::string& description);
    void move (juce::MemoryBlock& file, const Structure& structure, std::string& description);
    void drop (juce::MemoryBlock& file, const Structure& structure, std::string& description);
    void flipBits (juce::MemoryBlock& file, const Structure& structure, std::string& description);
    void insertText (juce::MemoryBlock& file, const Structure& structure, std::string& description);
    void rewriteFrameHeader (juce::MemoryBlock& file, const Structure& structure, std::string& description);

    juce::uint64 boundaryValue (juce::uint64 original, int bits);
    size_t below (size_t count); // 0 to count - 1; 0 for none
    size_t boundaryOf (const Structure& structure);

    std::mt19937 random;
};
