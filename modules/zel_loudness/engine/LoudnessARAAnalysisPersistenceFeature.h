#pragma once

// An engine's analysis as a payload that a document archive keeps, so that a reopened project
// need not read and analyse its audio again: the reference distribution's level lists with its
// name, and the first two values (measured level and rank) of every timeline entry, compressed
// with zlib. Everything else of the analysis is recomputed from these when the payload is
// restored.
//
// Payload, little-endian: "ANL1", version 1, the analysed audio's rate (double), length per
// channel (int64), channel count, the engine's block size and the block count (int32 each); then
// two sized blocks. The reference block: the name (int32 byte count, UTF-8), a type count (12),
// and per type in measurementTypeOrder an int32 count with that many floats. The timeline block:
// "TLN1", codec 1 (zlib), a type count (12), the channels of each type in measurementTypeOrder,
// the uncompressed byte count (int64) and the zlib stream (int64 size, bytes) of the values, block
// by block, type by type, channel by channel, two floats each. A newer writer may append types
// and bytes to either block; a reader takes what it knows and skips the rest.
//
// A payload is only ever taken for exactly the audio and block size it was made from, and is
// read and checked whole before anything of the engine changes.

#include <juce_core/juce_core.h>

#include <cstdint>

class ArchiveFieldReader;
class Loudness;
class LoudnessResults;
class LoudnessTimeline;

class LoudnessARAAnalysisPersistenceFeature
{
public:
    explicit LoudnessARAAnalysisPersistenceFeature (Loudness& owner) noexcept;

    LoudnessARAAnalysisPersistenceFeature (const LoudnessARAAnalysisPersistenceFeature&) = delete;
    LoudnessARAAnalysisPersistenceFeature& operator= (const LoudnessARAAnalysisPersistenceFeature&) = delete;

    // Encodes the optimised engine's analysis of audio of that rate, length and channel count.
    // stateData is emptied first and receives the payload only on success. False when the engine
    // is not optimised, the audio's shape is impossible or differs from the timeline's, the
    // reference record is inconsistent, a timeline value is NaN or +infinity, or memory runs out.
    // Reads the timeline's stored values under the timeline mutex a slice at a time, and
    // compresses them outside it, without copying the whole timeline first.
    bool createState (juce::MemoryBlock& stateData, double sampleRate, std::int64_t sampleCount, int channelCount);

    // Decodes a payload made for exactly that audio at the engine's block size and, only when
    // every field was read and checked, replaces the engine's reference record and timeline, and
    // leaves the engine optimised with its ranges, histograms and target distribution recomputed.
    // False, changing nothing, for anything else (and when memory runs out while decoding).
    bool restoreState (const juce::MemoryBlock& state, double sampleRate, std::int64_t sampleCount, int channelCount);

    // Every type's level list finite and ascending, its normalised list finite, within 0 to 1 and
    // ascending, its range finite and in order, and its ready flag set exactly when both lists
    // hold values.
    static bool isConsistent (const LoudnessResults& record);

    // (sampleCount − 1) / blockSize + 1; 0 when either is below 1 or the count exceeds int32.
    static std::int64_t blockCountFor (std::int64_t sampleCount, int blockSize) noexcept;

    static constexpr std::int32_t stateVersion = 1;
    static constexpr std::int32_t timelineCodec = 1;
    static constexpr int compressionLevel = 1;

private:
    static bool readTimeline (ArchiveFieldReader& reader, LoudnessTimeline& timeline, int channelCount, int blockCount);
    void apply (LoudnessResults& record, LoudnessTimeline& timeline, int blockCount);

    Loudness& engine;
};
