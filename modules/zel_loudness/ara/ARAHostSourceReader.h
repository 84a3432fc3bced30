#pragma once

// Reads the host's samples of one audio source as 32-bit floats, from any thread, one read at a
// time. Each read borrows one of the source's host readers; while the host withholds samples
// access a read answers false with silence.

#include <juce_audio_formats/juce_audio_formats.h>

#include <mutex>
#include <vector>

class LoudnessARAAudioSource;

class ARAHostSourceReader : public juce::AudioFormatReader
{
public:
    // The source must outlive the reader.
    explicit ARAHostSourceReader (LoudnessARAAudioSource& source);

    bool readSamples (int* const* destination, int destinationChannels, int destinationOffset,
                      juce::int64 startSample, int sampleCount) override;

private:
    LoudnessARAAudioSource& audioSourceTarget;
    std::mutex readerMutex;
    std::vector<float*> channelPointers;
    std::vector<float> spareChannelBuffer;
};
