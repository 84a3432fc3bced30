#pragma once

// A decoder of one compressed or foreign audio stream behind PluginDecodedReader: a library
// (libmpg123, libvorbisfile, opusfile, libsndfile) reading from a stream the reader owns. The
// decoder reports the stream's layout as its first frames declare it and fails, from then on,
// on any frame of another layout: a stream whose channel count or rate changes part way is
// not one recording.

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

class PluginStreamDecoder
{
public:
    virtual ~PluginStreamDecoder() = default;

    virtual int getChannels() const = 0;
    virtual double getSampleRate() const = 0;
    // The bits of the samples as the file stores them; 32 for a codec without a sample width.
    virtual int getBitsPerSample() const { return 32; }
    virtual juce::AudioChannelSet getLayout() const { return juce::AudioChannelSet::canonicalChannelSet (getChannels()); }

    // The most frames a valid stream of the format decodes from one byte of the file: a file
    // that decodes more is refused, which bounds the time and memory a file takes per byte.
    virtual double getMaxFramesPerByte() const = 0;

    // The frame count the stream's header states when the decoder can trust it (checked against
    // the file's size); none when only decoding the whole stream tells.
    virtual std::optional<juce::int64> getStatedLength() const { return std::nullopt; }

    // Up to maxFrames frames, interleaved, into destination; the frames decoded, 0 at the end
    // of the stream, -1 on a decoding error or a frame of another layout.
    virtual int decode (float* destination, int maxFrames) = 0;

    // Back to the first frame.
    virtual bool rewind() = 0;
};
