#pragma once

// Small valid MP3, Ogg Vorbis, Opus and AIFF files, the damaged files that broke the framework's
// readers of these formats, and mutants of the valid ones: bytes flipped and set to boundary
// values near the headers, files cut at and near their start, Ogg pages with their checksums
// made right again so that the damage reaches the decoder. MP3, Vorbis and Opus files are
// encoded by ffmpeg at test time; AIFF files are written here. Deterministic: a seed number
// gives the same mutant on every machine.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace TestDecodedFormatFiles
{
enum class Format
{
    mp3,
    vorbis,
    opus,
    aiff,
};

const char* nameOf (Format format);
const char* extensionOf (Format format); // with the dot

struct Seed
{
    std::string name;
    juce::MemoryBlock bytes;
    int channels = 0;
    double rate = 0.0;
    juce::int64 frames = 0;
};

// A damaged file and the most frames a reader may find in it; -1: it must be refused.
struct Kept
{
    std::string name;
    juce::MemoryBlock bytes;
    juce::int64 mostFrames = -1;
};

// Whether ffmpeg can encode MP3, Vorbis and Opus here.
bool canEncode();

// The valid files of format (MPEG 1, 2 and 2.5 for MP3; mono, stereo and 5.1 elsewhere), encoded
// in folder; empty when ffmpeg fails.
std::vector<Seed> seeds (Format format, const juce::File& folder);

// The damaged files kept for format, made from its seeds.
std::vector<Kept> keptCases (Format format, const std::vector<Seed>& seeds);

struct Mutant
{
    juce::MemoryBlock bytes;
    std::string description;
    bool onlyCut = false; // the seed's first bytes: it holds no more frames than the seed
};

Mutant mutate (const juce::MemoryBlock& seed, std::uint32_t number);

bool write (const juce::File& file, const juce::MemoryBlock& bytes);

// What one of the product's readers made of a file.
struct Outcome
{
    std::string failure; // empty when the reader held
    std::string answer; // what the read came to, for the tally
    juce::int64 frames = -1; // -1: refused
    int channels = 0;
    double rate = 0.0;
};

// Through open, two files at a time: the seeds of format must read with their channels, rate and
// length, the kept cases within what each holds, and mutants mutants (numbered from
// firstNumber) with no failure, a read of 1 to 64 channels at 8 to 384 kHz, and no more frames
// than the seed from a mutant that is only the seed's first bytes. Prints the tally; a failure
// names the mutant's number and what was done to it. Skips without ffmpeg's encoders.
void fuzz (Format format, int mutants, std::uint32_t firstNumber, const std::function<Outcome (const juce::File&)>& open);
} // namespace TestDecodedFormatFiles
