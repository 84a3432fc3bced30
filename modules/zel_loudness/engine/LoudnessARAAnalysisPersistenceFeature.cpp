#include "engine/LoudnessARAAnalysisPersistenceFeature.h"

#include "LoudnessARATest/ARATestFaults.h"
#include "ara/ARAArchiveReader.h"
#include "ara/ARAArchiveWriter.h"
#include "ara/LoudnessARAArchiveFormat.h"
#include "LoudnessARATest/ARATestFaults.h"
#include "engine/Loudness.h"
#include "engine/LoudnessArchiveFloats.h"
#include "params/PluginParameterIndex.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace
{
constexpr std::uint32_t stateMagic = araArchiveTag ("ANL1");
constexpr std::uint32_t timelineMagic = araArchiveTag ("TLN1");
constexpr std::int64_t largestInt = std::numeric_limits<std::int32_t>::max();
constexpr int floatsPerChunk = 4096;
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

// Only the self-tests' fault run keeps every timeline entry whole (all four values) and leaves
// the stream uncompressed, to show that the size bound of a stored analysis is watched.
bool storesWholeEntries()
{
    return ARATestFaults::isActive (ARATestFaults::WHOLE_TIMELINE_ENTRIES);
}

int storedValuesPerEntry()
{
    return storesWholeEntries() ? LoudnessTimelineEntry::valueCount : valuesPerEntry;
}

void putFloat (char* destination, float value) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    for (int i = 0; i < 4; ++i)
        destination[i] = static_cast<char> ((bits >> (8 * i)) & 0xff);
}
// Whether the engine's timeline has that shape with all its entries; under the timeline mutex.
bool holdsTimeline (Loudness& engine, int channelCount, int blockCount)
{
    const auto& timeline = engine.getTimeline();
    return timeline.getBlockCount() == blockCount && timeline.getChannelCount (LOUDNESS_TYPE_MOMENTARY) == channelCount
           && timeline.getMeasurementCount() >= blockCount * timeline.getStride();
}

// The timeline section of the engine's analysis of that shape. The stored values are read from
// the engine's own timeline a slice at a time and compressed outside its mutex: a long
// recording's table is never copied whole.
bool writeStoredTimeline (Loudness& engine, ARAArchiveWriter& writer, int channelCount, int blockCount)
{
    std::int64_t stride = 0;
    for (auto type : measurementTypeOrder)
        stride += expectedChannels (type, channelCount);

    if (blockCount <= 0 || blockCount * stride > largestInt)
        return false;

    juce::MemoryBlock compressed;
    {
        juce::MemoryOutputStream compressedStream (compressed, false);
        std::optional<juce::GZIPCompressorOutputStream> compressor;
        if (! storesWholeEntries())
            compressor.emplace (compressedStream, LoudnessARAAnalysisPersistenceFeature::compressionLevel);
        juce::OutputStream& zlib = compressor ? static_cast<juce::OutputStream&> (*compressor) : compressedStream;
        const auto stored = storedValuesPerEntry();
        std::array<char, floatsPerChunk * 4> buffer;
        int buffered = 0;

        const auto emit = [&] (float value)
        {
            putFloat (buffer.data() + 4 * buffered, value);

            if (++buffered < floatsPerChunk)
                return true;

            buffered = 0;
            return zlib.write (buffer.data(), buffer.size());
        };

        const auto sliceBlocks = static_cast<int> (std::max<std::int64_t> (1, copySlice / stride));
        std::vector<float> slice (static_cast<std::size_t> (sliceBlocks * stride * stored));

        for (int first = 0; first < blockCount; first += sliceBlocks)
        {
            const auto end = static_cast<int> (std::min<std::int64_t> (blockCount, std::int64_t { first } + sliceBlocks));
            std::size_t count = 0;

            if (first > 0)
                engine.letWaitingBlocksThrough();

            {
                const std::lock_guard<std::mutex> lock (engine.getTimelineMutex());

                // A new analysis or a reset meanwhile: what was read belongs to no single analysis.
                if (! holdsTimeline (engine, channelCount, blockCount))
                    return false;

                const auto& timeline = engine.getTimeline();

                for (int block = first; block < end; ++block)
                    for (auto type : measurementTypeOrder)
                        for (int channel = 0; channel < timeline.getChannelCount (type); ++channel)
                        {
                            const auto& entry = timeline.entryAt (block, type, channel);

                            for (int i = 0; i < stored; ++i)
                                slice[count++] = entry.values[static_cast<std::size_t> (i)];
                        }
            }

            for (std::size_t i = 0; i < count; ++i)
                if (! isStorable (slice[i]) || ! emit (slice[i]))
                    return false;
        }

        if (buffered > 0 && ! zlib.write (buffer.data(), static_cast<std::size_t> (buffered) * 4))
            return false;

        zlib.flush();
    }

    std::int64_t start = 0;
    auto written = writer.beginSizedBlock (start) && writer.writeUInt32 (timelineMagic)
                   && writer.writeInt (LoudnessARAAnalysisPersistenceFeature::timelineCodec) && writer.writeInt (LOUDNESS_TYPE_COUNT);

    for (auto type : measurementTypeOrder)
        written = written && writer.writeInt (expectedChannels (type, channelCount));

    return written && writer.writeInt64 (stride * blockCount * 4 * storedValuesPerEntry()) && writer.writeBlock (compressed)
           && writer.endSizedBlock (start);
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
            const std::lock_guard<std::mutex> lock (engine.getTimelineMutex());
            sameShape = holdsTimeline (engine, channelCount, static_cast<int> (blockCount));
            record = engine.getReference();
        }

        if (! sameShape || ! isConsistent (record))
            return false;

        juce::MemoryBlock payload;
        {
            juce::MemoryOutputStream stream (payload, false);
            ARAArchiveWriter writer (stream);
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
        ARAArchiveReader reader (stream);

        std::uint32_t magic = 0;
        std::int32_t version = 0, storedChannels = 0, storedBlockSize = 0, storedBlocks = 0;
        double storedRate = 0.0;
        std::int64_t storedSamples = 0;

        if (! (reader.readUInt32 (magic) && reader.readInt (version) && reader.readDouble (storedRate)
               && reader.readInt64 (storedSamples) && reader.readInt (storedChannels)
               && reader.readInt (storedBlockSize) && reader.readInt (storedBlocks)))
            return false;

        const bool versionKnown = version == stateVersion || ARATestFaults::isActive (ARATestFaults::ACCEPTED_STATE_VERSION);

        if (magic != stateMagic || ! versionKnown || ! (storedRate == sampleRate)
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

bool LoudnessARAAnalysisPersistenceFeature::readTimeline (ARAArchiveReader& reader, LoudnessTimeline& timeline,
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

    const auto stored = storedValuesPerEntry();

    if (! reader.readInt64 (uncompressedBytes) || uncompressedBytes != entries * 4 * stored
        || ! reader.readMemoryBlock (compressed) || compressed.isEmpty())
        return false;

    juce::MemoryInputStream compressedStream (compressed, false);
    juce::GZIPDecompressorInputStream decompressor (&compressedStream, false, juce::GZIPDecompressorInputStream::zlibFormat,
                                                    uncompressedBytes);
    juce::InputStream& zlib = storesWholeEntries() ? static_cast<juce::InputStream&> (compressedStream) : decompressor;
    ARAArchiveReader values (zlib);
    ARAArchiveReader::FloatCursor cursor (values, entries * stored);

    for (int block = 0; block < blockCount; ++block)
    {
        for (std::size_t i = 0; i < channels.size(); ++i)
        {
            const auto known = i < measurementTypeOrder.size();

            for (int channel = 0; channel < channels[i]; ++channel)
            {
                float entryValues[LoudnessTimelineEntry::valueCount];

                for (int v = 0; v < stored; ++v)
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

    return cursor.getConsumed() == entries * stored && cursor.ok()
           && static_cast<std::int64_t> (zlib.getPosition()) == uncompressedBytes && zlib.read (&beyond, 1) == 0
           && reader.endSizedBlock (end);
}

void LoudnessARAAnalysisPersistenceFeature::apply (LoudnessResults& record, LoudnessTimeline& timeline, int blockCount)
{
    engine.resetMeters();

    {
        // The block processing maps targets under the timeline mutex and the target histograms are
        // built under the histogram mutex: neither sees the reference half replaced.
        const std::lock_guard<std::mutex> timelineLock (engine.getTimelineMutex());
        const std::lock_guard<std::mutex> histogramLock (engine.getHistogramMutex());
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
