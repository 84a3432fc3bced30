#pragma once

// Ogg Vorbis decoded by libvorbisfile, read as a stream that cannot seek: the length is what
// the pages decode to, whatever the last granule position claims, and a hole in the data (a
// lost page, a bad checksum) is an error. The layout is the first link's; a chained link of
// another channel count or rate is an error.

#include "dsp/PluginStreamDecoder.h"

#include <vorbis/vorbisfile.h>

#include <memory>

class PluginVorbisDecoder : public PluginStreamDecoder
{
public:
    // Null when the stream does not start with the headers of a Vorbis stream.
    static std::unique_ptr<PluginStreamDecoder> open (juce::InputStream& stream);

    ~PluginVorbisDecoder() override;

    int getChannels() const override { return channels; }
    double getSampleRate() const override { return static_cast<double> (rate); }
    // Digital silence at the lowest quality decodes to about 400 frames a byte.
    double getMaxFramesPerByte() const override { return 4096.0; }

    int decode (float* destination, int maxFrames) override;
    bool rewind() override;

private:
    explicit PluginVorbisDecoder (juce::InputStream& stream);

    bool openFile();
    void closeFile();
    bool hasLayout();

    juce::InputStream& stream;
    const juce::int64 start;
    OggVorbis_File file {};
    bool isOpen = false;
    int channels = 0;
    long rate = 0;
};
