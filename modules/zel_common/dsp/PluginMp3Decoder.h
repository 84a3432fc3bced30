#pragma once

// MPEG audio (layers 1 to 3, MPEG 1, 2 and 2.5) decoded by libmpg123 as 32-bit floats, with
// the encoder's delay and padding taken off where a LAME/Info frame gives them. The layout is
// the first frame's; a frame of another rate or channel count, in a stream stitched from two,
// fails the read that meets it, while streams of one layout joined end to end read through. The length is the
// frames' headers' count, taken at the open without decoding; a stream whose Xing/Info frame or
// ID3 tag announces a length it does not reach is cut off and refused.

#include "dsp/PluginStreamDecoder.h"

#include <memory>

struct mpg123_handle_struct;

class PluginMp3Decoder : public PluginStreamDecoder
{
public:
    // Null when no MPEG frame of a layout libmpg123 decodes starts the stream.
    static std::unique_ptr<PluginStreamDecoder> open (juce::InputStream& stream);

    ~PluginMp3Decoder() override;

    // What libmpg123's reading calls work on: positions count from start.
    struct Source
    {
        juce::InputStream* stream;
        juce::int64 start;
    };

    int getChannels() const override { return channels; }
    double getSampleRate() const override { return static_cast<double> (rate); }
    // The smallest MPEG frames hold 8 frames of audio a byte; free-format streams go lower.
    double getMaxFramesPerByte() const override { return 64.0; }
    std::optional<juce::int64> getStatedLength() const override { return frames; }

    int decode (float* destination, int maxFrames) override;
    bool rewind() override;

private:
    explicit PluginMp3Decoder (juce::InputStream& stream);

    struct HandleDeleter
    {
        void operator() (mpg123_handle_struct* handle) const noexcept;
    };
    using Handle = std::unique_ptr<mpg123_handle_struct, HandleDeleter>;

    // A handle on the stream from its start, its output format read; ignoringLength makes
    // libmpg123 estimate the length from the file's size in place of what the stream announces.
    Handle openHandle (bool ignoringLength);
    bool hasLayout (mpg123_handle_struct* handle) const;

    juce::InputStream& stream;
    const juce::int64 start;
    Source source;
    Handle handle;
    int channels = 0;
    long rate = 0;
    juce::int64 frames = 0;
};
