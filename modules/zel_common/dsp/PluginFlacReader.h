#pragma once

// Reads FLAC files on libFLAC's stream decoder, trusting nothing the file declares. The stream
// header (STREAMINFO) is read and checked before the decoder starts, every metadata block must
// end inside the file, and every decoded frame is held against the header: its channel count,
// bits per sample and sample rate must be the header's, its block size within the header's
// bounds (only the last frame may be shorter than the minimum), its first sample the one that
// follows the frame before, and each sample within the declared bits. A frame that breaks any
// of these, a decoder error (a lost sync, a bad header, a CRC mismatch) or a stream that ends
// before the sample count its header announces fails the read that met it and every read after
// it: the reader never hands out silence in place of samples it could not decode. A stream that
// runs on past the announced count is cut there.
//
// Reads go forward frame by frame; a read elsewhere seeks, and a seek counts only when it lands
// on a frame that passes the same checks. The memory the reader holds is one frame of at most
// 8 channels of 65535 samples, whatever the header claims.
//
// The samples are handed out as the framework's FLAC reader hands them out: integers shifted to
// the top of 32 bits.

#include <juce_audio_formats/juce_audio_formats.h>

#include <FLAC/stream_decoder.h>

#include <memory>
#include <vector>

class PluginFlacReader : public juce::AudioFormatReader
{
public:
    // A reader on stream (at the start of a FLAC stream), or null when the stream is not a FLAC
    // stream whose header and metadata hold together, or one without a declared sample count
    // whose frames, counted at the start, do not decode. The reader owns the stream it was
    // opened on; on failure the stream is deleted only when deleteStreamIfOpeningFails is set.
    static std::unique_ptr<PluginFlacReader> open (juce::InputStream* stream, bool deleteStreamIfOpeningFails);

    ~PluginFlacReader() override;

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    struct StreamInfo
    {
        unsigned minBlockSize = 0;
        unsigned maxBlockSize = 0;
        unsigned sampleRate = 0;
        unsigned channels = 0;
        unsigned bitsPerSample = 0;
        juce::uint64 totalSamples = 0; // 0: not declared
    };

    PluginFlacReader (juce::InputStream* stream, const StreamInfo& info);

    static bool readHeader (juce::InputStream& stream, StreamInfo& info);
    bool startDecoder();
    bool countFrames();

    // Decodes the frame after the buffered one.
    bool decodeNext();
    bool seekTo (juce::int64 sample);
    juce::int64 bufferedEnd() const noexcept { return bufferedStart + bufferedLength; }

    FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[]);

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* reader);
    static FLAC__StreamDecoderSeekStatus seekBytes (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* reader);
    static FLAC__StreamDecoderTellStatus tellBytes (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* reader);
    static FLAC__StreamDecoderLengthStatus streamLength (const FLAC__StreamDecoder*, FLAC__uint64* length, void* reader);
    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* reader);
    static FLAC__StreamDecoderWriteStatus writeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                      const FLAC__int32* const buffer[], void* reader);
    static void decoderError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* reader);

    struct DecoderDeleter
    {
        void operator() (FLAC__StreamDecoder* decoder) const noexcept { FLAC__stream_decoder_delete (decoder); }
    };

    const StreamInfo info;
    const juce::int64 streamStart;
    std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter> decoder;

    // The last decoded frame, channel after channel, maxBlockSize samples apart.
    std::vector<int> frameSamples;
    juce::int64 bufferedStart = 0;
    juce::int64 bufferedLength = 0;

    // The first sample the next frame must start at.
    juce::int64 expectedSample = 0;
    bool shortFrameSeen = false;
    // The frame a seek lands on starts at the sought sample, inside a frame of the stream.
    bool seeking = false;
    bool failed = false;

    JUCE_DECLARE_NON_COPYABLE (PluginFlacReader)
};
