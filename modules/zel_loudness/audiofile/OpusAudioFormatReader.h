#pragma once

// Reads an Ogg Opus stream with libopusfile: 48000 Hz, 32-bit floating point, the stream's own
// channel count and, for the Vorbis channel orders of the Opus mapping, the matching layout.
// The reader owns its stream, like every framework reader. Samples past the end read as silence.

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

struct OggOpusFile;

class OpusAudioFormatReader : public juce::AudioFormatReader
{
public:
    static constexpr double decodingRate = 48000.0;

    // Opens the stream; isOpen tells whether it held Opus audio.
    explicit OpusAudioFormatReader (juce::InputStream* sourceStream);
    ~OpusAudioFormatReader() override;

    bool isOpen() const noexcept { return file != nullptr; }

    // Gives up the stream without deleting it (for a caller that keeps it after a failed open).
    void releaseStream() noexcept { input = nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    juce::AudioChannelSet getChannelLayout() override;

private:
    OggOpusFile* file = nullptr;
    juce::int64 decodePosition = 0;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (OpusAudioFormatReader)
};
