#pragma once

// AIFF and AIFF-C files of integer or floating-point samples (8 to 32-bit integers, 32 or
// 64-bit floats) read by libsndfile. The frame count is stated only when the sound chunk holds
// as many frames as the common chunk declares and the file that many of its sample width: a
// file that declares more audio than it holds is refused before anything is read.

#include "dsp/PluginStreamDecoder.h"

#include <memory>

struct sf_private_tag;

class PluginAiffDecoder : public PluginStreamDecoder
{
public:
    // Null for anything but an AIFF or AIFF-C file of those sample formats, or when libsndfile
    // cannot follow its chunks.
    static std::unique_ptr<PluginStreamDecoder> open (juce::InputStream& stream);

    ~PluginAiffDecoder() override;

    int getChannels() const override { return channels; }
    double getSampleRate() const override { return rate; }
    int getBitsPerSample() const override { return bits; }
    double getMaxFramesPerByte() const override { return 1.0; }
    std::optional<juce::int64> getStatedLength() const override { return frames; }

    int decode (float* destination, int maxFrames) override;
    bool rewind() override;

    // What libsndfile's reading calls work on: positions count from start.
    struct Source
    {
        juce::InputStream* stream;
        juce::int64 start;
    };

private:
    explicit PluginAiffDecoder (juce::InputStream& stream);

    struct FileDeleter
    {
        void operator() (sf_private_tag* file) const noexcept;
    };

    Source source;
    std::unique_ptr<sf_private_tag, FileDeleter> file;
    int channels = 0;
    double rate = 0.0;
    int bits = 0;
    juce::int64 frames = 0;
};
