#pragma once

// Ogg Opus decoded by libopusfile at 48000 Hz as 32-bit floats, with the stream's own channel
// count and, for the Vorbis channel orders of the Opus mapping, the matching layout. The
// stream is read as one that cannot seek: the length is what the packets decode to, whatever
// the last granule position claims, and a hole in the data is an error. A chained link of
// another channel count is an error.

#include "dsp/PluginStreamDecoder.h"

#include <memory>

struct OggOpusFile;

class PluginOpusDecoder : public PluginStreamDecoder
{
public:
    static constexpr double decodingRate = 48000.0;

    // Null when the stream does not start with the headers of an Opus stream.
    static std::unique_ptr<PluginStreamDecoder> open (juce::InputStream& stream);

    ~PluginOpusDecoder() override;

    int getChannels() const override { return channels; }
    double getSampleRate() const override { return decodingRate; }
    juce::AudioChannelSet getLayout() const override;
    // Digital silence in 120 ms packets decodes to about 2,700 frames a byte.
    double getMaxFramesPerByte() const override { return 8192.0; }

    int decode (float* destination, int maxFrames) override;
    bool rewind() override;

private:
    explicit PluginOpusDecoder (juce::InputStream& stream);

    bool openFile();
    void closeFile();

    juce::InputStream& stream;
    const juce::int64 start;
    OggOpusFile* file = nullptr;
    int channels = 0;
};
