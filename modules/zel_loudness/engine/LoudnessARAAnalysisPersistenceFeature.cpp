#include "engine/LoudnessARAAnalysisPersistenceFeature.h"

#include "engine/ArchiveFieldReader.h"
#include "engine/ArchiveFieldWriter.h"
#include "engine/ArchiveTag.h"
#include "engine/Loudness.h"
#include "engine/LoudnessArchiveFloats.h"
#include "params/PluginParameterIndex.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace
{
constexpr std::uint32_t stateMagic = araArchiveTag ("ANL1");
constexpr std::uint32_t timelineMagic = araArchiveTag ("TLN1");
constexpr std::int64_t largestInt = std::numeric_limits<std::int32_t>::max();
constexpr int valuesPerEntry = 2;

// Entries read per hold of the timeline mutex, so that the audio thread, which takes it for
// every block, never waits long for an archive store.
constexpr std::int64_t copySlice = 65536;

// The distribution parameters count as already holding a recomputed range this close to it.
constexpr float rangeTolerance = 0.01f;

constexpr float plusInfinity = std::numeric_limits<float>::infinity();

// A stored timeline value: a measured level, or minus infinity where nothing was measured.
bool isStorable (float value) noexcept
{
    return ! std::isnan (value) && value != plusInfinity;
}

bool isAscendingAndFinite (const std::vector<float>& values, float low, float high) noexcept
{
    for (std::size_t i = 0; i < values.size(); ++i)
    {
        const auto v = values[i];

        if (! std::isfinite (v) || v < low || v > high || (i > 0 && v < values[i - 1]))
            return false;
    }

    return true;
}

int expectedChannels (MeasurementType type, int channelCount) noexcept
{
    return LoudnessTimeline::isPerChannel (type) ? channelCount : 1;
}

// Whether the engine's timeline has that shape with all its entries; under the timeline mutex.
bool holdsTimeline (Loudness& engine, int channelCount, int blockCount)
{
    const auto& timeline = engine.getTimeline();
    return timeline.getBlockCount() == blockCount && timeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY) == channelCount
           && timeline.getMeasurementCount() >= blockCount * timeline.getStride();
}

// The stored values of blocks first to end − 1, in the payload's order, as little-endian words
// appended to words. Read from the engine's own timeline a slice at a time under its mutex, so
// that the audio thread never waits long. False when the timeline changed shape meanwhile (what
// was read belongs to no single analysis) or a value cannot be stored.
bool readStoredValues (Loudness& engine, int channelCount, int blockCount, int first, int end, int stored,
                       std::vector<std::uint32_t>& words)
{
    std::int64_t stride = 0;
    for (auto type : measurementTypeOrder)
        stride += expectedChannels (type, channelCount);

    const auto sliceBlocks = static_cast<int> (std::max<std::int64_t> (1, copySlice / stride));
    words.reserve (words.size() + static_cast<std::size_t> ((end - first) * stride * stored));

    for (int sliceStart = first; sliceStart < end; sliceStart += sliceBlocks)
    {
        const auto sliceEnd = std::min (end, sliceStart + sliceBlocks);
        engine.letWaitingBlocksThrough();

        const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());

        if (! holdsTimeline (engine, channelCount, blockCount))
            return false;

        const auto& timeline = engine.getTimeline();

        for (int block = sliceStart; block < sliceEnd; ++block)
            for (auto type : measurementTypeOrder)
                for (int channel = 0; channel < timeline.getChannelCount (type); ++channel)
                {
                    const auto& entry = timeline.entryAt (block, type, channel);

                    for (int i = 0; i < stored; ++i)
                    {
                        const auto value = entry.values[static_cast<std::size_t> (i)];
                        if (! isStorable (value))
                            return false;

                        std::uint32_t bits;
                        std::memcpy (&bits, &value, sizeof (bits));
                        words.push_back (juce::ByteOrder::swapIfBigEndian (bits));
                    }
                }
    }

    return true;
}

// A long timeline is compressed in pieces of about 1 MiB of values on several threads. Each piece
// is a run of deflate blocks that starts with the 32 KiB before it as its dictionary and ends on a
// byte boundary (an empty stored block), so that the pieces put together are one zlib stream that
// any reader takes as it took the stream of a single compressor. A timeline of up to 4 MiB of
// values is one piece, and comes out byte for byte as one compressor made it.
constexpr std::int64_t pieceBytes = 1 << 20;
constexpr std::int64_t singlePieceBytes = 4 << 20;
constexpr std::int64_t dictionaryBytes = 32768;
constexpr unsigned maxCompressorThreads = 4;

// One thread's raw deflate stream at the payload's level, reset for every piece.
class PieceCompressor
{
public:
    PieceCompressor()
    {
        valid = deflateInit2 (&stream, LoudnessARAAnalysisPersistenceFeature::compressionLevel, Z_DEFLATED, -MAX_WBITS, 8,
                              Z_DEFAULT_STRATEGY)
                == Z_OK;
    }

    ~PieceCompressor()
    {
        if (valid)
            deflateEnd (&stream);
    }

    PieceCompressor (const PieceCompressor&) = delete;
    PieceCompressor& operator= (const PieceCompressor&) = delete;

    // Compresses bytes (the first `prefix` of which only serve as the dictionary) into out.
    bool compress (const unsigned char* bytes, std::size_t prefix, std::size_t count, bool last, std::vector<unsigned char>& out)
    {
        if (! valid || deflateReset (&stream) != Z_OK)
            return false;

        const auto dictionary = std::min<std::size_t> (prefix, dictionaryBytes);
        if (dictionary > 0 && deflateSetDictionary (&stream, bytes + prefix - dictionary, static_cast<uInt> (dictionary)) != Z_OK)
            return false;

        // Room for the worst case plus the empty block that ends a piece on a byte boundary.
        out.resize (deflateBound (&stream, static_cast<uLong> (count)) + 16);
        stream.next_in = const_cast<unsigned char*> (bytes + prefix);
        stream.avail_in = static_cast<uInt> (count);
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt> (out.size());

        const auto result = deflate (&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
        if (stream.avail_in != 0 || (last ? result != Z_STREAM_END : result != Z_OK) || stream.avail_out == 0)
            return false;

        out.resize (out.size() - stream.avail_out);
        return true;
    }

private:
    z_stream stream {};
    bool valid = false;
};

struct CompressedPiece
{
    std::vector<unsigned char> bytes;
    uLong checksum = 0;
    std::int64_t length = 0;
    bool done = false;
    bool ok = false;
};

// The zlib stream of the stored values, written to the stream as the pieces come in order.
class TimelineCompression
{
public:
    TimelineCompression (Loudness& owner, int channels, int blocks, std::int64_t stride)
        : engine (owner), channelCount (channels), blockCount (blocks),
          pieceBlocks (static_cast<int> (stride * 4 * valuesPerEntry * blocks <= singlePieceBytes
                                             ? blocks
                                             : std::max<std::int64_t> (1, pieceBytes / (stride * 4 * valuesPerEntry)))),
          prefixBlocks (static_cast<int> ((dictionaryBytes + stride * 4 * valuesPerEntry - 1) / (stride * 4 * valuesPerEntry))),
          pieces (static_cast<std::size_t> ((blocks + pieceBlocks - 1) / pieceBlocks))
    {
    }

    ~TimelineCompression()
    {
        failed.store (true);
        for (auto& helper : helpers)
            helper.join();
    }

    TimelineCompression (const TimelineCompression&) = delete;
    TimelineCompression& operator= (const TimelineCompression&) = delete;

    bool writeTo (ArchiveFieldWriter& out)
    {
        const auto threads = std::min<std::size_t> (
            { pieces.size(), std::size_t { maxCompressorThreads }, std::size_t { std::max (1u, std::thread::hardware_concurrency()) } });

        // With no helper (one piece, one core, or none to be had) this thread compresses them all.
        for (std::size_t i = 0; threads > 1 && i < threads; ++i)
        {
            try
            {
                helpers.emplace_back ([this] { compressPieces(); });
            }
            catch (const std::system_error&)
            {
                break;
            }
        }

        if (helpers.empty())
            compressPieces();

        // zlib's own header for a level-1 stream: deflate, 32 KiB window, fastest.
        const unsigned char header[] = { 0x78, 0x01 };
        if (! out.writeBytes (header, sizeof (header)))
            return false;

        auto checksum = adler32 (0, nullptr, 0);

        for (auto& piece : pieces)
        {
            {
                std::unique_lock<std::mutex> lock (mutex);
                pieceDone.wait (lock, [&] { return piece.done; });
            }

            if (! piece.ok || ! out.writeBytes (piece.bytes.data(), piece.bytes.size()))
                return false;

            checksum = adler32_combine (checksum, piece.checksum, static_cast<z_off_t> (piece.length));
            std::vector<unsigned char>().swap (piece.bytes);
        }

        const unsigned char trailer[] = { static_cast<unsigned char> (checksum >> 24), static_cast<unsigned char> (checksum >> 16),
                                          static_cast<unsigned char> (checksum >> 8), static_cast<unsigned char> (checksum) };
        return out.writeBytes (trailer, sizeof (trailer));
    }

private:
    void compressPieces()
    {
        PieceCompressor compressor;
        std::vector<std::uint32_t> words;

        for (auto index = nextPiece.fetch_add (1); index < pieces.size(); index = nextPiece.fetch_add (1))
        {
            auto& piece = pieces[index];
            bool ok = false;

            // A failed piece fails the payload; the pieces after it are only marked done.
            if (! failed.load())
            {
                // Nothing may leave a thread of its own: whatever a piece throws fails it.
                try
                {
                    ok = compress (compressor, static_cast<int> (index), words, piece);
                }
                catch (...)
                {
                }
            }

            if (! ok)
                failed.store (true);

            {
                const std::lock_guard<std::mutex> lock (mutex);
                piece.ok = ok;
                piece.done = true;
            }
            pieceDone.notify_all();
        }
    }

    bool compress (PieceCompressor& compressor, int index, std::vector<std::uint32_t>& words, CompressedPiece& piece)
    {
        const auto first = index * pieceBlocks;
        const auto end = std::min (blockCount, first + pieceBlocks);
        const auto prefixStart = std::max (0, first - prefixBlocks);

        words.clear();
        if (! readStoredValues (engine, channelCount, blockCount, prefixStart, end, valuesPerEntry, words))
            return false;

        const auto* bytes = reinterpret_cast<const unsigned char*> (words.data());
        const auto allBytes = words.size() * sizeof (std::uint32_t);
        const auto prefix = allBytes / static_cast<std::size_t> (end - prefixStart) * static_cast<std::size_t> (first - prefixStart);

        piece.length = static_cast<std::int64_t> (allBytes - prefix);
        piece.checksum = adler32 (adler32 (0, nullptr, 0), bytes + prefix, static_cast<uInt> (allBytes - prefix));
        return compressor.compress (bytes, prefix, allBytes - prefix, end == blockCount, piece.bytes);
    }

    Loudness& engine;
    const int channelCount, blockCount, pieceBlocks, prefixBlocks;
    std::vector<CompressedPiece> pieces;
    std::atomic<std::size_t> nextPiece { 0 };
    std::atomic<bool> failed { false };
    std::mutex mutex;
    std::condition_variable pieceDone;
    std::vector<std::thread> helpers;
};

// The timeline section of the engine's analysis of that shape. The compressed values go straight
// into the payload: a long recording's table is neither copied whole nor held compressed twice.
bool writeStoredTimeline (Loudness& engine, ArchiveFieldWriter& writer, int channelCount, int blockCount)
{
    std::int64_t stride = 0;
    for (auto type : measurementTypeOrder)
        stride += expectedChannels (type, channelCount);

    if (blockCount <= 0 || blockCount * stride > largestInt)
        return false;

    std::int64_t start = 0, compressedStart = 0;
    auto written = writer.beginSizedBlock (start) && writer.writeUInt32 (timelineMagic)
                   && writer.writeInt (LoudnessARAAnalysisPersistenceFeature::timelineCodec) && writer.writeInt (LOUDNESS_TYPE_COUNT);

    for (auto type : measurementTypeOrder)
        written = written && writer.writeInt (expectedChannels (type, channelCount));

    // The compressed block's int64 size is patched once its bytes are in, as a sized block's is.
    written = written && writer.writeInt64 (stride * blockCount * 4 * valuesPerEntry) && writer.beginSizedBlock (compressedStart);

    if (! written || ! TimelineCompression (engine, channelCount, blockCount, stride).writeTo (writer))
        return false;

    return writer.endSizedBlock (compressedStart) && writer.endSizedBlock (start);
}
} // namespace

LoudnessARAAnalysisPersistenceFeature::LoudnessARAAnalysisPersistenceFeature (Loudness& owner) noexcept
    : engine (owner)
{
}

std::int64_t LoudnessARAAnalysisPersistenceFeature::blockCountFor (std::int64_t sampleCount, int blockSize) noexcept
{
    if (sampleCount < 1 || blockSize < 1)
        return 0;

    const auto blocks = (sampleCount - 1) / blockSize + 1;
    return blocks > largestInt ? 0 : blocks;
}

bool LoudnessARAAnalysisPersistenceFeature::isConsistent (const LoudnessResults& record)
{
    for (auto type : measurementTypeOrder)
    {
        const auto t = static_cast<std::size_t> (type);
        const auto& levels = record.levels[t];
        const auto& normalised = record.normalised[t];

        if (! isAscendingAndFinite (levels, -plusInfinity, plusInfinity)
            || ! isAscendingAndFinite (normalised, 0.0f, 1.0f))
            return false;

        if (! std::isfinite (record.low[t]) || ! std::isfinite (record.high[t]) || record.low[t] > record.high[t])
            return false;

        if ((record.ready[t] != 0) != (! levels.empty() && ! normalised.empty()))
            return false;
    }

    return true;
}

//==================================================================================================
// Encoding

bool LoudnessARAAnalysisPersistenceFeature::createState (juce::MemoryBlock& stateData, double sampleRate,
                                                         std::int64_t sampleCount, int channelCount)
{
    stateData.reset();

    try
    {
        const auto blockSize = engine.getBlockSizeSamples();
        const auto blockCount = blockCountFor (sampleCount, blockSize);

        if (! engine.isOptimized() || ! std::isfinite (sampleRate) || sampleRate <= 0.0 || channelCount < 1
            || blockCount < 1)
            return false;

        LoudnessResults record;
        bool sameShape = false;
        {
            const std::lock_guard<std::shared_mutex> lock (engine.getTimelineMutex());
            sameShape = holdsTimeline (engine, channelCount, static_cast<int> (blockCount));
            record = engine.getReference();
        }

        if (! sameShape || ! isConsistent (record))
            return false;

        juce::MemoryBlock payload;
        {
            juce::MemoryOutputStream stream (payload, false);
            // Room for the values as they are: compressed they take less, so the payload is
            // never moved to grow (untouched room costs no memory) and is trimmed at the end.
            std::size_t reference = 0;
            for (const auto& levels : record.levels)
                reference += levels.size() * sizeof (float);
            const auto stride = static_cast<std::size_t> (LOUDNESS_ALGORITHM_COUNT * (channelCount + 1));
            stream.preallocate (reference + static_cast<std::size_t> (blockCount) * stride * 4 * valuesPerEntry + 4096);
            ArchiveFieldWriter writer (stream);
            std::int64_t referenceStart = 0;

            auto written = writer.writeUInt32 (stateMagic) && writer.writeInt (stateVersion)
                           && writer.writeDouble (sampleRate) && writer.writeInt64 (sampleCount)
                           && writer.writeInt (channelCount) && writer.writeInt (blockSize)
                           && writer.writeInt (static_cast<std::int32_t> (blockCount))
                           && writer.beginSizedBlock (referenceStart) && writer.writeString (record.referenceName)
                           && writer.writeInt (LOUDNESS_TYPE_COUNT);

            for (auto type : measurementTypeOrder)
                written = written && writer.writeFloats (record.levels[static_cast<std::size_t> (type)]);

            written = written && writer.endSizedBlock (referenceStart)
                      && writeStoredTimeline (engine, writer, channelCount, static_cast<int> (blockCount));

            if (! written || ! writer.ok())
                return false;
        }

        stateData.swapWith (payload);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        stateData.reset();
        return false;
    }
}

//==================================================================================================
// Decoding

bool LoudnessARAAnalysisPersistenceFeature::restoreState (const juce::MemoryBlock& state, double sampleRate,
                                                          std::int64_t sampleCount, int channelCount)
{
    try
    {
        if (state.isEmpty() || ! std::isfinite (sampleRate) || sampleRate <= 0.0 || channelCount < 1)
            return false;

        const auto blockSize = engine.getBlockSizeSamples();
        const auto blockCount = blockCountFor (sampleCount, blockSize);

        if (blockCount < 1)
            return false;

        juce::MemoryInputStream stream (state, false);
        ArchiveFieldReader reader (stream);

        std::uint32_t magic = 0;
        std::int32_t version = 0, storedChannels = 0, storedBlockSize = 0, storedBlocks = 0;
        double storedRate = 0.0;
        std::int64_t storedSamples = 0;

        if (! (reader.readUInt32 (magic) && reader.readInt (version) && reader.readDouble (storedRate)
               && reader.readInt64 (storedSamples) && reader.readInt (storedChannels)
               && reader.readInt (storedBlockSize) && reader.readInt (storedBlocks)))
            return false;

        if (magic != stateMagic || version != stateVersion || ! (storedRate == sampleRate)
            || storedSamples != sampleCount || storedChannels != channelCount || storedBlockSize != blockSize
            || storedBlocks != blockCount)
            return false;

        LoudnessResults record;
        std::int64_t referenceEnd = 0;
        std::int32_t referenceTypes = 0;

        if (! reader.beginSizedBlock (referenceEnd) || ! reader.readString (record.referenceName)
            || ! reader.readInt (referenceTypes) || referenceTypes < LOUDNESS_TYPE_COUNT)
            return false;

        for (auto type : measurementTypeOrder)
            if (! readFloatVector (reader, record.levels[static_cast<std::size_t> (type)]))
                return false;

        if (! reader.endSizedBlock (referenceEnd) || ! isConsistent (record))
            return false;

        LoudnessTimeline timeline;

        if (! readTimeline (reader, timeline, channelCount, static_cast<int> (blockCount)) || ! reader.ok())
            return false;

        // Recomputed here, before the engine is touched, so that applying only moves data.
        record.buildDistributions (true, LOUDNESS_TYPE_AUTO,
                                   engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE) / 100.0f,
                                   engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE) / 100.0f);

        apply (record, timeline, static_cast<int> (blockCount));
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool LoudnessARAAnalysisPersistenceFeature::readTimeline (ArchiveFieldReader& reader, LoudnessTimeline& timeline,
                                                          int channelCount, int blockCount)
{
    std::int64_t end = 0;
    std::uint32_t magic = 0;
    std::int32_t codec = 0, typeCount = 0;

    if (! reader.beginSizedBlock (end) || ! reader.readUInt32 (magic) || magic != timelineMagic
        || ! reader.readInt (codec) || codec != timelineCodec || ! reader.readInt (typeCount)
        || typeCount < LOUDNESS_TYPE_COUNT || static_cast<std::int64_t> (typeCount) * 4 > reader.bytesLeft()
        || ! timeline.initialize (channelCount, 0))
        return false;

    std::vector<std::int32_t> channels (static_cast<std::size_t> (typeCount));
    std::int64_t valuesPerBlock = 0;

    for (std::size_t i = 0; i < channels.size(); ++i)
    {
        if (! reader.readInt (channels[i]) || channels[i] < 0)
            return false;

        if (i < measurementTypeOrder.size() && channels[i] != expectedChannels (measurementTypeOrder[i], channelCount))
            return false;

        valuesPerBlock += channels[i];
    }

    if (valuesPerBlock < 1 || valuesPerBlock > largestInt || valuesPerBlock * blockCount > largestInt)
        return false;

    // Storage for every block had at once; each block is then grown into it and filled while it
    // is fresh, so that a long table is neither reallocated nor written twice over.
    timeline.reserveBlocks (blockCount);

    const auto entries = valuesPerBlock * blockCount;
    std::int64_t uncompressedBytes = 0;
    juce::MemoryBlock compressed;

    if (! reader.readInt64 (uncompressedBytes) || uncompressedBytes != entries * 4 * valuesPerEntry
        || ! reader.readMemoryBlock (compressed) || compressed.isEmpty())
        return false;

    juce::MemoryInputStream compressedStream (compressed, false);
    juce::GZIPDecompressorInputStream decompressor (&compressedStream, false, juce::GZIPDecompressorInputStream::zlibFormat,
                                                    uncompressedBytes);
    ArchiveFieldReader values (decompressor);
    ArchiveFieldReader::FloatCursor cursor (values, entries * valuesPerEntry);

    for (int block = 0; block < blockCount; ++block)
    {
        for (std::size_t i = 0; i < channels.size(); ++i)
        {
            const auto known = i < measurementTypeOrder.size();

            for (int channel = 0; channel < channels[i]; ++channel)
            {
                float entryValues[LoudnessTimelineEntry::valueCount];

                for (int v = 0; v < valuesPerEntry; ++v)
                    if (! cursor.next (entryValues[v]) || ! isStorable (entryValues[v]))
                        return false;

                if (known)
                {
                    auto& entry = timeline.blockAt (block, measurementTypeOrder[i], channel);
                    entry.values[LoudnessTimelineEntry::source] = entryValues[0];
                    entry.values[LoudnessTimelineEntry::normal] = entryValues[1];
                }
            }
        }
    }

    char beyond = 0;

    return cursor.getConsumed() == entries * valuesPerEntry && cursor.ok()
           && static_cast<std::int64_t> (decompressor.getPosition()) == uncompressedBytes && decompressor.read (&beyond, 1) == 0
           && reader.endSizedBlock (end);
}

void LoudnessARAAnalysisPersistenceFeature::apply (LoudnessResults& record, LoudnessTimeline& timeline, int blockCount)
{
    engine.resetMeters();

    {
        // The block processing maps targets under the timeline mutex and the target histograms are
        // built under the histogram mutex: neither sees the reference half replaced.
        const std::lock_guard<std::shared_mutex> timelineLock (engine.getTimelineMutex());
        const std::lock_guard<LoudnessHistogramMutex> histogramLock (engine.getHistogramMutex());
        LoudnessResults::moveAssign (engine.getReference(), record);
    }

    engine.copyTimelineBlocks (timeline, blockCount);
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_ANALYZED);

    engine.updateAllSourceRanges (engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MIN_PERCENTILE),
                                  engine.getFloat (PLUGIN_PARAM_FLOAT_SOURCE_MAX_PERCENTILE));
    engine.refreshRanges();

    // The stored parameters hold the distribution range the user worked with; when the ranges
    // recomputed from the restored data tell otherwise, the parameters win.
    const auto differs = [this] (int index, float recomputed)
    {
        return std::abs (engine.getFloat (index) - engine.clampFloat (index, recomputed)) > rangeTolerance;
    };

    if (differs (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MIN, engine.getRangeMin (LOUDNESS_TYPE_AUTO, -1, 0))
        || differs (PLUGIN_PARAM_FLOAT_DISTRIBUTION_MAX, engine.getRangeMax (LOUDNESS_TYPE_AUTO, -1, 0)))
        engine.applyDistributionParameters();

    engine.applyDistributionSettings();
    engine.refreshHistory();
    engine.setOptimizationState (LoudnessOptimizationState::OPTIMIZATION_STATE_OPTIMIZED);
    engine.updateHistograms (true, false);
    engine.notifyAnalysisChanged();
}
