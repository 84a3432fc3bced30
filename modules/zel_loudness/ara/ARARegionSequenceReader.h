#pragma once

// One track of the host's timeline as a single stream of 32-bit floats: every usable clip read
// from its audio source (with the committed renders of its source, modification and itself laid
// over the host samples; a read that meets one whose load holds it fails), placed at its playback position, stretched linearly as far as its
// playback span differs from its source span, and mixed by addition. Sample 0 is the start of
// the earliest clip. It also hands out the clips' own audio for every stretch where two or more
// of them overlap, so that a player can mix any subset of the clips.
//
// Built for one job and used by one thread at a time; the clip list (the placements the host's
// model thread recorded, ARAClipPlacement.h), channel count and rate are fixed at construction. Clips with playback transformations, without a usable audio source or
// with an empty span are left out.

#include "ara/ARAClipPlacement.h"
#include "audiofile/LoudnessAudioFileParts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <vector>

class ARAHostSourceReader;
class LoudnessARAAudioSource;
class LoudnessARATarget;

class ARARegionSequenceReader : public juce::AudioFormatReader, public LoudnessAudioFileParts::Reader
{
public:
    ARARegionSequenceReader (int channelCount, const std::vector<ARAClipPlacement>& clips, double rate);
    ~ARARegionSequenceReader() override;

    bool readSamples (int* const* destination, int destinationChannels, int destinationOffset, juce::int64 startSample,
                      int sampleCount) override;

    // Clears parts, then one span per clip and one segment per stretch between consecutive clip
    // boundaries that two or more clips cover, each with every covering clip's own audio. False
    // when a host read fails (segments filled before stay).
    bool fillParts (LoudnessAudioFileParts& parts) override;

    // The playback position (at the reader's rate) of sample 0.
    juce::int64 getSequenceStart() const noexcept { return sequenceStart; }

private:
    struct SourceEntry;

    struct RegionEntry
    {
        juce::ARAPlaybackRegion* region = nullptr;
        SourceEntry* source = nullptr;
        juce::int64 playbackStart = 0;
        juce::int64 playbackEnd = 0;
        juce::int64 modificationStart = 0;
        juce::int64 modificationLength = 0;
        std::array<LoudnessARATarget*, 3> committedChain {};
    };

    SourceEntry* findOrAddSource (juce::ARAAudioSource* audioSource);

    // Adds the entry's audio over playback positions [position, position + count) into
    // destination from offset on.
    bool mixRegion (const RegionEntry& entry, float* const* destination, int destinationChannels, int offset,
                    juce::int64 position, int count);

    std::vector<RegionEntry> regionEntries;
    std::vector<std::unique_ptr<SourceEntry>> sourceEntries;
    juce::int64 sequenceStart = 0;
};
