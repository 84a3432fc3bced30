#pragma once

// Reads the host's samples of one audio source with the committed renders of the given targets
// laid over the stretches they cover, later targets over earlier ones. A level that builds on a
// committed lower level hears the committed audio, not the raw host audio. A read that meets a
// committed render whose load holds it fails rather than give the host audio in its place.

#include "ara/ARAHostSourceReader.h"

#include <vector>

class LoudnessARATarget;

class ARACommittedSourceReader : public juce::AudioFormatReader
{
public:
    // Neither the source nor the targets are owned; all must outlive the reader.
    ARACommittedSourceReader (LoudnessARAAudioSource& source, std::vector<LoudnessARATarget*> committedTargets);

    bool readSamples (int* const* destination, int destinationChannels, int destinationOffset,
                      juce::int64 startSample, int sampleCount) override;

private:
    ARAHostSourceReader hostSourceReader;
    std::vector<LoudnessARATarget*> committedTargets;
};
