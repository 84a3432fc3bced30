#pragma once

// The reader of every audio format the product decodes through a library of its own choice
// (MP3, Ogg Vorbis, Opus, AIFF): a PluginStreamDecoder behind checks that trust nothing the
// file declares. The stream's channel count (1 to PluginAudioLimits::maxChannels) and sample
// rate (PluginAudioLimits) are checked before anything is allocated; the length is the one the
// decoder states and has held against the file's size, or else the frames the whole stream
// decodes to, counted at the open, and never more than the file's size in bytes times the
// format's most frames per byte. A stream that changes its layout part way or fails to decode
// is refused at the open; a read that meets a decoding error, or the end of the stream before
// the length, fails with every read after it: the reader never hands out silence in place of
// samples the file does not hold.
//
// Reads go forward; a read before the decoder's position starts the stream again. The samples
// are 32-bit floats.

#include "dsp/PluginStreamDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <vector>

class PluginDecodedReader : public juce::AudioFormatReader
{
public:
    using Opener = std::unique_ptr<PluginStreamDecoder> (*) (juce::InputStream&);

    // A reader on stream (at the start of the audio file), or null when opener finds no stream
    // of its format there or the stream fails the checks above. The reader owns the stream it
    // was opened on; on failure the stream is deleted only when deleteStreamIfOpeningFails is set.
    static std::unique_ptr<PluginDecodedReader> open (juce::InputStream* stream, bool deleteStreamIfOpeningFails,
                                                      const juce::String& formatName, Opener opener);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    juce::AudioChannelSet getChannelLayout() override { return decoder->getLayout(); }

private:
    PluginDecodedReader (juce::InputStream* stream, const juce::String& formatName,
                         std::unique_ptr<PluginStreamDecoder> decoderToUse);

    // The length, or -1 for a stream that fails the checks.
    juce::int64 findLength (juce::int64 streamBytes);

    // Decodes up to count frames into scratch; the frames decoded, 0 at the end, -1 on an error.
    int decodeChunk (int count);

    std::unique_ptr<PluginStreamDecoder> decoder;
    std::vector<float> scratch;
    // The frame the decoder gives next.
    juce::int64 position = 0;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (PluginDecodedReader)
};
