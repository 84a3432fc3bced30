/*
 * Decodes FLAC one frame at a time into a buffer and serves reads from it. open checks the
 * metadata with readHeader, then startDecoder hands libFLAC the static callbacks, and countFrames
 * finds the length when none is declared. Frames arrive inside libFLAC calls: writeFrame passes
 * them to takeFrame, which checks and stores them and advances expectedSample. readSamples copies
 * from that buffer and calls decodeNext or seekTo when it needs another frame. The callbacks
 * report trouble through failed, so it is tested after libFLAC calls as well as their results.
 */
#include "dsp/PluginFlacReader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr int streamInfoType = 0;
constexpr int invalidBlockType = 127;
constexpr int streamInfoLength = 34;
constexpr int smallestSampleSize = 4;

// Further than this many frames ahead a read seeks instead of decoding its way there.
constexpr juce::int64 framesDecodedAhead = 16;

// The decoder asks for whole buffers; one read of the stream need not take more.
constexpr size_t largestRead = 1 << 20;

// Takes at most four bytes, the width of the result: 0x12, 0x34, 0x56 give 0x123456.
unsigned bigEndian (const juce::uint8* bytes, int count)
{
    unsigned value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Valid because startDecoder registers this as the callbacks' client data.
PluginFlacReader& readerOf (void* reader)
{
    return *static_cast<PluginFlacReader*> (reader);
}
} // namespace

std::unique_ptr<PluginFlacReader> PluginFlacReader::open (juce::InputStream* stream, bool deleteStreamIfOpeningFails)
{
    if (stream == nullptr)
        return {};

    const auto start = stream->getPosition();
    StreamInfo info;

    // readHeader moves the stream. It must be back at start before the constructor runs, which
    // records the current position as streamStart.
    if (! readHeader (*stream, info) || ! stream->setPosition (start))
    {
        if (deleteStreamIfOpeningFails)
            delete stream;
        return {};
    }

    std::unique_ptr<PluginFlacReader> reader (new PluginFlacReader (stream, info));

    // A total of 0 means undeclared, so the frames are counted; a declared total is believed here
    // and tested as reads reach it.
    if (reader->startDecoder() && (info.totalSamples > 0 || reader->countFrames()))
        return reader;

    // The reader owns the stream by now; clearing input keeps its destructor from deleting what
    // the caller keeps.
    if (! deleteStreamIfOpeningFails)
        reader->input = nullptr;
    return {};
}

// The buffer is sized once for the largest block the header allows: 2 channels of 4096 samples
// take 8192 ints. takeFrame refuses larger blocks, so it never has to grow.
PluginFlacReader::PluginFlacReader (juce::InputStream* stream, const StreamInfo& streamInfo)
    : juce::AudioFormatReader (stream, "FLAC file"),
      info (streamInfo),
      streamStart (stream->getPosition()),
      frameSamples (static_cast<size_t> (streamInfo.channels) * streamInfo.maxBlockSize)
{
    sampleRate = static_cast<double> (info.sampleRate);
    bitsPerSample = info.bitsPerSample;
    numChannels = info.channels;
    usesFloatingPointData = false;
    lengthInSamples = static_cast<juce::int64> (info.totalSamples);
}

// The decoder, a member, is destroyed before the base class deletes the stream its callbacks read
// from.
PluginFlacReader::~PluginFlacReader() = default;

bool PluginFlacReader::readHeader (juce::InputStream& stream, StreamInfo& info)
{
    // The decoder skips what a metadata block declares; a block that ends past the end of the
    // file would leave it reading the first frames from nowhere.
    const auto start = stream.getPosition();
    const auto end = stream.getTotalLength();
    char magic[4] = {};

    // A stream that can't tell its length is refused, since block ends couldn't be checked against
    // it.
    if (end < 0 || stream.read (magic, 4) != 4 || std::memcmp (magic, "fLaC", 4) != 0)
        return false;

    auto position = start + 4;
    auto first = true;

    for (auto last = false; ! last; first = false)
    {
        juce::uint8 header[4] = {};

        if (! stream.setPosition (position) || stream.read (header, 4) != 4)
            return false;

        // The top bit marks the last block and the other seven give the type: 0x84 is a last block
        // of type 4.
        last = (header[0] & 0x80) != 0;
        const int type = header[0] & 0x7f;
        const auto length = static_cast<juce::int64> (bigEndian (header + 1, 3));
        const auto body = position + 4;

        // STREAMINFO comes first, exactly once, and is exactly as long as its fields.
        if (type == invalidBlockType || body + length > end || first != (type == streamInfoType))
            return false;

        if (type == streamInfoType)
        {
            juce::uint8 fields[streamInfoLength] = {};

            if (length != streamInfoLength || stream.read (fields, streamInfoLength) != streamInfoLength)
                return false;

            info.minBlockSize = bigEndian (fields, 2);
            info.maxBlockSize = bigEndian (fields + 2, 2);
            // These fields are packed across byte borders. Bytes 10 to 13 holding 0A C4 42 F0 give
            // 0x0AC44 = 44100 Hz, 1 + 1 = 2 channels and 15 + 1 = 16 bits, with 0 as the top four
            // bits of the total.
            info.sampleRate = bigEndian (fields + 10, 3) >> 4;
            info.channels = ((fields[12] >> 1) & 0x7) + 1;
            info.bitsPerSample = (((fields[12] & 0x1u) << 4) | (fields[13] >> 4)) + 1;
            // The total has 36 bits, so the top four are widened to 64 bits before the shift.
            info.totalSamples = (static_cast<juce::uint64> (fields[13] & 0xf) << 32) | bigEndian (fields + 14, 4);
        }

        // The next block is found by position, so the bodies of other block types are never read
        // here.
        position = body + length;
    }

    // Bits per sample end up within 4 to 32, which keeps the shifts in takeFrame in range; a block
    // size above 0 gives the buffer room.
    return info.maxBlockSize > 0 && info.minBlockSize <= info.maxBlockSize && info.sampleRate > 0
           && info.bitsPerSample >= smallestSampleSize;
}

bool PluginFlacReader::startDecoder()
{
    decoder.reset (FLAC__stream_decoder_new());

    // Reading all metadata now leaves the decoder at the first frame. failed is tested too, as an
    // error callback doesn't have to make the call itself fail.
    if (decoder == nullptr
        || FLAC__stream_decoder_init_stream (decoder.get(), readBytes, seekBytes, tellBytes, streamLength, atEnd, writeFrame,
                                             nullptr, decoderError, this)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()) || failed)
        return false;

    // End of stream is accepted because a stream may hold no frames.
    const auto state = FLAC__stream_decoder_get_state (decoder.get());
    return state == FLAC__STREAM_DECODER_SEARCH_FOR_FRAME_SYNC || state == FLAC__STREAM_DECODER_READ_FRAME
           || state == FLAC__STREAM_DECODER_END_OF_STREAM;
}

bool PluginFlacReader::countFrames()
{
    // Without a declared count the frames are the count: all of them must decode.
    while (FLAC__stream_decoder_get_state (decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM)
        if (! FLAC__stream_decoder_process_single (decoder.get()) || failed)
            return false;

    // takeFrame has moved this past the last sample from 0, so it equals the number of samples.
    lengthInSamples = expectedSample;
    // The decoder starts over, so the state must as well: with the old expectedSample or a
    // shortFrameSeen left by the last frame, takeFrame would refuse the first frame.
    expectedSample = 0;
    bufferedStart = 0;
    bufferedLength = 0;
    shortFrameSeen = false;

    // After a reset libFLAC begins at the stream's start and must pass the metadata again.
    return FLAC__stream_decoder_reset (decoder.get()) && FLAC__stream_decoder_process_until_end_of_metadata (decoder.get())
           && ! failed;
}

//==================================================================================================
bool PluginFlacReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    const auto clear = [&] (int from, int count)
    {
        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destChannels[channel] != nullptr)
                std::fill_n (destChannels[channel] + startOffsetInDestBuffer + from, count, 0);
    };

    // Each pass clears samples, copies some from the buffer, or fetches a frame without moving
    // done, so that the next pass can copy it.
    for (int done = 0; done < numSamples;)
    {
        const auto position = startSampleInFile + done;
        const auto left = numSamples - done;

        if (failed)
        {
            clear (done, left);
            return false;
        }

        // Before the first and after the last sample the file is silent, as for every reader.
        if (position < 0 || position >= lengthInSamples)
        {
            // A read of 256 from -100 clears 100 samples, then goes on at sample 0 for the other
            // 156.
            const auto count = position < 0 ? static_cast<int> (std::min<juce::int64> (left, -position)) : left;
            clear (done, count);
            done += count;
            continue;
        }

        if (position >= bufferedStart && position < bufferedEnd())
        {
            // The last bound cuts off samples a frame holds beyond the file's length. With 4096 to
            // 8191 buffered, 500 samples wanted at 8000 yield 192 from offset 3904; the rest waits
            // for the next frame.
            const auto count = static_cast<int> (std::min<juce::int64> ({ left, bufferedEnd() - position, lengthInSamples - position }));
            const auto offset = static_cast<size_t> (position - bufferedStart);

            for (int channel = 0; channel < numDestChannels; ++channel)
            {
                if (destChannels[channel] == nullptr)
                    continue;

                auto* dest = destChannels[channel] + startOffsetInDestBuffer + done;
                if (channel < static_cast<int> (info.channels))
                    std::copy_n (frameSamples.data() + static_cast<size_t> (channel) * info.maxBlockSize + offset, count, dest);
                else
                    std::fill_n (dest, count, 0);
            }

            done += count;
            continue;
        }

        // With blocks of 4096, up to 65536 samples ahead are reached by decoding, one frame per
        // pass; anything further, or behind the buffer, seeks. At the start the buffer is empty
        // and ends at 0, so a read at 0 simply decodes.
        const auto ahead = position >= bufferedEnd() && position - bufferedEnd() <= framesDecodedAhead * info.maxBlockSize;
        // The next pass sees failed, clears what is left and returns false.
        if (! (ahead ? decodeNext() : seekTo (position)))
            failed = true;
    }

    return true;
}

bool PluginFlacReader::decodeNext()
{
    // No new frame without an error: the stream ended before the samples its header announced.
    const auto before = expectedSample;
    // Only an accepted frame changes expectedSample here, and takeFrame refuses empty ones, so a
    // change proves that a frame came.
    return FLAC__stream_decoder_process_single (decoder.get()) && ! failed && expectedSample != before;
}

bool PluginFlacReader::seekTo (juce::int64 sample)
{
    // Set before the seek because libFLAC delivers the landing frame during the call, where
    // takeFrame compares it with expectedSample. The zero length lets the check at the end tell
    // whether a frame came at all.
    expectedSample = sample;
    bufferedStart = sample;
    bufferedLength = 0;
    shortFrameSeen = false;
    seeking = true;
    const auto landed = FLAC__stream_decoder_seek_absolute (decoder.get(), static_cast<FLAC__uint64> (sample));
    seeking = false;
    return landed && ! failed && bufferedLength > 0 && bufferedStart == sample;
}

FLAC__StreamDecoderWriteStatus PluginFlacReader::takeFrame (const FLAC__Frame& frame, const FLAC__int32* const buffer[])
{
    const auto& header = frame.header;
    const auto blockSize = header.blocksize;

    // libFLAC turns frame numbers into sample numbers before this call, so one comparison finds
    // gaps, repeats and reordering for both kinds of stream. shortFrameSeen refuses whatever
    // follows a short frame.
    if (header.channels != info.channels || header.bits_per_sample != info.bitsPerSample || header.sample_rate != info.sampleRate
        || blockSize == 0 || blockSize > info.maxBlockSize || shortFrameSeen
        || header.number_type != FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
        || header.number.sample_number != static_cast<FLAC__uint64> (expectedSample))
    {
        failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    // Only the last frame may be shorter; a seek lands inside a frame, on the sample it sought.
    if (blockSize < info.minBlockSize && ! seeking)
        shortFrameSeen = true;

    // For 16 bits the shift is 16 and the range -32768 to 32767. The bounds are 64-bit so that
    // 32-bit samples can be handled as well.
    const auto shift = 32 - static_cast<int> (info.bitsPerSample);
    const auto lowest = -(static_cast<juce::int64> (1) << (info.bitsPerSample - 1));
    const auto highest = -lowest - 1;

    for (unsigned channel = 0; channel < info.channels; ++channel)
    {
        const auto* source = buffer[channel];
        // Channels start maxBlockSize apart even when the block is shorter; readSamples relies on
        // the same spacing.
        auto* dest = frameSamples.data() + static_cast<size_t> (channel) * info.maxBlockSize;

        if (source == nullptr)
        {
            failed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }

        for (unsigned i = 0; i < blockSize; ++i)
        {
            const auto value = static_cast<juce::int64> (source[i]);

            if (value < lowest || value > highest)
            {
                failed = true;
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }

            // Shifted as unsigned to keep negative samples well defined: at 16 bits, -1 becomes
            // 0xFFFF0000, which is -65536.
            dest[i] = static_cast<int> (static_cast<juce::uint32> (source[i]) << shift);
        }
    }

    // Set only after every channel has passed. A block of 4096 expected at 8192 fills 8192 to
    // 12287, and the next must start at 12288.
    bufferedStart = expectedSample;
    bufferedLength = blockSize;
    expectedSample += blockSize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

//==================================================================================================
FLAC__StreamDecoderReadStatus PluginFlacReader::readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* reader)
{
    // The cap also keeps the size within the int that read takes.
    const auto read = readerOf (reader).input->read (buffer, static_cast<int> (std::min (*bytes, largestRead)));
    *bytes = read > 0 ? static_cast<size_t> (read) : 0;

    // A negative result is a read error, kept apart from 0, which is the end of the stream.
    if (read < 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;

    return read == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus PluginFlacReader::seekBytes (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* reader)
{
    auto& self = readerOf (reader);
    // libFLAC counts from the start of the FLAC data, which needn't be the start of the input:
    // with streamStart 100, offset 50 is position 150. The limit keeps that sum from overflowing.
    const auto limit = static_cast<FLAC__uint64> (std::numeric_limits<juce::int64>::max() - self.streamStart);

    if (offset > limit || ! self.input->setPosition (self.streamStart + static_cast<juce::int64> (offset)))
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;

    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus PluginFlacReader::tellBytes (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* reader)
{
    auto& self = readerOf (reader);
    // The reverse of seekBytes; a position before streamStart has no valid offset and is reported
    // as an error.
    const auto position = self.input->getPosition() - self.streamStart;

    if (position < 0)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;

    *offset = static_cast<FLAC__uint64> (position);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus PluginFlacReader::streamLength (const FLAC__StreamDecoder*, FLAC__uint64* length, void* reader)
{
    auto& self = readerOf (reader);
    // An unknown total length (-1) goes negative here and is reported as unsupported instead of
    // wrapping to a huge unsigned value.
    const auto total = self.input->getTotalLength() - self.streamStart;

    if (total < 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;

    *length = static_cast<FLAC__uint64> (total);
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool PluginFlacReader::atEnd (const FLAC__StreamDecoder*, void* reader)
{
    return readerOf (reader).input->isExhausted();
}

FLAC__StreamDecoderWriteStatus PluginFlacReader::writeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                            const FLAC__int32* const buffer[], void* reader)
{
    return readerOf (reader).takeFrame (*frame, buffer);
}

// libFLAC can find the next frame after an error and report success, so the flag is what makes the
// loss fail the read.
void PluginFlacReader::decoderError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* reader)
{
    readerOf (reader).failed = true;
}
